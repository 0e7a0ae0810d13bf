/*
 * Loads an HTTP server on the local host and times single requests meanwhile. start() opens the
 * silent and slow connections first and then the senders, which cycle through startSender,
 * feedSender and senderEnded, each ending leading to a new connection. The senders share one
 * prepared body and add to common counters. The load advances only while an event loop runs, which
 * normalRequest() provides during its own wait.
 */
#include "support/ServeLoad.h"

#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

namespace talvessa::test {

namespace {

// A valid /api/embed body of about `bytes`: many long texts of words.
QByteArray largeEmbedBody(qint64 bytes)
{
    static const char* const words[] = {"river", "stone",  "quiet", "harbour", "lantern",
                                        "maple", "copper", "orbit", "meadow",  "signal"};
    constexpr qsizetype textBytes = 15'000;
    QByteArray body = "{\"model\":\"talvessa-lexical\",\"input\":[";
    body.reserve(bytes + textBytes);
    int word = 0;
    // Stops about one text short of the goal, as each round adds slightly more than 15,000 bytes:
    // for 30,000,000 the last text starts below 29,985,000. A goal of 15,000 or less gives an
    // empty input list.
    while (body.size() < bytes - textBytes) {
        if (!body.endsWith('['))
            body += ',';
        body += '"';
        const qsizetype end = body.size() + textBytes;
        while (body.size() < end) {
            body += words[word++ % 10];
            // The index has already moved on here, so the text runs river1 stone2 quiet3.
            body += QByteArray::number(word % 997);
            body += ' ';
        }
        body += '"';
    }
    return body + "]}";
}

QByteArray normalBody()
{
    return "{\"model\":\"talvessa-lexical\",\"input\":\"How long should rice be cooked?\"}";
}

} // namespace

// State of one sender's current request. Signal handlers keep a reference to it, so m_senders
// holds it by pointer and its address survives growth of the vector.
struct ServeLoad::Sender {
    std::unique_ptr<QTcpSocket> socket;
    qint64 written = 0;
    QByteArray answer;
};

ServeLoad::ServeLoad(quint16 port, Plan plan)
    : m_port(port)
    , m_plan(plan)
    , m_body(largeEmbedBody(plan.bodyBytes))
{
    m_dribble.setInterval(std::chrono::seconds(1));
    connect(&m_dribble, &QTimer::timeout, this, &ServeLoad::dribble);
}

ServeLoad::~ServeLoad()
{
    // Raised before the aborts so that senderEnded() opens no new connection for them.
    m_stopping = true;
    for (auto& sender : m_senders)
        sender->socket->abort();
}

void ServeLoad::start()
{
    const int quiet = m_plan.idleConnections + m_plan.slowConnections;
    for (int i = 0; i < quiet; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, m_port);
        // Idle connections fill the front of m_quiet and slow ones the rest, an order dribble()
        // relies on. With 500 of each, 500 to 999 send a request line, and the later X bytes never
        // complete the head.
        if (i >= m_plan.idleConnections) {
            QTcpSocket* raw = socket.get();
            connect(raw, &QTcpSocket::connected, raw,
                    [raw] { raw->write("POST /api/embed HTTP/1.1\r\n"); });
        }
        m_quiet.push_back(std::move(socket));
        if (i % 50 == 49)
            QTest::qWait(1); // let the connections complete in turn
    }
    (void)QTest::qWaitFor(
        [this] {
            // Refused connections count as done too. The result of the wait is dropped, so after
            // 30 seconds the load goes on with whatever has connected.
            return std::all_of(m_quiet.begin(), m_quiet.end(), [](const auto& socket) {
                return socket->state() != QAbstractSocket::ConnectingState
                       && socket->state() != QAbstractSocket::HostLookupState;
            });
        },
        30'000);
    m_dribble.start();
    for (int i = 0; i < m_plan.senders; ++i) {
        m_senders.push_back(std::make_unique<Sender>());
        startSender(*m_senders.back());
    }
}

void ServeLoad::dribble()
{
    for (std::size_t i = m_plan.idleConnections; i < m_quiet.size(); ++i) {
        if (m_quiet[i]->state() == QAbstractSocket::ConnectedState)
            m_quiet[i]->write("X");
    }
}

void ServeLoad::startSender(Sender& sender)
{
    sender.socket = std::make_unique<QTcpSocket>();
    sender.written = 0;
    sender.answer.clear();
    QTcpSocket* socket = sender.socket.get();
    connect(socket, &QTcpSocket::connected, socket, [this, &sender, socket] {
        socket->write("POST /api/embed HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                      "Content-Type: application/json\r\nContent-Length: "
                      + QByteArray::number(m_body.size()) + "\r\n\r\n");
        feedSender(sender);
    });
    connect(socket, &QTcpSocket::bytesWritten, socket, [this, &sender] { feedSender(sender); });
    connect(socket, &QTcpSocket::readyRead, socket, [&sender, socket] {
        // Only the status line matters; the rest is read and let go.
        const QByteArray bytes = socket->readAll();
        if (sender.answer.size() < 16)
            sender.answer += bytes.left(16);
    });
    // Queued, because senderEnded() replaces the socket and must not do so while that socket is
    // still emitting.
    connect(
        socket, &QTcpSocket::disconnected, socket, [this, &sender] { senderEnded(sender); },
        Qt::QueuedConnection);
    connect(
        socket, &QTcpSocket::errorOccurred, socket,
        [this, &sender, socket] {
            if (socket->state() == QAbstractSocket::UnconnectedState)
                senderEnded(sender);
        },
        Qt::QueuedConnection);
    socket->connectToHost(QHostAddress::LocalHost, m_port);
}

void ServeLoad::feedSender(Sender& sender)
{
    constexpr qint64 chunk = 256 * 1024;
    QTcpSocket& socket = *sender.socket;
    // Queues a chunk only while less than 256 KiB is waiting, so each socket buffers under 512 KiB
    // instead of the whole body. bytesWritten calls this again as the buffer drains.
    while (sender.written < m_body.size() && socket.bytesToWrite() < chunk) {
        const qint64 size = std::min(chunk, m_body.size() - sender.written);
        socket.write(m_body.constData() + sender.written, size);
        sender.written += size;
        m_bytesSent += size;
    }
}

void ServeLoad::senderEnded(Sender& sender)
{
    // One ending can be reported by both disconnected and errorOccurred. After the first report
    // sender.socket is the new attempt, already connecting, so the second is ignored.
    if (m_stopping || !sender.socket || sender.socket->state() != QAbstractSocket::UnconnectedState)
        return;
    // The status follows the nine characters of "HTTP/1.1 ", so "HTTP/1.1 503" gives 503; an empty
    // answer stays 0.
    int status = 0;
    if (sender.answer.startsWith("HTTP/1.1 "))
        status = sender.answer.mid(9, 3).toInt();
    ++m_senderAnswers[status];
    // Deletion waits for the event loop, since the running handler was delivered through this
    // socket.
    sender.socket.release()->deleteLater();
    startSender(sender);
}

std::optional<std::chrono::microseconds> ServeLoad::normalRequest(std::chrono::milliseconds limit)
{
    QElapsedTimer clock;
    clock.start();
    QTcpSocket socket;
    QByteArray answer;
    connect(&socket, &QTcpSocket::connected, &socket, [&socket] {
        const QByteArray body = normalBody();
        socket.write("POST /api/embed HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                     "Content-Length: "
                     + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    });
    // An event loop of its own: QTest::qWaitFor sleeps between its checks,
    // which would show in the time.
    QEventLoop loop;
    connect(&socket, &QTcpSocket::readyRead, &socket, [&] { answer += socket.readAll(); });
    // The request asks for Connection: close, so the server's closing marks the end of the answer.
    // A failed connection ends the wait here too.
    connect(&socket, &QTcpSocket::stateChanged, &loop, [&](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState)
            loop.quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    loop.exec();
    answer += socket.readAll();
    const bool ended = socket.state() == QAbstractSocket::UnconnectedState;
    const auto elapsed = std::chrono::microseconds(clock.nsecsElapsed() / 1000);
    if (!ended || !answer.startsWith("HTTP/1.1 200 ") || !answer.contains("\"embeddings\":[[")) {
        qWarning("ordinary request failed after %lld ms (%s): %s", qint64(elapsed.count() / 1000),
                 ended ? "closed" : "still open", answer.left(200).constData());
        return std::nullopt;
    }
    return elapsed;
}

qint64 peakResidentBytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The kernel reports kB: "VmHWM: 2048 kB" is cut to "2048" and returned as 2,097,152.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

} // namespace talvessa::test
