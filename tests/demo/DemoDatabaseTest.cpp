/*
 * Starts real demo servers in temporary folders and checks them from outside, through the process
 * list, file modes and queries over TCP. The cases keep their demos in two members, which cleanup
 * destroys before it kills leftover servers, recognised by their data folder argument. To test
 * sudden death, the program runs itself again as a child that starts a demo and can be killed.
 * Shell scripts take the place of the server tools where a start has to fail. Several cases reuse
 * one data folder, so each must leave it in a state from which the next can start.
 */
#include "demo/DemoDatabase.h"

#include "database/MySQLUploader.h"
#include "demo/DemoError.h"
#include "platform/ProcessList.h"
#include "support/TaskHelpers.h"
#include "support/TestFiles.h"
#include "workflow/DataSetTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <mysql.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

using namespace talvessa;
using namespace std::chrono_literals;
using test::outcomeOf;
using test::runTask;

namespace {

// Run as `<test> --run-demo FOLDER [TOOL-FOLDER]`, the test program starts a
// demo database there (with the tools found in TOOL-FOLDER when given),
// prints "ready <server pid>" and waits to be killed.
const char* const kChildArgument = "--run-demo";
// A first start makes the data folder; on a busy machine that takes a while.
constexpr auto kStartLimit = 150s;

// The data folder serves as the mark of a server: folder "/tmp/x" gives "--datadir=/tmp/x/data",
// and the name "data.new" gives the folder that a first start is still filling.
QByteArray dataArgument(const QString& folder, const char* name = "data")
{
    return "--datadir=" + QFile::encodeName(folder) + '/' + name;
}

// The servers (and first-start helpers) running on `folder`'s data.
QList<qint64> serversOf(const QString& folder, const char* name = "data")
{
    const QByteArray marker = dataArgument(folder, name);
    return processesWithArgument(QList<QByteArray>{marker});
}

int fileMode(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The mask keeps the set-user-ID, set-group-ID and sticky bits too, so a comparison with 0700
    // also fails when one of them is set. A failed stat gives -1, which equals no mode.
    return static_cast<int>(info.st_mode & 07777);
}

// A file that cannot be opened gives a null string, so comparing it with a real password fails the
// case.
QString fileContents(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The first column of a query's rows, through a TCP connection made with
// the given account; nothing with `problem` set on failure.
std::optional<QStringList> firstColumn(const MySQLConnectionSettings& settings,
                                       const QString& query, QString& problem)
{
    MYSQL* mysql = mysql_init(nullptr);
    // The client library would use the Unix socket for the host name "localhost"; forcing TCP
    // makes sure that the port in the settings is what gets tested.
    unsigned int protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const QByteArray text = query.toUtf8();
    std::optional<QStringList> values;
    // The query runs only after a successful connection. If either fails, `values` stays empty and
    // the error is picked up below.
    if (mysql_real_connect(
            mysql, settings.host.toUtf8().constData(), settings.username.toUtf8().constData(),
            settings.password.toUtf8().constData(), settings.database.toUtf8().constData(),
            static_cast<unsigned int>(settings.port), nullptr, 0)
        && mysql_real_query(mysql, text.constData(), static_cast<unsigned long>(text.size()))
               == 0) {
        if (MYSQL_RES* result = mysql_store_result(mysql)) {
            // Set before the first row is fetched, so a query without rows gives an empty list and
            // not a failure.
            values.emplace();
            while (MYSQL_ROW row = mysql_fetch_row(result))
                values->append(row[0] ? QString::fromUtf8(row[0]) : QString());
            mysql_free_result(result);
        }
    }
    // The message belongs to the connection handle, so it must be copied before mysql_close frees
    // it.
    if (!values)
        problem = QString::fromUtf8(mysql_error(mysql));
    mysql_close(mysql);
    return values;
}

Embedding sampleVector()
{
    Embedding vector;
    // The elements run through 0, 0.125 and so on up to 0.75 and then start again; all are
    // multiples of 1/8, which a float holds exactly.
    for (int i = 0; i < 768; ++i)
        vector.append(static_cast<float>(i % 7) / 8.0f);
    return vector;
}

QString executableScript(const QString& dir, const QString& name, const QByteArray& body)
{
    const QString path = test::writeFile(dir, name, "#!/bin/sh\n" + body);
    // The owner's execute permission is needed because the demo starts these files as programs.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Relies on main having checked that argv[2] exists. The demo lives on this function's stack, so
// its server is kept for as long as the event loop below runs.
int runDemoChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    DemoDatabase demo(QFile::decodeName(argv[2]));
    if (argc > 3)
        demo.setSearchPaths({QFile::decodeName(argv[3])});
    const auto started = outcomeOf(demo.start(), kStartLimit);
    if (!started.succeeded()) {
        std::fprintf(stderr, "%s\n", qPrintable(started.errorText()));
        // Ending early is a signal as well: the parent's waits stop when the child is no longer
        // running, so a failed start does not use up the whole time limit.
        return 1;
    }
    std::printf("ready %lld\n", static_cast<long long>(demo.serverProcessId()));
    // Standard output is a pipe here and therefore fully buffered; without the flush the parent
    // would wait for a line that never leaves this process.
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace

// The private demo server against the machine's own mariadbd, each case in
// folders of its own below one temporary folder.
class DemoDatabaseTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_base;
    // Members and not locals, because a failing QVERIFY returns from the case at once and cleanup
    // must still find the demos. They are declared after m_base and so are destroyed before the
    // temporary folder is removed.
    std::unique_ptr<DemoDatabase> m_demo;
    std::unique_ptr<DemoDatabase> m_other;

    // A folder shared by the cases that do not test the first start: made
    // once by whichever case uses it first, started and stopped by each.
    QString sharedFolder() const { return m_base.filePath(QStringLiteral("shared")); }

    // Starts a demo database on `folder` into `slot`; fails the test when the
    // start fails.
    bool startDemo(std::unique_ptr<DemoDatabase>& slot, const QString& folder)
    {
        // Replacing the pointer destroys a demo that is still in the slot, so a case that needs
        // two at once must use both slots.
        slot = std::make_unique<DemoDatabase>(folder);
        const auto started = outcomeOf(slot->start(), kStartLimit);
        if (!started.succeeded()) {
            // The reason is only logged here. A QVERIFY would leave just this helper and let the
            // case go on, so callers wrap the returned value in their own QVERIFY.
            qWarning("start failed: %s", qPrintable(started.errorText()));
            return false;
        }
        return slot->isRunning();
    }

    static std::shared_ptr<MySQLUploader> uploaderFor(const DemoDatabase& demo)
    {
        auto uploader = MySQLUploader::create(demo.connectionSettings());
        // Lines from the uploader are dropped to keep them out of the test output.
        uploader->setLineSink([](const QString&) {});
        return uploader;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_base.isValid(), qPrintable(m_base.errorString())); }

    void cleanup()
    {
        // The demos go first, so that they can end their servers in their own way and the search
        // below finds only what they missed.
        m_other.reset();
        m_demo.reset();
        // A failed case may leave a server behind; it must not outlive the test.
        const QByteArray prefix = "--datadir=" + QFile::encodeName(m_base.path()) + '/';
        // The prefix ends in a slash, so a folder whose name merely begins with the same
        // characters is not matched. It covers each case's folder, with finished and half-made
        // data alike.
        const QList<qint64> strays = processesWithArgument(
            [&prefix](const QByteArray& argument) { return argument.startsWith(prefix); });
        for (qint64 pid : strays)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

    void versionDecidesVectorColumns_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("vectors");
        QTest::newRow("Debian 12") << "10.11.6-MariaDB-0+deb12u1" << false;
        QTest::newRow("11.4 LTS") << "11.4.5-MariaDB" << false;
        QTest::newRow("last without") << "11.6.2-MariaDB" << false;
        QTest::newRow("first with") << "11.7.1-MariaDB" << true;
        QTest::newRow("11.8 LTS") << "11.8.2-MariaDB-ubu2404" << true;
        QTest::newRow("12") << "12.0.1-MariaDB" << true;
        // The parts must be compared as numbers: as text "11.10" sorts before "11.7", although it
        // is the later version.
        QTest::newRow("two-digit minor") << "11.10.0-MariaDB" << true;
        // MariaDB servers may put "5.5.5-" before the real version for the sake of replication.
        // Judged by the prefix, this row would give false; what counts is the 11.7.2 after it.
        QTest::newRow("replication prefix, new") << "5.5.5-11.7.2-MariaDB" << true;
        QTest::newRow("replication prefix, old") << "5.5.5-10.6.21-MariaDB" << false;
        // Without a readable version the answer is no, so vector columns are not chosen on a
        // guess.
        QTest::newRow("empty") << "" << false;
        QTest::newRow("no number") << "MariaDB" << false;
    }
    void versionDecidesVectorColumns()
    {
        QFETCH(QString, version);
        QFETCH(bool, vectors);
        QCOMPARE(DemoDatabase::versionHasVectorColumns(version), vectors);
    }

    void defaultFolderIsInTheUsersDataFolder()
    {
        // Only the path is compared. The other cases pass folders of their own, so a demo in the
        // user's data folder is not started by this test.
        QCOMPARE(DemoDatabase::defaultFolder(),
                 QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                     + QStringLiteral("/talvessa/demo"));
    }

    void firstStartMakesFolderAccountAndPassword()
    {
        // Neither "first" nor "demo" exists yet, so the start has to make the parent folder as
        // well.
        const QString folder = m_base.filePath(QStringLiteral("first/demo"));
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(startDemo(m_demo, folder));

        // Only the owner may enter the folder or read the password file in it.
        QCOMPARE(fileMode(folder), 0700);
        const QString passwordFile = folder + QStringLiteral("/password");
        QCOMPARE(fileMode(passwordFile), 0600);
        QCOMPARE(fileContents(passwordFile).trimmed(), m_demo->password());
        QCOMPARE(m_demo->password().size(), 32);
        QCOMPARE(m_demo->host(), QStringLiteral("127.0.0.1"));
        QVERIFY(m_demo->port() > 0);
        QCOMPARE(m_demo->user(), QStringLiteral("talvessa"));
        QCOMPARE(m_demo->databaseName(), QStringLiteral("demo"));
        // Comparing whole lists checks two things: exactly one process works on the data, and it
        // is the one the demo reports.
        QCOMPARE(serversOf(folder), QList<qint64>{m_demo->serverProcessId()});

        // The version shown is the server's own, and the dialect chosen from
        // it is one the server accepts: a table with a vector column is made
        // and filled through the uploader.
        QString problem;
        const auto version =
            firstColumn(m_demo->connectionSettings(), QStringLiteral("SELECT VERSION()"), problem);
        QVERIFY2(version, qPrintable(problem));
        QCOMPARE(*version, QStringList{m_demo->serverVersion()});
        const DataSetTable table = dataSetTable(DemoType::quora);
        auto uploader = uploaderFor(*m_demo);
        QVERIFY_THROWS_NO_EXCEPTION(runTask(uploader->createTable(table.tableName, table.columns)));
        ExtendedQuestionRecord record{QStringLiteral("How do I learn Python?"), sampleVector()};
        QVERIFY_THROWS_NO_EXCEPTION(runTask(uploader->insertQuestion(record)));
        // The uploader is shut down while its server still runs, so nothing uses the connection
        // when the server is stopped below.
        runTask(uploader->shutdown());
        uploader.reset();
        // Kept for comparison with the second run, which must read the stored password and not
        // make a new one.
        const QString password = m_demo->password();
        // The process list is checked right after this without a retry, so the server must be gone
        // by the time the task of stop() completes.
        runTask(m_demo->stop(), 60s);
        QVERIFY(!m_demo->isRunning());
        QVERIFY(serversOf(folder).isEmpty());

        // Another run: the same account, and the rows are still there.
        QVERIFY(startDemo(m_other, folder));
        QCOMPARE(m_other->password(), password);
        const auto questions = firstColumn(m_other->connectionSettings(),
                                           QStringLiteral("SELECT question FROM quora"), problem);
        QVERIFY2(questions, qPrintable(problem));
        QCOMPARE(*questions, QStringList{record.question});
    }

    void aLockFileThatNamesNoProcessIsStale_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a lock file") << QByteArray("garbage\n");
    }
    void aLockFileThatNamesNoProcessIsStale()
    {
        QFETCH(QByteArray, content);
        // The tag becomes part of the folder name with hyphens for spaces: "not a lock file" gives
        // "stale-lock-not-a-lock-file". Each row thus gets a fresh folder and makes a first start.
        const QString folder = m_base.filePath(
            QStringLiteral("stale-lock-%1")
                .arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')));
        QVERIFY(QDir().mkpath(folder));
        QFile lock(folder + QStringLiteral("/demo.lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(content);
        // The content must reach the file before its time is set back, since a later write would
        // make the lock look new again.
        QVERIFY(lock.flush());
        // Left behind a while ago, not being written now.
        QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                                 QFileDevice::FileModificationTime));
        lock.close();
        QVERIFY(startDemo(m_demo, folder));
    }

    void secondDemoOnTheSameFolderIsRefused()
    {
        QVERIFY(startDemo(m_demo, sharedFolder()));
        m_other = std::make_unique<DemoDatabase>(sharedFolder());
        const auto refused = outcomeOf(m_other->start(), kStartLimit);
        const auto error = refused.errorAs<DemoError>();
        QVERIFY2(error, qPrintable(refused.errorText()));
        // Both demos live in this one process, so the lock has to refuse a second owner even when
        // the process it names is the caller's own.
        QCOMPARE(error->kind(), DemoError::Kind::alreadyRunning);
        QCOMPARE(error->errorDescription(),
                 QStringLiteral("Another Talvessa demo is already running (process %1, lock file "
                                "%2/demo.lock); close it first.")
                     .arg(QCoreApplication::applicationPid())
                     .arg(sharedFolder()));
        QVERIFY(!m_other->isRunning());

        // The refused one leaves the running one alone, also when it goes.
        m_other.reset();
        QVERIFY(m_demo->isRunning());
        QString problem;
        const auto answer =
            firstColumn(m_demo->connectionSettings(), QStringLiteral("SELECT 1"), problem);
        QVERIFY2(answer, qPrintable(problem));
        // One server on the folder means that the refused demo did not start another beside it.
        QCOMPARE(serversOf(sharedFolder()).size(), 1);
    }

    void endingTheDemoEndsTheServer_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("stop") << false;
        QTest::newRow("destruction") << true;
    }
    void endingTheDemoEndsTheServer()
    {
        QFETCH(bool, destroy);
        QVERIFY(startDemo(m_demo, sharedFolder()));
        const qint64 server = m_demo->serverProcessId();
        QCOMPARE(serversOf(sharedFolder()), QList<qint64>{server});
        if (destroy) {
            // The destructor has to wait for the server to end: the check after this branch looks
            // at the process list once, without a retry.
            m_demo.reset();
        } else {
            runTask(m_demo->stop(), 60s);
            QVERIFY(!m_demo->isRunning());
            QCOMPARE(m_demo->serverProcessId(), 0);
        }
        QVERIFY(serversOf(sharedFolder()).isEmpty());
        // The folder is free again.
        QVERIFY(startDemo(m_other, sharedFolder()));
    }

