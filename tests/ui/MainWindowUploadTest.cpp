/*
 * Drives the real main window through whole uploads, with a scripted embedding server and a
 * database behind it, and checks what the user sees. Each test gets a new fixture and window,
 * writes a small data file, scripts the server's answers and clicks the window's own buttons. Held
 * answers freeze a run at a known record, so that its passing states can be examined. The error
 * state or the success text can appear before the run is over, so tests that go on to use the
 * window wait for isRunActive() to turn false first.
 */
#include "database/MySQLUploader.h"
#include "ui/ContentView.h"
#include "ui/ContrastColor.h"
#include "ui/MainWindow.h"
#include "ui/SettingsWindow.h"
#include "ui/UiFixture.h"
#include "workflow/UploadFixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QToolButton>

using namespace talvessa;
using namespace talvessa::test;

// The main window on real services: how it shows errors and progress, where
// the rows go, its log, its data folder, and how it stops when closed.
class MainWindowUploadTest : public QObject {
    Q_OBJECT

private:
    // Declared before the window, so that it is destroyed after it: the window works on the
    // fixture's settings and preferences.
    std::unique_ptr<UploadFixture> f;
    std::unique_ptr<MainWindow> window;

    // Looks a widget or action up by its object name in the current window. Pointers got this way
    // end with the window, so they must be fetched again after createWindow().
    template <typename T = QWidget>
    T* child(const char* name)
    {
        return namedChild<T>(window.get(), name);
    }

    void createWindow()
    {
        // The preferences come from the fixture and outlive the window. A second call within one
        // test therefore acts like a new start of the program with the same remembered choices.
        window = std::make_unique<MainWindow>(*f->mySQLSettings, *f->ollamaSettings,
                                              ResourceBundle(f->dir.path()), nullptr,
                                              f->preferences.get());
    }

    // Asks the window each time, because a new window brings its own view model.
    UploadViewModel* model() { return window->contentView()->viewModel(); }
    QString status() { return child<QLabel>("statusLabel")->text(); }

    // The rectangle of `widget` in the window's coordinates.
    QRect inWindow(QWidget* widget)
    {
        // Widgets with different parents have positions that can't be compared. Mapping the top
        // left corner to the window gives them a common origin for the contains and intersects
        // checks.
        return QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
    }

