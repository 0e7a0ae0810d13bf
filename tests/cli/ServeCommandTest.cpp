/*
 * Starts the serve command as a child process, reads the address it announces on its first output
 * line, sends HTTP requests there and stops it with a signal. The tests that expect a running
 * server use a TestProcess object, which stays alive between start and finish. Help, usage errors
 * and a taken port end by themselves and go through run or serve, which wait for the outcome.
 */
#include "embedder/LexicalEmbedder.h"
#include "platform/NetworkAccess.h"
#include "support/TalvessaCommand.h"
#include "support/TaskHelpers.h"
#include "support/TestProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTest>

#include <csignal>

using namespace talvessa;
using namespace talvessa::test;

namespace {

constexpr std::chrono::seconds kProcessLimit{30};

// Lets the system pick a port by listening on port 0. The probe closes when the function returns,
// which releases the port for the server started next.
quint16 freePort()
{
    QTcpServer probe;
    // The function returns a value, so the test macros, which leave with a bare return, cannot be
    // used here.
    if (!probe.listen(QHostAddress::LocalHost, 0))
        qFatal("no free port");
    return probe.serverPort();
}

} // namespace

// Runs `talvessa serve` as a user would and talks to it over HTTP.
class ServeCommandTest : public QObject {
    Q_OBJECT

private:
    using Finished = TestProcess::Outcome;

    static Finished run(const QStringList& arguments)
    {
        return TestProcess::run(talvessaExecutable(), arguments, headlessEnvironment(), {},
                                kProcessLimit);
    }

    static Finished serve(const QStringList& arguments)
    {
        return run(QStringList{QStringLiteral("serve")} + arguments);
    }

    // Returns an empty string when nothing arrives within 30 seconds, so the caller's comparison
    // fails instead of the test hanging.
    static QString firstLine(QProcess& process)
    {
        // Output may already be buffered, and waitForReadyRead waits for new data, so canReadLine
        // has to be asked first.
        if (!process.canReadLine() && !process.waitForReadyRead(30000))
            return {};
        // The first data may be just part of a line. Waiting goes on until the newline is there,
        // or until 5 seconds bring nothing more or the process ends.
        while (!process.canReadLine() && process.waitForReadyRead(5000)) {
        }
        return QString::fromUtf8(process.readLine()).trimmed();
    }

private Q_SLOTS:
    void helpNamesTheCommand()
    {
        const Finished help = run({QStringLiteral("--help")});
        QCOMPARE(help.exitCode, 0);
        const QStringList lines = help.out.split(u'\n');
        // Matches the whole line, indentation included. The description is expected on the line
        // directly below it.
        const qsizetype serve =
            lines.indexOf(QStringLiteral("  serve [--port N] [--host ADDRESS]"));
        QVERIFY(serve >= 0);
        QVERIFY(lines.value(serve + 1).contains(QStringLiteral("lexical")));
    }

