/*
 * Tests DemoInstance with real sockets and lock files below a temporary folder that is new for
 * each test. A test either claims an instance or prepares the socket path by hand, then asks its
 * question through runTask in the same process. The folder ties the two sides together: the socket
 * path comes from it, so holder and asker must be given the same one.
 */
#include "demo/DemoInstance.h"

#include "support/TaskHelpers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

using namespace talvessa;
using namespace std::chrono_literals;
using test::runTask;

// One demo window per user: the instance a first demo claims answers the
// second start ("raise") and `--demo check` ("running"); nobody answering is
// found out at once, or after the given limit when a holder stays silent.
class DemoInstanceTest : public QObject {
    Q_OBJECT

private:
    // Replaced in init(); destroying the old object deletes its directory, so files left there by
    // one test cannot reach the next.
    std::unique_ptr<QTemporaryDir> m_folder;

    QString folder() const { return m_folder->filePath(QStringLiteral("demo")); }

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
    }

    void claimedInstanceAnswers()
    {
        DemoInstance instance(folder());
        QCOMPARE(instance.claim(), DemoInstance::Claim::claimed);
        QVERIFY(instance.isListening());
        // Attached before the first question, because a spy counts only signals sent after it was
        // made.
        QSignalSpy raised(&instance, &DemoInstance::raiseRequested);

        QVERIFY(runTask(DemoInstance::askToRaise(folder(), 5s)));
        QCOMPARE(raised.count(), 1);
        // No services yet: the window is still starting them.
        const DemoInstance::Running running = runTask(DemoInstance::askRunning(folder(), 5s));
        QCOMPARE(running.state, DemoInstance::Running::State::starting);
        // Still 1: asking whether a demo runs must not bring its window forward.
        QCOMPARE(raised.count(), 1);
    }

    void foldersHaveInstancesOfTheirOwn()
    {
        DemoInstance instance(folder());
        QCOMPARE(instance.claim(), DemoInstance::Claim::claimed);
        const QString other = m_folder->filePath(QStringLiteral("other"));
        // If both folders led to one path, the second claim below would meet the first instance,
        // which is still alive.
        QVERIFY(DemoInstance::socketPath(other) != DemoInstance::socketPath(folder()));
        QVERIFY(!runTask(DemoInstance::askToRaise(other, 5s)));
        DemoInstance second(other);
        QCOMPARE(second.claim(), DemoInstance::Claim::claimed);
    }

    void nobodyAnswers_data()
    {
        QTest::addColumn<QString>("left");
        QTest::newRow("no socket") << QStringLiteral("nothing");
        QTest::newRow("a plain file where the socket was") << QStringLiteral("file");
        QTest::newRow("a holder that never answers") << QStringLiteral("silent");
    }

    void nobodyAnswers()
    {
        QFETCH(QString, left);
        const QString path = DemoInstance::socketPath(folder());
        // Declared outside the branch so that it goes on listening until the test ends; in the
        // other rows it never listens.
        QLocalServer silent;
        if (left == u"file") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (left == u"silent") {
            // A socket file left at this path would make listen() fail.
            QLocalServer::removeServer(path);
            QVERIFY2(silent.listen(path), qPrintable(silent.errorString()));
        }
        constexpr auto limit = 300ms;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!runTask(DemoInstance::askToRaise(folder(), limit)));
        const DemoInstance::Running running = runTask(DemoInstance::askRunning(folder(), limit));
        QCOMPARE(running.state, DemoInstance::Running::State::none);
        const auto waited = std::chrono::milliseconds(clock.elapsed());
        // Two questions were asked. A silent holder uses up the limit for each, 2 * 300 = 600 ms,
        // less 20 ms for timer tolerance, so at least 580 ms. Without a holder, both together must
        // stay below a single limit of 300 ms.
        if (left == u"silent")
            QVERIFY2(waited >= 2 * limit - 20ms, qPrintable(QString::number(waited.count())));
        else
            QVERIFY2(waited < limit, qPrintable(QString::number(waited.count())));
        // A leftover file does not keep a new demo from claiming.
        if (left != u"silent") {
            DemoInstance instance(folder());
            QCOMPARE(instance.claim(), DemoInstance::Claim::claimed);
            QVERIFY(instance.isListening());
        }
    }

    // A demo that was killed leaves its lock behind; the next one takes over.
    void lockOfAnEndedProcessIsTakenOver()
    {
        QProcess ended;
        ended.start(QStringLiteral("true"), {});
        QVERIFY(ended.waitForStarted());
        // Read before waitForFinished(), since processId() returns 0 once the process has ended.
        const qint64 deadPid = ended.processId();
        QVERIFY(ended.waitForFinished());
        QFile lock(DemoInstance::socketPath(folder()) + QStringLiteral(".lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // QLockFile's own format: process id, application name, host name.
        lock.write(QByteArray::number(deadPid) + "\ntalvessa\n"
                   + QSysInfo::machineHostName().toUtf8() + '\n');
        // Closing writes the buffered text to disk, where claim() has to find it.
        lock.close();

        DemoInstance instance(folder());
        QCOMPARE(instance.claim(), DemoInstance::Claim::claimed);
        QVERIFY(instance.isListening());
        QVERIFY(runTask(DemoInstance::askToRaise(folder(), 5s)));
    }
};

QTEST_GUILESS_MAIN(DemoInstanceTest)
#include "DemoInstanceTest.moc"
