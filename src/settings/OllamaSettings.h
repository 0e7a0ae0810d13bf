#pragma once

#include "embedding/EmbeddingServerList.h"
#include "embedding/OllamaEndpoint.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace talvessa {

class PreferenceStore;

// Where the Ollama server is reached and which of its models makes the
// vectors. One instance for the whole process, main thread only. Values are
// read from the store once at construction and written on every assignment,
// under the keys and with the defaults of settings/SettingKeys.
class OllamaSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString host READ host WRITE setHost NOTIFY hostChanged)
    Q_PROPERTY(qint64 port READ port WRITE setPort NOTIFY portChanged)
    Q_PROPERTY(
        QString selectedModel READ selectedModel WRITE setSelectedModel NOTIFY selectedModelChanged)
    Q_PROPERTY(
        QString extraServers READ extraServers WRITE setExtraServers NOTIFY extraServersChanged)

public:
    explicit OllamaSettings(PreferenceStore& store, QObject* parent = nullptr);

    QString host() const { return m_host; }
    qint64 port() const { return m_port; }
    QString selectedModel() const { return m_selectedModel; }
    // Further servers for fast uploads, as written (ollama_extra_servers).
    QString extraServers() const { return m_extraServers; }

    void setHost(const QString& host);
    void setPort(qint64 port);
    void setSelectedModel(const QString& model);
    void setExtraServers(const QString& servers);

    // "http://" + host + ":" + port; nothing when that text is not a URL.
    std::optional<QUrl> baseURL() const;
    // The base URL and the selected model as they are now.
    OllamaEndpoint endpoint() const;
    // The base URL as it will be at each call; nothing once this object is
    // gone.
    OllamaBaseURLSource baseURLSource();
    // The servers a fast upload spreads its requests over: the host and
    // port first, then the further servers that are not it; each may hold
    // `defaultInFlight` requests unless its entry says otherwise. Nothing
    // when the host and port give no URL; the further servers are left out
    // when their text is refused (it is checked when written).
    QList<EmbeddingServerAddress> embeddingServers(int defaultInFlight) const;
    // No setting of this object that an upload needs is missing (see
    // settings/SettingKeys).
    bool isConfigured() const;

Q_SIGNALS:
    void hostChanged();
    void portChanged();
    void selectedModelChanged();
    void extraServersChanged();

private:
    PreferenceStore& m_store;
    QString m_host;
    qint64 m_port = 0;
    QString m_selectedModel;
    QString m_extraServers;
};

} // namespace talvessa
