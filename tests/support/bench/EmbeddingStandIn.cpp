// A stand-in for the embedding server, for scripts/bench: it answers like
// Ollama, after a settable service time, and serves far more requests per
// second than an upload asks for, so it is never what an upload waits on.
//
//   talvessa-bench-embedder [--service-ms S] [--port P] [--one-at-a-time 1]
//
// Prints the port it listens on (127.0.0.1), then serves until killed:
//   POST /api/embeddings {"model", "prompt"}  -> {"embedding": [768 numbers]} after S
//   POST /api/embed {"model", "input": text or [texts]}
//        -> {"model", "embeddings": [[768 numbers], ...]} after S + 0.3 S per text,
//           unit-length vectors as Ollama gives them there
//   GET  /api/tags   -> one embedding model
//   POST /api/show   -> the embedding capability
// Requests on different connections are served at the same time; with
// --one-at-a-time 1 they wait for each other, as Ollama runs the requests
// for one embedding model.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int dimensions = 768;
constexpr int variants = 64;

// Vectors of numbers written as a server writes them, a few variants so
// that rows differ; picked by a hash of the text.
struct Vectors {
    QList<QByteArray> raw;
    QList<QByteArray> unit;

    Vectors()
    {
        QRandomGenerator random(42);
        for (int v = 0; v < variants; ++v) {
            QList<double> values;
            double sum = 0;
            for (int i = 0; i < dimensions; ++i) {
                values.append(random.generateDouble() * 4.0 - 2.0);
                sum += values.last() * values.last();
            }
            const double norm = std::sqrt(sum);
            QByteArray rawText = "[";
            QByteArray unitText = "[";
            for (int i = 0; i < dimensions; ++i) {
                if (i > 0) {
                    rawText += ',';
                    unitText += ',';
                }
                rawText += QByteArray::number(values[i], 'g', 17);
                unitText += QByteArray::number(float(values[i] / norm), 'g', 9);
            }
            raw.append(rawText + ']');
            unit.append(unitText + ']');
        }
    }

    static int pick(const QString& text) { return int(qHash(text) % variants); }
};

struct Reply {
    int status = 200;
    QByteArray body;
    double delayMs = 0; // whole milliseconds are kept
};

class StandIn : public QObject {
public:
    StandIn(double serviceMs, bool oneAtATime)
        : m_serviceMs(serviceMs)
        , m_oneAtATime(oneAtATime)
    {
        connect(&m_server, &QTcpServer::newConnection, this, &StandIn::accept);
        m_clock.start();
    }

