/*
 * Runs the command-line program as a child process in a temporary home folder and judges it by
 * exit code, output, files and the process list. Servers are recognised by the data folder on
 * their command line, which ties them to the current home. To count stored rows, the test starts
 * the demo database itself on the folder the child left behind, so the child's server has to be
 * gone first. Cases share one home through m_homePath, and later ones reuse the data folder made
 * earlier; a case that needs an empty home switches the path for its own duration.
 */
#include "demo/DemoDatabase.h"
#include "platform/CredentialStore.h"
#include "platform/ProcessList.h"
#include "settings/SettingKeys.h"
#include "support/TalvessaCommand.h"
#include "support/TaskHelpers.h"
#include "support/TestFiles.h"
#include "support/TestProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <optional>

using namespace talvessa;
using namespace std::chrono_literals;
using test::headlessEnvironment;
using test::runTask;
using test::talvessaExecutable;
using test::TestProcess;
using test::writeFile;

namespace {

// A first demo start makes the data folder; on a busy machine that is slow.
constexpr std::chrono::milliseconds kProcessLimit = 240s;
// A server told to stop may take a while on a loaded machine.
constexpr int kServerGoneLimitMs = 60000;

QList<qint64> processesWith(const QByteArray& argument)
{
    return processesWithArgument(QList<QByteArray>{argument});
}

using Outcome = TestProcess::Outcome;

// A file that can't be opened gives the same empty result as an empty file, so callers that depend
// on the content check separately that there is some.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One number from a query, through TCP with the demo account.
std::optional<qint64> queryNumber(const QString& host, quint16 port, const QString& user,
                                  const QString& password, const QString& database,
                                  const QString& query, QString& problem)
{
    MYSQL* mysql = mysql_init(nullptr);
    // Without this, the client library on Unix takes the host name "localhost" to mean the socket
    // file and ignores the port.
    unsigned int protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    const QByteArray text = query.toUtf8();
    std::optional<qint64> number;
    if (mysql_real_connect(mysql, host.toUtf8().constData(), user.toUtf8().constData(),
                           password.toUtf8().constData(), database.toUtf8().constData(), port,
                           nullptr, 0)
        && mysql_real_query(mysql, text.constData(), static_cast<unsigned long>(text.size()))
               == 0) {
        if (MYSQL_RES* result = mysql_store_result(mysql)) {
            // The row points into the result's memory, so the number is parsed before the result
            // is freed. A null row[0] is SQL NULL and leaves the number unset.
            if (MYSQL_ROW row = mysql_fetch_row(result); row && row[0])
                number = QByteArray(row[0]).toLongLong();
            mysql_free_result(result);
        }
    }
    // The error text belongs to the connection handle and has to be copied before mysql_close().
    if (!number)
        problem = QString::fromUtf8(mysql_error(mysql));
    mysql_close(mysql);
    return number;
}

} // namespace

