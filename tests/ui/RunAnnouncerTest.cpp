/*
 * Runs uploads against a scripted Ollama server and checks what RunAnnouncer tells the desktop
 * about them. The launcher icon gets progress updates in every case, while a notification is
 * expected only for a lengthy run that completed or failed without the window being active. The
 * data rows steer this through the server's answers, the limit for a long run and the state of the
 * window. Both kinds of message arrive over the session bus with no fixed order between them, so
 * each needs its own wait before it is examined.
 */
#include "ui/RunAnnouncer.h"

#include "support/TestNotificationService.h"
#include "workflow/UploadFixture.h"

#include <QTest>
#include <QWidget>

using namespace talvessa;
using namespace talvessa::test;
using namespace std::chrono_literals;

// What the desktop hears of a run, through a notification service and a
// launcher listener of the test's own on the test session bus.
class RunAnnouncerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<UploadFixture> f;
    std::unique_ptr<TestNotificationService> desktop;

    static bool progressVisible(const TestNotificationService::LauncherUpdate& update)
    {
        // A missing property yields an invalid QVariant, which converts to false, so an update
        // without this key counts as one that hides the progress.
        return update.properties.value(QStringLiteral("progress-visible")).toBool();
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<UploadFixture>();
        const QString problem = f->setUp();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        desktop = std::make_unique<TestNotificationService>();
        // If the service were not on the bus, an empty list of notifications would prove nothing.
        QVERIFY(desktop->isServing());
    }

    void cleanup()
    {
        // Both pointers are checked because init() can stop before they are set. A run still under
        // way has to end before the fixture that serves it is destroyed.
        if (f && f->model)
            QVERIFY(f->waitForRunEnd());
        desktop.reset();
        f.reset();
    }

    void endOfARun_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<bool>("lengthy");
        QTest::addColumn<bool>("watched");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");
        QTest::newRow("completed, unseen") << false << false << true << false << "Upload finished"
                                           << "Successfully uploaded 3 records";
        QTest::newRow("failed, unseen")
            << true << false << true << false << "Upload failed"
            << "Failed to parse line 2: Ollama error: {\"error\":\"broken\"}";
        QTest::newRow("cancelled") << false << true << true << false << QString() << QString();
        // Differs from the first row only in lengthy, as the next row differs only in watched, so
        // each shows that its one condition is enough to keep the desktop quiet.
        QTest::newRow("short") << false << false << false << false << QString() << QString();
        QTest::newRow("watched") << false << false << true << true << QString() << QString();
    }

    void endOfARun()
    {
        QFETCH(bool, fails);
        QFETCH(bool, cancelled);
        QFETCH(bool, lengthy);
        QFETCH(bool, watched);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        f->writeDataSet("QuoraData.json", quoraLines(3));
        f->ollama.setHandler("POST", "/api/embeddings", [&](const RecordedRequest& request) {
            // Request 0 is the check's test text.
            if (fails && request.routeIndex == 2)
                return Response::json(500, "{\"error\":\"broken\"}");
            // The held answer keeps the run waiting at this record, so it cannot finish before the
            // test cancels it.
            if (cancelled && request.routeIndex == 2)
                return Response::hold();
            const QString prompt = request.jsonBody().value(QStringLiteral("prompt")).toString();
            return Response::json(200, embeddingAnswer(prompt));
        });
        QWidget window;
        // Created before the upload starts, so that it is there for the first progress update,
        // which is checked below.
        RunAnnouncer announcer(f->model.get(), &window);
        // With a limit of 0ms any run counts as long, and with 1h none here does, so no row has to
        // spend real time.
        announcer.setLongRun(lengthy ? 0ms : 1h);
        // In the other rows the window is never shown and therefore cannot be the active one.
        if (watched) {
            window.show();
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
        }

        f->model->startUpload(DemoType::quora);
        if (cancelled) {
            // Makes sure that the run has reached the server before reset() cancels it; cancelling
            // earlier would test a run that had hardly begun.
            QVERIFY(f->ollama.waitForRequests(4));
            f->model->reset();
        }
        QVERIFY(f->waitForRunEnd());
        // The icon's progress goes last: what came before it has arrived.
        QTRY_VERIFY(!desktop->launcherUpdates().isEmpty()
                    && !progressVisible(desktop->launcherUpdates().last()));

        // The notification is a call to another connection: it may arrive
        // after the icon's signal.
        if (!summary.isEmpty())
            QTRY_VERIFY(!desktop->notifications().isEmpty());
        const QList<TestNotificationService::Notification> said = desktop->notifications();
        if (summary.isEmpty()) {
            QVERIFY(said.isEmpty());
        } else {
            // Exactly one: a repeated notification for the same run is a failure too.
            QCOMPARE(said.size(), 1);
            QCOMPARE(said.first().summary, summary);
            QCOMPARE(said.first().body, body);
            QCOMPARE(said.first().appName, QStringLiteral("Talvessa"));
            QCOMPARE(said.first().hints.value(QStringLiteral("desktop-entry")).toString(),
                     QStringLiteral(TALVESSA_APP_ID));
        }

        const QList<TestNotificationService::LauncherUpdate> updates = desktop->launcherUpdates();
        // The icon has to show an empty bar from the start, not wait for the first finished
        // record.
        QVERIFY(progressVisible(updates.first()));
        QCOMPARE(updates.first().properties.value(QStringLiteral("progress")).toDouble(), 0.0);
        for (const auto& update : updates)
            QCOMPARE(update.appUri, QStringLiteral("application://" TALVESSA_APP_ID ".desktop"));
        // The last update hides the bar, so the full bar is the one before it, at size() - 2. A
        // failed or cancelled run is not held to reaching 1.0.
        if (!fails && !cancelled)
            QCOMPARE(updates.at(updates.size() - 2)
                         .properties.value(QStringLiteral("progress"))
                         .toDouble(),
                     1.0);
    }
};

QTEST_MAIN(RunAnnouncerTest)
#include "RunAnnouncerTest.moc"