    bool listen(quint16 port) { return m_server.listen(QHostAddress::LocalHost, port); }
    quint16 port() const { return m_server.serverPort(); }

private:
    struct Connection {
        QByteArray buffer;
        bool busy = false; // answers leave in request order, one at a time
    };

    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            // As Go's HTTP server (Ollama) does.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            m_connections.insert(socket, Connection{});
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_connections.remove(socket);
                socket->deleteLater();
            });
        }
    }

    void serve(QTcpSocket* socket)
    {
        const auto found = m_connections.find(socket);
        if (found == m_connections.end())
            return;
        Connection& connection = *found;
        connection.buffer += socket->readAll();
        if (connection.busy)
            return;
        const qsizetype headerEnd = connection.buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QByteArray head = connection.buffer.left(headerEnd);
        qsizetype length = 0;
        const qsizetype lengthAt = head.toLower().indexOf("\ncontent-length:");
        if (lengthAt >= 0) {
            const qsizetype lineEnd = head.indexOf('\r', lengthAt + 1);
            length = head.mid(lengthAt + 16, (lineEnd < 0 ? head.size() : lineEnd) - lengthAt - 16)
                         .trimmed()
                         .toLongLong();
        }
        if (connection.buffer.size() < headerEnd + 4 + length)
            return;
        const QByteArray body = connection.buffer.mid(headerEnd + 4, length);
        connection.buffer.remove(0, headerEnd + 4 + length);
        const QList<QByteArray> requestLine = head.left(head.indexOf('\r')).split(' ');
        const Reply reply =
            answer(requestLine.value(0), requestLine.value(1).split('?').first(), body);

        connection.busy = true;
        const QPointer<QTcpSocket> guard(socket);
        auto send = [this, guard, reply] {
            if (!guard)
                return;
            guard->write("HTTP/1.1 " + QByteArray::number(reply.status)
                         + (reply.status == 200 ? " OK" : " Not Found")
                         + "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: "
                         + QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body);
            const auto again = m_connections.find(guard.data());
            if (again == m_connections.end())
                return;
            again->busy = false;
            if (!again->buffer.isEmpty())
                serve(guard.data());
        };
        double delayMs = reply.delayMs;
        if (m_oneAtATime && delayMs > 0) {
            // Served after every request that came before, on any connection.
            const double now = double(m_clock.nsecsElapsed()) / 1e6;
            m_freeAtMs = std::max(m_freeAtMs, now) + delayMs;
            delayMs = m_freeAtMs - now;
        }
        if (delayMs <= 0)
            send();
        else
            QTimer::singleShot(int(std::lround(delayMs)), Qt::PreciseTimer, this, send);
    }

    Reply answer(const QByteArray& method, const QByteArray& path, const QByteArray& body)
    {
        if (method == "POST" && path == "/api/embeddings") {
            const QString prompt =
                QJsonDocument::fromJson(body).object().value(QStringLiteral("prompt")).toString();
            return {200, "{\"embedding\":" + m_vectors.raw.at(Vectors::pick(prompt)) + "}",
                    m_serviceMs};
        }
        if (method == "POST" && path == "/api/embed") {
            const QJsonObject request = QJsonDocument::fromJson(body).object();
            const QJsonValue input = request.value(QStringLiteral("input"));
            QStringList texts;
            if (input.isArray()) {
                for (const QJsonValue& text : input.toArray())
                    texts.append(text.toString());
            } else {
                texts.append(input.toString());
            }
            QByteArray embeddings = "[";
            for (const QString& text : texts) {
                if (embeddings.size() > 1)
                    embeddings += ',';
                embeddings += m_vectors.unit.at(Vectors::pick(text));
            }
            embeddings += ']';
            const QByteArray model =
                QJsonDocument(QJsonArray{request.value(QStringLiteral("model"))})
                    .toJson(QJsonDocument::Compact)
                    .mid(1)
                    .chopped(1);
            return {200, "{\"model\":" + model + ",\"embeddings\":" + embeddings + "}",
                    m_serviceMs * (1.0 + 0.3 * double(texts.size()))};
        }
        if (method == "GET" && path == "/api/tags")
            return {
                200,
                "{\"models\":[{\"name\":\"bench-embed:latest\",\"model\":\"bench-embed:latest\","
                "\"modified_at\":\"2024-05-01T10:00:00Z\",\"size\":274302450,"
                "\"digest\":\"sha256:"
                "0be6c1a8e3d45f7d2b1c9e0f6a7b8c9d0e1f2a3b4c5d6e7f8091a2b3c4d5e6f7\"}]}",
                0};
        if (method == "POST" && path == "/api/show")
            return {200, "{\"capabilities\":[\"embedding\"]}", 0};
        return {404, "{\"error\":\"not found\"}", 0};
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, Connection> m_connections;
    Vectors m_vectors;
    double m_serviceMs;
    bool m_oneAtATime;
    QElapsedTimer m_clock;
    // When the requests taken so far are all served.
    double m_freeAtMs = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    double serviceMs = 0;
    quint16 port = 0;
    bool oneAtATime = false;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--service-ms"))
            serviceMs = arguments[i + 1].toDouble();
        else if (arguments[i] == QLatin1String("--port"))
            port = quint16(arguments[i + 1].toUInt());
        else if (arguments[i] == QLatin1String("--one-at-a-time"))
            oneAtATime = arguments[i + 1] == QLatin1String("1");
    }
    StandIn standIn(serviceMs, oneAtATime);
    if (!standIn.listen(port)) {
        std::fprintf(stderr, "cannot listen on port %u\n", unsigned(port));
        return 1;
    }
    std::printf("%u\n", unsigned(standIn.port()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
