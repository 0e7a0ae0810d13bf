/*
 * Pairs each accepted client with its own socket to the upstream server and copies bytes between
 * the two whenever either has some to read. Freezing and holding only set flags that relay()
 * checks. Bytes that may not pass stay in the sockets' read buffers, and lifting a flag relays
 * every pair at once, since bytes already there bring no new readyRead. A closed pair stays in the
 * list with null pointers, which the other methods test for.
 */
#include "support/TestTcpProxy.h"

#include <QTcpSocket>

namespace talvessa::test {

TestTcpProxy::TestTcpProxy(QString upstreamHost, quint16 upstreamPort, QObject* parent)
    : QObject(parent)
    , m_upstreamHost(std::move(upstreamHost))
    , m_upstreamPort(upstreamPort)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TestTcpProxy::accept);
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("the TCP proxy cannot listen: %s", qPrintable(m_server.errorString()));
}

TestTcpProxy::~TestTcpProxy()
{
    for (Pair& pair : m_pairs)
        close(pair);
}

void TestTcpProxy::setFrozen(bool frozen)
{
    m_frozen = frozen;
    if (!frozen) {
        for (Pair& pair : m_pairs)
            relay(pair);
    }
}

void TestTcpProxy::goAway()
{
    m_server.close();
    for (Pair& pair : m_pairs)
        close(pair);
}

void TestTcpProxy::setAnswersHeld(bool held)
{
    m_answersHeld = held;
    if (!held) {
        for (Pair& pair : m_pairs)
            relay(pair);
    }
}

qint64 TestTcpProxy::heldAnswerBytes() const
{
    qint64 bytes = 0;
    for (const Pair& pair : m_pairs) {
        if (pair.upstream)
            bytes += pair.upstream->bytesAvailable();
    }
    return bytes;
}

void TestTcpProxy::accept()
{
    while (QTcpSocket* client = m_server.nextPendingConnection()) {
        ++m_accepted;
        Pair& pair = m_pairs.emplace_back();
        pair.client = client;
        pair.upstream = new QTcpSocket(this);
        Pair* entry = &pair; // list elements stay where they are
        for (QTcpSocket* socket : {pair.client, pair.upstream}) {
            connect(socket, &QTcpSocket::readyRead, this, [this, entry] { relay(*entry); });
            connect(socket, &QTcpSocket::disconnected, this, [this, entry] { close(*entry); });
        }
        // A client may send before the upstream connection stands. relay() leaves those bytes
        // unread, and this call passes them on.
        connect(pair.upstream, &QTcpSocket::connected, this, [this, entry] { relay(*entry); });
        pair.upstream->connectToHost(m_upstreamHost, m_upstreamPort);
    }
}

void TestTcpProxy::relay(Pair& pair)
{
    if (m_frozen || !pair.client || !pair.upstream
        || pair.upstream->state() != QAbstractSocket::ConnectedState)
        return;
    // What waits unread while frozen passes on thawing.
    if (pair.client->bytesAvailable() > 0)
        pair.upstream->write(pair.client->readAll());
    if (!m_answersHeld && pair.upstream->bytesAvailable() > 0)
        pair.client->write(pair.upstream->readAll());
}

void TestTcpProxy::close(Pair& pair)
{
    // Clearing the pointers first makes a second close() of the same pair do nothing.
    QTcpSocket* client = std::exchange(pair.client, nullptr);
    QTcpSocket* upstream = std::exchange(pair.upstream, nullptr);
    for (QTcpSocket* socket : {client, upstream}) {
        if (!socket)
            continue;
        // Disconnecting comes before abort(), whose disconnected signal would call close() again.
        // Deletion waits for the event loop because a signal of this very socket may be running.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

} // namespace talvessa::test
