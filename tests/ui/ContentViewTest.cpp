/*
 * Drives the main window's content through simulated clicks and settings changes, against a
 * database and an HTTP server that plays the embedding server, and compares the texts, widgets and
 * table rows that result. init() gives every test function and data row its own fixture and view;
 * a test then writes its data set and, where the fixture's answers will not do, installs its own
 * before it presses a button. A run goes on only while the event loop turns, so the tests wait
 * with the QTRY macros for what comes later and compare directly what must hold at once.
 * Withholding one answer, or locking the table, stops a run at a known record.
 */
#include "ui/ContentView.h"

#include "database/MySQLUploader.h"
#include "database/VectorText.h"
#include "ui/ContrastColor.h"
#include "ui/UiFixture.h"
#include "workflow/UploadFixture.h"

#include <QAccessible>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>

using namespace talvessa;
using namespace talvessa::test;

// The main window's content on real services: what each upload state shows,
// the start button's enabling, and uploads started from its buttons.
class ContentViewTest : public QObject {
    Q_OBJECT

private:
    // Declared before the view, so it outlives the view even without cleanup(): members are
    // destroyed in reverse order, and the view works on the fixture's settings objects.
    std::unique_ptr<UploadFixture> f;
    // Null once a test has let the window go, which is why cleanup() checks it before use.
    std::unique_ptr<ContentView> view;
    // Set by the request handler that startUploadHeldAtTheThirdInsert() installs and polled by its
    // wait. It is a member because the handler can still be called after that function has
    // returned.
    bool tableLocked = false;

    // Without a type argument the child comes back as a plain QWidget, which is enough to ask for
    // visibility and enabling; texts, values and palettes need the widget's class.
    template <typename T = QWidget>
    T* child(const char* name)
    {
        return namedChild<T>(view.get(), name);
    }

    // Looks the label up and reads it anew on each call, so the QTRY macros, which evaluate their
    // expression repeatedly, see the current text.
    QString status() { return child<QLabel>("statusLabel")->text(); }

    // Hands over the fixture's own settings objects, so a test changes what the window works with
    // by calling their setters, even after the window is shown.
    void createView()
    {
        view = std::make_unique<ContentView>(*f->mySQLSettings, *f->ollamaSettings,
                                             ResourceBundle(f->dir.path()));
    }

    // A failed query gives -1, which no count can equal, so it is not mistaken for an empty table.
    // The name goes into the statement as it stands and must be a plain table name.
    qsizetype rowCount(const QString& table)
    {
        const auto rows = f->database->textRows(QStringLiteral("SELECT COUNT(*) FROM ") + table);
        return rows ? rows->at(0).at(0).toLongLong() : -1;
    }

    // The upload of three questions, held at record 3's insert by another
    // session's lock on the table; false when it did not get there.
    bool startUploadHeldAtTheThirdInsert()
    {
        f->writeDataSet("QuoraData.json", quoraLines(3));
        if (!f->database->execute("CREATE TABLE quora (question TEXT, vector JSON)"))
            return false;
        // Cleared before the handler is installed and the button pressed, so that the wait at the
        // end can only be met by the lock of this run.
        tableLocked = false;
        f->ollama.setHandler("POST", "/api/embeddings", [this](const RecordedRequest& request) {
            // Request 0 is the check's test text.
            if (request.routeIndex == 3)
                tableLocked = f->database->execute("LOCK TABLES quora WRITE");
            // The answer is built from the prompt, which lets verifyRowsOfTheFirstTwoRecords()
            // expect a vector of its own for each question.
            const QString prompt = request.jsonBody().value(QStringLiteral("prompt")).toString();
            return Response::json(200, embeddingAnswer(prompt));
        });
        // Showing comes before the click, because the view has no model until it is first shown.
        view->show();
        QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
        // Both conditions are needed: the flag says that the lock was obtained, the count that the
        // insert has reached the server and is blocked there. A count of -1 from a failed query
        // keeps the wait going. The wait turns the event loop, without which the run would not
        // advance, and gives false after 30 seconds.
        return QTest::qWaitFor([this] { return tableLocked && waitingStatements() > 0; }, 30000);
    }

