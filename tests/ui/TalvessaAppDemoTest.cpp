/*
 * Runs the whole application object against real demo services in a temporary data folder,
 * starting either on the user's settings or directly on the demo. started() launches it and hands
 * back its window, and closedAndFinished() closes that window and waits for the application to
 * report its end. The tests share the data folder and the user's preference store, so init()
 * brings the store back to a known incomplete state before each one. DemoInstance is used from
 * outside to play a second start: it holds the demo folder, or asks the holder to come forward.
 */
#include "UiFixture.h"
#include "demo/DemoDatabase.h"
#include "demo/DemoInstance.h"
#include "demo/DemoServices.h"
#include "settings/UploadMode.h"
#include "support/TestFolder.h"
#include "support/TestServers.h"
#include "ui/ContentView.h"
#include "ui/MainWindow.h"
#include "ui/OllamaSettingsView.h"
#include "ui/SettingsView.h"
#include "ui/SettingsWindow.h"
#include "ui/TalvessaApp.h"
#include "ui/WelcomeView.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

using namespace talvessa;
using namespace talvessa::test;
using namespace std::chrono_literals;

// The application moving onto the demo services and the demo's own
// settings: the welcome's "Try the Demo", what the settings window says on the
// demo, what the demo keeps between runs, and one demo window per user. The
// user's own settings live in the test services' folders and keyring.
class TalvessaAppDemoTest : public QObject {
    Q_OBJECT

private:
    // A first demo start makes the data folder; on a busy machine that is slow.
    static constexpr int kStartLimitMs = 150000;
    // One data home for the whole run, so a demo started by a later test can find the folder an
    // earlier one made.
    QTemporaryDir m_data;
    QByteArray m_savedDataHome;

    // Must name the folder the application itself derives from XDG_DATA_HOME. The claims and raise
    // requests made here meet the application's only if both use the same path.
    QString demoFolder() const { return m_data.path() + QStringLiteral("/talvessa/demo"); }

    // A file that cannot be opened reads as empty, just like an empty one. A caller that compares
    // two readings therefore first checks that there was something to read.
    static QByteArray fileBytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Starts `app` and waits for its window; on the demo until it is ready.
    static MainWindow* started(TalvessaApp& app, QCoro::Task<void>& starting, bool ready)
    {
        // The task goes into the caller's variable and is not awaited here. start() makes its
        // progress while the waits below run the event loop.
        starting = app.start();
        if (!QTest::qWaitFor([&] { return app.mainWindow() != nullptr; }))
            return nullptr;
        MainWindow* window = app.mainWindow();
        // Running out of time gives a warning with the service line's text, and the window is
        // returned all the same. Callers that need the demo check contentView()->isEnabled()
        // themselves.
        if (ready
            && !QTest::qWaitFor([&] { return window->contentView()->isEnabled(); }, kStartLimitMs))
            qWarning() << "demo not ready:" << window->serviceLine()->text();
        return window;
    }

