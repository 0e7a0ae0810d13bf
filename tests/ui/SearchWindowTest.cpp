/*
 * Operates the search window as a user would, with a real database and an embedding server behind
 * it. Each test fills the quora table with the sample questions, points the settings at both
 * servers and opens a new window. Searching, verifying and drawing the map run asynchronously, so
 * a test starts an action, waits for the window to be idle and only then reads the widgets. The
 * map is waited for separately, because it comes after the results.
 */
#include "ui/SearchWindow.h"

#include "../search/SearchFixture.h"
#include "UiFixture.h"
#include "search/TableSearch.h"
#include "support/TestFolder.h"
#include "ui/ToneLabel.h"
#include "ui/VectorMapView.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTreeWidget>

using namespace talvessa;
using namespace talvessa::test;

// The search window on real servers: the test MariaDB and the built-in
// lexical embedder over loopback.
class SearchWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SearchFixture> m_fixture;
    std::unique_ptr<UiSettings> m_settings;
    std::unique_ptr<SearchWindow> m_window;
    TestFolder* m_resources = nullptr;

    bool waitUntilIdle()
    {
        // Keeps the event loop running while it waits, which the work needs to make progress. It
        // returns false after 30 seconds, so callers wrap it in QVERIFY.
        return QTest::qWaitFor([this] { return !m_window->isBusy(); }, 30000);
    }

