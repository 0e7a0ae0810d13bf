#pragma once

#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;

namespace talvessa::test {

// Clients that press an embedding server together, as a careless or hostile
// crowd would: connections that never send, connections that send a head one
// byte a second, and senders of large /api/embed bodies that start again as
// soon as they are answered. Meanwhile normalRequest() times what an
// ordinary client gets. All of it runs on this thread's event loop.
class ServeLoad : public QObject {
public:
    struct Plan {
        int idleConnections = 500;
        int slowConnections = 500;
        int senders = 40;
        qint64 bodyBytes = 30'000'000;
    };

    ServeLoad(quint16 port, Plan plan);
    ~ServeLoad() override;

    // Opens the idle and slow connections and starts the senders. Returns
    // once every connection was attempted.
    void start();

    // Sends one ordinary embedding request on a new connection and returns
    // how long the whole answer took; nothing when no 200 came in `limit`.
    std::optional<std::chrono::microseconds> normalRequest(std::chrono::milliseconds limit);

    // Bytes of bodies the senders have written so far.
    qint64 bytesSent() const { return m_bytesSent; }
    // How the senders' requests were answered, by status (0: closed
    // without an answer).
    const QMap<int, int>& senderAnswers() const { return m_senderAnswers; }

private:
    struct Sender;

    void startSender(Sender& sender);
    void feedSender(Sender& sender);
    void senderEnded(Sender& sender);
    void dribble();

    quint16 m_port;
    Plan m_plan;
    QByteArray m_body;
    std::vector<std::unique_ptr<QTcpSocket>> m_quiet;
    std::vector<std::unique_ptr<Sender>> m_senders;
    QTimer m_dribble;
    qint64 m_bytesSent = 0;
    QMap<int, int> m_senderAnswers;
    bool m_stopping = false;
};

// The peak resident memory of process `pid` in bytes (VmHWM), or -1.
qint64 peakResidentBytes(qint64 pid);

} // namespace talvessa::test