// Runs `talvessa --demo ...` as a user would, in a home folder of its own and
// without a display; the demo services are the only servers it uses.
class DemoCommandTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_home;

    // With the variable unset the path becomes "/share/talvessa"; the record count taken from the
    // files there then guards against an empty data set.
    static QString sourceResources()
    {
        return qEnvironmentVariable("TALVESSA_TEST_BINARY_DIR") + QStringLiteral("/share/talvessa");
    }

    // The home folder the command runs in: m_home, or one of a case's own.
    QString m_homePath;

    // Has to agree with XDG_DATA_HOME in environment(): for a home of /tmp/x both lead to
    // /tmp/x/data, and the demo lives in talvessa/demo below it.
    QString demoFolder() const { return m_homePath + QStringLiteral("/data/talvessa/demo"); }
    QString configFolder() const { return m_homePath + QStringLiteral("/config"); }

    // Spells the argument as it appears on the server's command line, in file-name encoding. A
    // home of /tmp/x gives --datadir=/tmp/x/data/talvessa/demo/data by default.
    QByteArray dataArgument(const char* name = "data") const
    {
        return "--datadir=" + QFile::encodeName(demoFolder()) + '/' + name;
    }

    // Built anew for each process, so a change of m_homePath takes effect at the next start.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = headlessEnvironment();
        env.insert(QStringLiteral("HOME"), m_homePath);
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_homePath + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder());
        return env;
    }

    Outcome run(const QStringList& arguments)
    {
        return TestProcess::run(talvessaExecutable(), arguments, environment(), {}, kProcessLimit);
    }

    // Polls until neither folder has a process, and returns false if one is still there after
    // kServerGoneLimitMs. Both names count because a first start works in "data.new" before "data"
    // is in use.
    bool noServerLeft() const
    {
        const QByteArray data = dataArgument();
        const QByteArray staging = dataArgument("data.new");
        return QTest::qWaitFor(
            [&] { return processesWith(data).isEmpty() && processesWith(staging).isEmpty(); },
            kServerGoneLimitMs);
    }

    // Rows of `table` in the demo database, read with the account in the
    // demo folder's password file while this test runs the server.
    std::optional<qint64> rowCount(const QString& table, QString& problem)
    {
        // Uses the same folder as the child, so callers wait for noServerLeft() before they come
        // here.
        DemoDatabase database(demoFolder());
        try {
            runTask(database.start(), 150s);
        } catch (const Error& error) {
            problem = error.errorDescription();
            return std::nullopt;
        }
        const QString password =
            QString::fromUtf8(fileBytes(demoFolder() + QStringLiteral("/password"))).trimmed();
        auto count = queryNumber(database.host(), database.port(), database.user(), password,
                                 database.databaseName(),
                                 QStringLiteral("SELECT COUNT(*) FROM ") + table, problem);
        // Reached after a failed query too, since queryNumber() reports failure through its return
        // value. The caller's next noServerLeft() relies on this stop.
        runTask(database.stop(), 60s);
        return count;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        m_homePath = m_home.path();
        QVERIFY2(QFileInfo(talvessaExecutable()).isExecutable(), qPrintable(talvessaExecutable()));
    }

    void uploadStoresEveryRecord_data()
    {
        QTest::addColumn<QString>("dataSet");
        QTest::addColumn<QString>("table");
        QTest::newRow("Quora") << QStringLiteral("Quora") << QStringLiteral("quora");
        QTest::newRow("Curricula") << QStringLiteral("Curricula") << QStringLiteral("curriculums2");
        QTest::newRow("RAG") << QStringLiteral("RAG") << QStringLiteral("rag2");
    }

    void uploadStoresEveryRecord()
    {
        QFETCH(QString, dataSet);
        QFETCH(QString, table);
        // One record per line in the data-set files.
        const QList<QByteArray> records =
            fileBytes(sourceResources() + u'/' + dataSet + QStringLiteral("Data.json")).split('\n');
        // Blank lines don't count: "a\nb\n" splits into three parts, the last one empty, and gives
        // 2.
        const auto expected = std::count_if(records.begin(), records.end(),
                                            [](const auto& l) { return !l.trimmed().isEmpty(); });
        // An unreadable file would give 0 and then match an empty table.
        QVERIFY(expected > 0);

        const Outcome outcome = run({QStringLiteral("--demo"), QStringLiteral("upload"), dataSet});
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err + outcome.out));
        QVERIFY2(outcome.err.contains(QStringLiteral("built-in lexical embedder")),
                 qPrintable(outcome.err));
        QVERIFY2(noServerLeft(), "a demo server outlived its process");

        QString problem;
        const auto rows = rowCount(table, problem);
        QVERIFY2(rows, qPrintable(problem));
        // QCOMPARE needs the same type on both sides, and count_if returns a ptrdiff_t, which may
        // differ from qint64 even at equal size.
        QCOMPARE(*rows, qint64(expected));
        QVERIFY(noServerLeft());
    }

    // Demo values only: the user's preference file and stored password are
    // left as they were, and a wrong stored password does not get in the way.
    void checkLeavesTheUsersSettingsAlone()
    {
        // The hosts come from a range reserved for documentation, so a run that took up these
        // settings would find no server there.
        const QString preferences =
            writeFile(configFolder(), QStringLiteral("Talvessa/Talvessa.ini"),
                      "[General]\nmysql_host=192.0.2.1\nmysql_port=3306\nmysql_database=mine\n"
                      "mysql_username=me\nollama_host=192.0.2.2\n");
        const QByteArray preferencesBefore = fileBytes(preferences);
        // The time is kept as well as the bytes, because rewriting the file with the same content
        // would pass a comparison of bytes alone.
        const QDateTime modifiedBefore = QFileInfo(preferences).lastModified();

        const CredentialStore credentials;
        const QString passwordItem = settingkeys::name(SettingKey::mysqlPassword);
        const auto before = runTask(credentials.read(passwordItem));
        if (before.status == CredentialStore::ReadResult::Status::unavailable)
            QSKIP("no credential store in this session (run under with-test-services)");
        QVERIFY(runTask(credentials.write(passwordItem, QStringLiteral("the-users-own"))));

        const Outcome outcome = run({QStringLiteral("--demo"), QStringLiteral("check")});

        // Read and removed before the first check on the outcome: a failing QVERIFY returns at
        // once and would leave the test's password in the store.
        const auto after = runTask(credentials.read(passwordItem));
        runTask(credentials.remove(passwordItem));
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err + outcome.out));
        QVERIFY2(outcome.out.contains(QStringLiteral("Demo database: host 127.0.0.1, port ")),
                 qPrintable(outcome.out));
        QVERIFY2(outcome.out.contains(QStringLiteral("database demo, user talvessa")),
                 qPrintable(outcome.out));
        QVERIFY2(outcome.out.contains(demoFolder() + QStringLiteral("/password")),
                 qPrintable(outcome.out));
        const QString demoPassword =
            QString::fromUtf8(fileBytes(demoFolder() + QStringLiteral("/password"))).trimmed();
        // Every string contains the empty string, so an empty password would make the next check
        // fail with a misleading message.
        QVERIFY(!demoPassword.isEmpty());
        QVERIFY2(!outcome.out.contains(demoPassword) && !outcome.err.contains(demoPassword),
                 "the demo password was printed");
        QCOMPARE(fileBytes(preferences), preferencesBefore);
        QCOMPARE(QFileInfo(preferences).lastModified(), modifiedBefore);
        QCOMPARE(after.status, CredentialStore::ReadResult::Status::found);
        QCOMPARE(after.text, QStringLiteral("the-users-own"));
        QVERIFY(noServerLeft());
    }

    void killedProcessLeavesNoServer_data()
    {
        QTest::addColumn<bool>("firstStart");
        QTest::newRow("while the data folder is made") << true;
        QTest::newRow("while the server runs") << false;
    }

    void killedProcessLeavesNoServer()
    {
        QFETCH(bool, firstStart);
        // A first start needs a home where no demo ran yet.
        QTemporaryDir freshHome;
        QVERIFY(freshHome.isValid());
        if (firstStart)
            m_homePath = freshHome.path();
        // Declared after freshHome and so destroyed before it: the path is back on the shared home
        // before the fresh folder is deleted, also when a check returns early.
        const auto restoreHome = qScopeGuard([this] { m_homePath = m_home.path(); });

        TestProcess demo(talvessaExecutable(), environment());
        QVERIFY2(
            demo.start({QStringLiteral("--demo"), QStringLiteral("upload"), QStringLiteral("RAG")}),
            qPrintable(demo.errorString()));
        // Computed after the switch of m_homePath, so it names the folder of the home in use.
        const QByteArray watched = dataArgument(firstStart ? "data.new" : "data");
        const auto started = [&] {
            // The installer's bootstrap server, a grandchild, or the server.
            return !processesWhere([&](const QList<QByteArray>& arguments) {
                        // On a first start the folder alone isn't enough; --bootstrap shows that
                        // the data folder is still being made, which is the moment this row wants
                        // to interrupt.
                        return arguments.contains(watched)
                               && (!firstStart || arguments.contains("--bootstrap"));
                    }).isEmpty();
        };
        // Also ends when the child does, so an early exit is reported by the next check and not
        // after the full limit. The limit is held in milliseconds, so count() gives 240000.
        QVERIFY2(QTest::qWaitFor([&] { return started() || !demo.isRunning(); },
                                 int(kProcessLimit.count())),
                 "the demo server never started");
        QVERIFY2(demo.isRunning(), "Talvessa ended before it was killed");
        demo.process().kill(); // SIGKILL: nothing of Talvessa runs any more
        QVERIFY(demo.process().waitForFinished());
        // CrashExit shows that the signal ended the process and that it hadn't just finished by
        // itself.
        QCOMPARE(demo.process().exitStatus(), QProcess::CrashExit);
        QVERIFY2(noServerLeft(), "a demo process outlived its killed Talvessa");
    }

    void secondDemoIsRefused()
    {
        DemoDatabase holder(demoFolder());
        runTask(holder.start(), 150s);
        const Outcome outcome = run({QStringLiteral("--demo"), QStringLiteral("models")});
        // Stopped before the checks, so a failing one doesn't leave the holder's server running.
        runTask(holder.stop(), 60s);
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.err.contains(QStringLiteral("Another Talvessa demo is already running")),
                 qPrintable(outcome.err));
    }

    void demoTakesOnlyItsCommands_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("config") << QStringList{QStringLiteral("--demo"), QStringLiteral("config")};
        QTest::newRow("serve") << QStringList{QStringLiteral("--demo"), QStringLiteral("serve")};
        QTest::newRow("check with argument")
            << QStringList{QStringLiteral("--demo"), QStringLiteral("check"), QStringLiteral("x")};
    }

    void demoTakesOnlyItsCommands()
    {
        QFETCH(QStringList, arguments);
        const Outcome outcome = run(arguments);
        // Refused arguments give 2, while a demo that can't start because another is running gives
        // 1.
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY(!outcome.err.isEmpty());
        // Looked up once, without noServerLeft(): waiting would give a wrongly started server time
        // to go away unnoticed.
        QVERIFY(processesWith(dataArgument()).isEmpty());
    }
};

// Creates a QCoreApplication, which needs no display. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(DemoCommandTest)
#include "DemoCommandTest.moc"
