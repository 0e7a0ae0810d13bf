#include "support/ServeLoad.h"
#include "support/TalvessaCommand.h"
#include "support/TestProcess.h"

#include <QTest>

#include <sys/resource.h>

#include <csignal>

using namespace talvessa::test;
using namespace std::chrono_literals;

namespace {

// The open-file limit the server runs under, as on many desktops.
constexpr rlim_t serverFileLimit = 1024;

} // namespace

// `talvessa serve` with a crowd of idle, slow and greedy clients: an ordinary
// client is still answered at once, and the server's memory stays bounded.
class ServeUnderLoadTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answersOrdinaryClientsUnderAbuse()
    {
        ServeLoad::Plan plan; // 500 idle, 500 slow, 40 senders of 30 MB
        // This process holds one end of every connection.
        rlimit files{};
        QVERIFY(getrlimit(RLIMIT_NOFILE, &files) == 0);
        const rlim_t needed = rlim_t(plan.idleConnections + plan.slowConnections + 200);
        if (files.rlim_cur < needed) {
            if (files.rlim_max < needed)
                QSKIP("The open-file limit is too low for a thousand connections.");
            files.rlim_cur = needed;
            QVERIFY(setrlimit(RLIMIT_NOFILE, &files) == 0);
        }

        QProcessEnvironment environment = headlessEnvironment();
        // A sanitizer build keeps freed memory aside for a while; that is the
        // sanitizer's memory, not the server's.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS"))
                               + QStringLiteral(":quarantine_size_mb=0:thread_local_quarantine_"
                                                "size_kb=0"));
        TestProcess server(talvessaExecutable(), environment);
        server.process().setChildProcessModifier([] {
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = std::min(limit.rlim_max, serverFileLimit);
            setrlimit(RLIMIT_NOFILE, &limit);
        });
        QVERIFY2(
            server.start({QStringLiteral("serve"), QStringLiteral("--port"), QStringLiteral("0")}),
            qPrintable(server.errorString()));
        QVERIFY(server.process().waitForReadyRead(30'000));
        const QString line = QString::fromUtf8(server.process().readLine()).trimmed();
        const quint16 port = line.section(u':', -1).toUShort();
        QVERIFY2(port != 0, qPrintable(line));

        ServeLoad load(port, plan);
        load.start();
        // Room for two bodies: by now the budget is taken and bodies wait.
        QVERIFY(QTest::qWaitFor([&] { return load.bytesSent() > 3 * plan.bodyBytes; }, 60'000));

        for (int probe = 0; probe < 8; ++probe) {
            const std::optional<std::chrono::microseconds> took = load.normalRequest(10s);
            QVERIFY2(took, qPrintable(QStringLiteral("request %1 was not answered; the server "
                                                     "said: %2")
                                          .arg(probe)
                                          .arg(QString::fromLocal8Bit(
                                              server.process().readAllStandardError()))));
            QVERIFY2(
                *took < 1s,
                qPrintable(
                    QStringLiteral("request %1 took %2 ms").arg(probe).arg(took->count() / 1000)));
            QTest::qWait(200);
        }
        const qint64 peak = peakResidentBytes(server.process().processId());
        QVERIFY(peak > 0);
        qInfo("server peak memory %lld MB, %lld MB of bodies sent", peak >> 20,
              load.bytesSent() >> 20);
        QVERIFY2(peak < 300ll * 1024 * 1024,
                 qPrintable(QStringLiteral("the server took %1 MB").arg(peak >> 20)));

        server.sendSignal(SIGTERM);
        const TestProcess::Outcome finished = server.finish(30s);
        QCOMPARE(finished.exitCode, 0);
    }
};

QTEST_GUILESS_MAIN(ServeUnderLoadTest)
#include "ServeUnderLoadTest.moc"
