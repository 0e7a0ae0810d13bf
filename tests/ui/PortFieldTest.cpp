/*
 * Drives the port field inside a real settings page and compares the text shown, the port held by
 * the settings and the flags raised for a text that is no port. Every test starts from a fresh
 * settings object and page with database, user name and port 4000 filled in, so the port is the
 * one thing that varies, and 4000 in a data table means that the edit changed nothing. Input
 * arrives as key events or a paste, never by setting the text directly, because the rules depend
 * on how an edit begins, proceeds and ends.
 */
#include "ui/PortField.h"

#include "TextColours.h"
#include "UiFixture.h"
#include "settings/SettingKeys.h"
#include "ui/SettingsView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace talvessa;
using namespace talvessa::test;

// The port field of the database page: what a pasted or typed text does to
// the stored port, and how a text that is no port is flagged at once.
class PortFieldTest : public QObject {
    Q_OBJECT

private:
    // The view is built on the settings in s, so s has to outlive it; the declaration order and
    // cleanup() both see to that.
    std::unique_ptr<UiSettings> s;
    std::unique_ptr<SettingsView> view;

    PortField* field() { return namedChild<PortField>(view.get(), "portField"); }
    QLabel* problemLabel() { return namedChild<QLabel>(view.get(), "portProblemLabel"); }

    // Whether the middle of the field's top edge is drawn in the error red.
    bool framedInRed()
    {
        // Grabbing the widget tests the pixels really painted, not a property that might not reach
        // the screen. Reading only rows 0 to 2 of the middle column keeps the check to the top
        // frame.
        const QImage image = field()->grab().toImage();
        const int middle = image.width() / 2;
        for (int y = 0; y < 3; ++y) {
            if (hasHue(image.pixelColor(middle, y), Hue::red))
                return true;
        }
        return false;
    }

private Q_SLOTS:
    void init()
    {
        s = std::make_unique<UiSettings>();
        // With a database and a user name set, the connection test button is not held back by
        // anything but the port.
        s->mySQL->setDatabase(QStringLiteral("demo"));
        s->mySQL->setUsername(QStringLiteral("ann"));
        s->mySQL->setPort(4000);
        view = std::make_unique<SettingsView>(*s->mySQL);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }

    void cleanup()
    {
        // The page goes first, while the settings it was built on still exist.
        view.reset();
        s.reset();
    }

    void startsAsPlainDigits()
    {
        // Changed through the settings, so the field has to follow a change it did not make
        // itself. 65535 must show without a group separator, since pastedText() treats one as an
        // error.
        s->mySQL->setPort(3306);
        QCOMPARE(field()->text(), QStringLiteral("3306"));
        s->mySQL->setPort(65535);
        QCOMPARE(field()->text(), QStringLiteral("65535"));
        QVERIFY(!problemLabel()->isVisible());
        QVERIFY(!framedInRed());
    }

