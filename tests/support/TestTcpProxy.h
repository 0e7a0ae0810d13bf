#pragma once

#include <QObject>
#include <QTcpServer>

#include <list>

class QTcpSocket;

namespace talvessa::test {

// A TCP relay on 127.0.0.1 with a free port in front of another server, in
// the test's own event loop. Frozen, it stands for a server that stopped
// answering: it still accepts connections, but nothing passes in either
// direction until it thaws. Holding answers stands for a server whose work
// goes on while its answers are lost: what clients send passes, what the
// server sends back waits.
class TestTcpProxy : public QObject {
    Q_OBJECT

public:
    TestTcpProxy(QString upstreamHost, quint16 upstreamPort, QObject* parent = nullptr);
    ~TestTcpProxy() override;

    quint16 port() const { return m_server.serverPort(); }

    void setFrozen(bool frozen);
    void setAnswersHeld(bool held);
    // Stands for a server that died: every connection is cut and no new one
    // is taken.
    void goAway();
    // Bytes of answers that wait in the relay.
    qint64 heldAnswerBytes() const;
    // Connections accepted so far.
    int acceptedConnections() const { return m_accepted; }

private:
    struct Pair {
        QTcpSocket* client = nullptr;
        QTcpSocket* upstream = nullptr;
    };

    void accept();
    void relay(Pair& pair);
    void close(Pair& pair);

    QString m_upstreamHost;
    quint16 m_upstreamPort;
    QTcpServer m_server;
    std::list<Pair> m_pairs;
    bool m_frozen = false;
    bool m_answersHeld = false;
    int m_accepted = 0;
};

} // namespace talvessa::test
