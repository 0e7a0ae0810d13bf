/*
 * Shows a settings window over a real main window and works it mostly by keyboard, checking where
 * it appears, what closes it, what Enter and the Alt letters do, and how its pages are laid out
 * and announced. init() leaves the window built but hidden, so that a test can change the settings
 * before it calls open(). Focus arrives with the window system's events, so the tests wait for it
 * before they send a key. cleanup() lets a running connection test finish, then deletes the
 * window, its parent and the settings in that order.
 */
#include "ui/SettingsWindow.h"

#include "UiFixture.h"
#include "ui/ConnectionResultLabel.h"
#include "ui/MainWindow.h"
#include "ui/OllamaSettingsView.h"
#include "ui/SettingsView.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <QWindow>

using namespace talvessa;
using namespace talvessa::test;

// The settings window as a child of the main window: where it opens, how it
// closes, what Enter does, and the keyboard's way through its pages.
class SettingsWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<UiSettings> s;
    // An empty folder for the main window's resource bundle. It lives as long as the test object,
    // while the members around it are made again for each test.
    QTemporaryDir resources;
    std::unique_ptr<MainWindow> main;
    // A plain pointer because the main window is its Qt parent and would delete it. cleanup()
    // deletes it earlier, which also takes it off the parent's list.
    SettingsWindow* window = nullptr;

    // Searches the whole window. Both pages have a hostField and a portField, so those names are
    // looked up from their page instead.
    template <typename T = QWidget>
    T* child(const char* name)
    {
        return namedChild<T>(window, name);
    }

    template <typename T = QWidget>
    T* onMySQLPage(const char* name)
    {
        return namedChild<T>(window->mySQLPage(), name);
    }

    // Opens the window as the main window's opener does, active with the
    // focus in the host field.
    bool open()
    {
        window->show();
        window->raise();
        window->activateWindow();
        // False if the window was not activated in time. The callers wrap this in QVERIFY, as no
        // key would arrive reliably otherwise.
        return QTest::qWaitForWindowActive(window);
    }

    void failFastSettings()
    {
        // A blank host fails at once, without the network.
        s->mySQL->setHost(QStringLiteral(" "));
        // With no database Enter starts no test at all, as enterDoesNothingWhileTheTestCannotRun()
        // shows. The names are filled in so that the host is what fails.
        s->mySQL->setDatabase(QStringLiteral("demo"));
        s->mySQL->setUsername(QStringLiteral("ann"));
    }

