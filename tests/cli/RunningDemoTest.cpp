#include "demo/DemoDatabase.h"
#include "demo/DemoInstance.h"
#include "demo/DemoServices.h"
#include "platform/ProcessList.h"
#include "support/TalvessaCommand.h"
#include "support/TaskHelpers.h"
#include "support/TestProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

using namespace talvessa;
using namespace std::chrono_literals;
using test::headlessEnvironment;
using test::runTask;
using test::talvessaExecutable;
using test::TestProcess;

namespace {

// A first demo start makes the data folder; on a busy machine that is slow.
constexpr std::chrono::milliseconds kProcessLimit = 240s;

using Outcome = TestProcess::Outcome;

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// `talvessa --demo` and `talvessa --demo check` while a demo window runs: the
// test holds the user's demo as the window does (DemoInstance, and for the
// check DemoServices), and runs the executable in a home of its own.
class RunningDemoTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_home;

    QString demoFolder() const { return m_home.path() + QStringLiteral("/data/talvessa/demo"); }

    QByteArray dataArgument() const
    {
        return "--datadir=" + QFile::encodeName(demoFolder()) + "/data";
    }

    qsizetype demoServers() const
    {
        return processesWithArgument(QList<QByteArray>{dataArgument()}).size();
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = headlessEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/config"));
        return env;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QVERIFY2(QFileInfo(talvessaExecutable()).isExecutable(), qPrintable(talvessaExecutable()));
    }

    // The launcher clicked twice: the second `talvessa --demo` brings the
    // first demo window forward and ends, with no window or server of its own.
    void secondDemoWindowRaisesTheFirst()
    {
        DemoInstance first(demoFolder());
        QCOMPARE(first.claim(), DemoInstance::Claim::claimed);
        QSignalSpy raised(&first, &DemoInstance::raiseRequested);
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const Outcome outcome =
            TestProcess::run(talvessaExecutable(), {QStringLiteral("--demo")}, env, {}, 60s);
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err + outcome.out));
        QCOMPARE(raised.count(), 1);
        QVERIFY2(outcome.err.contains(QStringLiteral("already runs")), qPrintable(outcome.err));
        QCOMPARE(demoServers(), 0);
    }

    void checkReportsTheRunningDemo_data()
    {
        QTest::addColumn<bool>("servicesUp");
        QTest::newRow("demo window ready") << true;
        QTest::newRow("demo window still starting") << false;
    }

    // `--demo check` while a demo window runs tests that window's services
    // rather than refusing, and starts no server of its own.
    void checkReportsTheRunningDemo()
    {
        QFETCH(bool, servicesUp);
        DemoServices demo(demoFolder());
        DemoInstance window(demoFolder());
        QCOMPARE(window.claim(), DemoInstance::Claim::claimed);
        window.setServices(&demo);
        if (servicesUp)
            runTask(demo.start(), 150s);
        const quint16 port = demo.database().port();

        const Outcome outcome = TestProcess::run(
            talvessaExecutable(), {QStringLiteral("--demo"), QStringLiteral("check")},
            environment(), {}, kProcessLimit);
        const qsizetype servers = demoServers();
        if (servicesUp)
            runTask(demo.stop(), 60s);

        if (!servicesUp) {
            QCOMPARE(outcome.exitCode, 1);
            QVERIFY2(outcome.err.contains(QStringLiteral("still starting")),
                     qPrintable(outcome.err));
            QCOMPARE(servers, 0);
            return;
        }
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err + outcome.out));
        // The window's server only.
        QCOMPARE(servers, 1);
        QVERIFY2(outcome.out.contains(
                     QStringLiteral("Demo database: host 127.0.0.1, port %1, database demo, "
                                    "user talvessa")
                         .arg(port)),
                 qPrintable(outcome.out));
        QVERIFY2(outcome.out.contains(demoFolder() + QStringLiteral("/password")),
                 qPrintable(outcome.out));
        QVERIFY2(outcome.out.contains(QStringLiteral("MySQL: Connected successfully")),
                 qPrintable(outcome.out));
        QVERIFY2(outcome.out.contains(QStringLiteral("Ollama: Connected successfully")),
                 qPrintable(outcome.out));
        const QString password =
            QString::fromUtf8(fileBytes(demoFolder() + QStringLiteral("/password"))).trimmed();
        QVERIFY(!password.isEmpty());
        QVERIFY2(!outcome.out.contains(password) && !outcome.err.contains(password),
                 "the demo password was printed");
    }
};

QTEST_GUILESS_MAIN(RunningDemoTest)
#include "RunningDemoTest.moc"
