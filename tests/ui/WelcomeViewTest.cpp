/*
 * Drives a real main window over throwaway settings and checks when the welcome shows, what it
 * says, what its two buttons cause and whether its texts fit. A test creates a UiSettings, may
 * fill in some of database, user and model, and then builds the window on the two settings
 * objects. Later changes are made through those same objects, so the tests also cover the window
 * following its settings while it is open. The fit tests measure widgets by object name, so
 * renaming one in the user interface ends the whole test program.
 */
#include "ui/WelcomeView.h"

#include "UiFixture.h"
#include "ui/ContentView.h"
#include "ui/MainWindow.h"
#include "ui/SettingsWindow.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace talvessa;
using namespace talvessa::test;

namespace {

// Every word of `widget` is on screen: inside its window, and as wide (or,
// wrapped, as tall) as its text needs.
QString cutOff(QWidget* widget)
{
    const QString name = widget->objectName();
    if (!widget->isVisible())
        return name + QStringLiteral(" is hidden");
    const QWidget* window = widget->window();
    // Position and size are brought into the window's coordinates, because a widget's own geometry
    // is relative to its direct parent and could not be compared with the window's rectangle.
    const QRect inWindow(widget->mapTo(window, QPoint(0, 0)), widget->size());
    if (!window->rect().contains(inWindow))
        return name + QStringLiteral(" reaches out of the window");
    // For a widget whose height depends on its width, such as a label with word wrap, being narrow
    // is no fault as long as it is tall enough at that width. Other widgets are judged by width
    // alone.
    if (widget->hasHeightForWidth()) {
        if (widget->height() < widget->heightForWidth(widget->width()))
            return name + QStringLiteral(" is cut off at the bottom");
    } else if (widget->width() < widget->sizeHint().width()) {
        return name
               + QStringLiteral(" is %1 wide, its text needs %2")
                     .arg(widget->width())
                     .arg(widget->sizeHint().width());
    }
    // An empty result means that nothing is cut off. The caller tests for that and prints the text
    // otherwise.
    return QString();
}

} // namespace

// The main window's welcome while the user's own settings are incomplete.
class WelcomeViewTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_resources;

    // Sets just the named values and leaves the others as they are, so a test can begin with a
    // partial configuration and finish it later. Setting a value again that is already there is
    // fine for the callers.
    static void complete(UiSettings& s, const QStringList& which)
    {
        if (which.contains(u"database"))
            s.mySQL->setDatabase(QStringLiteral("demo"));
        if (which.contains(u"user"))
            s.mySQL->setUsername(QStringLiteral("ann"));
        if (which.contains(u"model"))
            s.ollama->setSelectedModel(QStringLiteral("nomic-embed-text"));
    }