    void pastedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("stored"); // 4000: left alone
        QTest::addColumn<QString>("problem");
        // True in each row, even for the bad texts: those leave 4000 stored, and that is still a
        // port to connect to.
        QTest::addColumn<bool>("testEnabled");
        const QString range = QStringLiteral("The port must be from 1 to 65535");
        const QString digits = QStringLiteral("Use digits only, without spaces or separators");
        QTest::newRow("3306") << "3306" << qint64(3306) << QString() << true;
        QTest::newRow("lowest") << "1" << qint64(1) << QString() << true;
        QTest::newRow("highest") << "65535" << qint64(65535) << QString() << true;
        // The stored number loses the zero but the text does not: pastedText() expects the field
        // to still read "03306" while the settings hold 3306.
        QTest::newRow("leading zero") << "03306" << qint64(3306) << QString() << true;
        // Anything else leaves the port alone, and says what is wrong.
        QTest::newRow("0") << "0" << qint64(4000) << range << true;
        QTest::newRow("65536") << "65536" << qint64(4000) << range << true;
        QTest::newRow("70000") << "70000" << qint64(4000) << range << true;
        QTest::newRow("negative") << "-1" << qint64(4000) << range << true;
        // Twenty nines do not fit into a qint64, so the conversion overflows. The text is still
        // all digits and has to be reported as out of range, not as a wrong character.
        QTest::newRow("too long for a number")
            << "99999999999999999999" << qint64(4000) << range << true;
        QTest::newRow("empty") << "" << qint64(4000) << "Enter a port from 1 to 65535" << true;
        QTest::newRow("letters") << "abc" << qint64(4000) << digits << true;
        QTest::newRow("group separator") << "3,306" << qint64(4000) << digits << true;
        QTest::newRow("dot separator") << "3.306" << qint64(4000) << digits << true;
        QTest::newRow("leading blank") << " 80" << qint64(4000) << digits << true;
        QTest::newRow("trailing blank") << "80 " << qint64(4000) << digits << true;
        QTest::newRow("plus sign") << "+80" << qint64(4000) << digits << true;
        // These four characters are the digits 3306 in Arabic-Indic script. QChar::isDigit()
        // accepts them, so a check by that function alone would let them through.
        QTest::newRow("arabic-indic digits")
            << QString::fromUtf8("\u0663\u0663\u0660\u0666") << qint64(4000) << digits << true;
    }

    void pastedText()
    {
        QFETCH(QString, text);
        QFETCH(qint64, stored);
        QFETCH(QString, problem);
        QFETCH(bool, testEnabled);
        PortField* port = field();
        port->setFocus();
        port->selectAll();
        QGuiApplication::clipboard()->setText(text);
        // A paste puts the whole text in at once, without passing through shorter ones as typing
        // does. The empty row has nothing to paste and deletes the selected text instead.
        if (text.isEmpty())
            QTest::keyClick(port, Qt::Key_Delete);
        else
            QTest::keySequence(port, QKeySequence::Paste);
        // The field must neither filter nor trim: " 80" keeps its blank, so that the user sees the
        // text the message is about.
        QCOMPARE(port->text(), text);

        QCOMPARE(s->mySQL->port(), stored);
        QCOMPARE(port->problem(), problem);
        QCOMPARE(port->toolTip(), problem);
        QCOMPARE(problemLabel()->isVisible(), !problem.isEmpty());
        QCOMPARE(problemLabel()->text(), problem);
        QCOMPARE(namedChild<QPushButton>(view.get(), "testConnectionButton")->isEnabled(),
                 testEnabled);
        // The frame has to agree with the message in both directions: red with a problem, and no
        // red without one.
        QCOMPARE(framedInRed(), !problem.isEmpty());
        if (!problem.isEmpty())
            QVERIFY(readsIn(problemLabel(), Hue::red));

        // Mending the text takes the flag away at once.
        port->selectAll();
        // Typing over the selection replaces the bad text, so this also shows that a refused text
        // does not block the next edit from being stored.
        QTest::keyClicks(port, QStringLiteral("3307"));
        QCOMPARE(s->mySQL->port(), qint64(3307));
        QVERIFY(port->problem().isEmpty());
        QVERIFY(!problemLabel()->isVisible());
        QVERIFY(!framedInRed());
    }

    // Typed key by key, a text passes through ports on its way ("3" of
    // "3,306", "7000" of "70000"): only a port the text ends as stays.
    void typedKeyByKey_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("stored"); // 4000: left as before the edit
        QTest::newRow("group separator") << "3,306" << qint64(4000);
        QTest::newRow("one digit too many") << "70000" << qint64(4000);
        QTest::newRow("a port") << "3306" << qint64(3306);
        // "3," is no port, the Backspace turns it back into "3", and the remaining keys complete
        // 3306, which is stored although the text was bad for a moment.
        QTest::newRow("mended on the way") << "3,\b306" << qint64(3306);
    }

    void typedKeyByKey()
    {
        QFETCH(QString, typed);
        QFETCH(qint64, stored);
        PortField* port = field();
        port->setFocus();
        port->selectAll();
        QTest::keyClick(port, Qt::Key_Delete);
        // A backspace character in the data stands for a press of the Backspace key; the other
        // characters are typed one at a time, so the field reacts to each intermediate text.
        for (const QChar c : typed) {
            if (c == u'\b')
                QTest::keyClick(port, Qt::Key_Backspace);
            else
                QTest::keyClicks(port, QString(c));
        }
        QCOMPARE(s->mySQL->port(), stored);
        // The saved preference must match as well, or a port passed through while typing could
        // come back at the next start.
        QCOMPARE(s->preferences->integer(settingkeys::name(SettingKey::mysqlPort)), stored);

        // Return ends the edit: the next one starts from what is stored now.
        QTest::keyClick(port, Qt::Key_Return);
        // The second edit passes through 8, a port, and ends as "8x", which is none. In the row
        // "3306" the fallback must now be 3306 and no longer the 4000 from before the first edit.
        port->selectAll();
        QTest::keyClicks(port, QStringLiteral("8x"));
        QCOMPARE(s->mySQL->port(), stored);
    }

    void storedPortThatIsNoPortIsFlaggedOnOpening()
    {
        // The page is rebuilt after the port is set to 0, so the flag has to come from the stored
        // value alone, without any edit.
        view.reset();
        s->mySQL->setPort(0);
        view = std::make_unique<SettingsView>(*s->mySQL);
        view->show();
        QCOMPARE(field()->text(), QStringLiteral("0"));
        QVERIFY(problemLabel()->isVisible());
        QCOMPARE(problemLabel()->text(), QStringLiteral("The port must be from 1 to 65535"));
        // The disabled test says what it waits for.
        auto* test = namedChild<QPushButton>(view.get(), "testConnectionButton");
        // Unlike a bad text typed over a good port, there is no usable stored port to fall back on
        // here, so the button is off.
        QVERIFY(!test->isEnabled());
        QVERIFY2(test->toolTip().contains(QStringLiteral("a port from 1 to 65535")),
                 qPrintable(test->toolTip()));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included below
// for the test to link.
QTEST_MAIN(PortFieldTest)
#include "PortFieldTest.moc"
