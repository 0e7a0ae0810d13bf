/*
 * Holds the Ollama server's address, the selected model and the extra servers, read once from the
 * preference store. Setters update the member, write the store and signal last, so a listener
 * finds both already new. baseURL() checks the address on each call, and endpoint(),
 * baseURLSource() and embeddingServers() build on it.
 */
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
    m_extraServers = settingkeys::read(m_store, SettingKey::ollamaExtraServers).toString();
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

void OllamaSettings::setExtraServers(const QString& servers)
{
    const bool changed = servers != m_extraServers;
    m_extraServers = servers;
    settingkeys::write(m_store, SettingKey::ollamaExtraServers, servers);
    if (changed)
        Q_EMIT extraServersChanged();
}

std::optional<QUrl> OllamaSettings::baseURL() const
{
    // A stored host with a port or path in it would send requests elsewhere.
    if (!isAcceptableOllamaHost(m_host))
        return std::nullopt;
    const QUrl url(QStringLiteral("http://") + m_host + QLatin1Char(':') + QString::number(m_port));
    // The port is not checked when set. A stored 70000 is out of range for QUrl, so the URL is
    // invalid and callers get nothing.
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
    // The callback may outlive the settings; the QPointer then reads as null and the result is
    // empty.
    return [self = QPointer<OllamaSettings>(this)]() -> std::optional<QUrl> {
        return self ? self->baseURL() : std::nullopt;
    };
}

QList<EmbeddingServerAddress> OllamaSettings::embeddingServers(int defaultInFlight) const
{
    const std::optional<QUrl> first = baseURL();
    if (!first)
        return {};
    QList<EmbeddingServerAddress> servers{{*first, defaultInFlight}};
    const auto parsed = parseEmbeddingServers(m_extraServers, defaultInFlight);
    // The parse result holds either a list or something else. In the latter case the pointer is
    // null and only the first server is returned.
    if (const auto* extras = std::get_if<QList<EmbeddingServerAddress>>(&parsed)) {
        // Skipping the first server keeps it from being listed twice and given twice the requests.
        // Extras are compared with that one only, not with each other.
        for (const EmbeddingServerAddress& extra : *extras)
            if (extra.baseURL != *first)
                servers.append(extra);
    }
    return servers;
}

bool OllamaSettings::isConfigured() const
{
    return settingkeys::missingForUpload(*this).isEmpty();
}

} // namespace talvessa