    void servesUntilStopped_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }

    void servesUntilStopped()
    {
        QFETCH(int, signalNumber);
        const quint16 port = freePort();
        TestProcess server(talvessaExecutable(), headlessEnvironment());
        QVERIFY2(server.start(
                     {QStringLiteral("serve"), QStringLiteral("--port"), QString::number(port)}),
                 qPrintable(server.errorString()));
        const QString url = QStringLiteral("http://127.0.0.1:%1").arg(port);
        // Reading this line also serves as the wait for readiness: the request below is sent only
        // after the server has announced its address.
        QCOMPARE(firstLine(server.process()), QStringLiteral("Serving talvessa-lexical on ") + url);

        QNetworkRequest request(QUrl(url + QStringLiteral("/api/embeddings")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        const QString text = QStringLiteral("How long should I cook rice?");
        const QByteArray body =
            QJsonDocument(QJsonObject{{"model", "talvessa-lexical"}, {"prompt", text}})
                .toJson(QJsonDocument::Compact);
        const HttpResponse response = runTask(sendHttpRequest(request, "POST", body));
        QCOMPARE(response.statusCode, 200);
        Embedding vector;
        // JSON numbers are doubles, so each is narrowed back to float before the exact comparison
        // with the vector computed in this process.
        for (const QJsonValue value :
             QJsonDocument::fromJson(response.body).object().value("embedding").toArray())
            vector.append(float(value.toDouble()));
        // The same bits as the model in this process: nothing depends on the run.
        QCOMPARE(vector, LexicalEmbedder().embed(text));

        // Both signals must lead to an orderly end. A process killed by the signal's default
        // action would not report exit code 0 with an empty error stream.
        server.sendSignal(signalNumber);
        const Finished finished = server.finish(kProcessLimit);
        QCOMPARE(finished.exitCode, 0);
        QVERIFY2(finished.err.isEmpty(), qPrintable(finished.err));
    }

    void freePortOnRequest_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("urlHost");
        QTest::newRow("IPv4") << "127.0.0.1"
                              << "127.0.0.1";
        // In a URL an IPv6 address stands in brackets, as its own colons would otherwise run into
        // the one before the port. The --host option takes it without them.
        QTest::newRow("IPv6") << "::1"
                              << "[::1]";
    }

    void freePortOnRequest()
    {
        QFETCH(QString, host);
        QFETCH(QString, urlHost);
        QTcpServer probe;
        // Tries the address here first, so that a machine without IPv6 loopback skips the row
        // instead of reporting a server failure.
        if (!probe.listen(QHostAddress(host), 0))
            QSKIP("this machine has no such loopback address");
        probe.close();

        TestProcess server(talvessaExecutable(), headlessEnvironment());
        // With port 0 the server picks the port itself, so the test can learn it only from the
        // announced line.
        QVERIFY2(server.start({QStringLiteral("serve"), QStringLiteral("--port"),
                               QStringLiteral("0"), QStringLiteral("--host"), host}),
                 qPrintable(server.errorString()));
        const QString prefix =
            QStringLiteral("Serving talvessa-lexical on http://%1:").arg(urlHost);
        const QString line = firstLine(server.process());
        QVERIFY2(line.startsWith(prefix), qPrintable(line));
        const quint16 port = line.mid(prefix.size()).toUShort();
        QVERIFY(port != 0);
        QNetworkRequest request(
            QUrl(QStringLiteral("http://%1:%2/api/version").arg(urlHost).arg(port)));
        const HttpResponse response = runTask(sendHttpRequest(request, "GET"));
        QCOMPARE(response.statusCode, 200);
        server.sendSignal(SIGTERM);
        QCOMPARE(server.finish(kProcessLimit).exitCode, 0);
    }

    void takenPortFails()
    {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        const Finished finished =
            serve({QStringLiteral("--port"), QString::number(holder.serverPort())});
        QCOMPARE(finished.exitCode, 1);
        QVERIFY2(finished.err.contains(
                     QStringLiteral("Cannot serve on 127.0.0.1:%1").arg(holder.serverPort())),
                 qPrintable(finished.err));
        // Nothing may be announced on standard output when listening failed, since a reader of
        // that line would take the server to be up.
        QVERIFY(finished.out.isEmpty());
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        // Leading digits are not enough: one stray letter makes the whole value invalid.
        QTest::newRow("port not a number")
            << QStringList{"--port", "11434x"} << "not a port number";
        // The largest port is 65535, so this is the first value beyond the range.
        QTest::newRow("port too large") << QStringList{"--port", "65536"} << "not a port number";
        QTest::newRow("port negative") << QStringList{"--port", "-1"} << "not a port number";
        QTest::newRow("port missing") << QStringList{"--port"} << "--port needs a number";
        // Only a literal address is accepted; a host name is refused as a usage error.
        QTest::newRow("host a name") << QStringList{"--host", "example.org"} << "not an IP address";
        QTest::newRow("host missing") << QStringList{"--host"} << "--host needs an address";
        QTest::newRow("unknown option") << QStringList{"--model", "x"} << "Unknown option";
    }

    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Finished finished = serve(arguments);
        QCOMPARE(finished.exitCode, 2);
        QVERIFY2(finished.err.contains(message), qPrintable(finished.err));
    }
};

QTEST_GUILESS_MAIN(ServeCommandTest)
#include "ServeCommandTest.moc"
