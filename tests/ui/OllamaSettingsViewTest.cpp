/*
 * Drives a real settings view through its named child widgets and checks three things against each
 * other: what the widgets show, what the settings object holds and what the preferences store. A
 * test first scripts the server's answers and the remembered settings and only then creates the
 * view, because showing the view with a host set starts the model list request. Loading runs
 * asynchronously, so the tests wait on the view's fetching and testing flags before they read the
 * result. A check that nothing happens has no flag to wait on and uses a short fixed wait instead.
 */
#include "ui/OllamaSettingsView.h"

#include "TextColours.h"
#include "UiFixture.h"
#include "support/TestHttpServer.h"
#include "ui/ConnectionResultLabel.h"
#include "ui/ModelEntryDelegate.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace talvessa;
using namespace talvessa::test;

// The embedding server page against the in-process HTTP server: the model
// list, the remembered model, and the error and connection-test section.
class OllamaSettingsViewTest : public QObject {
    Q_OBJECT

private:
    // Declared in the order init and createView fill them. The view is built on the settings and
    // talks to the server, so it has to go first, which both cleanup and the reverse destruction
    // of members ensure.
    std::unique_ptr<UiSettings> s;
    std::unique_ptr<TestHttpServer> server;
    std::unique_ptr<OllamaSettingsView> view;

    // Searches below the current view, so createView must have run, and the pointer is good only
    // until cleanup resets the view. The default QWidget is enough for visibility, enabled state
    // and tool tips; reading a text needs the concrete type.
    template <typename T = QWidget>
    T* child(const char* name)
    {
        return namedChild<T>(view.get(), name);
    }

    QComboBox* modelBox() { return child<QComboBox>("modelBox"); }
    QWidget* testSection() { return child("testSection"); }

    // Counts by exact path, whatever the HTTP method. The server is new for each test, so the
    // count covers everything since init.
    qsizetype requestsTo(const QByteArray& path)
    {
        qsizetype count = 0;
        for (const RecordedRequest& request : server->requests())
            count += request.path == path ? 1 : 0;
        return count;
    }

    // Two models, one with a size and one without, so the box ends up with three entries including
    // the placeholder. The answer to /api/show is the same whatever model is asked about, so both
    // pass as embedding models. It may be called in mid-test to replace earlier answers, as
    // serverErrorOffersTheConnectionTest does.
    void serveModels()
    {
        server->setResponse("GET", "/api/tags",
                            Response::json(200, "{\"models\":[{\"name\":\"nomic-embed-text\","
                                                "\"size\":274302450},{\"name\":\"bare-embed\"}]}"));
        server->setResponse("POST", "/api/show",
                            Response::json(200, "{\"capabilities\":[\"embedding\"]}"));
    }