    // Sets the colour roles by hand, so that the dark case doesn't depend on the desktop's theme.
    static QPalette darkPalette()
    {
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(0x2d, 0x2d, 0x2d));
        dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
        dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
        dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
        dark.setColor(QPalette::Button, QColor(0x3c, 0x3c, 0x3c));
        dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
        dark.setColor(QPalette::PlaceholderText, QColor(0x70, 0x70, 0x70));
        dark.setColor(QPalette::Highlight, QColor(0x2f, 0x7f, 0xd0));
        dark.setColor(QPalette::HighlightedText, QColor(Qt::white));
        return dark;
    }

    // Shows the window, starts the upload and waits until it has failed
    // and wound down.
    void uploadUntilItFails()
    {
        // The checks in this helper return from the helper alone, not from the test that called
        // it. Callers therefore test currentTestFailed() right after it.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(model()->state().kind() == UploadState::Kind::error, 30000);
        // The error state is set while the run may still be winding down, so the end of the run is
        // waited for separately.
        QTRY_VERIFY(!model()->isRunActive());
        // Lets pending layout work finish, since the callers measure widgets next.
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<UploadFixture>();
        const QString problem = f->setUp();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // The fixture's own view model is dropped, which leaves the window's as the one that works
        // on these services.
        f->model.reset();
        createWindow();
    }

    void cleanup()
    {
        // A test may end in mid-run, for example after a failed check. The run has to be over
        // before the objects it uses are destroyed.
        if (window && model())
            QTRY_VERIFY_WITH_TIMEOUT(!model()->isRunActive(), 30000);
        // The window goes first, while the settings and preferences it was given still exist.
        window.reset();
        f.reset();
        // The palette is application-wide, so a dark one would otherwise carry over into the next
        // test.
        QApplication::setPalette(QPalette());
    }

    // A long error of ordinary words wraps inside the area at the default
    // size: nothing of it hides sideways.
    void longErrorOfWordsWrapsWithoutSidewaysScrolling()
    {
        // With this column type the run ends in an error of ordinary words that names the "Vector
        // Columns" setting. The default size has to be enough for its width.
        f->mySQLSettings->setVectorDialect(VectorDialect::f32);
        f->writeDataSet("QuoraData.json", quoraLines(2));
        uploadUntilItFails();
        QVERIFY(!QTest::currentTestFailed());

        auto* label = child<QLabel>("statusLabel");
        QVERIFY2(label->text().contains(QStringLiteral("\"Vector Columns\"")),
                 qPrintable(label->text()));
        auto* area = child<QScrollArea>("statusArea");
        // Compares the real widths, because a scroll bar could be hidden by policy while the text
        // still runs out of view.
        QVERIFY2(area->widget()->width() <= area->viewport()->width(),
                 qPrintable(QStringLiteral("%1 > %2")
                                .arg(area->widget()->width())
                                .arg(area->viewport()->width())));
        QVERIFY(!area->horizontalScrollBar()->isVisible());
    }

    void longErrorIsReachableAtTheDefaultSize()
    {
        // A long server text, with a path no line break can split.
        QByteArray body;
        // Adds 25 clauses, numbered 0 to 24, which makes the text far longer than the status area
        // can show at once.
        for (int n = 0; n < 25; ++n)
            body += "the model runner stopped while loading layer " + QByteArray::number(n) + "; ";
        // The path has no spaces, so word wrapping can't divide it and sideways scrolling may be
        // needed. The marker at the end shows whether the last part of the text survived.
        body += "/var/lib/ollama/models/blobs/sha256-0123456789abcdef0123456789abcdef0123456789 "
                "END-OF-ERROR";
        f->writeDataSet("QuoraData.json", quoraLines(2));
        // Each embedding request gets this answer, so the run fails at its first one.
        f->ollama.setResponse("POST", "/api/embeddings", Response::json(500, body));
        uploadUntilItFails();
        QVERIFY(!QTest::currentTestFailed());

        auto* label = child<QLabel>("statusLabel");
        QVERIFY(label->text().startsWith(QStringLiteral("Error: The embedding server at ")));
        QVERIFY(label->text().endsWith(QStringLiteral("END-OF-ERROR")));
        // The label is as tall as its wrapped text: no line is cut off.
        QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                 qPrintable(QStringLiteral("%1 < %2")
                                .arg(label->height())
                                .arg(label->heightForWidth(label->width()))));
        // Whatever the area does not show at once, it scrolls to.
        auto* area = child<QScrollArea>("statusArea");
        QVERIFY(area->isVisible());
        QVERIFY(window->rect().contains(inWindow(area)));
        const QWidget* content = area->widget();
        // The last scroll position plus the visible height must reach the end of the content. With
        // content 400 high and a viewport of 100, the maximum has to be at least 300.
        QVERIFY(area->verticalScrollBar()->maximum() + area->viewport()->height()
                >= content->height());
        QVERIFY(area->horizontalScrollBar()->maximum() + area->viewport()->width()
                >= content->width());
        // Being able to scroll isn't enough: at least three lines of the text must be visible at
        // the same time.
        QVERIFY2(area->viewport()->height() >= 3 * label->fontMetrics().lineSpacing(),
                 qPrintable(QStringLiteral("viewport %1 high, window %2")
                                .arg(area->viewport()->height())
                                .arg(window->height())));
        // The area ends between two lines, never across one.
        QTextDocument drawn;
        // QLabel doesn't tell where its lines break. The same text is therefore laid out again
        // with the label's font, wrapping and width, and without a margin, so that its lines fall
        // where the label draws them.
        drawn.setDefaultFont(label->font());
        drawn.setDocumentMargin(0);
        QTextOption wrapping = drawn.defaultTextOption();
        wrapping.setWrapMode(QTextOption::WordWrap);
        drawn.setDefaultTextOption(wrapping);
        drawn.setPlainText(label->text());
        drawn.setTextWidth(label->contentsRect().width());
        drawn.size(); // lays it out
        // The lower edge of the viewport, measured from the top of the label's text. Mapping
        // through the label takes the current scroll position into account.
        const int shownTo =
            label->mapFrom(area->viewport(), QPoint(0, area->viewport()->height())).y()
            - label->contentsRect().top();
        // A block is one paragraph of the text, and its layout holds the wrapped lines.
        for (QTextBlock block = drawn.begin(); block.isValid(); block = block.next()) {
            const QTextLayout* layout = block.layout();
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                // A line's y counts from its block, so the block's own position is added to get a
                // height in the whole document.
                const int top = int(layout->position().y() + line.y());
                const int bottom = int(layout->position().y() + line.y() + line.height());
                // The edge may lie above or below the line, with one pixel of tolerance for
                // rounding. For a line from 34 to 51, an edge at 35 or 50 passes, while 42 would
                // cut through the letters and fails.
                QVERIFY2(shownTo <= top + 1 || shownTo >= bottom - 1,
                         qPrintable(QStringLiteral("line %1 from %2 to %3, shown to %4")
                                        .arg(i)
                                        .arg(top)
                                        .arg(bottom)
                                        .arg(shownTo)));
            }
        }

        // The buttons stay whole and clear of the text.
        auto* tryAgain = child<QPushButton>("tryAgainButton");
        QVERIFY(tryAgain->isVisible());
        // A long error must not push the button out of the window or slide beneath it.
        QVERIFY(window->rect().contains(inWindow(tryAgain)));
        QVERIFY(!inWindow(tryAgain).intersects(inWindow(area)));
        QVERIFY(window->rect().contains(inWindow(child("demoIcon"))));
        QVERIFY(child("statusIcon")->isVisible());

        // Selectable and copyable.
        label->setFocus();
        // Ctrl+C goes to the label itself, so it needs the focus and a selection before the key is
        // sent.
        label->setSelection(0, int(label->text().size()));
        QCOMPARE(label->selectedText(), label->text());
        QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), label->text());

        // In the error colour, readable on the window.
        const QColor text = label->palette().color(QPalette::WindowText);
        const QColor background = label->palette().color(QPalette::Window);
        QVERIFY(contrastRatio(text, background) >= 4.5);
        // Hues form a circle of 360 degrees with red at 0, so red lies at both ends of the range:
        // 10 and 350 pass, 40 fails.
        QVERIFY2(text.hsvHue() <= 15 || text.hsvHue() >= 345, qPrintable(text.name()));
    }

    void pickerRefusesClicksAfterStart()
    {
        f->writeDataSet("QuoraData.json", quoraLines(3));
        f->ollama.setHandler("POST", "/api/embeddings", [](const RecordedRequest& request) {
            // Holding the first embedding request stops the run before any record is uploaded,
            // which leaves time to click on the picker.
            if (request.routeIndex == 0)
                return Response::hold();
            const QString prompt = request.jsonBody().value(QStringLiteral("prompt")).toString();
            return Response::json(200, embeddingAnswer(prompt));
        });
        window->show();
        auto* picker = child("demoPicker");
        auto* curricula = child<QToolButton>("demoButtonCurricula");
        QVERIFY(picker->isEnabled());
        QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
        // Still on screen (no progress yet, then fading), but not usable.
        QVERIFY(picker->isVisible());
        // Checked without waiting: the picker must be disabled by the time the click on Start
        // returns, or a quick second click could still change the data set.
        QVERIFY(!picker->isEnabled());
        QTest::mouseClick(curricula, Qt::LeftButton);
        QCOMPARE(window->contentView()->selectedDemo(), DemoType::quora);
        QVERIFY(!curricula->isChecked());

        // The second click comes when the run is known to be waiting for the server, so it tests a
        // later moment than the first.
        QVERIFY(f->ollama.waitForRequests(1));
        QTest::mouseClick(curricula, Qt::LeftButton);
        QVERIFY(model()->isRunActive());
        // Releases the held request. The handler answers the later ones by itself, and the three
        // records go through.
        QVERIFY(f->ollama.respond(0, Response::json(200, embeddingAnswer("Question 1"))));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Successfully uploaded 3 records"),
                                  30000);
        QCOMPARE(window->contentView()->selectedDemo(), DemoType::quora);
        // Usable again once the run is over.
        QTRY_VERIFY(picker->isEnabled());
        QTest::mouseClick(curricula, Qt::LeftButton);
        QCOMPARE(window->contentView()->selectedDemo(), DemoType::curricula);
    }

    void closingDuringAnUploadStopsAtOnce()
    {
        f->writeDataSet("QuoraData.json", quoraLines(20));
        f->ollama.setHandler("POST", "/api/embeddings", [](const RecordedRequest& request) {
            const QString prompt = request.jsonBody().value(QStringLiteral("prompt")).toString();
            Response response = Response::json(200, embeddingAnswer(prompt));
            // The delay keeps the run busy long enough to be closed in the middle, well before its
            // 20 records are done.
            response.delay = std::chrono::milliseconds(150);
            return response;
        });
        window->show();
        QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
        // Waits for the second record, so that the close meets a run with work both behind it and
        // ahead of it.
        QTRY_VERIFY_WITH_TIMEOUT(model()->state().kind() == UploadState::Kind::uploading
                                     && model()->state().current() >= 2,
                                 30000);
        // Taken before the close. The shared pointer keeps the uploader alive, so that it can
        // still be asked for a connection afterwards.
        const std::shared_ptr<MySQLUploader> uploader = model()->mysqlUploader();
        QPointer<UploadViewModel> running = model();

        QElapsedTimer clock;
        clock.start();
        QVERIFY(window->close());
        // Counted right after close() returns, before the event loop runs again. Any request above
        // this number was started after the close.
        const qsizetype requestsAtClose = f->embeddingRequests().size();
        // The uploader is down within the limit, and the run is over.
        QTRY_VERIFY_WITH_TIMEOUT(window->uploadsStopped().isFinished(), 2000);
        // A refused connection with this text shows that the uploader was shut down, not merely
        // left idle.
        QCOMPARE(outcomeOf(uploader->getConnection()).errorText(),
                 QStringLiteral("The database uploader has been shut down"));
        QTRY_VERIFY_WITH_TIMEOUT(!running->isRunActive(), 2000);
        // The two waits above could take nearly 2 seconds each. The clock limits both together.
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        // No request started after the close.
        QTest::qWait(500);
        QCOMPARE(f->embeddingRequests().size(), requestsAtClose);
        QCOMPARE(window->windowTitle(), QStringLiteral("Talvessa"));
        const auto rows = f->database->textRows(QStringLiteral("SELECT COUNT(*) FROM quora"));
        QVERIFY(rows);
        // Fewer than 20 rows in the table prove that the run was cut short and hadn't simply
        // finished in time.
        QVERIFY(rows->at(0).at(0).toInt() < 20);
    }

    void progressShowsRateAndTheTitleThePercentage()
    {
        f->writeDataSet("QuoraData.json", quoraLines(4));
        f->ollama.setHandler("POST", "/api/embeddings", [](const RecordedRequest& request) {
            // Request 0 is the check's test text.
            if (request.routeIndex == 3)
                return Response::hold();
            const QString prompt = request.jsonBody().value(QStringLiteral("prompt")).toString();
            Response response = Response::json(200, embeddingAnswer(prompt));
            response.delay = std::chrono::milliseconds(100);
            return response;
        });
        window->show();
        QCOMPARE(window->windowTitle(), QStringLiteral("Talvessa"));
        QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Uploading 2 of 4..."), 30000);

        auto* details = child<QLabel>("progressDetails");
        QVERIFY(details->isVisible());
        // Accepts rates such as "12" or "3.5" records/s and times such as "4 s" or "1 min 5 s", as
        // both depend on the machine. The percentage is fixed, since 2 of 4 is 50%.
        static const QRegularExpression line(QStringLiteral(
            "^50% \u00b7 \\d+(\\.\\d)? records/s \u00b7 (\\d+ s|\\d+ min \\d+ s) left$"));
        QVERIFY2(line.match(details->text()).hasMatch(), qPrintable(details->text()));
        QCOMPARE(window->windowTitle(), QStringLiteral("50% \u00b7 Talvessa"));
        // The bar as wide as the design allows.
        QCOMPARE(child("progressBar")->width(), 300);
        QVERIFY(window->rect().contains(inWindow(child("demoIcon"))));
        QCOMPARE(child("demoIcon")->height(), 48);

        // These numbers count requests to all paths: the check's text is 0, the model list 1 and
        // the records 2, 3 and 4. The held third record is therefore number 4, though its
        // routeIndex is 3.
        QVERIFY(f->ollama.waitForRequests(5));
        QVERIFY(f->ollama.respond(4, Response::json(200, embeddingAnswer("Question 3"))));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Successfully uploaded 4 records"),
                                  30000);
        // Rate and percentage belong to a run in progress, so both the line and the title's prefix
        // must go at the end.
        QVERIFY(!details->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Talvessa"));
    }

    void pickerKeepsItsPlaceWhenHidden()
    {
        f->writeDataSet("QuoraData.json", quoraLines(3));
        f->ollama.setHandler("POST", "/api/embeddings", [](const RecordedRequest& request) {
            // Request 0 is the check's test text.
            if (request.routeIndex == 2)
                return Response::hold();
            const QString prompt = request.jsonBody().value(QStringLiteral("prompt")).toString();
            return Response::json(200, embeddingAnswer(prompt));
        });
        window->show();
        QTRY_VERIFY(child("demoPicker")->isVisible());
        QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Uploading 1 of 3..."), 30000);
        // Noted while the run is held at its second record, so nothing but the fading picker can
        // move the title.
        const int titleTop = inWindow(child("titleLabel")).top();
        // After the fade the picker is gone, but its room stays.
        QTRY_VERIFY(!child("demoPicker")->isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(inWindow(child("titleLabel")).top(), titleTop);
        // Releases the held record, so that the run can end and cleanup() doesn't wait in vain.
        QVERIFY(f->ollama.respond(3, Response::json(200, embeddingAnswer("Question 2"))));
    }

    // The window is as large at the start as the run's states need: it
    // does not grow as they come and go. Only Details makes it taller, and
    // it gives that room back when Details closes.
    void windowKeepsItsSizeThroughTheStates()
    {
        f->writeDataSet("QuoraData.json", quoraLines(3));
        f->ollama.setHandler("POST", "/api/embeddings", [](const RecordedRequest& request) {
            // Request 0 is the check's test text; each run holds its second record.
            if (request.routeIndex == 2 || request.routeIndex == 6)
                return Response::hold();
            const QString prompt = request.jsonBody().value(QStringLiteral("prompt")).toString();
            return Response::json(200, embeddingAnswer(prompt));
        });
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY(child("startButton")->isVisible());
        QTest::qWait(20);
        const QSize size = window->size();
        // Layout changes are handled by later events. A short turn of the event loop lets a wrong
        // resize happen before the size is read.
        auto settledSize = [this] {
            QTest::qWait(20);
            return window->size();
        };

        QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Uploading 1 of 3..."), 30000);
        QCOMPARE(settledSize(), size);
        // Number 3 among all requests: check, model list, first record, then the held second one.
        QVERIFY(f->ollama.respond(3, Response::json(200, embeddingAnswer("Question 2"))));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Successfully uploaded 3 records"),
                                  30000);
        QTRY_VERIFY(!model()->isRunActive());
        QCOMPARE(settledSize(), size);

        auto* details = child<QToolButton>("detailsButton");
        QTest::mouseClick(details, Qt::LeftButton);
        QVERIFY(child("detailsLog")->isVisible());
        // The log must fit inside the enlarged window, not run past its lower edge.
        QVERIFY(inWindow(child("detailsLog")).bottom() < window->height());
        QTest::mouseClick(details, Qt::LeftButton);
        QCOMPARE(settledSize(), size);

        // Cancelled with rows kept.
        QTest::mouseClick(child<QPushButton>("uploadAgainButton"), Qt::LeftButton);
        // Each run: the check's text, the model list, then its records.
        QVERIFY(f->ollama.waitForRequests(9));
        QTest::mouseClick(child<QPushButton>("cancelButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(status().startsWith(QStringLiteral("Cancelled")), 30000);
        QTRY_VERIFY(!model()->isRunActive());
        QCOMPARE(settledSize(), size);

        // A failure, with what the table holds now.
        f->writeDataSet("QuoraData.json", "{\"id\": 1, \"question\": \"\"}\n");
        // The cancelled run got as far as embedding request 6. This one goes on from 7, so the
        // handler doesn't hold it, and the record with the empty question makes it fail.
        QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(model()->state().kind() == UploadState::Kind::error, 30000);
        QTRY_VERIFY(!model()->isRunActive());
        QCOMPARE(settledSize(), size);
    }

    void targetLineNamesTheTableAndItsRows()
    {
        f->writeDataSet("QuoraData.json", quoraLines(3));
        window->show();
        auto* label = child<QLabel>("targetLine");
        // Reads the label anew at each call, which lets the QTRY checks see later changes. The
        // label holds HTML, so it is turned into plain text before it is compared.
        const auto target = [label] {
            return std::make_unique<QString>(
                QTextDocumentFragment::fromHtml(label->text()).toPlainText());
        };
        const QString where = QStringLiteral("table quora in database %1 on 127.0.0.1:%2")
                                  .arg(f->database->name())
                                  .arg(f->mySQLSettings->port());
        // Before any upload the line names the place alone and claims no number of rows.
        QCOMPARE(*target(), where);
        QTest::mouseClick(child<QToolButton>("demoButtonRAG"), Qt::LeftButton);
        // The table name follows the chosen data set, and no upload is needed for that.
        QVERIFY(target()->startsWith(QStringLiteral("table rag2 in database ")));
        QTest::mouseClick(child<QToolButton>("demoButtonQuora"), Qt::LeftButton);

        QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Successfully uploaded 3 records"),
                                  30000);
        // The number of rows may arrive after the success text, so the line is waited for.
        QTRY_COMPARE(*target(), where + QStringLiteral(", which now holds 3 rows"));

        // An automatic column type says what it came to on this server.
        f->mySQLSettings->setVectorDialect(VectorDialect::automatic);
        QTest::mouseClick(child<QPushButton>("uploadAgainButton"), Qt::LeftButton);
        // The same 3 records are uploaded a second time and the table still holds 3 rows, not 6: a
        // new upload replaces the earlier rows.
        QTRY_COMPARE_WITH_TIMEOUT(
            *target(), where + QStringLiteral(", which now holds 3 rows; vector columns: JSON"),
            30000);
    }

    // Tab meets only controls: no stop on the scroll area around the status,
    // and the status text itself can be selected and copied.
    void tabStopsOnlyAtControls()
    {
        f->writeDataSet("QuoraData.json", quoraLines(3));
        window->show();
        window->activateWindow();
        // Without an active window there is no focus widget, and the loop below would fail at its
        // first step.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Successfully uploaded 3 records"),
                                  30000);
        QSet<QString> reached;
        // Each press goes to the widget that has the focus at that moment, so the loop follows the
        // real tab order and notes the name of every stop.
        for (int i = 0; i < 30; ++i) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            reached.insert(focus->objectName());
            // A scroll area accepts focus by default. As a stop it would cost the keyboard user a
            // press that leads to no control.
            QVERIFY2(!qobject_cast<QScrollArea*>(focus),
                     qPrintable(QStringLiteral("a tab stop on ") + focus->objectName()));
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        // The status text has to be among the stops, or its text couldn't be copied without a
        // mouse.
        QVERIFY2(reached.contains(QStringLiteral("statusLabel")),
                 qPrintable(QStringList(reached.begin(), reached.end()).join(u',')));
        QVERIFY(reached.contains(QStringLiteral("uploadAgainButton")));
    }

    // Started from the keyboard, the focus goes to Cancel, and at the end
    // to the action that follows: Upload Again, or Try Again.
    void focusFollowsTheRun()
    {
        f->writeDataSet("QuoraData.json", quoraLines(3));
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        auto* start = child<QPushButton>("startButton");
        start->setFocus();
        // Space presses the focused button, so the run starts without the mouse.
        QTest::keyClick(start, Qt::Key_Space);
        // Start is no longer usable during the run. The focus must have moved to Cancel by the
        // time the key press returns.
        QCOMPARE(QApplication::focusWidget(), child<QPushButton>("cancelButton"));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Successfully uploaded 3 records"),
                                  30000);
        QCOMPARE(QApplication::focusWidget(), child<QPushButton>("uploadAgainButton"));

        f->writeDataSet("QuoraData.json", "{\"id\": 1, \"question\": \"\"}\n");
        // Pressing whatever has the focus proves that the user can start again at once. The new
        // file holds a record with an empty question, so this run fails.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(model()->state().kind() == UploadState::Kind::error, 30000);
        QTRY_VERIFY(!model()->isRunActive());
        QCOMPARE(QApplication::focusWidget(), child<QPushButton>("tryAgainButton"));
    }

    void detailsShowTheRunsLog()
    {
        f->writeDataSet("QuoraData.json", quoraLines(2));
        window->show();
        auto* panel = child("detailsPanel");
        QVERIFY(!panel->isVisible());
        QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Successfully uploaded 2 records"),
                                  30000);
        // Lines can still be added after the success text, so the log is read once the run is
        // over.
        QTRY_VERIFY(!model()->isRunActive());
        QTest::mouseClick(child<QToolButton>("detailsButton"), Qt::LeftButton);
        QVERIFY(panel->isVisible());
        const QString log = child<QPlainTextEdit>("detailsLog")->toPlainText();
        const QStringList lines = log.split(u'\n');
        // A time with milliseconds and two spaces, such as "12:34:56.789  ", must open each line.
        static const QRegularExpression stamped(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}  "));
        for (const QString& line : lines)
            QVERIFY2(stamped.match(line).hasMatch(), qPrintable(line));
        // Entries that begin with two spaces match right after the time stamp, so the message must
        // be the first thing on its line. The uploader's own entry is looked for anywhere.
        for (const char* expected :
             {"  Uploading 1 of 2...", "  Uploading 2 of 2...",
              "[MySQLUploader] Record inserted "
              "successfully",
              "  Table quora holds 2 rows", "  Successfully uploaded 2 records"})
            QVERIFY2(log.contains(QLatin1String(expected)), expected);
        QTest::mouseClick(child<QPushButton>("copyLogButton"), Qt::LeftButton);
        // The copied text ends with a line break that the text shown in the panel doesn't have.
        QCOMPARE(QGuiApplication::clipboard()->text(), log + u'\n');

        // A failed run's log ends with its error.
        QTest::mouseClick(child<QToolButton>("demoButtonRAG"), Qt::LeftButton);
        // This test has written no file for this data set, so the run fails before it uploads a
        // record.
        QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(model()->state().kind() == UploadState::Kind::error, 30000);
        QTRY_VERIFY(!model()->isRunActive());
        const QString failed = child<QPlainTextEdit>("detailsLog")->toPlainText();
        // The first run's lines must be gone: the log covers one run and starts anew with the
        // next.
        QVERIFY2(!failed.contains(QStringLiteral("Uploading 1 of 2")), qPrintable(failed));
        QVERIFY2(failed.endsWith(status()), qPrintable(failed));
    }

    void ownDataFolderIsRememberedUntilBuiltInReturns()
    {
        f->writeDataSet("QuoraData.json", quoraLines(2));
        TestFolder own;
        // Three records here against two in the fixture's folder, so the number in the success
        // text tells which folder was read.
        own.write(QStringLiteral("QuoraData.json"), quoraLines(3));
        window->show();
        auto* line = child<QLabel>("dataFolderLine");
        auto* builtIn = child<QAction>("useBuiltInDataAction");
        QVERIFY(!line->isVisible());
        QVERIFY(!builtIn->isEnabled());

        TestFolder empty;
        // useDataFolder() returns a problem when it refuses a folder and nullopt when it accepts
        // it. After a refusal the earlier choice stays, so the line remains hidden.
        QVERIFY(window->contentView()->useDataFolder(empty.path()).has_value());
        QVERIFY(!line->isVisible());
        QCOMPARE(window->contentView()->useDataFolder(own.path()), std::nullopt);
        QVERIFY(line->isVisible());
        QCOMPARE(line->text(),
                 QStringLiteral("Data sets from ") + QDir::toNativeSeparators(own.path()));
        QVERIFY(builtIn->isEnabled());
        QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
        // The folder can't be changed while a run is reading from it.
        QVERIFY(!child<QAction>("openDataFolderAction")->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Successfully uploaded 3 records"),
                                  30000);
        QTRY_VERIFY(!model()->isRunActive());
        QVERIFY(child<QAction>("openDataFolderAction")->isEnabled());

        // A new window finds the same folder.
        window.reset();
        // The choice can reach this window through the fixture's preferences alone, as the first
        // window is already gone.
        createWindow();
        window->show();
        QVERIFY(child("dataFolderLine")->isVisible());
        child<QAction>("useBuiltInDataAction")->trigger();
        QVERIFY(!child("dataFolderLine")->isVisible());
        QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
        // Two records again: the run read the fixture's folder and not the remembered one.
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Successfully uploaded 2 records"),
                                  30000);
    }

    void settingsAreFoundFromTheWindow_data()
    {
        // Each row runs the test below once, with a new fixture and window, so one way of opening
        // the settings can't help another.
        QTest::addColumn<QString>("way");
        QTest::newRow("hint link") << "hint";
        QTest::newRow("hint by keyboard") << "hintKey";
        QTest::newRow("button") << "button";
        QTest::newRow("Ctrl+,") << "ctrlComma";
    }

    void settingsAreFoundFromTheWindow()
    {
        QFETCH(QString, way);
        // An empty database name makes the settings incomplete, which brings up the hint.
        f->mySQLSettings->setDatabase(QString());
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // The settings window doesn't exist until it is first asked for, so finding it later
        // proves that this action opened it.
        QVERIFY(!window->settingsWindow());
        auto* hint = child<QLabel>("configureHint");
        QVERIFY(hint->isVisible());
        if (way == u"hint") {
            // The click lands in the middle of the label, so the link has to be there.
            QTest::mouseClick(hint, Qt::LeftButton);
        } else if (way == u"hintKey") {
            hint->setFocus();
            // A link in a label can be followed with Return when the label has the focus.
            QTest::keyClick(hint, Qt::Key_Return);
        } else if (way == u"button") {
            QTest::mouseClick(child<QToolButton>("settingsButton"), Qt::LeftButton);
        } else {
            // Shortcuts work in the active window, which is why the test waited for activation
            // above.
            QTest::keyClick(window.get(), Qt::Key_Comma, Qt::ControlModifier);
        }
        QVERIFY(window->settingsWindow());
        QTRY_VERIFY(window->settingsWindow()->isVisible());
    }

    void mnemonicsAreUniqueInEachState()
    {
        f->writeDataSet("QuoraData.json", quoraLines(1));
        f->ollama.setResponse("POST", "/api/embeddings", Response::json(500, "down"));
        window->show();
        auto check = [this] {
            QHash<QChar, QString> seen;
            for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
                // Hidden buttons belong to other states and may share a letter with a visible one.
                if (!button->isVisibleTo(window.get()))
                    continue;
                const QString text = button->text();
                const qsizetype at = text.indexOf(u'&');
                // The text needs an ampersand with a character after it. In "&Start" it is at 0
                // and the key is the character at 1.
                QVERIFY2(at >= 0 && at + 1 < text.size(), qPrintable(button->objectName()));
                // Alt with a letter ignores case, so "S" and "s" count as the same key.
                const QChar key = text.at(at + 1).toLower();
                QVERIFY2(!seen.contains(key), qPrintable(seen.value(key) + QStringLiteral(" and ")
                                                         + button->objectName()));
                seen.insert(key, button->objectName());
            }
            // The menu bar's mnemonic counts as well.
            QVERIFY(!seen.contains(u't'));
        };
        check();
        QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(model()->state().kind() == UploadState::Kind::error, 30000);
        // The failed run shows other buttons, such as Try Again, and their letters must be unique
        // as well.
        check();
    }

    void outcomeColoursAreReadable_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void outcomeColoursAreReadable()
    {
        QFETCH(bool, dark);
        // Set before the window is shown, so that its colours are worked out from this palette.
        if (dark)
            QApplication::setPalette(darkPalette());
        f->writeDataSet("QuoraData.json", quoraLines(1));
        f->mySQLSettings->setDatabase(QString());
        window->show();
        // Compares the colours from the widget's own palette, where the window puts its outcome
        // colours.
        auto readable = [](QWidget* widget) {
            const QColor text = widget->palette().color(QPalette::WindowText);
            const QColor background = widget->palette().color(QPalette::Window);
            return contrastRatio(text, background) >= 4.5;
        };
        QVERIFY(readable(child("configureHint")));
        QVERIFY(readable(child("statusLabel")));

        // The selected segment stands out from the others.
        auto* quora = child<QToolButton>("demoButtonQuora");
        auto* rag = child<QToolButton>("demoButtonRAG");
        QTRY_COMPARE(child("demoPicker")->isVisible(), true);
        QTest::qWait(400); // the fade
        // One pixel near the outer edge of each segment, at half its height, stands for its fill.
        // The two samples lie at opposite ends, away from the middle where the text is.
        const QColor selected = quora->grab().toImage().pixelColor(6, quora->height() / 2);
        const QColor other = rag->grab().toImage().pixelColor(rag->width() - 6, rag->height() / 2);
        QVERIFY2(contrastRatio(selected, other) >= 2.0,
                 qPrintable(selected.name() + QStringLiteral(" ") + other.name()));

        // Completes the settings again, which makes Start usable.
        f->mySQLSettings->setDatabase(f->database->name());
        QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Successfully uploaded 1 records"),
                                  30000);
        QVERIFY(readable(child("statusLabel")));
        const QColor success = child("statusLabel")->palette().color(QPalette::WindowText);
        // Green lies around 120 degrees. A grey has no hue and gives -1, so it fails here.
        QVERIFY2(success.hsvHue() >= 90 && success.hsvHue() <= 170, qPrintable(success.name()));
        QTRY_VERIFY(!model()->isRunActive());

        // The same window now goes from success to failure, so the error colour is also tested as
        // a change from another outcome.
        f->ollama.setResponse("POST", "/api/embeddings", Response::json(500, "down"));
        QTest::mouseClick(child<QPushButton>("uploadAgainButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(model()->state().kind() == UploadState::Kind::error, 30000);
        QVERIFY(readable(child("statusLabel")));
    }
};

// Supplies main() with the application object that widgets need. The include after it brings in
// the meta-object code, which must be compiled here because the class is defined in this source.
QTEST_MAIN(MainWindowUploadTest)
#include "MainWindowUploadTest.moc"
