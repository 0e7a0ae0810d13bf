#include "database/DatabaseConnection.h"
#include "database/MySQLUploader.h"
#include "database/UploadError.h"
#include "platform/CancellationToken.h"
#include "records/ExtendedQuestionRecord.h"
#include "support/TaskHelpers.h"
#include "support/TestDatabase.h"
#include "support/TestTcpProxy.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace talvessa;
using namespace std::chrono_literals;
using test::outcomeOf;

namespace {

const QString quoraColumns = QStringLiteral("question TEXT, vector JSON");

} // namespace

// The uploader's time limits and the cancel that abandons a call under way,
// against the private MariaDB server, a relay in front of it that can stop
// answering, and a listener that never answers. The limits are short here.
class MySQLUploaderLimitsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestDatabase> m_db;

    std::shared_ptr<MySQLUploader> uploaderFor(MySQLConnectionSettings settings,
                                               DatabaseTimeLimits limits = {})
    {
        auto uploader = MySQLUploader::create(std::move(settings), limits);
        uploader->setLineSink([](const QString&) {});
        return uploader;
    }

    // An uploader whose connections pass `relay`, with a short grace after a
    // cancel before it drops the connection.
    std::shared_ptr<MySQLUploader> uploaderThrough(const test::TestTcpProxy& relay)
    {
        MySQLConnectionSettings settings = m_db->connectionSettings();
        settings.port = relay.port();
        DatabaseTimeLimits limits;
        limits.abandonGrace = 200ms;
        return uploaderFor(settings, limits);
    }

    // The statement the server runs for connection `id`, empty when it runs none.
    QString runningStatement(quint64 id)
    {
        const auto rows = m_db->textRows(
            QStringLiteral("SELECT INFO FROM information_schema.PROCESSLIST WHERE ID = %1")
                .arg(id));
        return rows ? rows->value(0).value(0) : QStringLiteral("query failed");
    }

    qsizetype rowCount(const QString& table)
    {
        const auto rows = m_db->textRows(QStringLiteral("SELECT COUNT(*) FROM ") + table);
        return rows ? rows->at(0).at(0).toLongLong() : -1;
    }

    quint64 connectionId(const std::shared_ptr<MySQLUploader>& uploader)
    {
        const auto connection = outcomeOf(uploader->getConnection());
        if (!connection.succeeded()) {
            qWarning("%s", qPrintable(connection.errorText()));
            return 0;
        }
        return (*connection.value)->connectionId();
    }