private Q_SLOTS:
    void init()
    {
        s = std::make_unique<UiSettings>();
        // No Ollama server: the page makes no request.
        s->ollama->setHost(QString());
        main =
            std::make_unique<MainWindow>(*s->mySQL, *s->ollama, ResourceBundle(resources.path()));
        // A fixed place and size, so that centring on it can be measured.
        main->setGeometry(200, 150, 700, 560);
        main->show();
        // The main window has to be on screen first: its native window becomes the settings
        // window's transient parent.
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
        window = new SettingsWindow(*s->mySQL, *s->ollama, main.get());
    }

    void cleanup()
    {
        // Null if init() stopped before creating the window. A connection test may take far longer
        // than QTRY_VERIFY's usual five seconds, hence the limit of 30 seconds.
        if (window)
            QTRY_VERIFY_WITH_TIMEOUT(!window->mySQLPage()->isTestingConnection(), 30000);
        // This has to come before main.reset(). The other way round the parent would already have
        // deleted the window, and this line would delete it a second time.
        delete window;
        window = nullptr;
        main.reset();
        s.reset();
    }

    void childOfTheMainWindowCentredOnIt()
    {
        QVERIFY(open());
        QCOMPARE(window->parentWidget(), main.get());
        // It has a parent and is still a window of its own, not a widget drawn inside the main
        // window.
        QVERIFY(window->isWindow());
        QVERIFY(window->windowHandle());
        // The native counterpart of the parent: it tells the window system which window this one
        // belongs to.
        QCOMPARE(window->windowHandle()->transientParent(), main->windowHandle());
        const QPoint offset = window->frameGeometry().center() - main->frameGeometry().center();
        // manhattanLength() is |x| + |y|, so an offset of (2, -2) gives 4 and passes while (3, 2)
        // gives 5 and fails. The few pixels allow for rounding and window frames.
        QVERIFY2(offset.manhattanLength() <= 4,
                 qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
        QVERIFY(!window->isModal());
        QCOMPARE(window->windowTitle(), QStringLiteral("Settings"));
        QVERIFY(child("settingsTabs")->minimumWidth() >= 450);
        QVERIFY(child("settingsTabs")->minimumHeight() >= 400);
    }

    void closes_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("Escape") << QKeySequence(Qt::Key_Escape);
        QTest::newRow("Ctrl+W") << QKeySequence(Qt::CTRL | Qt::Key_W);
        // Whatever the platform's standard key for closing is; it may be the same as the row
        // above.
        QTest::newRow("platform close") << QKeySequence(QKeySequence::Close);
        // The letter comes from the "&C" in the button's text, which closeButton() checks.
        QTest::newRow("Alt+C, the Close button") << QKeySequence(Qt::ALT | Qt::Key_C);
    }

    void closes()
    {
        QFETCH(QKeySequence, keys);
        QVERIFY(open());
        QLineEdit* host = onMySQLPage<QLineEdit>("hostField");
        // The focus settles after the activation, so this waits. A key sent earlier might not
        // start from the host field.
        QTRY_COMPARE(QApplication::focusWidget(), host);
        QTest::keySequence(host, keys);
        QTRY_VERIFY(!window->isVisible());
        // Closed, not gone: it opens again as it was.
        QVERIFY(open());
        // The window must survive its closing, since the second half of the test uses the same
        // object again.
        QVERIFY(window->isVisible());

        // From the other page too.
        window->tabs()->setCurrentIndex(1);
        // Looked up from the Ollama page, because the MySQL page has a hostField as well.
        QLineEdit* ollamaHost = namedChild<QLineEdit>(window->ollamaPage(), "hostField");
        ollamaHost->setFocus();
        QTest::keySequence(ollamaHost, keys);
        QTRY_VERIFY(!window->isVisible());
    }

    void closeButton()
    {
        QVERIFY(open());
        auto* close = child<QPushButton>("closeButton");
        QCOMPARE(close->text(), QStringLiteral("&Close"));
        // The click's effect is checked at once, without waiting as for the keys.
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(!window->isVisible());
    }

    // Both Return and the keypad's Enter are tried on the host field; the remaining rows use
    // Return on other kinds of controls, which might handle that key themselves.
    void enterTestsTheConnection_data()
    {
        QTest::addColumn<QByteArray>("focus");
        QTest::addColumn<int>("key");
        QTest::newRow("host, Return") << QByteArray("hostField") << int(Qt::Key_Return);
        QTest::newRow("host, keypad Enter") << QByteArray("hostField") << int(Qt::Key_Enter);
        QTest::newRow("port") << QByteArray("portField") << int(Qt::Key_Return);
        QTest::newRow("database") << QByteArray("databaseField") << int(Qt::Key_Return);
        QTest::newRow("password") << QByteArray("passwordField") << int(Qt::Key_Return);
        QTest::newRow("vector columns") << QByteArray("vectorDialectBox") << int(Qt::Key_Return);
        QTest::newRow("require TLS") << QByteArray("requireTlsBox") << int(Qt::Key_Return);
    }

    void enterTestsTheConnection()
    {
        QFETCH(QByteArray, focus);
        QFETCH(int, key);
        // Set before the window opens, so that its fields start with these values.
        failFastSettings();
        QVERIFY(open());
        // Having visited the Close button first must not make Enter close.
        child("closeButton")->setFocus();
        QWidget* target = onMySQLPage(focus.constData());
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key(key));
        // The result arrives later, so this waits until there is one.
        QTRY_VERIFY(window->mySQLPage()->connectionTestResult().has_value());
        // The host is a single space, and the message calls it empty: a blank host counts as none.
        QCOMPARE(onMySQLPage<ConnectionResultLabel>("connectionResult")->text(),
                 QStringLiteral("Failed to connect to MySQL: Host cannot be empty"));
        QVERIFY(window->isVisible());
    }

    void enterDoesNothingWhileTheTestCannotRun()
    {
        s->mySQL->setDatabase(QString());
        QVERIFY(open());
        QLineEdit* host = onMySQLPage<QLineEdit>("hostField");
        QTRY_COMPARE(QApplication::focusWidget(), host);
        QTest::keyClick(host, Qt::Key_Return);
        // Read right after the key. No test running and no result together mean that none was
        // started, not that one has already ended.
        QVERIFY(!window->mySQLPage()->isTestingConnection());
        QVERIFY(!window->mySQLPage()->connectionTestResult());
        QVERIFY(window->isVisible());
    }

    void mnemonicsMoveTheFocus_data()
    {
        QTest::addColumn<int>("letter");
        QTest::addColumn<QByteArray>("target");
        // Two letters are not the initials of their fields: W leads to the password, as P belongs
        // to the port, and A leads to the CA field.
        QTest::newRow("Alt+H") << int(Qt::Key_H) << QByteArray("hostField");
        QTest::newRow("Alt+P") << int(Qt::Key_P) << QByteArray("portField");
        QTest::newRow("Alt+A") << int(Qt::Key_A) << QByteArray("tlsCaField");
        QTest::newRow("Alt+D") << int(Qt::Key_D) << QByteArray("databaseField");
        QTest::newRow("Alt+V") << int(Qt::Key_V) << QByteArray("vectorDialectBox");
        QTest::newRow("Alt+U") << int(Qt::Key_U) << QByteArray("usernameField");
        QTest::newRow("Alt+W") << int(Qt::Key_W) << QByteArray("passwordField");
        QTest::newRow("Alt+L") << int(Qt::Key_L) << QByteArray("requireTlsBox");
    }

    void mnemonicsMoveTheFocus()
    {
        QFETCH(int, letter);
        QFETCH(QByteArray, target);
        QVERIFY(open());
        QLineEdit* host = onMySQLPage<QLineEdit>("hostField");
        QTRY_COMPARE(QApplication::focusWidget(), host);
        // All rows start from the host field. The row for Alt+H therefore shows that the focus
        // stays there, not that it moves.
        QTest::keyClick(host, Qt::Key(letter), Qt::AltModifier);
        QTRY_COMPARE(QApplication::focusWidget(), onMySQLPage(target.constData()));
    }

    void tabReachesEveryControl()
    {
        s->ollama->setHost(QStringLiteral("127.0.0.1"));
        s->ollama->setPort(1);
        QVERIFY(open());
        // The window opens with the focus in its first field.
        QTRY_COMPARE(QApplication::focusWidget(), onMySQLPage("hostField"));
        QSet<QString> reached;
        // Forty steps are four times the ten controls expected below, so the walk gets round even
        // with further stops between them. The set drops repeats, and the order of the stops is
        // not checked.
        for (int i = 0; i < 40; ++i) {
            if (QWidget* focus = QApplication::focusWidget()) {
                reached.insert(focus->objectName());
                // A scroll area around a page is no control: a stop there
                // shows nothing.
                QVERIFY2(!qobject_cast<QScrollArea*>(focus), "a tab stop on a scroll area");
            }
            // Sent to the widget that has the focus at this moment, so the walk follows the real
            // tab order.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        // Controls of the MySQL page and the window's Close button. The Ollama page is hidden
        // behind its tab and Tab cannot stop there, which is why its refresh button is checked by
        // focus policy below.
        const QStringList expected = {
            QStringLiteral("hostField"),         QStringLiteral("portField"),
            QStringLiteral("requireTlsBox"),     QStringLiteral("tlsCaField"),
            QStringLiteral("tlsCaBrowseButton"), QStringLiteral("databaseField"),
            QStringLiteral("vectorDialectBox"),  QStringLiteral("usernameField"),
            QStringLiteral("passwordField"),     QStringLiteral("closeButton"),
        };
        for (const QString& name : expected)
            QVERIFY2(reached.contains(name), qPrintable(name));
        // The refresh button without border takes the focus like the rest.
        QVERIFY(namedChild(window->ollamaPage(), "refreshButton")->focusPolicy() & Qt::TabFocus);
    }

    void pagesShowTheirTitleAndAlignTheirFields_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("MySQL") << 0 << "MySQL Settings"
                               << QStringList{"hostField",     "portField",        "tlsCaField",
                                              "databaseField", "vectorDialectBox", "usernameField",
                                              "passwordField"};
        QTest::newRow("Ollama") << 1 << "Ollama Settings"
                                << QStringList{"hostField", "portField", "modelBox"};
    }

    void pagesShowTheirTitleAndAlignTheirFields()
    {
        QFETCH(int, page);
        QFETCH(QString, title);
        QFETCH(QStringList, fields);
        QVERIFY(open());
        window->tabs()->setCurrentIndex(page);
        QWidget* view = window->tabs()->widget(page);
        // Both pages have a label of this name, so it is looked up from the page.
        auto* heading = namedChild<QLabel>(view, "pageTitle");
        QVERIFY(heading->isVisible());
        QCOMPARE(heading->text(), title);
        QVERIFY(heading->font().bold());

        // Collects the different left edges. Seven fields at x = 140 leave the one value 140; a
        // field at 142 would make it two and fail the size check.
        QSet<int> lefts;
        for (const QString& name : fields) {
            auto* field = namedChild(view, name.toLatin1().constData());
            QVERIFY2(field->isVisible(), qPrintable(name));
            // Fields may sit in different parent widgets, so their positions are compared in the
            // page's coordinates.
            lefts.insert(field->mapTo(view, QPoint(0, 0)).x());
        }
        QCOMPARE(lefts.size(), 1);
    }

    // Turning the tab leaves the fields where they were.
    void bothPagesStartTheirFieldsAtOneX()
    {
        QVERIFY(open());
        QList<int> lefts;
        for (int page = 0; page < 2; ++page) {
            // The page has to be the current one before it is measured, as a hidden page may not
            // have its final layout.
            window->tabs()->setCurrentIndex(page);
            QWidget* view = window->tabs()->widget(page);
            // Mapped to the window and not to the page: two pages could each have the same inner
            // margin and still start at different places.
            lefts.append(namedChild(view, "hostField")->mapTo(window, QPoint(0, 0)).x());
        }
        QCOMPARE(lefts.at(0), lefts.at(1));
    }

    // A screen reader names a combo box by the label that is related to it;
    // on Linux its own name is its value.
    void comboBoxesAreAnnouncedByTheirLabels_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QByteArray>("box");
        QTest::addColumn<QString>("name");
        QTest::newRow("vector columns") << 0 << QByteArray("vectorDialectBox") << "Vector Columns";
        QTest::newRow("upload mode") << 0 << QByteArray("uploadModeBox") << "Upload Mode";
        QTest::newRow("model") << 1 << QByteArray("modelBox") << "Model";
    }

    void comboBoxesAreAnnouncedByTheirLabels()
    {
        QFETCH(int, page);
        QFETCH(QByteArray, box);
        QFETCH(QString, name);
        QVERIFY(open());
        auto* combo = namedChild<QComboBox>(window->tabs()->widget(page), box.constData());
        // Qt keeps and owns this interface, so it must not be deleted here.
        QAccessibleInterface* announced = QAccessible::queryAccessibleInterface(combo);
        QVERIFY(announced);
        QStringList labels;
        // Asks for the objects that act as a label of the box. Each comes as a pair of interface
        // and relation, and its name is the text a reader would speak.
        for (const auto& [label, relation] : announced->relations(QAccessible::Label))
            labels.append(label->text(QAccessible::Name));
        // Its row's label first, then the section's title.
        QVERIFY(!labels.isEmpty());
        QCOMPARE(labels.first(), name);
    }
};

QTEST_MAIN(SettingsWindowTest)
#include "SettingsWindowTest.moc"