private Q_SLOTS:
    void init()
    {
        m_fixture = std::make_unique<SearchFixture>();
        const QString problem = m_fixture->setUp();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(m_fixture->fillQuora(sampleQuestions));
        m_settings = std::make_unique<UiSettings>();
        const MySQLConnectionSettings db = m_fixture->database->connectionSettings();
        m_settings->mySQL->setHost(db.host);
        m_settings->mySQL->setPort(db.port);
        m_settings->mySQL->setDatabase(db.database);
        m_settings->mySQL->setUsername(db.username);
        m_settings->mySQL->usePasswordForThisRun(db.password);
        // JSON is the form that any server takes, so the tests do not depend on a VECTOR column
        // type.
        m_settings->mySQL->setVectorDialect(VectorDialect::json);
        m_settings->ollama->setHost(QStringLiteral("127.0.0.1"));
        // The port is asked of the running server, as it is not a fixed number.
        m_settings->ollama->setPort(m_fixture->server.serverPort());
        m_settings->ollama->setSelectedModel(QStringLiteral("talvessa-lexical"));
        m_resources = new TestFolder;
        // Writes one line for each row in the table, so the data set and the table agree in their
        // number of records.
        m_resources->write("QuoraData.json", QByteArray("{}\n").repeated(sampleQuestions.size()));
        m_window = std::make_unique<SearchWindow>(*m_settings->mySQL, *m_settings->ollama);
        m_window->setResources(ResourceBundle(m_resources->path()));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // The window was built on the settings and talks to the fixture's servers, so it is
        // destroyed before both.
        m_window.reset();
        m_settings.reset();
        m_fixture.reset();
        delete m_resources;
    }

    void searchShowsResultsTheirRowAndTheMap()
    {
        // The query is word for word a stored question. Equal texts get equal vectors, so that row
        // must come first with a cosine similarity of 1.0000.
        namedChild<QLineEdit>(m_window.get(), "queryField")->setText(sampleQuestions.at(3));
        namedChild<QSpinBox>(m_window.get(), "kField")->setValue(3);
        QTest::keyClick(namedChild(m_window.get(), "queryField"), Qt::Key_Return);
        // Checked with no wait after the key press: the window has to count as busy from the
        // moment the search starts, or waitUntilIdle() could return before it began.
        QVERIFY(m_window->isBusy());
        QVERIFY(namedChild(m_window.get(), "cancelButton")->isVisible());
        QVERIFY(waitUntilIdle());

        auto* results = namedChild<QTreeWidget>(m_window.get(), "resultsList");
        QCOMPARE(results->topLevelItemCount(), 3);
        // Column 1 holds the similarity and column 2 the text of the row.
        QCOMPARE(results->topLevelItem(0)->text(1), QStringLiteral("1.0000"));
        QCOMPARE(results->topLevelItem(0)->text(2), sampleQuestions.at(3));
        // The first result is selected and its row shown.
        QVERIFY(namedChild<QPlainTextEdit>(m_window.get(), "rowText")
                    ->toPlainText()
                    .contains(QStringLiteral("question: ") + sampleQuestions.at(3)));
        // Selecting another result has to replace the row text at once. The expected text ends in
        // "0." because a different question stays below a similarity of 1.
        results->setCurrentItem(results->topLevelItem(1));
        QVERIFY(namedChild<QPlainTextEdit>(m_window.get(), "rowText")
                    ->toPlainText()
                    .startsWith(QStringLiteral("Rank 2, cosine similarity 0.")));
        const QString status = namedChild<QLabel>(m_window.get(), "statusLine")->text();
        QVERIFY2(status.contains(QStringLiteral("The 3 of 5 rows in quora closest to")),
                 qPrintable(status));

        auto* map = namedChild<VectorMapView>(m_window.get(), "mapView");
        // The map follows the results.
        QVERIFY(QTest::qWaitFor([map] { return map->map().has_value(); }, 30000));
        // The map shows all 5 rows of the table, not just the 3 results.
        QCOMPARE(map->map()->points.size(), 5);
        QVERIFY(namedChild(m_window.get(), "saveImageButton")->isEnabled());
        // The point under the pointer names its row; the query's spot names
        // the query, which it shares with the first result.
        QCOMPARE(map->textAt(map->place(map->map()->query)),
                 QStringLiteral("Query: ") + sampleQuestions.at(3));
        // Sixty pixels to the right and down lies outside the reach of any spot, and there the
        // text must be empty.
        QCOMPARE(map->textAt(map->place(map->map()->query) + QPointF(60, 60)), QString());
        QVERIFY(!map->image().isNull());
        QVERIFY(!namedChild(m_window.get(), "cancelButton")->isVisible());
    }

    void anEmptyQueryIsRefusedOnTheStatusLine()
    {
        // init() leaves the query field empty, so the click alone makes an empty query.
        namedChild<QPushButton>(m_window.get(), "searchButton")->click();
        QVERIFY(waitUntilIdle());
        auto* status = namedChild<ToneLabel>(m_window.get(), "statusLine");
        QCOMPARE(status->text(), QStringLiteral("Type a text to search for."));
        QCOMPARE(status->tone(), ToneLabel::Tone::error);
    }

    void cancelStopsASearch()
    {
        namedChild<QLineEdit>(m_window.get(), "queryField")->setText(QStringLiteral("rice"));
        // Between the start and the click on Cancel the test does not return to the event loop, so
        // the cancel meets a search that is still under way.
        m_window->startSearch();
        namedChild<QPushButton>(m_window.get(), "cancelButton")->click();
        QVERIFY(waitUntilIdle());
        QCOMPARE(namedChild<QLabel>(m_window.get(), "statusLine")->text(),
                 QStringLiteral("Search cancelled."));
        // A cancelled search must not fill the list afterwards either; the window is idle by now.
        QCOMPARE(namedChild<QTreeWidget>(m_window.get(), "resultsList")->topLevelItemCount(), 0);
    }

    void verifyReportsEachCheckAndTheFailingRow()
    {
        // Only the question text is changed and the stored vector stays, so one of the 5 rows no
        // longer matches its vector and the model check must count 4.
        const QString changed = QStringLiteral("Where do pigeons sleep at night?");
        QVERIFY(m_fixture->database->execute(
            QStringLiteral("UPDATE quora SET question = '%1' WHERE question = %2")
                .arg(changed, SearchFixture::quoted(sampleQuestions.at(2)))));
        namedChild<QPushButton>(m_window.get(), "verifyButton")->click();
        QVERIFY(waitUntilIdle());
        auto* status = namedChild<ToneLabel>(m_window.get(), "statusLine");
        QVERIFY2(status->text().startsWith(QStringLiteral("Verify failed: quora fails")),
                 qPrintable(status->text()));
        QCOMPARE(status->tone(), ToneLabel::Tone::error);
        auto* report = namedChild<QTextBrowser>(m_window.get(), "verifyReport");
        // Verifying has to bring its report to the front, without the user changing tabs.
        QCOMPARE(namedChild<QTabWidget>(m_window.get(), "searchTabs")->currentWidget(), report);
        // Empty parts are dropped so that the line after a check is the next line with text,
        // whatever spacing the report uses.
        const QStringList lines = report->toPlainText().split(u'\n', Qt::SkipEmptyParts);
        // Each check on its line, the failing row under its check.
        QVERIFY2(lines.value(0).startsWith(QStringLiteral("PASS rows: ")),
                 qPrintable(lines.join('\n')));
        // indexOf() with a regular expression matches only whole strings, hence the ".*" at the
        // end of the pattern.
        const qsizetype model = lines.indexOf(
            QRegularExpression(QStringLiteral("^FAIL model: 4 of 5 sampled vectors .*")));
        // A missing line gives -1, and index 0 is taken by the check of the rows, so a valid
        // position is above 0.
        QVERIFY2(model > 0, qPrintable(lines.join('\n')));
        // value() returns an empty string past the end, so a report that lacks this line fails the
        // check instead of stopping the program.
        QVERIFY2(lines.value(model + 1).contains(changed + QStringLiteral(": its question text")),
                 qPrintable(lines.join('\n')));
    }
};

QTEST_MAIN(SearchWindowTest)
#include "SearchWindowTest.moc"
