/*
 * Holds the server's host, port and selected model in memory on top of a preference store, and
 * builds the base URL from them. The store is read once, in the constructor; later reads use the
 * fields, and each setter updates field and store before it signals a change.
 */
#include "embedding/OllamaSettings.h"

#include "platform/PreferenceStore.h"

namespace talvessa {

namespace {

const QString defaultHost = QStringLiteral("localhost");
constexpr qint64 defaultPort = 11434;

} // namespace

OllamaSettings::OllamaSettings(PreferenceStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
{
    m_host = m_store.string(QLatin1String(hostKey)).value_or(defaultHost);
    // A stored 0 reads the same as no value at all.
    const qint64 storedPort = m_store.integer(QLatin1String(portKey));
    m_port = storedPort == 0 ? defaultPort : storedPort;
    m_selectedModel = m_store.string(QLatin1String(selectedModelKey)).value_or(QString());
}

void OllamaSettings::setHost(const QString& host)
{
    // Compared before the field is overwritten. The store is written even when nothing changed, so
    // choosing the default host explicitly still saves it.
    const bool changed = host != m_host;
    m_host = host;
    m_store.setString(QLatin1String(hostKey), host);
    if (changed)
        Q_EMIT hostChanged();
}

void OllamaSettings::setPort(qint64 port)
{
    const bool changed = port != m_port;
    m_port = port;
    m_store.setInteger(QLatin1String(portKey), port);
    if (changed)
        Q_EMIT portChanged();
}

void OllamaSettings::setSelectedModel(const QString& model)
{
    const bool changed = model != m_selectedModel;
    m_selectedModel = model;
    m_store.setString(QLatin1String(selectedModelKey), model);
    if (changed)
        Q_EMIT selectedModelChanged();
}

std::optional<QUrl> OllamaSettings::baseURL() const
{
    const QUrl url(QStringLiteral("http://") + m_host + QLatin1Char(':') + QString::number(m_port));
    // QUrl rejects a port above 65535, so 70000 gives nothing.
    if (!url.isValid())
        return std::nullopt;
    return url;
}

bool OllamaSettings::isConfigured() const
{
    // Defaults alone are not enough, since the model starts out empty.
    return !m_host.isEmpty() && m_port > 0 && !m_selectedModel.isEmpty();
}

} // namespace talvessa