private Q_SLOTS:
    void shownUntilTheSettingsAreComplete_data()
    {
        QTest::addColumn<QStringList>("setAtStart");
        const QStringList all{QStringLiteral("database"), QStringLiteral("user"),
                              QStringLiteral("model")};
        QTest::newRow("nothing set") << QStringList();
        QTest::newRow("database only") << QStringList{QStringLiteral("database")};
        // The first two entries of the list are database and user, so this row depends on the
        // order above.
        QTest::newRow("database and user") << all.first(2);
        QTest::newRow("model only") << QStringList{QStringLiteral("model")};
        QTest::newRow("everything") << all;
    }

    void shownUntilTheSettingsAreComplete()
    {
        QFETCH(QStringList, setAtStart);
        // Declared before the window, so it is destroyed after it: the window works on settings
        // objects that this fixture owns.
        UiSettings s;
        complete(s, setAtStart);
        MainWindow window(*s.mySQL, *s.ollama, ResourceBundle(m_resources.path()));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A row counts as complete with all three names in its list, since no row repeats a name.
        // With two of three, as in "database and user", the welcome must still be there.
        const bool complete = setAtStart.size() == 3;
        QCOMPARE(window.isWelcoming(), !complete);
        QCOMPARE(window.welcomeView()->isVisible(), !complete);
        QCOMPARE(window.contentView()->isVisible(), complete);

        // The class name is needed here because the local bool hides the function. In the row
        // "everything" this sets the same values once more, and the window must stay on its
        // content.
        WelcomeViewTest::complete(
            s, {QStringLiteral("database"), QStringLiteral("user"), QStringLiteral("model")});
        QVERIFY(!window.isWelcoming());
        QVERIFY(!window.welcomeView()->isVisible());
        QVERIFY(window.contentView()->isVisible());
        QVERIFY(namedChild<QPushButton>(&window, "startButton")->isEnabled());

        // Gone for good: an incomplete setting now is the hint's to tell.
        s.ollama->setSelectedModel(QString());
        QVERIFY(!window.welcomeView()->isVisible());
        QVERIFY(namedChild<QLabel>(&window, "configureHint")->isVisible());
    }

    // Neither window nor welcome is shown here: the texts can be read without a display of the
    // widgets.
    void sayWhatTalvessaNeeds()
    {
        UiSettings s;
        MainWindow window(*s.mySQL, *s.ollama, ResourceBundle(m_resources.path()));
        const QString text = namedChild<QLabel>(&window, "welcomeText")->text();
        QVERIFY2(text.contains(QStringLiteral("MySQL-protocol database")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Ollama server")), qPrintable(text));
        // Shown without the mnemonic's ampersand.
        QCOMPARE(window.welcomeView()->demoButton()->text().remove(u'&'),
                 QStringLiteral("Try the Demo"));
        QCOMPARE(window.welcomeView()->settingsButton()->text().remove(u'&'),
                 QStringLiteral("Open Settings"));
    }

    void buttonsDoWhatTheySay_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("byKey");
        QTest::newRow("Open Settings") << QStringLiteral("openSettingsButton") << false;
        QTest::newRow("Open Settings by Alt+O") << QStringLiteral("openSettingsButton") << true;
        QTest::newRow("Try the Demo") << QStringLiteral("tryDemoButton") << false;
        QTest::newRow("Try the Demo by Alt+D") << QStringLiteral("tryDemoButton") << true;
    }

    void buttonsDoWhatTheySay()
    {
        QFETCH(QString, button);
        QFETCH(bool, byKey);
        UiSettings s;
        MainWindow window(*s.mySQL, *s.ollama, ResourceBundle(m_resources.path()));
        QSignalSpy demoRequests(&window, &MainWindow::demoRequested);
        window.show();
        window.activateWindow();
        // Qt delivers a mnemonic's shortcut only within the active window, so the key rows cannot
        // work before activation has happened.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* pressed = namedChild<QPushButton>(&window, qPrintable(button));
        if (byKey) {
            // From the other button: the key, not the focus, picks the button.
            QPushButton* other = pressed == window.welcomeView()->demoButton()
                                     ? window.welcomeView()->settingsButton()
                                     : window.welcomeView()->demoButton();
            QVERIFY(giveFocus(other));
            const QString text = pressed->text();
            // The mnemonic is the character after the ampersand. In a text like "Try the &Demo"
            // the ampersand is at index 8, so index 9 gives D. Upper case is needed because
            // Qt::Key values for letters equal the codes of the capitals.
            const QChar key = text.at(text.indexOf(u'&') + 1).toUpper();
            QTest::keyClick(other, Qt::Key(key.unicode()), Qt::AltModifier);
        } else {
            QTest::mouseClick(pressed, Qt::LeftButton);
        }
        // A mnemonic clicks the button as it is drawn: a moment later.
        const bool settings = button == u"openSettingsButton";
        if (settings)
            QTRY_VERIFY(window.settingsWindow() && window.settingsWindow()->isVisible());
        else
            QTRY_COMPARE(demoRequests.count(), 1);
        // The wait above ended on the expected effect; these two lines also rule out the other
        // button's effect. They rely on settingsWindow() being null until the settings have been
        // opened.
        QCOMPARE(demoRequests.count(), settings ? 0 : 1);
        QCOMPARE(window.settingsWindow() != nullptr, settings);
        // The welcome stays until the settings are complete.
        QVERIFY(window.welcomeView()->isVisible());
    }

    // Only the demo button is blocked while the demo starts; the settings stay reachable. The
    // note's visibility follows its text: setting an empty one hides it again.
    void noteAndStartingDemo()
    {
        UiSettings s;
        MainWindow window(*s.mySQL, *s.ollama, ResourceBundle(m_resources.path()));
        window.show();
        WelcomeView* welcome = window.welcomeView();
        QVERIFY(!welcome->note()->isVisible());
        welcome->setDemoStarting(true);
        welcome->setNote(QStringLiteral("Starting demo services..."));
        QVERIFY(welcome->note()->isVisible());
        QVERIFY(!welcome->demoButton()->isEnabled());
        QVERIFY(welcome->settingsButton()->isEnabled());
        welcome->setDemoStarting(false);
        welcome->setNote(QString());
        QVERIFY(!welcome->note()->isVisible());
        QVERIFY(welcome->demoButton()->isEnabled());
    }

    // At the size the window opens with, nothing is cut off: the welcome's
    // texts and buttons, and the hint beside "Start Upload" when a setting
    // goes missing later, also in a window made as narrow as it goes.
    void readableAtTheDefaultSize_data()
    {
        QTest::addColumn<QStringList>("widgets");
        QTest::addColumn<bool>("completeAtStart");
        QTest::addColumn<bool>("narrowest");
        const QStringList welcome{"welcomeTitle", "welcomeText", "tryDemoButton",
                                  "openSettingsButton", "welcomeNote"};
        const QStringList hint{"startButton", "configureHint"};
        QTest::newRow("welcome") << welcome << false << false;
        QTest::newRow("welcome, narrowest") << welcome << false << true;
        QTest::newRow("hint after the welcome") << hint << false << false;
        QTest::newRow("hint after a complete start") << hint << true << false;
        QTest::newRow("hint, narrowest") << hint << true << true;
    }

    void readableAtTheDefaultSize()
    {
        QFETCH(QStringList, widgets);
        QFETCH(bool, completeAtStart);
        QFETCH(bool, narrowest);
        const QStringList all{QStringLiteral("database"), QStringLiteral("user"),
                              QStringLiteral("model")};
        UiSettings s;
        if (completeAtStart)
            complete(s, all);
        MainWindow window(*s.mySQL, *s.ollama, ResourceBundle(m_resources.path()));
        // Without a text the note is hidden, and cutOff would report "welcomeNote is hidden"
        // instead of measuring it.
        window.welcomeView()->setNote(QStringLiteral("Starting demo services..."));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (narrowest)
            window.resize(window.minimumSize());
        // The hint rows need a window that has left the welcome and then lost a setting.
        // Completing the settings first and clearing the database afterwards produces that,
        // whether or not the window started out complete.
        if (!widgets.contains(u"welcomeText")) {
            complete(s, all);
            s.mySQL->setDatabase(QString());
        }
        for (const QString& name : widgets) {
            QWidget* widget = namedChild(&window, qPrintable(name));
            // Retried because the layout may settle only after the window has been resized or the
            // hint has appeared. The second call supplies the reason for the failure message.
            QTRY_VERIFY2(cutOff(widget).isEmpty(), qPrintable(cutOff(widget)));
        }
    }
};

QTEST_MAIN(WelcomeViewTest)
#include "WelcomeViewTest.moc"