    static bool closedAndFinished(TalvessaApp& app)
    {
        // The spy is in place before close(), because finished() may be emitted during that call.
        // In that case the count is already above 0 and the wait is skipped, as it would look for
        // another signal.
        QSignalSpy finished(&app, &TalvessaApp::finished);
        if (app.mainWindow())
            app.mainWindow()->close();
        return finished.count() > 0 || finished.wait(30000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString problem;
        // If this fails in initTestCase(), Qt Test runs none of the tests, so none of them works
        // without the private keyring.
        QVERIFY2(privateKeyringRunning(problem), qPrintable(problem));
        QVERIFY(m_data.isValid());
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        // Set before the first TalvessaApp is created, so no application object sees the former
        // data folder.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
    }

    void cleanupTestCase() { qputenv("XDG_DATA_HOME", m_savedDataHome); }

    void init()
    {
        // The user's own settings: incomplete, so the window welcomes.
        PreferenceStore own;
        // The store outlasts a single test. Removing the upload mode and data folder as well is
        // what lets later tests conclude from a missing key that the demo did not write there.
        for (const char* key : {"mysql_database", "mysql_username", "ollama_selected_model",
                                "upload_mode", "data_folder"})
            own.remove(QString::fromLatin1(key));
        // A host reserved for documentation. It also gives the store's file some content, which
        // the comparison of its bytes needs.
        own.setString(QStringLiteral("mysql_host"), QStringLiteral("192.0.2.7"));
    }

    // A demo window of this user already runs: "Try the Demo" brings it
    // forward and leaves this window as it is.
    void tryTheDemoWhileAnotherDemoRuns()
    {
        // Plays the demo that is already running, within this process. It has to claim the folder
        // before the button is clicked, and it stays alive to receive the request.
        DemoInstance other(demoFolder());
        QCOMPARE(other.claim(), DemoInstance::Claim::claimed);
        QSignalSpy raised(&other, &DemoInstance::raiseRequested);
        TalvessaApp app;
        QCoro::Task<void> starting;
        MainWindow* window = started(app, starting, false);
        QVERIFY(window);
        QVERIFY(window->isWelcoming());
        QTest::mouseClick(window->welcomeView()->demoButton(), Qt::LeftButton);
        QTRY_COMPARE(raised.count(), 1);
        QTRY_VERIFY(window->welcomeView()->note()->isVisible());
        QVERIFY2(window->welcomeView()->note()->text().contains(QStringLiteral("already runs")),
                 qPrintable(window->welcomeView()->note()->text()));
        // The same window, no demo services, and the welcome still showing: the attempt changed
        // nothing but the note.
        QCOMPARE(app.mainWindow(), window);
        QVERIFY(!app.demoServices());
        QVERIFY(window->welcomeView()->isVisible());
        QVERIFY(closedAndFinished(app));
    }

    void tryTheDemoMovesThisWindowOntoTheDemo()
    {
        const QString ownFile = PreferenceStore().filePath();
        const QByteArray ownBefore = fileBytes(ownFile);
        QVERIFY(!ownBefore.isEmpty());
        TalvessaApp app;
        QCoro::Task<void> starting;
        // A QPointer turns null when the window is deleted, so the test can both wait for its end
        // and avoid touching it afterwards.
        QPointer<MainWindow> first = started(app, starting, false);
        QVERIFY(first);
        QVERIFY(first->isWelcoming());
        QTest::mouseClick(first->welcomeView()->demoButton(), Qt::LeftButton);
        // Read straight after the click without waiting, so the note and the disabled button must
        // be set before the click returns. That keeps a second click from starting the demo again.
        QCOMPARE(first->welcomeView()->note()->text(), QStringLiteral("Starting demo services..."));
        QVERIFY(!first->welcomeView()->demoButton()->isEnabled());

        // Success is a different main window, not a change in the old one. On a timeout the old
        // window's note is printed, if that window still exists.
        QVERIFY2(QTest::qWaitFor([&] { return app.mainWindow() != first.data(); }, kStartLimitMs),
                 qPrintable(first ? first->welcomeView()->note()->text() : QString()));
        MainWindow* demo = app.mainWindow();
        QVERIFY(demo->isOnDemo());
        QCOMPARE(demo->windowTitle(), QStringLiteral("Talvessa (demo)"));
        QVERIFY(!demo->isWelcoming());
        QVERIFY(demo->contentView()->isVisible());
        QVERIFY(demo->contentView()->isEnabled());
        QCOMPARE(demo->serviceLine()->text(), app.demoServices()->summary());
        // The user's window went; the application goes on with the demo's.
        QTRY_VERIFY(!first);
        // The cast gives both sides the same type, which QCOMPARE requires.
        QCOMPARE(app.settings().mySQL().port(), qint64(app.demoServices()->database().port()));
        QVERIFY(app.settings().ollama().isConfigured());
        QVERIFY(namedChild<QPushButton>(demo, "startButton")->isEnabled());
        // Nothing of the demo reached the user's own store.
        QCOMPARE(fileBytes(ownFile), ownBefore);
        // This window is the user's demo now.
        QVERIFY(runTask(DemoInstance::askToRaise(demoFolder(), 5s)));
        QVERIFY(closedAndFinished(app));
    }

    void demoSettingsSayWhyAndKeepTheUploadModeOpen()
    {
        TalvessaApp app(TalvessaApp::Services::demo);
        QCoro::Task<void> starting;
        MainWindow* window = started(app, starting, true);
        QVERIFY(window);
        QVERIFY(window->contentView()->isEnabled());
        // Starts from `exact`, so that the Down key further on has a known neighbour, `fast`, to
        // move to.
        app.settings().mySQL().setUploadMode(UploadMode::exact);
        window->openSettings();
        SettingsWindow* settings = window->settingsWindow();
        const QString why = QStringLiteral(
            "The demo's own servers are set here; they cannot be changed while the demo runs.");
        // The list's type is spelled out because the two pages are of different classes and a
        // common one could not be deduced.
        for (SettingsPage* page :
             std::initializer_list<SettingsPage*>{settings->mySQLPage(), settings->ollamaPage()}) {
            QVERIFY2(page->fixedNote(), qPrintable(page->objectName()));
            QCOMPARE(page->fixedNote()->text(), why);
            // Not isVisible(), which is false for anything on the tab that is not showing.
            // isHidden() tells only whether the note itself was hidden.
            QVERIFY(!page->fixedNote()->isHidden());
        }
        for (const char* name :
             {"hostField", "portField", "databaseField", "usernameField", "passwordField",
              "vectorDialectBox", "requireTlsBox", "tlsCaField", "tlsCaBrowseButton"})
            QVERIFY2(!namedChild(settings->mySQLPage(), name)->isEnabled(), name);
        // The model list fills from the demo's embedder and stays fixed.
        auto* models = namedChild<QComboBox>(settings->ollamaPage(), "modelBox");
        settings->tabs()->setCurrentIndex(1);
        // More than one entry means the placeholder and at least one model, so the box is checked
        // after the list has filled: filling it must not enable it.
        QTRY_VERIFY(models->count() > 1);
        for (const char* name : {"hostField", "portField", "modelBox"})
            QVERIFY2(!namedChild(settings->ollamaPage(), name)->isEnabled(), name);

        // Back to the MySQL page, since a box on a hidden page cannot take the focus.
        settings->tabs()->setCurrentIndex(0);
        auto* mode = namedChild<QComboBox>(settings->mySQLPage(), "uploadModeBox");
        QVERIFY(mode->isEnabled());
        QVERIFY(giveFocus(mode));
        QTest::keyClick(mode, Qt::Key_Down);
        QCOMPARE(app.settings().mySQL().uploadMode(), UploadMode::fast);
        // Kept for the demo only.
        PreferenceStore demoStore(DemoServices::preferencesPath(demoFolder()));
        QCOMPARE(demoStore.string(QStringLiteral("upload_mode")).value_or(QString()),
                 QStringLiteral("fast"));
        // init() removed this key from the user's store, so finding it here would mean that the
        // demo's choice had leaked.
        QVERIFY(!PreferenceStore().contains(QStringLiteral("upload_mode")));
        QVERIFY(closedAndFinished(app));
    }

    // The data folder and the upload mode chosen on the demo come back with
    // the next demo, and never reach the user's own store.
    void demoRemembersItsChoices()
    {
        TestFolder data;
        // The content is a bare "{}"; the folder around the file is what the demo is asked to use.
        const QString quora = data.write(QStringLiteral("QuoraData.json"), "{}\n");
        const QString folder = QFileInfo(quora).absolutePath();
        {
            // The block ends the first application's life before the next one is made, so the
            // second finds the demo folder free and has to read the choices from the store.
            TalvessaApp app(TalvessaApp::Services::demo);
            QCoro::Task<void> starting;
            MainWindow* window = started(app, starting, true);
            QVERIFY(window);
            // The returned text is the reason for a refusal; no value means that the folder was
            // accepted.
            const std::optional<QString> refused = window->contentView()->useDataFolder(folder);
            QVERIFY2(!refused, qPrintable(refused.value_or(QString())));
            app.settings().mySQL().setUploadMode(UploadMode::fast);
            QVERIFY(closedAndFinished(app));
        }
        TalvessaApp again(TalvessaApp::Services::demo);
        QCoro::Task<void> starting;
        MainWindow* window = started(again, starting, true);
        QVERIFY(window);
        // An absent folder becomes an empty string and fails the comparison, so this also catches
        // a choice that was forgotten.
        QCOMPARE(window->contentView()->dataFolder().ownFolder().value_or(QString()), folder);
        QCOMPARE(again.settings().mySQL().uploadMode(), UploadMode::fast);
        PreferenceStore own;
        QVERIFY(!own.contains(QStringLiteral("data_folder")));
        QVERIFY(!own.contains(QStringLiteral("upload_mode")));
        QVERIFY(closedAndFinished(again));
    }

    void raiseRequestBringsTheWindowForward()
    {
        TalvessaApp app(TalvessaApp::Services::demo);
        QCoro::Task<void> starting;
        MainWindow* window = started(app, starting, true);
        QVERIFY(window);
        // Minimised first, and waited for, so that coming forward is a change that can be seen.
        window->showMinimized();
        QTRY_VERIFY(window->isMinimized());
        // The same request a second demo start makes, as in tryTheDemoWhileAnotherDemoRuns(), but
        // here the real application answers it.
        QVERIFY(runTask(DemoInstance::askToRaise(demoFolder(), 5s)));
        QTRY_VERIFY(!window->isMinimized());
        QVERIFY(window->isVisible());
        QVERIFY(closedAndFinished(app));
    }
};

QTEST_MAIN(TalvessaAppDemoTest)
#include "TalvessaAppDemoTest.moc"