    // Inserts waiting for the lock; the window's read of the table's status
    // may wait beside them, briefly.
    int waitingStatements()
    {
        // The session that holds the lock can ask this itself: LOCK TABLES confines it to the
        // tables it has locked, but information_schema stays readable. The filter on the database
        // keeps other users of the same server out of the count.
        const auto rows = f->database->textRows(
            QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                           "WHERE STATE LIKE 'Waiting for table metadata lock' AND DB = '%1' "
                           "AND INFO LIKE 'INSERT%'")
                .arg(f->database->name()));
        // Since -1 differs from 0, a failed query does not pass for "nothing is waiting" where a
        // test compares with 0.
        return rows ? rows->at(0).at(0).toInt() : -1;
    }

    // Whole rows of the records stored before the stop, nothing else.
    void verifyRowsOfTheFirstTwoRecords()
    {
        // A failing check here returns from this helper only, not from the test that called it, so
        // the callers make it their last step.
        const auto rows = f->database->textRows("SELECT question, vector FROM quora");
        QVERIFY2(rows, qPrintable(f->database->lastError()));
        QList<QStringList> expected;
        // Both callers release the lock first. A third row would then mean that the held insert
        // was still carried out after the run had been stopped.
        for (const QString& question : QStringList{"Question 1", "Question 2"})
            expected.append({question, vectorText(vectorFor(question))});
        QCOMPARE(*rows, expected);
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and before each data row. If setUp() reports a
    // problem, no view is made and the test function is skipped.
    void init()
    {
        f = std::make_unique<UploadFixture>();
        const QString problem = f->setUp();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // The view makes its own model.
        f->model.reset();
        createView();
    }

    // Lets a run that is still active wind down first. There is no view after a test that closed
    // it, and no model after a test that never showed the window.
    void cleanup()
    {
        if (view && view->viewModel())
            QTRY_VERIFY_WITH_TIMEOUT(!view->viewModel()->isRunActive(), 30000);
        // The view goes before the fixture, because it uses the fixture's settings.
        view.reset();
        f.reset();
    }

    // The title must be right before there is a model. Comparing the pointers after hiding and
    // showing again makes sure that the same model is kept, and with it a run or its result,
    // instead of a second one being made.
    void modelCreatedWhenFirstShown()
    {
        QVERIFY(!view->viewModel());
        QCOMPARE(child<QLabel>("titleLabel")->text(), QStringLiteral("Quora Talvessa"));
        view->show();
        UploadViewModel* model = view->viewModel();
        QVERIFY(model);
        QVERIFY(child("statusLabel")->isVisible());
        view->hide();
        view->show();
        QCOMPARE(view->viewModel(), model);
    }

    // Assistive technology hears one choice of three, not three toggles.
    void pickerSegmentsAreAnnouncedAsTheChoiceTheyAre()
    {
        // The checks go through the accessibility interface, which is what a screen reader gets,
        // and not through the button's own properties.
        view->show();
        for (const char* name : {"demoButtonQuora", "demoButtonCurricula"}) {
            QAccessibleInterface* segment =
                QAccessible::queryAccessibleInterface(child<QToolButton>(name));
            QVERIFY(segment);
            QCOMPARE(segment->role(), QAccessible::RadioButton);
            QVERIFY(segment->state().checkable);
        }
        QAccessibleInterface* curricula =
            QAccessible::queryAccessibleInterface(child<QToolButton>("demoButtonCurricula"));
        QCOMPARE(curricula->text(QAccessible::Name), QStringLiteral("Curricula"));
        // Checked before the press as well, so that the checked state afterwards is known to come
        // from it.
        QVERIFY(!curricula->state().checked);
        // The press action is how assistive technology operates the segment. It must select the
        // data set as a mouse click does and release the segment that was chosen before.
        curricula->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(view->selectedDemo(), DemoType::curricula);
        QVERIFY(curricula->state().checked);
        QVERIFY(!QAccessible::queryAccessibleInterface(child<QToolButton>("demoButtonQuora"))
                     ->state()
                     .checked);
    }

    // However narrow the window, the server's address stays on one line.
    void targetLineWrapsBetweenWordsOnly()
    {
        // The hyphens and dots in the host are places where a line might be broken, so a plain
        // host name would prove little. The tags in the database name show whether it is escaped.
        f->mySQLSettings->setHost(QStringLiteral("db-primary-eu-west-1.example.internal"));
        f->mySQLSettings->setPort(3306);
        f->mySQLSettings->setDatabase(QStringLiteral("<b>vectors</b>"));
        view->show();
        auto* label = child<QLabel>("targetLine");
        const QString address = QStringLiteral("db-primary-eu-west-1.example.internal:3306");
        // Measured in the label's own font, so the widths tried below suit whatever font the
        // platform provides.
        const int addressWidth = QFontMetrics(label->font()).horizontalAdvance(address);
        // Counts the widths that were really examined; without it the test would pass if every
        // width were skipped.
        int checked = 0;
        for (int extra : {60, 120, 200, 300}) {
            view->resize(addressWidth + extra, view->height());
            // Lets the pending layout work run, so that the label has its new width when it is
            // read below.
            QCoreApplication::processEvents();
            // Narrower than the address itself, it cannot but break.
            if (label->contentsRect().width() <= addressWidth)
                continue;
            ++checked;
            // Laid out as the label does: at word boundaries, at its width.
            QTextDocument drawn;
            drawn.setDefaultFont(label->font());
            // The mode has to be set, because a document may by default break inside a word when a
            // word does not fit, which is the very thing being tested for.
            QTextOption wrapping = drawn.defaultTextOption();
            wrapping.setWrapMode(QTextOption::WordWrap);
            drawn.setDefaultTextOption(wrapping);
            drawn.setHtml(label->text());
            // A document has a margin of its own by default, which would leave the text less width
            // than the label's contents have.
            drawn.setDocumentMargin(0);
            drawn.setTextWidth(label->contentsRect().width());
            drawn.size(); // lays it out
            // The database name is shown as typed, never as markup.
            QVERIFY2(drawn.toPlainText().contains(QStringLiteral("database <b>vectors</b>")),
                     qPrintable(drawn.toPlainText()));
            QStringList lines;
            // Wrapping puts no character into the text, so the drawn lines are cut out of each
            // block by the start and length of its layout lines, both counted within that block.
            for (QTextBlock block = drawn.begin(); block.isValid(); block = block.next()) {
                const QTextLayout* layout = block.layout();
                for (int i = 0; i < layout->lineCount(); ++i) {
                    const QTextLine line = layout->lineAt(i);
                    lines.append(block.text().mid(line.textStart(), line.textLength()).trimmed());
                }
            }
            // One single line must hold the whole address, port included. On failure the message
            // gives the extra width and the lines, separated by bars.
            QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                                 [&](const QString& line) { return line.contains(address); }),
                     qPrintable(QStringLiteral("%1: %2").arg(extra).arg(lines.join(u'|'))));
        }
        // At least two of the four widths must have left the label wider than the address.
        QVERIFY(checked >= 2);
    }

    // The empty track shows where the bar will go, dark theme or light.
    void progressTrackStandsApartFromTheWindow_data()
    {
        // For a grey the lightness is its channel value: 0x35 is 53 and 0x24 is 36, both below the
        // 128 at which the test tells light from dark, while 0xef is 239. In the first row the
        // theme's two colours contrast by only about 1.12 and in the second by exactly 1, so a
        // track that kept the base colour would miss the 1.4 asked for.
        QTest::addColumn<QColor>("window");
        QTest::addColumn<QColor>("base");
        QTest::newRow("dark, track as dark as the window")
            << QColor(0x35, 0x35, 0x35) << QColor(0x2d, 0x2d, 0x2d);
        QTest::newRow("dark, track the window's own")
            << QColor(0x24, 0x24, 0x24) << QColor(0x24, 0x24, 0x24);
        QTest::newRow("light") << QColor(0xef, 0xef, 0xef) << QColor(0xff, 0xff, 0xff);
    }

    void progressTrackStandsApartFromTheWindow()
    {
        QFETCH(QColor, window);
        QFETCH(QColor, base);
        // Starts from the view's palette and changes two roles only. The bar is read straight
        // after setPalette(), with the window never shown, so the track's colour must follow the
        // palette change itself and not the first showing.
        QPalette theme = view->palette();
        theme.setColor(QPalette::Window, window);
        theme.setColor(QPalette::Base, base);
        view->setPalette(theme);
        const auto* bar = child<QProgressBar>("progressBar");
        const QColor track = bar->palette().color(QPalette::Base);
        // A light theme must keep its own base colour exactly; only a dark one is held to a
        // contrast, as the shade chosen there is not fixed by the test.
        if (window.lightness() >= 128)
            QCOMPARE(track, base); // the theme's own
        else
            QVERIFY2(contrastRatio(track, window) >= 1.4, qPrintable(track.name()));
    }

    // After a cancelled run the window names what the table holds and
    // offers to continue it; the continued run completes the table.
    void interruptedRunCanBeResumed()
    {
        f->writeDataSet("QuoraData.json", quoraLines(6));
        // Installs a handler that withholds the answer to one question. The inner lambda copies
        // the text, because it is called long after this one has returned.
        const auto answerAllBut = [this](const QString& held) {
            f->ollama.setHandler("POST", "/api/embeddings", [held](const RecordedRequest& request) {
                const QString prompt =
                    request.jsonBody().value(QStringLiteral("prompt")).toString();
                if (prompt == held)
                    return Response::hold();
                return Response::json(200, embeddingAnswer(prompt));
            });
        };
        // With the third answer withheld the run cannot get past two stored records, so the counts
        // below do not depend on timing.
        answerAllBut(QStringLiteral("Question 3"));
        view->show();
        auto* statusLine = child<QLabel>("tableStatusLine");
        auto* resume = child<QPushButton>("resumeButton");
        // Nothing uploaded yet: the table does not exist.
        QTRY_COMPARE(statusLine->text(), QStringLiteral("quora: not created yet"));
        // The line already tells something before the first upload, while the offer to resume
        // needs a run that was broken off.
        QVERIFY(statusLine->isVisible());
        QVERIFY(!resume->isVisible());

        QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
        // Waits for the count of stored records, after which the run stands still and the window
        // can be checked without a race.
        QTRY_COMPARE_WITH_TIMEOUT(view->viewModel()->storedRecords(), qint64(2), 30000);
        QCOMPARE(statusLine->text(), QStringLiteral("quora: upload under way"));
        QTest::mouseClick(child<QPushButton>("cancelButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!view->viewModel()->isRunActive(), 30000);
        // The line goes on after the model's name, so only its beginning is compared.
        QTRY_VERIFY(statusLine->text().startsWith(
            QStringLiteral("quora: 2 rows, cancelled at 2 of 6 records, test-embed, ")));
        QTRY_VERIFY(resume->isVisible());
        // The ampersand marks the m as the button's keyboard shortcut and is not drawn as a
        // character.
        QCOMPARE(resume->text(), QStringLiteral("Resu&me: 2 of 6 stored"));
        QVERIFY(resume->isEnabled());

        // No question is withheld this time, so the resumed run can reach the last record.
        answerAllBut(QString());
        QTest::mouseClick(resume, Qt::LeftButton);
        // The status counts all 6 records, not just the 4 that the resumed run had left to do.
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Successfully uploaded 6 records"),
                                  30000);
        QTRY_VERIFY(
            statusLine->text().startsWith(QStringLiteral("quora: 6 rows, complete, test-embed, ")));
        QVERIFY(!resume->isVisible());
        // The exact list shows that the resumed run neither inserted the first two questions again
        // nor left out the third, at which the first run was stopped.
        const auto rows = f->database->textRows("SELECT question FROM quora");
        QVERIFY(rows);
        QStringList questions;
        for (const QStringList& row : *rows)
            questions.append(row.first());
        QCOMPARE(questions, (QStringList{"Question 1", "Question 2", "Question 3", "Question 4",
                                         "Question 5", "Question 6"}));
    }

    // An upload over vectors of another model says so where the table's
    // line stands, while it refills the table.
    void refillOfOtherVectorsIsShown()
    {
        // The first run fills the table with vectors of the fixture's model, so that the second
        // has something to replace.
        f->writeDataSet("QuoraData.json", quoraLines(3));
        view->show();
        QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Successfully uploaded 3 records"),
                                  30000);
        auto* statusLine = child<QLabel>("tableStatusLine");
        QTRY_VERIFY(statusLine->text().startsWith(QStringLiteral("quora: 3 rows, complete")));

        // Changing the model is what makes the stored vectors unfit for the next upload; the data
        // set stays the same.
        f->ollamaSettings->setSelectedModel(QStringLiteral("other-embed"));
        f->ollama.setHandler("POST", "/api/embeddings", [](const RecordedRequest& request) {
            const QString prompt = request.jsonBody().value(QStringLiteral("prompt")).toString();
            // Holding record 2 keeps the run active with one record stored, so the notice can be
            // read while the refill is going on.
            if (prompt == u"Question 2")
                return Response::hold();
            return Response::json(200, embeddingAnswer(prompt));
        });
        QTest::mouseClick(child<QPushButton>("uploadAgainButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(view->viewModel()->storedRecords(), qint64(1), 30000);
        QCOMPARE(statusLine->text(),
                 QStringLiteral("Table quora holds vectors made otherwise: the model (stored: "
                                "test-embed, now: other-embed). This upload replaces them."));
        QVERIFY(statusLine->isVisible());
        QTest::mouseClick(child<QPushButton>("cancelButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!view->viewModel()->isRunActive(), 30000);
        // One row under the new model, not four: the three old rows were gone before the refill
        // was cancelled.
        QTRY_VERIFY(statusLine->text().startsWith(
            QStringLiteral("quora: 1 row, cancelled at 1 of 3 records, other-embed, ")));
    }

    // The first column selects the preparation in the test, the others say what the window must
    // show then. The picker is hidden only while a run is going on.
    void widgetsFollowTheState_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("statusPattern");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("pickerShown");
        QTest::addColumn<int>("progress"); // -1: no progress bar

        QTest::newRow("idle") << "idle"
                              << "^Ready to upload data$"
                              << "startButton" << true << -1;
        // The bar counts in thousandths: 1 of 4 records is 1000 * 1 / 4 = 250.
        QTest::newRow("uploading") << "uploading"
                                   << "^Uploading 1 of 4\\.\\.\\.$"
                                   << "cancelButton" << false << 250;
        QTest::newRow("completed") << "completed"
                                   << "^Successfully uploaded 2 records$"
                                   << "uploadAgainButton" << true << -1;
        // The port is matched by digits because it is known only at run time, and the last .+ asks
        // for some reason after the sentence.
        QTest::newRow("error") << "error"
                               << "^Error: The embedding server at 127\\.0\\.0\\.1:\\d+ could "
                                  "not embed a test text.+"
                               << "tryAgainButton" << true << -1;
    }

    void widgetsFollowTheState()
    {
        QFETCH(QString, state);
        QFETCH(QString, statusPattern);
        QFETCH(QString, button);
        QFETCH(bool, pickerShown);
        QFETCH(int, progress);

        if (state == u"uploading") {
            f->writeDataSet("QuoraData.json", quoraLines(4));
            // Request 0 is the check's test text, request 1 record 1's.
            f->ollama.setHandler("POST", "/api/embeddings", [](const RecordedRequest& request) {
                // Request 2 belongs to record 2. Without its answer the run stays at "1 of 4" for
                // as long as the checks need.
                if (request.routeIndex == 2)
                    return Response::hold();
                // One fixed text will do for all vectors, since this test counts rows and does not
                // look into them.
                return Response::json(200, embeddingAnswer(QStringLiteral("x")));
            });
        } else if (state == u"completed") {
            f->writeDataSet("QuoraData.json", quoraLines(2));
        } else if (state == u"error") {
            f->writeDataSet("QuoraData.json", quoraLines(2));
            // Every request fails, so the run already ends at the check's test text, before the
            // table is touched.
            f->ollama.setResponse("POST", "/api/embeddings", Response::json(500, "{}"));
        }
        view->show();
        if (state != u"idle")
            QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
        // An upload held at record 2 never ends by itself, so it is awaited by its state; the
        // other runs are awaited by their end.
        if (state == u"uploading")
            QTRY_COMPARE(view->viewModel()->state(), UploadState::uploading(1, 4));
        else if (state != u"idle")
            QTRY_VERIFY(!view->viewModel()->isRunActive());

        QVERIFY2(QRegularExpression(statusPattern).match(status()).hasMatch(),
                 qPrintable(status()));
        const char* buttons[] = {"startButton", "cancelButton", "uploadAgainButton",
                                 "tryAgainButton"};
        // Of the four buttons exactly the expected one may be visible.
        for (const char* name : buttons)
            QCOMPARE(child(name)->isVisible(), button == QLatin1String(name));
        QVERIFY(child<QPushButton>(qPrintable(button))->isEnabled());
        QVERIFY(!child("configureHint")->isVisible());
        QTRY_COMPARE(child("demoPicker")->isVisible(), pickerShown);
        QCOMPARE(child("progressBox")->isVisible(), progress >= 0);
        if (progress >= 0) {
            QCOMPARE(child<QProgressBar>("progressBar")->value(), progress);
            QCOMPARE(child<QProgressBar>("progressBar")->maximum(), 1000);
            QCOMPARE(view->findChild<QLabel*>("progressLabel")->text(),
                     QStringLiteral("Uploading to database..."));
        }

        if (state == u"uploading") {
            // Cancel returns to the idle layout at once; no second run starts
            // until the cancelled one has wound down.
            // The status says what the table holds now.
            const QString cancelled =
                QStringLiteral("Cancelled: 1 of 4 records are in table quora");
            // The lines after this click compare without waiting, because the window must answer
            // the cancel before the event loop turns again.
            QTest::mouseClick(child<QPushButton>("cancelButton"), Qt::LeftButton);
            QCOMPARE(status(), cancelled);
            QVERIFY(child("startButton")->isVisible());
            QVERIFY(!child("progressBox")->isVisible());
            QVERIFY(!child("startButton")->isEnabled());
            // An answer that arrives after the cancel must not be stored any more: the status
            // keeps its text and the table its one row.
            QVERIFY(
                f->ollama.respond(3, Response::json(200, embeddingAnswer(QStringLiteral("x")))));
            QTRY_VERIFY(child("startButton")->isEnabled());
            QCOMPARE(status(), cancelled);
            QCOMPARE(rowCount("quora"), 1);
        }
        if (state == u"error") {
            // What the failed run left: here nothing was changed.
            QCOMPARE(child<QLabel>("progressDetails")->text(),
                     QStringLiteral("Table quora was left as it was"));
            QVERIFY(child("progressDetails")->isVisible());
            // "Try Again" only returns to the start.
            const auto requests = f->embeddingRequests().size();
            QTest::mouseClick(child<QPushButton>("tryAgainButton"), Qt::LeftButton);
            QCOMPARE(status(), QStringLiteral("Ready to upload data"));
            // That nothing happens cannot be waited for, so a run started by mistake gets 100 ms
            // to show itself, either as active or by a new request.
            QTest::qWait(100);
            QVERIFY(!view->viewModel()->isRunActive());
            QCOMPARE(f->embeddingRequests().size(), requests);
        }
    }

    // 3 of 10 gives 1000 * 3 / 10 = 300. A total of 0 or below gives 0 instead of a division, and
    // 12 of 10, which would be 1200, stops at the bar's end of 1000. The large row has counts that
    // do not fit into 32 bits.
    void progressOfAState_data()
    {
        QTest::addColumn<qint64>("current");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("permille");
        QTest::newRow("start") << qint64(0) << qint64(10) << 0;
        QTest::newRow("part") << qint64(3) << qint64(10) << 300;
        QTest::newRow("end") << qint64(10) << qint64(10) << 1000;
        QTest::newRow("total 0") << qint64(0) << qint64(0) << 0;
        QTest::newRow("negative total") << qint64(2) << qint64(-1) << 0;
        QTest::newRow("beyond total") << qint64(12) << qint64(10) << 1000;
        QTest::newRow("large") << qint64(3'000'000'000) << qint64(6'000'000'000) << 500;
    }

    void progressOfAState()
    {
        QFETCH(qint64, current);
        QFETCH(qint64, total);
        QFETCH(int, permille);
        QCOMPARE(ContentView::progressPermille(UploadState::uploading(current, total)), permille);
    }

    // Takes away one required setting at a time. The checks follow each setter directly, so the
    // window must react to the change itself, without a turn of the event loop.
    void startButtonFollowsTheSettings()
    {
        f->mySQLSettings->setDatabase(QString());
        view->show();
        auto* start = child<QPushButton>("startButton");
        QVERIFY(!start->isEnabled());
        QVERIFY(child("configureHint")->isVisible());
        QCOMPARE(child<QLabel>("configureHint")->text(),
                 QStringLiteral("Configure MySQL and Ollama in Settings"));

        f->mySQLSettings->setDatabase(f->database->name());
        QVERIFY(start->isEnabled());
        QVERIFY(!child("configureHint")->isVisible());

        f->ollamaSettings->setSelectedModel(QString());
        QVERIFY(!start->isEnabled());
        QVERIFY(child("configureHint")->isVisible());
        f->ollamaSettings->setSelectedModel(QStringLiteral("test-embed"));
        QVERIFY(start->isEnabled());

        // Port 0 counts as not configured. The port is put back before the user name is cleared,
        // so that the name alone accounts for the disabled button at the end.
        f->ollamaSettings->setPort(0);
        QVERIFY(!start->isEnabled());
        f->ollamaSettings->setPort(f->ollama.port());
        f->mySQLSettings->setUsername(QString());
        QVERIFY(!start->isEnabled());
        QVERIFY(child("configureHint")->isVisible());
    }

    void uploadThroughTheWindow()
    {
        f->writeDataSet("QuoraData.json", quoraLines(3));
        // Settings completed after the window was first shown reach the run.
        const QString database = f->database->name();
        // The window is first shown, and its model made, while the database name is missing. The
        // run can only succeed if it uses the settings as they are at the click.
        f->mySQLSettings->setDatabase(QString());
        view->show();
        f->mySQLSettings->setDatabase(database);

        QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Successfully uploaded 3 records"),
                                  30000);
        QCOMPARE(rowCount("quora"), 3);
        // The check's test text, then one per record.
        QCOMPARE(f->embeddingRequests().size(), 4);

        // "Upload Again" empties and fills the table once more.
        QTest::mouseClick(child<QPushButton>("uploadAgainButton"), Qt::LeftButton);
        // Two runs of one test text and three records make 2 * 4 = 8 requests. They are awaited
        // before the status, because the first run's success message reads the same and could be
        // taken for the second's.
        QTRY_COMPARE(f->embeddingRequests().size(), 8);
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Successfully uploaded 3 records"),
                                  30000);
        QTRY_VERIFY(!view->viewModel()->isRunActive());
        // Still 3 rows and not 6, so the second run replaced the first one's rows.
        QCOMPARE(rowCount("quora"), 3);

        // Another data set returns to the start.
        QTest::mouseClick(child<QToolButton>("demoButtonCurricula"), Qt::LeftButton);
        QCOMPARE(view->selectedDemo(), DemoType::curricula);
        QCOMPARE(child<QLabel>("titleLabel")->text(), QStringLiteral("Curricula Talvessa"));
        QCOMPARE(status(), QStringLiteral("Ready to upload data"));
        QVERIFY(child("startButton")->isVisible());
        QVERIFY(child<QToolButton>("demoButtonCurricula")->isChecked());
        QVERIFY(!child<QToolButton>("demoButtonQuora")->isChecked());
    }

    // A PDF that is no PDF stops the run at its record, and the window says
    // which record and why.
    void unreadablePdfReachesTheWindowAsItsRecordsFailure()
    {
        // The file exists but has no PDF content, so the run fails at opening it as a PDF and not
        // at finding it.
        f->dir.write("bo.pdf", "not a PDF at all");
        f->writeDataSet("CurriculaData.json",
                        "{\"name\":\"Bo\",\"profession\":\"Baker\",\"email\":\"bo@example.org\","
                        "\"summarizedText\":\"S\",\"invitationMail\":\"M\",\"jsonCVData\":\"{}\","
                        "\"filename\":\"bo.pdf\"}\n");
        view->show();
        // The data set must be chosen before the start, since the window begins with the other
        // one.
        QTest::mouseClick(child<QToolButton>("demoButtonCurricula"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!view->viewModel()->isRunActive(), 30000);
        // The record is the first line of the data file, and the message counts from 1.
        QCOMPARE(status(),
                 QStringLiteral("Error: Failed to parse line 1: Unable to open the PDF file."));
        QVERIFY(child("statusLabel")->isVisible());
        QVERIFY(child("tryAgainButton")->isVisible());
    }

    // From the moment Start is pressed the run can be cancelled: here while
    // the embedding server has not answered the check's test text yet.
    void cancelBeforeTheFirstProgress()
    {
        QVERIFY(f->database->execute("CREATE TABLE quora (question TEXT, vector JSON)"));
        // This row stands for earlier content. That it is still there at the end shows that a run
        // does not empty the table before its check has passed.
        QVERIFY(f->database->execute("INSERT INTO quora VALUES ('old row', '[1.0]')"));
        f->writeDataSet("QuoraData.json", quoraLines(3));
        f->ollama.setHandler("POST", "/api/embeddings",
                             [](const RecordedRequest&) { return Response::hold(); });
        view->show();
        QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
        // The one request is the check's test text. It is never answered, so the run stays in its
        // starting phase.
        QTRY_COMPARE(f->embeddingRequests().size(), 1);
        QCOMPARE(status(),
                 QStringLiteral("Starting: checking the database and the embedding server..."));
        QVERIFY(child("cancelButton")->isVisible());
        QVERIFY(!child("startButton")->isVisible());

        QTest::mouseClick(child<QPushButton>("cancelButton"), Qt::LeftButton);
        const QString cancelled = QStringLiteral("Cancelled before table quora was changed");
        QCOMPARE(status(), cancelled);
        // The button becomes usable again only after the cancelled run has ended, and the message
        // must survive that moment, hence the second comparison.
        QTRY_VERIFY(child<QPushButton>("startButton")->isEnabled());
        QCOMPARE(status(), cancelled);
        QCOMPARE(rowCount("quora"), 1);

        // Back at the start, the news of the cancel goes.
        QTest::mouseClick(child<QToolButton>("demoButtonRAG"), Qt::LeftButton);
        QCOMPARE(status(), QStringLiteral("Ready to upload data"));
    }

    void cancelWhileAnInsertWaitsForALock()
    {
        // From here on the table stays locked until UNLOCK TABLES below, so whatever passes in
        // between cannot have waited for the insert to finish.
        QVERIFY(startUploadHeldAtTheThirdInsert());
        QTRY_COMPARE(status(), QStringLiteral("Uploading 2 of 3..."));

        QTest::mouseClick(child<QPushButton>("cancelButton"), Qt::LeftButton);
        const QString cancelled = QStringLiteral("Cancelled: 2 of 3 records are in table quora");
        QCOMPARE(status(), cancelled);
        // The run itself is over, with the lock still held: start is possible again.
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>("startButton")->isEnabled(), 2000);
        QVERIFY(child("startButton")->isVisible());
        QCOMPARE(status(), cancelled);
        // The insert must have gone from the server too; left waiting, it would store record 3 as
        // soon as the lock is released.
        QCOMPARE(waitingStatements(), 0);

        QVERIFY(f->database->execute("UNLOCK TABLES"));
        verifyRowsOfTheFirstTwoRecords();
    }

    void goingAwayDuringARunStopsIt()
    {
        QVERIFY(startUploadHeldAtTheThirdInsert());
        // This shared pointer keeps the uploader alive after the view and its model are gone, so
        // that its shutdown can be observed.
        const std::shared_ptr<MySQLUploader> uploader = view->viewModel()->mysqlUploader();

        // Destroys the window in the middle of the run, without a cancel before it.
        view.reset();
        // Shut down promptly, not behind the held statement.
        QTRY_COMPARE_WITH_TIMEOUT(outcomeOf(uploader->getConnection()).errorText(),
                                  QStringLiteral("The database uploader has been shut down"), 2000);
        // The held statement is stopped on the server as promptly, by its own connection.
        QTRY_COMPARE_WITH_TIMEOUT(waitingStatements(), 0, 2000);

        // Released only after both waits, so neither the shutdown nor the end of the insert can be
        // owed to the lock going away.
        QVERIFY(f->database->execute("UNLOCK TABLES"));
        verifyRowsOfTheFirstTwoRecords();
    }

    void goingAwayShutsTheUploaderDown()
    {
        view->show();
        const std::shared_ptr<MySQLUploader> uploader = view->viewModel()->mysqlUploader();
        // Shows that connections can be had while the window exists; otherwise the failure after
        // its end would prove nothing.
        QVERIFY(outcomeOf(uploader->getConnection()).succeeded());
        view.reset();
        QTRY_VERIFY(!outcomeOf(uploader->getConnection()).succeeded());
    }
};

// Makes the QApplication that widgets need and runs the private slots. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(ContentViewTest)
#include "ContentViewTest.moc"