private Q_SLOTS:
    void init()
    {
        QString problem;
        m_db = test::TestDatabase::create(problem);
        QVERIFY2(m_db, qPrintable(problem));
    }

    void cleanup()
    {
        if (m_db)
            m_db->execute(QStringLiteral("UNLOCK TABLES"));
        m_db.reset();
    }

    void connectingGivesUpAtTheLimit()
    {
        // Accepts connections and never says a word.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        MySQLConnectionSettings settings = m_db->connectionSettings();
        settings.port = silent.serverPort();
        DatabaseTimeLimits limits;
        limits.connect = 1s;

        QElapsedTimer clock;
        clock.start();
        const auto outcome = outcomeOf(uploaderFor(settings, limits)->getConnection());

        QCOMPARE(outcome.errorText(),
                 QStringLiteral("Failed to connect to MySQL: Could not connect to 127.0.0.1:%1 - "
                                "The database server did not answer within 1 second")
                     .arg(settings.port));
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    }

    void statementGivesUpWhenTheServerStopsAnswering()
    {
        test::TestTcpProxy relay(m_db->servers().host, quint16(m_db->servers().port));
        MySQLConnectionSettings settings = m_db->connectionSettings();
        settings.port = relay.port();
        DatabaseTimeLimits limits;
        limits.answer = 1s;
        const auto uploader = uploaderFor(settings, limits);
        const quint64 first = connectionId(uploader);
        QVERIFY(first != 0);

        relay.setFrozen(true);
        QElapsedTimer clock;
        clock.start();
        const auto outcome =
            outcomeOf(uploader->createTable(QStringLiteral("quora"), quoraColumns));
        QCOMPARE(outcome.errorText(),
                 QStringLiteral("The database server did not answer within 1 second"));
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));

        // The next call connects afresh.
        relay.setFrozen(false);
        const quint64 second = connectionId(uploader);
        QVERIFY(second != 0);
        QVERIFY(second != first);
    }

    void lockWaitGivesUp_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::newRow("table lock") << "table";
        QTest::newRow("row lock") << "row";
    }

    void lockWaitGivesUp()
    {
        QFETCH(QString, lock);
        QVERIFY(m_db->execute(QStringLiteral("CREATE TABLE quora (question TEXT, vector JSON)")));
        QVERIFY(m_db->execute(QStringLiteral("INSERT INTO quora VALUES ('old', '[1.0]')")));
        DatabaseTimeLimits limits;
        limits.lockWait = 1s;
        const auto uploader = uploaderFor(m_db->connectionSettings(), limits);
        QVERIFY(connectionId(uploader) != 0);

        QElapsedTimer clock;
        test::TaskOutcome<void> outcome;
        if (lock == u"table") {
            QVERIFY(m_db->execute(QStringLiteral("LOCK TABLES quora WRITE")));
            clock.start();
            outcome = outcomeOf(uploader->insertQuestion({QStringLiteral("new"), {1.0f}}));
        } else {
            // The test's transaction holds the row until it ends.
            QVERIFY(m_db->execute(QStringLiteral("START TRANSACTION")));
            QVERIFY(m_db->execute(QStringLiteral("UPDATE quora SET question = 'mine'")));
            clock.start();
            outcome = outcomeOf(uploader->clearTable(QStringLiteral("quora")));
            QVERIFY(m_db->execute(QStringLiteral("ROLLBACK")));
        }

        QCOMPARE(outcome.errorText(),
                 QStringLiteral(
                     "Gave up after waiting 1 second for a lock held by another database session"));
        QVERIFY(outcome.errorAs<UploadError>());
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(m_db->execute(QStringLiteral("UNLOCK TABLES")));
        QCOMPARE(rowCount(QStringLiteral("quora")), 1);
    }

    void cancelStopsTheStatementOnTheServer()
    {
        QVERIFY(m_db->execute(QStringLiteral("CREATE TABLE quora (question TEXT, vector JSON)")));
        // A grace far beyond the wait below: only the server-side cancel can
        // end the statement in time, and it leaves the connection usable.
        DatabaseTimeLimits limits;
        limits.abandonGrace = 20s;
        const auto uploader = uploaderFor(m_db->connectionSettings(), limits);
        const CancellationToken cancellation;
        uploader->setCancellation(cancellation);
        const quint64 id = connectionId(uploader);
        QVERIFY(id != 0);

        QVERIFY(m_db->execute(QStringLiteral("LOCK TABLES quora WRITE")));
        auto insert = test::captureOutcome(uploader->insertQuestion({QStringLiteral("q"), {1.0f}}));
        QTRY_VERIFY(runningStatement(id).startsWith(QLatin1String("INSERT INTO quora")));

        QElapsedTimer clock;
        clock.start();
        cancellation.cancel();
        const auto outcome = test::runTask(std::move(insert), 10s);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(outcome.errorAs<CancelledError>(), qPrintable(outcome.errorText()));
        // The stop on the server is sent from a helper thread as the call is
        // abandoned: it lands soon after, far within the grace.
        QTRY_COMPARE_WITH_TIMEOUT(runningStatement(id), QString(), 5000);

        // Nothing of the insert arrives once the lock is gone.
        QVERIFY(m_db->execute(QStringLiteral("UNLOCK TABLES")));
        QCOMPARE(rowCount(QStringLiteral("quora")), 0);

        // Later calls fail at once while the token stays cancelled; with a
        // new one they use the same connection.
        QVERIFY(outcomeOf(uploader->getConnection()).errorAs<CancelledError>());
        uploader->setCancellation(CancellationToken());
        QCOMPARE(connectionId(uploader), id);
        const auto inserted = outcomeOf(uploader->insertQuestion({QStringLiteral("q"), {1.0f}}));
        QVERIFY2(inserted.succeeded(), qPrintable(inserted.errorText()));
        QCOMPARE(rowCount(QStringLiteral("quora")), 1);
    }

    void cancelDropsTheConnectionOfAServerThatStoppedAnswering()
    {
        test::TestTcpProxy relay(m_db->servers().host, quint16(m_db->servers().port));
        // The answer limit is far away; the cancel on the server cannot get
        // through the frozen relay either.
        const auto uploader = uploaderThrough(relay);
        CancellationToken cancellation;
        uploader->setCancellation(cancellation);
        const quint64 first = connectionId(uploader);
        QVERIFY(first != 0);

        relay.setFrozen(true);
        auto created =
            test::captureOutcome(uploader->createTable(QStringLiteral("quora"), quoraColumns));
        QTest::qWait(200);
        QVERIFY(!created.isReady());
        QElapsedTimer clock;
        clock.start();
        cancellation.cancel();
        const auto outcome = test::runTask(std::move(created), 20s);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(outcome.errorAs<CancelledError>(), qPrintable(outcome.errorText()));

        relay.setFrozen(false);
        uploader->setCancellation(CancellationToken());
        const quint64 second = connectionId(uploader);
        QVERIFY(second != 0);
        QVERIFY(second != first);
    }

    // A server that goes away during a statement is named: the client's own
    // words ("Lost connection to server during query") do not say which.
    void serverGoneDuringAnInsertIsNamed()
    {
        QVERIFY(m_db->execute(QStringLiteral("CREATE TABLE quora (question TEXT, vector JSON)")));
        test::TestTcpProxy relay(m_db->servers().host, quint16(m_db->servers().port));
        const auto uploader = uploaderThrough(relay);
        QVERIFY(outcomeOf(uploader->insertQuestion({QStringLiteral("first"), {1.0f}})).succeeded());

        relay.setAnswersHeld(true);
        auto insert = test::captureOutcome(uploader->insertQuestion({QStringLiteral("b"), {2.0f}}));
        QTRY_VERIFY(relay.heldAnswerBytes() > 0);
        const quint16 port = relay.port();
        relay.goAway();
        const auto outcome = test::runTask(std::move(insert), 20s);

        QVERIFY(!outcome.succeeded());
        const QString expected =
            QStringLiteral("Lost the connection to the database server at 127.0.0.1:%1 (")
                .arg(port);
        QVERIFY2(outcome.errorText().startsWith(expected), qPrintable(outcome.errorText()));
    }

    void cancelOfAnInsertWhoseAnswerIsLost_data()
    {
        QTest::addColumn<bool>("batch");
        QTest::newRow("one row") << false;
        QTest::newRow("three rows in one transaction") << true;
    }

    // The server may go on with an insert whose connection is dropped; the
    // uploader counts its rows as unsettled rather than as not stored.
    void cancelOfAnInsertWhoseAnswerIsLost()
    {
        QFETCH(bool, batch);
        QVERIFY(m_db->execute(QStringLiteral("CREATE TABLE quora (question TEXT, vector JSON)")));
        test::TestTcpProxy relay(m_db->servers().host, quint16(m_db->servers().port));
        const auto uploader = uploaderThrough(relay);
        CancellationToken cancellation;
        uploader->setCancellation(cancellation);
        // Prepared once, so the held insert is a single statement.
        QVERIFY(outcomeOf(uploader->insertQuestion({QStringLiteral("first"), {1.0f}})).succeeded());
        QCOMPARE(uploader->rowsLeftUnsettled(), 0);

        relay.setAnswersHeld(true);
        const QList<ExtendedQuestionRecord> rows{{QStringLiteral("a"), {1.0f}},
                                                 {QStringLiteral("b"), {2.0f}},
                                                 {QStringLiteral("c"), {3.0f}}};
        auto insert = batch ? test::captureOutcome(uploader->insertRows(rows))
                            : test::captureOutcome(uploader->insertQuestion(rows.first()));
        QTRY_VERIFY(relay.heldAnswerBytes() > 0);
        cancellation.cancel();
        const auto outcome = test::runTask(std::move(insert), 20s);
        QVERIFY2(outcome.errorAs<CancelledError>(), qPrintable(outcome.errorText()));
        QCOMPARE(uploader->rowsLeftUnsettled(), batch ? 3 : 1);
        if (!batch)
            // The server stored the row whose answer never came.
            QCOMPARE(rowCount(QStringLiteral("quora")), 2);

        // A run after it starts from a settled count of its own.
        relay.setAnswersHeld(false);
        uploader->setCancellation(CancellationToken());
        QVERIFY(outcomeOf(uploader->insertQuestion({QStringLiteral("d"), {4.0f}})).succeeded());
        QCOMPARE(uploader->rowsLeftUnsettled(), batch ? 3 : 1);
    }

    void cancelWhileConnecting()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        MySQLConnectionSettings settings = m_db->connectionSettings();
        settings.port = silent.serverPort();
        // The default connect limit, 10 s, is not what ends the call.
        const auto uploader = uploaderFor(settings);
        CancellationToken cancellation;
        uploader->setCancellation(cancellation);

        auto connecting = test::captureOutcome(uploader->getConnection());
        QTRY_VERIFY(silent.hasPendingConnections());
        QElapsedTimer clock;
        clock.start();
        cancellation.cancel();
        const auto outcome = test::runTask(std::move(connecting), 20s);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(outcome.errorAs<CancelledError>(), qPrintable(outcome.errorText()));
    }

    void nothingStartsOnceCancelled()
    {
        const auto uploader = uploaderFor(m_db->connectionSettings());
        CancellationToken cancellation;
        cancellation.cancel();
        uploader->setCancellation(cancellation);
        QVERIFY(outcomeOf(uploader->createTable(QStringLiteral("quora"), quoraColumns))
                    .errorAs<CancelledError>());
        const auto tables = m_db->textRows(QStringLiteral("SHOW TABLES LIKE 'quora'"));
        QVERIFY(tables);
        QVERIFY(tables->isEmpty());
    }
};

QTEST_GUILESS_MAIN(MySQLUploaderLimitsTest)
#include "MySQLUploaderLimitsTest.moc"