    void killedDemoProcessTakesItsServerAlong_data()
    {
        QTest::addColumn<bool>("firstStart");
        QTest::newRow("while the installer's server makes the data folder") << true;
        QTest::newRow("while the server runs") << false;
    }

    // An installer whose own child would run for minutes: the kernel ends
    // only a direct child with its parent, so this one must be ended by the
    // guard the demo puts around the installer.
    void killedDemoProcessTakesTheInstallersChildrenAlong()
    {
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        const QString folder = m_base.filePath(QStringLiteral("killed-lingering"));
        // The folder's path makes the marker unique to this run, so shells left by another run of
        // the test are not counted or killed.
        const QByteArray marker = "talvessa-test-lingering " + QFile::encodeName(folder);
        // The ":" command does nothing but carry the marker in the shell's argument. As it follows
        // the sleep, the shell cannot replace itself with sleep and lose the marker. The "wait"
        // keeps the installer alive as the parent.
        executableScript(bin.path(), QStringLiteral("mariadb-install-db"),
                         "sh -c 'sleep 300; : " + marker + "' &\nwait\n");
        // Never meant to run, but it has to be there: with the installer alone the demo would
        // report a missing server and start nothing.
        executableScript(bin.path(), QStringLiteral("mariadbd"), "exit 1\n");
        const auto lingering = [&marker] {
            return processesWithArgument(
                [&marker](const QByteArray& argument) { return argument.contains(marker); });
        };

        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QString::fromLatin1(kChildArgument), folder, bin.path()});
        // Passes on the child's error text, which holds the reason for a failed start; standard
        // output stays readable for the "ready" line.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start();
        QVERIFY(child.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!lingering().isEmpty() || child.state() == QProcess::NotRunning,
                                 30000);
        // The wait above also ends when the child exits, so this tells a demo in the middle of its
        // start from one that has failed.
        QVERIFY2(child.state() == QProcess::Running, "the demo ended before it was killed");

        child.kill();
        QVERIFY(child.waitForFinished(10000));
        // The lingering shell has no --datadir argument, so cleanup would not find it. The guard
        // ends it even when the check below fails and returns.
        const auto cleanUp = qScopeGuard([&] {
            for (qint64 pid : lingering())
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        });
        QTRY_VERIFY_WITH_TIMEOUT(lingering().isEmpty(), 30000);
    }

    // A SIGKILL runs no destructor: whatever the demo started must end by
    // the kernel's doing alone, at any moment of the start.
    void killedDemoProcessTakesItsServerAlong()
    {
        QFETCH(bool, firstStart);
        const QString folder =
            firstStart ? m_base.filePath(QStringLiteral("killed-installing")) : sharedFolder();
        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QString::fromLatin1(kChildArgument), folder});
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start();
        QVERIFY(child.waitForStarted());
        // The QTRY macros take milliseconds as an int, so 150 s becomes 150000.
        const int limit = static_cast<int>(std::chrono::milliseconds(kStartLimit).count());
        if (firstStart) {
            // The installer's own bootstrap server, a grandchild of the demo.
            const QByteArray staging = dataArgument(folder, "data.new");
            // Both arguments must belong to the same process, so the kill comes while a bootstrap
            // server is really working on the half-made data, not merely while the installer
            // script is starting.
            const auto bootstrapping = [&staging] {
                return !processesWhere([&staging](const QList<QByteArray>& arguments) {
                            return arguments.contains("--bootstrap") && arguments.contains(staging);
                        }).isEmpty();
            };
            QTRY_VERIFY_WITH_TIMEOUT(bootstrapping() || child.state() == QProcess::NotRunning,
                                     limit);
            QVERIFY2(child.state() == QProcess::Running, "the demo ended before it was killed");
        } else {
            // The line may arrive in pieces, so the output is collected until a newline is seen.
            // If the child ends first, the "ready " check fails and shows what was read.
            QByteArray output;
            QTRY_VERIFY_WITH_TIMEOUT((output += child.readAllStandardOutput()).contains('\n')
                                         || child.state() == QProcess::NotRunning,
                                     limit);
            QVERIFY2(output.startsWith("ready "), output.constData());
            // Skips the six characters of "ready ", so "ready 4711\n" gives 4711, which must then
            // be the one server on the folder.
            const qint64 server = output.mid(6).trimmed().toLongLong();
            QCOMPARE(serversOf(folder), QList<qint64>{server});
        }

        child.kill();
        QVERIFY(child.waitForFinished(10000));
        // A server told to stop may take a while on a loaded machine; one
        // left running would never go.
        QTRY_VERIFY_WITH_TIMEOUT(
            serversOf(folder).isEmpty() && serversOf(folder, "data.new").isEmpty(), 60000);

        // The killed process's lock and half-made folder do not keep the
        // next demo out.
        QVERIFY(startDemo(m_demo, folder));
    }

    void closingWhileStartingLeavesNothing_data()
    {
        QTest::addColumn<bool>("firstStart");
        QTest::newRow("while making the data folder") << true;
        QTest::newRow("while the server comes up") << false;
    }
    void closingWhileStartingLeavesNothing()
    {
        QFETCH(bool, firstStart);
        const QString folder =
            firstStart ? m_base.filePath(QStringLiteral("closing")) : sharedFolder();
        m_demo = std::make_unique<DemoDatabase>(folder);
        // The start is held as a task and not awaited, so the demo can be destroyed in the middle
        // of it. The waits below run the event loop, which moves the start forward.
        QCoro::Task<test::TaskOutcome<void>> starting = test::captureOutcome(m_demo->start());
        const int limit = static_cast<int>(std::chrono::milliseconds(kStartLimit).count());
        // A first start is caught once a process works on "data.new". Otherwise the server's
        // process id is awaited, which is known before the start has completed.
        if (firstStart)
            QTRY_VERIFY_WITH_TIMEOUT(!serversOf(folder, "data.new").isEmpty(), limit);
        else
            QTRY_VERIFY_WITH_TIMEOUT(m_demo->serverProcessId() != 0, limit);
        // Destroys the demo under its own unfinished start. The task must still end, with
        // startFailed, and not stay suspended for good.
        m_demo.reset();
        const auto outcome = runTask(std::move(starting));
        const auto error = outcome.errorAs<DemoError>();
        QVERIFY2(error, qPrintable(outcome.errorText()));
        QCOMPARE(error->kind(), DemoError::Kind::startFailed);
        QTRY_VERIFY_WITH_TIMEOUT(
            serversOf(folder).isEmpty() && serversOf(folder, "data.new").isEmpty(), 15000);
        // What the interrupted start left is taken up by the next one.
        QVERIFY(startDemo(m_other, folder));
    }

    void longFolderPathPutsTheSocketElsewhere()
    {
        QString folder = m_base.filePath(QStringLiteral("long"));
        // Measured in encoded bytes, because the limit on socket paths counts bytes and not
        // characters. At 120 the folder alone is too long, before the name of a socket is added.
        while (QFile::encodeName(folder).size() < 120)
            folder += QStringLiteral("/a-rather-long-folder-name");
        QVERIFY(startDemo(m_demo, folder));
        const QString socket = m_demo->socketPath();
        QVERIFY2(!socket.startsWith(folder), qPrintable(socket));
        // A socket address on Linux has room for 108 bytes, one of which is the closing zero.
        QVERIFY(QFile::encodeName(socket).size() <= 107);
        QVERIFY(QFileInfo(socket).exists());
        QString problem;
        const auto answer =
            firstColumn(m_demo->connectionSettings(), QStringLiteral("SELECT 1"), problem);
        QVERIFY2(answer, qPrintable(problem));
        const QString socketDir = QFileInfo(socket).absolutePath();
        // The socket now lies outside the private demo folder, so its own folder has to keep other
        // users out.
        QCOMPARE(fileMode(socketDir), 0700);
        runTask(m_demo->stop(), 60s);
        QVERIFY(!QFileInfo::exists(socketDir));
    }

    void missingServerIsReported_data()
    {
        QTest::addColumn<QStringList>("tools");
        QTest::addColumn<DemoError::Kind>("kind");
        // With an empty tool folder this must fail even on a machine that has MariaDB installed,
        // so the given search paths replace the usual ones and do not add to them.
        QTest::newRow("neither") << QStringList() << DemoError::Kind::serverMissing;
        QTest::newRow("server only")
            << QStringList{QStringLiteral("mariadbd")} << DemoError::Kind::serverMissing;
        QTest::newRow("installer only")
            << QStringList{QStringLiteral("mariadb-install-db")} << DemoError::Kind::serverMissing;
        // Both found in the given folder, and used: the stand-in installer fails.
        QTest::newRow("both") << QStringList{QStringLiteral("mariadbd"),
                                             QStringLiteral("mariadb-install-db")}
                              << DemoError::Kind::installFailed;
    }
    void missingServerIsReported()
    {
        QFETCH(QStringList, tools);
        QFETCH(DemoError::Kind, kind);
        QTemporaryDir bin;
        for (const QString& tool : tools)
            executableScript(bin.path(), tool, "echo stand-in for " + tool.toUtf8() + "\nexit 1\n");
        const QString folder =
            m_base.filePath(QStringLiteral("missing/") + QTest::currentDataTag());
        m_demo = std::make_unique<DemoDatabase>(folder);
        m_demo->setSearchPaths({bin.path()});
        const auto outcome = outcomeOf(m_demo->start());
        const auto error = outcome.errorAs<DemoError>();
        QVERIFY2(error, qPrintable(outcome.errorText()));
        QCOMPARE(error->kind(), kind);
        if (kind == DemoError::Kind::serverMissing) {
            QCOMPARE(error->errorDescription(),
                     QStringLiteral("The demo needs the MariaDB server (on Debian: apt install "
                                    "mariadb-server)"));
            // The tools are looked for before anything is made, so a missing server leaves no
            // folder behind.
            QVERIFY(!QFileInfo::exists(folder));
        } else {
            // The word comes from the script's echo, which shows that the installer's output
            // reaches the user in the error.
            QVERIFY2(error->errorDescription().contains(QLatin1String("stand-in")),
                     qPrintable(error->errorDescription()));
        }
    }

    void failingServerShowsItsLog()
    {
        // Made by the real tools, then started with a server that fails.
        QVERIFY(startDemo(m_demo, sharedFolder()));
        // Leaves a complete data folder with no server or lock on it, so the next start gets as
        // far as launching the server.
        runTask(m_demo->stop(), 60s);
        QTemporaryDir bin;
        // The data is already there, so the installer should not run. If it did, its failure would
        // give installFailed and the check for startFailed would catch it.
        executableScript(bin.path(), QStringLiteral("mariadb-install-db"), "exit 1\n");
        // The script finds the log path among its arguments by cutting up to the first "=":
        // "--log-error=/x/log" gives "/x/log". It appends its message there, so the text can reach
        // the error only if the demo reads the log.
        executableScript(bin.path(), QStringLiteral("mariadbd"),
                         "for arg; do case \"$arg\" in --log-error=*) log=\"${arg#*=}\";; esac; "
                         "done\n"
                         "echo '[ERROR] simulated trouble with the data files' >>\"$log\"\n"
                         "exit 3\n");
        m_other = std::make_unique<DemoDatabase>(sharedFolder());
        m_other->setSearchPaths({bin.path()});
        const auto outcome = outcomeOf(m_other->start(), kStartLimit);
        const auto error = outcome.errorAs<DemoError>();
        QVERIFY2(error, qPrintable(outcome.errorText()));
        QCOMPARE(error->kind(), DemoError::Kind::startFailed);
        const QString text = error->errorDescription();
        // The unusual code 3 shows that the exit status is passed on and not replaced by a general
        // message.
        QVERIFY2(text.contains(QLatin1String("exit code 3")), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("[ERROR] simulated trouble with the data files")),
                 qPrintable(text));
        QVERIFY(!m_other->isRunning());
    }

    void unansweredStartIsBounded()
    {
        m_demo = std::make_unique<DemoDatabase>(sharedFolder());
        DemoDatabase::Timeouts timeouts;
        // One millisecond is too short for a server to come up and answer; the other timeouts keep
        // their defaults.
        timeouts.start = 1ms;
        m_demo->setTimeouts(timeouts);
        // The outer limit stays long because this case may be the first to use the shared folder,
        // which then has to be made.
        const auto outcome = outcomeOf(m_demo->start(), kStartLimit);
        const auto error = outcome.errorAs<DemoError>();
        QVERIFY2(error, qPrintable(outcome.errorText()));
        QCOMPARE(error->kind(), DemoError::Kind::startFailed);
        QVERIFY2(error->errorDescription().contains(QLatin1String("did not answer on its socket")),
                 qPrintable(error->errorDescription()));
        // Nothing is left behind, and the folder is free again.
        QVERIFY(!m_demo->isRunning());
        QVERIFY(serversOf(sharedFolder()).isEmpty());
        QVERIFY(startDemo(m_other, sharedFolder()));
    }
};

// A main of its own is needed because the child mode must be recognised before QTest reads the
// arguments, which it would reject as unknown options.
int main(int argc, char** argv)
{
    // The count is tested first, so argv[1] is read only when it exists; other argument lists go
    // to QTest.
    if ((argc == 3 || argc == 4) && qstrcmp(argv[1], kChildArgument) == 0)
        return runDemoChild(argc, argv);
    QCoreApplication app(argc, argv);
    // Declared after the application object and so destroyed before it, while Qt can still serve
    // the demos and the temporary folder.
    DemoDatabaseTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "DemoDatabaseTest.moc"
