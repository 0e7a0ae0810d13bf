#include "settings/OllamaSettings.h"

#include "embedding/OllamaHost.h"
#include "platform/PreferenceStore.h"
#include "settings/SettingKeys.h"

#include <QPointer>

namespace talvessa {

OllamaSettings::OllamaSettings(PreferenceStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
{
    m_host = settingkeys::read(m_store, SettingKey::ollamaHost).toString();
    m_port = settingkeys::read(m_store, SettingKey::ollamaPort).toLongLong();
    m_selectedModel = settingkeys::read(m_store, SettingKey::ollamaSelectedModel).toString();
}

void OllamaSettings::setHost(const QString& host)
{
    const bool changed = host != m_host;
    m_host = host;
    settingkeys::write(m_store, SettingKey::ollamaHost, host);
    if (changed)
        Q_EMIT hostChanged();
}

void OllamaSettings::setPort(qint64 port)
{
    const bool changed = port != m_port;
    m_port = port;
    settingkeys::write(m_store, SettingKey::ollamaPort, port);
    if (changed)
        Q_EMIT portChanged();
}

void OllamaSettings::setSelectedModel(const QString& model)
{
    const bool changed = model != m_selectedModel;
    m_selectedModel = model;
    settingkeys::write(m_store, SettingKey::ollamaSelectedModel, model);
    if (changed)
        Q_EMIT selectedModelChanged();
}

std::optional<QUrl> OllamaSettings::baseURL() const
{
    // A stored host with a port or path in it would send requests elsewhere.
    if (!isAcceptableOllamaHost(m_host))
        return std::nullopt;
    const QUrl url(QStringLiteral("http://") + m_host + QLatin1Char(':') + QString::number(m_port));
    if (!url.isValid())
        return std::nullopt;
    return url;
}

OllamaEndpoint OllamaSettings::endpoint() const
{
    return OllamaEndpoint{baseURL(), m_selectedModel};
}

OllamaBaseURLSource OllamaSettings::baseURLSource()
{
    return [self = QPointer<OllamaSettings>(this)]() -> std::optional<QUrl> {
        return self ? self->baseURL() : std::nullopt;
    };
}

bool OllamaSettings::isConfigured() const
{
    return settingkeys::missingForUpload(*this).isEmpty();
}

} // namespace talvessa