    // With a host set, loading begins inside show. Answers and a remembered model must therefore
    // be in place before this call, or the first request runs without them.
    void createView()
    {
        view = std::make_unique<OllamaSettingsView>(*s->ollama);
        view->show();
    }

private Q_SLOTS:
    // Runs once, before the first test. Without it the expected "274.3 MB" would depend on the
    // locale of the machine, for example on a decimal comma.
    void initTestCase()
    {
        // Fixed number formats for the size texts.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // Runs before each test function and again before each data row, so no row sees the settings
    // or the recorded requests of another. The port comes from the listening server, so the server
    // must exist before the settings are filled in.
    void init()
    {
        s = std::make_unique<UiSettings>();
        server = std::make_unique<TestHttpServer>();
        QVERIFY(server->isListening());
        s->ollama->setHost(QStringLiteral("127.0.0.1"));
        s->ollama->setPort(server->port());
    }

    // Also runs after a failed test, when the view may not have been created yet; hence the null
    // check.
    void cleanup()
    {
        if (view) {
            // Lets running requests end while the server is still there to answer them, so that
            // nothing is under way when the view is destroyed.
            QTRY_VERIFY(!view->isFetchingModels());
            QTRY_VERIFY(!view->isTestingConnection());
        }
        view.reset();
        server.reset();
        s.reset();
    }

    // The remembered model is the second one the server lists, so a box that simply picked the
    // first model would fail here.
    void listLoadedWhenShown()
    {
        serveModels();
        s->ollama->setSelectedModel(QStringLiteral("bare-embed"));
        createView();
        // Checked right after show, with no wait in between: this is the state before the list has
        // arrived.
        QVERIFY(view->isFetchingModels());
        QVERIFY(child("refreshBusyIndicator")->isVisible());
        QVERIFY(!child("refreshButton")->isVisible());
        // Until the list arrives the remembered model is shown as nothing.
        QCOMPARE(modelBox()->currentIndex(), -1);
        QVERIFY(!modelBox()->isEnabled());

        QTRY_VERIFY(!view->isFetchingModels());
        QCOMPARE(requestsTo("/api/tags"), 1);
        // The placeholder at index 0 plus the two models.
        QCOMPARE(modelBox()->count(), 3);
        QCOMPARE(modelBox()->itemText(0), QStringLiteral("Select a model..."));
        // Each entry: the name, and the size (dimmed) only when the server gave one.
        QStringList entries;
        // Starts at 1 to skip the placeholder. Name and size are joined with a bar, so a model
        // without a size reads "bare-embed|". Sorting keeps the check independent of the order in
        // the box.
        for (int i = 1; i < modelBox()->count(); ++i)
            entries.append(
                modelBox()->itemText(i) + '|'
                + modelBox()->itemData(i, ModelEntryDelegate::secondaryTextRole).toString());
        entries.sort();
        // The SI format divides by powers of 1000: 274302450 / 1000000 is 274.30, shown with one
        // decimal as 274.3 MB. Powers of 1024 would give about 261.6 instead. The comparison with
        // the literal pins this down before the size is used in the expected entries.
        const QString size = QLocale().formattedDataSize(274302450, 1, QLocale::DataSizeSIFormat);
        QCOMPARE(size, QStringLiteral("274.3 MB"));
        QCOMPARE(entries, (QStringList{QStringLiteral("bare-embed|"),
                                       QStringLiteral("nomic-embed-text|(") + size + ")"}));
        QVERIFY(modelBox()->isEnabled());
        QCOMPARE(modelBox()->currentData().toString(), QStringLiteral("bare-embed"));
        QCOMPARE(s->ollama->selectedModel(), QStringLiteral("bare-embed"));
        QVERIFY(child("refreshButton")->isVisible());
        QVERIFY(child("refreshButton")->isEnabled());
        QCOMPARE(child("refreshButton")->toolTip(), QStringLiteral("Refresh available models"));
        QVERIFY(!testSection()->isVisible());
        QVERIFY(!child("fetchErrorLabel")->isVisible());

        // Choosing an entry stores it at once.
        const int nomic = modelBox()->findData(QStringLiteral("nomic-embed-text"));
        modelBox()->setCurrentIndex(nomic);
        // QComboBox sends activated only for a choice made by the user, not for setCurrentIndex,
        // so the signal is sent by hand. The preference is read without a wait, so it has to be
        // stored within the signal.
        Q_EMIT modelBox()->activated(nomic);
        QCOMPARE(s->preferences->string(settingkeys::name(SettingKey::ollamaSelectedModel)),
                 QStringLiteral("nomic-embed-text"));

        // Showing the page again with a list does not reload it.
        view->hide();
        view->show();
        // Gives an unwanted second request time to reach the server before the count is taken.
        QTest::qWait(50);
        QCOMPARE(requestsTo("/api/tags"), 1);
    }

    // A list that arrives without the remembered model clears the choice in the settings object
    // and in the preferences alike. A refresh that fails does not, see
    // serverErrorOffersTheConnectionTest.
    void rememberedModelNoLongerOffered()
    {
        serveModels();
        s->ollama->setSelectedModel(QStringLiteral("gone-model"));
        createView();
        QTRY_VERIFY(!view->isFetchingModels());
        QCOMPARE(s->ollama->selectedModel(), QString());
        QCOMPARE(s->preferences->string(settingkeys::name(SettingKey::ollamaSelectedModel)),
                 QString(""));
        // Index 0 is the placeholder, selected once a list is there; while loading, the index is
        // -1.
        QCOMPARE(modelBox()->currentIndex(), 0);
        QCOMPARE(modelBox()->currentText(), QStringLiteral("Select a model..."));
        // Cleared, but not without a word.
        const QString said = child<QLabel>("modelCountLabel")->text();
        QVERIFY2(said.contains(QStringLiteral("The model \"gone-model\" chosen before is not among "
                                              "them")),
                 qPrintable(said));
        QVERIFY(said.contains(QStringLiteral("ollama pull gone-model")));
    }

    // Ollama reads a name without a tag as ":latest": the same model stays.
    void rememberedModelWithTheLatestTagIsOffered()
    {
        serveModels(); // lists "nomic-embed-text", no tag
        s->ollama->setSelectedModel(QStringLiteral("nomic-embed-text:latest"));
        createView();
        QTRY_VERIFY(!view->isFetchingModels());
        // The two spellings are matched but not made equal: the setting keeps the tag as it was
        // chosen, while the box entry carries the name as the server lists it.
        QCOMPARE(s->ollama->selectedModel(), QStringLiteral("nomic-embed-text:latest"));
        QCOMPARE(modelBox()->currentData().toString(), QStringLiteral("nomic-embed-text"));
        QVERIFY(
            !child<QLabel>("modelCountLabel")->text().contains(QStringLiteral("chosen before")));
    }

    // Only a clear statement that the model does not embed drops the remembered choice. An answer
    // that cannot be read says nothing about the model, so the choice stays.
    void rememberedModelKeptWhenItsCheckFails_data()
    {
        // How the check of the remembered model ends.
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("kept");
        QTest::newRow("check failed: unreadable answer") << QByteArray("not json") << true;
        QTest::newRow("server says it does not embed")
            << QByteArray("{\"capabilities\":[\"completion\"]}") << false;
    }

    void rememberedModelKeptWhenItsCheckFails()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, kept);
        server->setResponse("GET", "/api/tags",
                            Response::json(200, "{\"models\":[{\"name\":\"nomic-embed-text\"},"
                                                "{\"name\":\"flaky-embed\"}]}"));
        // Answers by the model named in the request body, so only flaky-embed gets the row's
        // answer and the other model passes in both rows. The answer is captured by value because
        // the server keeps the handler until cleanup, after this function's variables are gone.
        server->setHandler("POST", "/api/show", [answer](const RecordedRequest& request) {
            if (request.jsonBody().value(QStringLiteral("name")).toString() == u"flaky-embed")
                return Response::json(200, answer);
            return Response::json(200, "{\"capabilities\":[\"embedding\"]}");
        });
        s->ollama->setSelectedModel(QStringLiteral("flaky-embed"));
        createView();
        QTRY_VERIFY(!view->isFetchingModels());
        // A check that fails for one model is not a failed refresh, so no error is shown.
        QVERIFY(!child("fetchErrorLabel")->isVisible());
        if (kept) {
            QCOMPARE(s->ollama->selectedModel(), QStringLiteral("flaky-embed"));
            QCOMPARE(s->preferences->string(settingkeys::name(SettingKey::ollamaSelectedModel)),
                     QStringLiteral("flaky-embed"));
            QCOMPARE(modelBox()->currentText(), QStringLiteral("flaky-embed"));
        } else {
            QCOMPARE(s->ollama->selectedModel(), QString());
            QCOMPARE(modelBox()->currentIndex(), 0);
        }
        // The other model is offered in both rows, directly after the placeholder.
        QCOMPARE(modelBox()->findText(QStringLiteral("nomic-embed-text")), 1);
    }

    void hostWithPortOrPathIsRefused()
    {
        serveModels();
        createView();
        QTRY_VERIFY(!view->isFetchingModels());
        auto* host = child<QLineEdit>("hostField");
        host->selectAll();
        // Each key is an edit of its own. "g", "gp" and "gpu" are taken one after the other; from
        // "gpu:" on the text is refused and the setting stays at "gpu", although the field goes on
        // to "gpu:1234/x".
        QTest::keyClicks(host, QStringLiteral("gpu:1234/x"));
        // Typed key by key, "gpu" was the last text taken.
        QCOMPARE(s->ollama->host(), QStringLiteral("gpu"));
        QCOMPARE(s->preferences->string(settingkeys::name(SettingKey::ollamaHost)),
                 QStringLiteral("gpu"));
        QVERIFY(child("hostErrorLabel")->isVisible());
        QVERIFY(child<QLabel>("hostErrorLabel")
                    ->text()
                    .startsWith(QStringLiteral("'gpu:1234/x' is not a host name")));

        host->selectAll();
        // Colons inside square brackets belong to an IPv6 address and do not start a port, so the
        // finished text is taken whole and the error goes away.
        QTest::keyClicks(host, QStringLiteral("[::1]"));
        QCOMPARE(s->ollama->host(), QStringLiteral("[::1]"));
        QVERIFY(!child("hostErrorLabel")->isVisible());
    }

    // Each row gives the text typed, the setting expected afterwards and a part of the message
    // expected. "old:1" as the stored value means the text was refused and the earlier setting was
    // left alone.
    void extraServersAreStoredOnlyWhenTheyAreServers_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("problem");
        // Entries on separate lines are stored on one line, joined by a space, with the "*2" kept.
        QTest::newRow("two lines") << "gpu2:11434\n[::1]:11435*2"
                                   << "gpu2:11434 [::1]:11435*2"
                                   << "";
        QTest::newRow("no port") << "gpu2"
                                 << "old:1"
                                 << "'gpu2' is not a server";
        QTest::newRow("a path") << "gpu2:11434/api"
                                << "old:1"
                                << "'gpu2:11434/api' is not";
        // The number after the star is how many requests the server may get at once; 65 is
        // refused.
        QTest::newRow("too many at once") << "gpu2:11434*65"
                                          << "old:1"
                                          << "65 requests at once";
        // Spaces separate entries just as line breaks do, so this is two entries for the same
        // server. One bad entry refuses the whole text; no part of it is stored.
        QTest::newRow("named twice") << "a:1 a:1"
                                     << "old:1"
                                     << "a:1 is named twice";
        QTest::newRow("emptied") << ""
                                 << ""
                                 << "";
    }

    void extraServersAreStoredOnlyWhenTheyAreServers()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, problem);
        serveModels();
        // A known earlier value, so that a refused text can be told from one that was stored.
        s->ollama->setExtraServers(QStringLiteral("old:1"));
        createView();
        QTRY_VERIFY(!view->isFetchingModels());
        auto* field = child<QPlainTextEdit>("extraServersField");
        QCOMPARE(field->toPlainText(), QStringLiteral("old:1"));

        // Set whole, as a paste does: no half-typed entry is stored on the way.
        field->setPlainText(typed);

        // Read without a wait: the text is checked and stored within the change of the field.
        QCOMPARE(s->ollama->extraServers(), stored);
        // The preference is optional; a key with no stored value counts as an empty text here.
        QCOMPARE(s->preferences->string(settingkeys::name(SettingKey::ollamaExtraServers))
                     .value_or(QString()),
                 stored);
        auto* label = child<QLabel>("extraServersProblem");
        QCOMPARE(label->isVisible(), !problem.isEmpty());
        QVERIFY2(label->text().contains(problem), qPrintable(label->text()));
        // What was typed stays in the field, taken or not.
        QCOMPARE(field->toPlainText(), typed);
    }

    // Without a host there is nobody to ask, so showing the page must not start a request or offer
    // a refresh.
    void emptyHostMakesNoRequest()
    {
        serveModels();
        s->ollama->setHost(QString());
        createView();
        QTest::qWait(100);
        QVERIFY(server->requests().isEmpty());
        QVERIFY(!view->isFetchingModels());
        QVERIFY(!child("refreshButton")->isEnabled());
        QVERIFY(!modelBox()->isEnabled());
        QVERIFY(!testSection()->isVisible());

        // Typing a host enables the refresh but does not start one.
        auto* host = child<QLineEdit>("hostField");
        // Each key changes the host, and beginnings such as "1" are taken too. Loading on each
        // change would send requests to hosts nobody meant, so it waits for the button. The port
        // was already set by init.
        QTest::keyClicks(host, QStringLiteral("127.0.0.1"));
        QCOMPARE(s->ollama->host(), QStringLiteral("127.0.0.1"));
        QVERIFY(child("refreshButton")->isEnabled());
        QTest::qWait(50);
        QVERIFY(server->requests().isEmpty());

        QTest::mouseClick(child<QToolButton>("refreshButton"), Qt::LeftButton);
        QTRY_VERIFY(!view->isFetchingModels());
        QCOMPARE(modelBox()->count(), 3);
    }

    // Goes through a failed refresh, a failed connection test and a test that succeeds, all on one
    // view, because each step depends on what the one before left on the page.
    void serverErrorOffersTheConnectionTest()
    {
        server->setResponse("GET", "/api/tags", Response::json(500, "{}"));
        s->ollama->setSelectedModel(QStringLiteral("nomic-embed-text"));
        createView();
        QTRY_VERIFY(!view->isFetchingModels());

        const QString error = QStringLiteral("Ollama server error (status: 500)");
        auto* errorLabel = child<QLabel>("fetchErrorLabel");
        QVERIFY(errorLabel->isVisible());
        QCOMPARE(errorLabel->text(), error);
        QVERIFY(readsIn(errorLabel, Hue::red));
        QVERIFY(testSection()->isVisible());
        QVERIFY(!modelBox()->isEnabled());
        // Only the placeholder is left in the box.
        QCOMPARE(modelBox()->count(), 1);
        // A failed refresh keeps the remembered model.
        QCOMPARE(s->ollama->selectedModel(), QStringLiteral("nomic-embed-text"));

        // A failing test shows its text; the error above stays, but the same
        // text is shown only once, beside the button.
        auto* result = child<ConnectionResultLabel>("connectionResult");
        QTest::mouseClick(child<QPushButton>("testConnectionButton"), Qt::LeftButton);
        QTRY_VERIFY(!view->isTestingConnection());
        QVERIFY(result->isVisible());
        QCOMPARE(result->text(), error);
        QCOMPARE(errorLabel->text(), error);
        // Only the label is hidden; the view still holds the error. Hiding it must not be mistaken
        // for clearing it.
        QCOMPARE(view->fetchError(), std::optional<QString>(error));
        QVERIFY(!errorLabel->isVisible());

        // Once the server answers, a successful test loads the list at once.
        serveModels();
        // Replaces the list answer that serveModels just set and leaves its /api/show answer in
        // place. The 300 ms keep the fetch running long enough to be seen: QTRY_VERIFY looks only
        // at intervals and could miss a fetch that starts and ends between two looks.
        server->setResponse("GET", "/api/tags",
                            Response{200,
                                     {},
                                     "{\"models\":[{\"name\":\"nomic-embed-text\"},"
                                     "{\"name\":\"bare-embed\"}]}",
                                     std::chrono::milliseconds(300),
                                     false});
        QTest::mouseClick(child<QPushButton>("testConnectionButton"), Qt::LeftButton);
        // The click starts only the test; the view starts the fetch itself once the test has
        // succeeded. Waiting for the start first matters, since a wait for the end alone would
        // pass before the fetch had begun.
        QTRY_VERIFY(view->isFetchingModels());
        QVERIFY(child("refreshBusyIndicator")->isVisible());
        QTRY_VERIFY(!view->isFetchingModels());
        QTRY_VERIFY(!view->isTestingConnection());
        QCOMPARE(modelBox()->count(), 3);
        QVERIFY(!errorLabel->isVisible());
        QCOMPARE(modelBox()->currentData().toString(), QStringLiteral("nomic-embed-text"));
        // The test stays at hand, its success in view.
        QVERIFY(testSection()->isVisible());
        QVERIFY(child("testConnectionButton")->isEnabled());
        QVERIFY(result->isVisible());
        QCOMPARE(result->text(), QStringLiteral("Connected successfully"));
    }

    // The rows hold only the JSON array; the test wraps it into the full answer. One model takes
    // the singular, zero and three the plural.
    void refreshSaysHowManyModelsItFound_data()
    {
        QTest::addColumn<QByteArray>("models");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QByteArray("[]") << "Found 0 models";
        QTest::newRow("one") << QByteArray("[{\"name\":\"a-embed\"}]") << "Found 1 model";
        QTest::newRow("three") << QByteArray(
            "[{\"name\":\"a-embed\"},{\"name\":\"b-embed\"},{\"name\":\"c-embed\"}]")
                               << "Found 3 models";
    }

    void refreshSaysHowManyModelsItFound()
    {
        QFETCH(QByteArray, models);
        QFETCH(QString, expected);
        server->setResponse("GET", "/api/tags", Response::json(200, "{\"models\":" + models + "}"));
        server->setResponse("POST", "/api/show",
                            Response::json(200, "{\"capabilities\":[\"embedding\"]}"));
        createView();
        auto* count = child<QLabel>("modelCountLabel");
        // Still hidden, because the list has not arrived yet.
        QVERIFY(!count->isVisible());
        QTRY_VERIFY(!view->isFetchingModels());
        // An empty list is a success as well: the label appears and says 0, and no model being
        // found is not treated as a failed refresh.
        QVERIFY(count->isVisible());
        QCOMPARE(count->text(), expected);

        // A failed refresh does not leave the old count behind.
        server->setResponse("GET", "/api/tags", Response::json(500, "{}"));
        QTest::mouseClick(child<QToolButton>("refreshButton"), Qt::LeftButton);
        QTRY_VERIFY(!view->isFetchingModels());
        QVERIFY(!count->isVisible());
        QVERIFY(child("fetchErrorLabel")->isVisible());
    }

    // Host and port each name the server, so a change to either must clear the old messages. Both
    // values differ from what init set.
    void oldErrorGoesWhenTheServerChanges_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("typed");
        QTest::newRow("host") << QByteArray("hostField") << "localhost";
        QTest::newRow("port") << QByteArray("portField") << "1";
    }

    void oldErrorGoesWhenTheServerChanges()
    {
        QFETCH(QByteArray, field);
        QFETCH(QString, typed);
        server->setResponse("GET", "/api/tags", Response::json(500, "{}"));
        createView();
        QTRY_VERIFY(!view->isFetchingModels());
        QVERIFY(child("fetchErrorLabel")->isVisible());
        QTest::mouseClick(child<QPushButton>("testConnectionButton"), Qt::LeftButton);
        QTRY_VERIFY(!view->isTestingConnection());
        auto* result = child<ConnectionResultLabel>("connectionResult");
        QVERIFY(result->isVisible());

        // The keys alone have to clear the messages: Return is not pressed and nothing is waited
        // for before the checks.
        auto* edit = namedChild<QLineEdit>(view.get(), field.constData());
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        // Neither the refresh's error nor the test's result is about the
        // server now named; the test stays offered for it.
        QVERIFY(!view->fetchError());
        QVERIFY(!child("fetchErrorLabel")->isVisible());
        QVERIFY(!view->connectionTestResult());
        QVERIFY(!result->isVisible());
        QVERIFY(testSection()->isVisible());
        QVERIFY(child("testConnectionButton")->isEnabled());
    }

    // A slow answer about the server named before never replaces what the
    // server named now said.
    void lateAnswerOfAnOldServerIsDropped()
    {
        // The request is taken in but stays unanswered until respond is called further down, which
        // lets the test decide when the old answer arrives.
        server->setResponse("GET", "/api/tags", Response::hold());
        server->setResponse("POST", "/api/show",
                            Response::json(200, "{\"capabilities\":[\"embedding\"]}"));
        createView();
        // The request must have reached the old server before the port changes, or there would be
        // no request 0 to answer later.
        QVERIFY(server->waitForRequests(1));
        QVERIFY(view->isFetchingModels());

        // A second server on a port of its own, so that typing its port makes the page change
        // servers while the first request is still open.
        TestHttpServer newer;
        newer.setResponse("GET", "/api/tags",
                          Response::json(200, "{\"models\":[{\"name\":\"newer-embed\"}]}"));
        newer.setResponse("POST", "/api/show",
                          Response::json(200, "{\"capabilities\":[\"embedding\"]}"));
        auto* port = child<QLineEdit>("portField");
        port->selectAll();
        QTest::keyClicks(port, QString::number(newer.port()));
        // The old server's refresh no longer shows as under way.
        QVERIFY(!view->isFetchingModels());
        QTest::keyClick(port, Qt::Key_Return);
        QTRY_VERIFY(!view->isFetchingModels());
        QCOMPARE(modelBox()->findData(QStringLiteral("newer-embed")), 1);

        // Requests are added up over both servers, so the check that follows the late list counts
        // whichever of them it goes to. A higher total shows that the late answer has reached the
        // page and was read.
        const qsizetype asked = server->requests().size() + newer.requests().size();
        QVERIFY(
            server->respond(0, Response::json(200, "{\"models\":[{\"name\":\"older-embed\"}]}")));
        // Its model check goes out; the page has the whole answer soon after.
        QTRY_VERIFY(server->requests().size() + newer.requests().size() > asked);
        // The right outcome is that nothing changes, so there is no state to wait for. The pause
        // lets the answer to the model check come back and do its damage if it is going to.
        QTest::qWait(200);
        // The placeholder and newer-embed; older-embed must not have been added or taken its
        // place.
        QCOMPARE(modelBox()->count(), 2);
        QCOMPARE(modelBox()->itemData(1).toString(), QStringLiteral("newer-embed"));
        QVERIFY(!view->isFetchingModels());
    }

    // Return in the port field reloads even when the port is unchanged, unlike showing the page
    // again, which keeps a list it already has.
    void enterLoadsTheModels()
    {
        serveModels();
        createView();
        QTRY_VERIFY(!view->isFetchingModels());
        QCOMPARE(requestsTo("/api/tags"), 1);
        auto* port = child<QLineEdit>("portField");
        port->setFocus();
        QTest::keyClick(port, Qt::Key_Return);
        QVERIFY(view->isFetchingModels());
        QTRY_VERIFY(!view->isFetchingModels());
        QCOMPARE(requestsTo("/api/tags"), 2);
    }

    // The port is checked at each key, without leaving the field or pressing Return.
    void portProblemShownAtOnce()
    {
        serveModels();
        createView();
        QTRY_VERIFY(!view->isFetchingModels());
        auto* port = child<QLineEdit>("portField");
        auto* problem = child<QLabel>("portProblemLabel");
        QCOMPARE(port->text(), QString::number(server->port()));
        QVERIFY(!problem->isVisible());
        port->selectAll();
        // Replaces the selected port, so the field holds just 0, which is below the allowed range.
        QTest::keyClicks(port, QStringLiteral("0"));
        QCOMPARE(s->ollama->port(), qint64(server->port())); // no port: the stored one stays
        QVERIFY(problem->isVisible());
        QCOMPARE(problem->text(), QStringLiteral("The port must be from 1 to 65535"));
        QVERIFY(readsIn(problem, Hue::red));
        // The key is added after the 0, so the field reads "08", which counts as port 8. The valid
        // port is stored and the message goes at once.
        QTest::keyClicks(port, QStringLiteral("8"));
        QCOMPARE(s->ollama->port(), qint64(8));
        QVERIFY(!problem->isVisible());
    }

    // No HTTP answer arrives here at all, unlike the status 500 cases, yet the page must end up in
    // the same state: an error, the connection test on offer and the model box disabled.
    void unreachableServer()
    {
        server.reset(); // nothing listens on the port any more
        createView();
        // A refused connection can take much longer to be reported on some systems than the
        // default wait of QTRY_VERIFY allows.
        QTRY_VERIFY_WITH_TIMEOUT(!view->isFetchingModels(), 30000);
        QVERIFY(view->fetchError().has_value());
        // The wording is left open; it only has to say something.
        QVERIFY(!view->fetchError()->isEmpty());
        QVERIFY(child("fetchErrorLabel")->isVisible());
        QVERIFY(testSection()->isVisible());
        QVERIFY(!modelBox()->isEnabled());
    }
};

// Supplies main with the application object the widgets need. The moc file has to be included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(OllamaSettingsViewTest)
#include "OllamaSettingsViewTest.moc"
