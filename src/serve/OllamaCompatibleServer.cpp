#include "serve/OllamaCompatibleServer.h"

#include "serve/HttpConnection.h"

#include <QTcpSocket>

namespace talvessa {

OllamaCompatibleServer::OllamaCompatibleServer(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this,
            &OllamaCompatibleServer::acceptConnections);
}

OllamaCompatibleServer::~OllamaCompatibleServer()
{
    close();
}

bool OllamaCompatibleServer::listen(const QHostAddress& address, quint16 port)
{
    return m_server.listen(address, port);
}

void OllamaCompatibleServer::close()
{
    m_server.close();
    // Connections use the API, which goes before QObject deletes children.
    qDeleteAll(findChildren<HttpConnection*>(Qt::FindDirectChildrenOnly));
}

QUrl OllamaCompatibleServer::baseUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(m_server.serverAddress().toString());
    url.setPort(m_server.serverPort());
    return url;
}

qsizetype OllamaCompatibleServer::connectionCount() const
{
    return findChildren<HttpConnection*>(Qt::FindDirectChildrenOnly).size();
}

void OllamaCompatibleServer::acceptConnections()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        new HttpConnection(
            socket, [this](const HttpRequest& request) { return m_api.handle(request); },
            m_idleTimeout, this);
    }
}

} // namespace talvessa
