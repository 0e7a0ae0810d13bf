/*
 * Tests the database settings page in both directions: typing in a field must reach the settings
 * and the saved preferences, and a change to the settings must show in the fields. It also follows
 * the connection test from the click through the busy state to the result text, for failures as
 * well as against a real server. The password takes a path of its own: it takes effect as it is
 * typed, but goes to the credential store only when the user is done with the field. A fresh page
 * and settings object serve each test, and cleanup() lets a running connection test finish before
 * taking them down.
 */
#include "ui/SettingsView.h"

#include "TextColours.h"
#include "UiFixture.h"
#include "settings/SettingKeys.h"
#include "support/TestDatabase.h"
#include "ui/ConnectionResultLabel.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace talvessa;
using namespace talvessa::test;

// The database settings page: fields write through to the settings, the test
// button's enabling, and connection tests against the test server.
class SettingsViewTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<UiSettings> s;
    std::unique_ptr<SettingsView> view;

    template <typename T = QWidget>
    T* child(const char* name)
    {
        return namedChild<T>(view.get(), name);
    }

    QPushButton* testButton() { return child<QPushButton>("testConnectionButton"); }
    ConnectionResultLabel* result() { return child<ConnectionResultLabel>("connectionResult"); }

    // Replaces a field's text as a user would.
    void retype(const char* field, const QString& text)
    {
        // Selecting everything first makes the typed text replace the old one. An empty text needs
        // the Delete key, since keyClicks() with no characters would leave the field as it was.
        auto* edit = child<QLineEdit>(field);
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        else
            QTest::keyClicks(edit, text);
    }

private Q_SLOTS:
    void init()
    {
        s = std::make_unique<UiSettings>();
        view = std::make_unique<SettingsView>(*s->mySQL);
        view->show();
    }

    void cleanup()
    {
        // One test destroys the page itself, so the pointer may be null here. Otherwise a
        // connection test still under way is given up to 30 seconds to end.
        if (view)
            QTRY_VERIFY_WITH_TIMEOUT(!view->isTestingConnection(), 30000);
        view.reset();
        s.reset();
    }

    void firstOpening()
    {
        QCOMPARE(child<QLineEdit>("hostField")->text(), QStringLiteral("localhost"));
        // Read through the locale, so the comparison is with the number and not with the way it is
        // written.
        QCOMPARE(QLocale().toLongLong(child<QLineEdit>("portField")->text()), 3306);
        QCOMPARE(child<QLineEdit>("databaseField")->text(), QString());
        QCOMPARE(child<QLineEdit>("usernameField")->text(), QString());
        QCOMPARE(child<QLineEdit>("passwordField")->text(), QString());
        QCOMPARE(child<QLineEdit>("passwordField")->echoMode(), QLineEdit::Password);
        // Database and user name are still empty, and the button needs both.
        QVERIFY(!testButton()->isEnabled());
        QVERIFY(!result()->isVisible());
        QVERIFY(!child("testBusyIndicator")->isVisible());
    }

    void uploadModeChoice()
    {
        auto* box = child<QComboBox>("uploadModeBox");
        QCOMPARE(box->currentText(), QStringLiteral("Exact"));
        const auto* note = child<QLabel>("uploadModeNote");
        QVERIFY(note->isVisible());
        // The note speaks of the mode chosen.
        QVERIFY2(note->text().startsWith(QStringLiteral("Each record is embedded with a request of "
                                                        "its own")),
                 qPrintable(note->text()));

        // QComboBox emits activated() only when a user makes a choice, so the test emits it
        // directly to stand for one.
        box->activated(box->findText(QStringLiteral("Fast")));
        QVERIFY2(note->text().startsWith(QStringLiteral("Records are embedded 32 at a time")),
                 qPrintable(note->text()));
        QCOMPARE(s->mySQL->uploadMode(), UploadMode::fast);
        QCOMPARE(s->preferences->string(settingkeys::name(SettingKey::uploadMode)),
                 QStringLiteral("fast"));

        // The opposite direction: a mode set through the settings has to move the box.
        s->mySQL->setUploadMode(UploadMode::exact);
        QCOMPARE(box->currentText(), QStringLiteral("Exact"));
    }

    void editsAreStoredAndEnableTheTest()
    {
        retype("databaseField", QStringLiteral("demo"));
        QCOMPARE(s->mySQL->database(), QStringLiteral("demo"));
        QCOMPARE(s->preferences->string(settingkeys::name(SettingKey::mysqlDatabase)),
                 QStringLiteral("demo"));
        // A database alone is not enough; the button waits for the user name as well.
        QVERIFY(!testButton()->isEnabled());

        retype("usernameField", QStringLiteral("ann"));
        QCOMPARE(s->preferences->string(settingkeys::name(SettingKey::mysqlUsername)),
                 QStringLiteral("ann"));
        QVERIFY(testButton()->isEnabled()); // the password may stay empty

        // Clearing the field has to store the empty text, not keep the last name, and the button
        // must go off again.
        retype("usernameField", QString());
        QCOMPARE(s->mySQL->username(), QString());
        QVERIFY(!testButton()->isEnabled());
        retype("usernameField", QStringLiteral("ann"));

        retype("portField", QStringLiteral("3307"));
        QCOMPARE(s->mySQL->port(), qint64(3307));
        QCOMPARE(s->preferences->integer(settingkeys::name(SettingKey::mysqlPort)), qint64(3307));
        QVERIFY(testButton()->isEnabled());
        // Return ends the edit and makes 3307 the port to fall back on. Without it the bad texts
        // below would belong to the same edit and restore the port from before 3307 was typed.
        QTest::keyClick(child<QLineEdit>("portField"), Qt::Key_Return);
        // What is no port leaves the one stored before the edit alone.
        for (const QString& typed :
             {QStringLiteral("0"), QStringLiteral("70000"), QStringLiteral("x1")}) {
            // "70000" passes through 7000 on its way, which is a port, so the stored value has to
            // come back to 3307 when the last digit arrives.
            retype("portField", typed);
            QCOMPARE(s->mySQL->port(), qint64(3307));
        }

        retype("hostField", QStringLiteral("db.example"));
        QCOMPARE(s->preferences->string(settingkeys::name(SettingKey::mysqlHost)),
                 QStringLiteral("db.example"));

        retype("passwordField", QStringLiteral("secret"));
        QCOMPARE(s->mySQL->password(), QStringLiteral("secret"));
        // The password must not end up in the preferences, unlike the other fields of this page.
        QVERIFY(!s->preferences->contains(settingkeys::name(SettingKey::mysqlPassword)));

        auto* dialects = child<QComboBox>("vectorDialectBox");
        QCOMPARE(dialects->count(), 5);
        QCOMPARE(dialects->currentText(), QStringLiteral("Automatic (what the server accepts)"));
        const int json = dialects->findText(QStringLiteral("JSON (any server)"));
        QVERIFY(json >= 0);
        // setCurrentIndex() alone does not emit activated(), so the test does both things that a
        // user's choice would do.
        dialects->setCurrentIndex(json);
        Q_EMIT dialects->activated(json);
        QCOMPARE(s->mySQL->vectorDialect(), VectorDialect::json);
        QCOMPARE(s->preferences->string(settingkeys::name(SettingKey::mysqlVectorDialect)),
                 QStringLiteral("json"));
    }

    void settingsChangedElsewhereShow()
    {
        // The fields are read straight after the calls, so the page has to follow a change at once
        // and not at the next opening.
        s->mySQL->setHost(QStringLiteral("other"));
        s->mySQL->setVectorDialect(VectorDialect::mysql);
        QCOMPARE(child<QLineEdit>("hostField")->text(), QStringLiteral("other"));
        QCOMPARE(child<QComboBox>("vectorDialectBox")->currentText(),
                 QStringLiteral("MySQL VECTOR"));
    }

    void failingTestsShowTheirText_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<qint64>("port");
        QTest::addColumn<QString>("expected");
        // Blanks count as a host for the button, which stays enabled; the connection test itself
        // is what reports the host as empty.
        QTest::newRow("blank host")
            << "   " << qint64(3306) << "Failed to connect to MySQL: Host cannot be empty";
        QTest::newRow("port too large") << "127.0.0.1" << qint64(70000)
                                        << "Failed to connect to MySQL: Invalid port number: 70000";
    }

    void failingTestsShowTheirText()
    {
        QFETCH(QString, host);
        QFETCH(qint64, port);
        QFETCH(QString, expected);
        s->mySQL->setHost(host);
        s->mySQL->setPort(port);
        s->mySQL->setDatabase(QStringLiteral("demo"));
        s->mySQL->setUsername(QStringLiteral("ann"));
        QVERIFY(testButton()->isEnabled());

        QTest::mouseClick(testButton(), Qt::LeftButton);
        QTRY_VERIFY(!view->isTestingConnection());
        QVERIFY(result()->isVisible());
        QCOMPARE(result()->text(), expected);
        // Reads the colour as it is drawn, so the failure has to look like one as well as say so.
        QVERIFY(readsIn(child("connectionResultText"), Hue::red));
        QVERIFY(!child("testBusyIndicator")->isVisible());
        QVERIFY(testButton()->isEnabled());
    }

    void passwordIsStoredWhenTheUserIsDone_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("focus leaves the field") << "Tab";
        QTest::newRow("Return") << "Return";
        QTest::newRow("the page closes") << "close";
    }

    void passwordIsStoredWhenTheUserIsDone()
    {
        QFETCH(QString, how);
        const QString key = settingkeys::name(SettingKey::mysqlPassword);
        QSignalSpy writes(s->mySQL.get(), &MySQLSettings::passwordWriteFinished);
        auto* field = child<QLineEdit>("passwordField");
        // The field needs the real keyboard focus, because losing it is one of the events that
        // store the password.
        QVERIFY(giveFocus(field));

        // In effect at once, but not stored while the field is in use, even
        // when the typing pauses.
        QTest::keyClicks(field, QStringLiteral("sec"));
        // The pause is there to catch a save that is driven by a timer: such a save would show up
        // as a write before the user is done.
        QTest::qWait(600);
        QCOMPARE(writes.count(), 0);
        QTest::keyClicks(field, QStringLiteral("ret"));
        QCOMPARE(s->mySQL->password(), QStringLiteral("secret"));
        QTest::qWait(50);
        QCOMPARE(writes.count(), 0);
        // Asks the credential store itself, so the check does not rest on the absence of a signal
        // alone.
        QCOMPARE(runTask(s->credentials->read(key)).status,
                 CredentialStore::ReadResult::Status::noItem);

        // Each way of being done has to lead to the same single write, which the checks below make
        // without regard to the row.
        if (how == u"Tab")
            QTest::keyClick(field, Qt::Key_Tab);
        else if (how == u"Return")
            QTest::keyClick(field, Qt::Key_Return);
        else
            view->close();
        QTRY_COMPARE(writes.count(), 1);
        // The first argument reports success, so this was a write that worked and not just an
        // attempt.
        QCOMPARE(writes.at(0).at(0).toBool(), true);
        QCOMPARE(runTask(s->credentials->read(key)).text, QStringLiteral("secret"));
        QVERIFY(!child("passwordNotice")->isVisible());
        QVERIFY(!s->preferences->contains(key));

        // Written once: leaving again with nothing new typed writes nothing.
        if (how != u"close") {
            // The closed page cannot take the focus again, so only the other two rows visit the
            // field a second time.
            QVERIFY(giveFocus(field));
            QTest::keyClick(field, Qt::Key_Tab);
        }
        view->close();
        // A second write would arrive asynchronously, so it gets a moment to show before the count
        // is taken.
        QTest::qWait(50);
        QCOMPARE(writes.count(), 1);
    }

    void passwordIsStoredWhenThePageGoesWithTheFocusInIt()
    {
        const QString key = settingkeys::name(SettingKey::mysqlPassword);
        // The spy listens to the settings, which outlive the page, so it still hears of a write
        // that finishes after the page is gone.
        QSignalSpy writes(s->mySQL.get(), &MySQLSettings::passwordWriteFinished);
        auto* field = child<QLineEdit>("passwordField");
        QVERIFY(giveFocus(field));
        QTest::keyClicks(field, QStringLiteral("last words"));

        // The field loses its focus only as the page is torn down.
        view.reset();
        // The write is only started while the page is being destroyed and ends later, so neither
        // it nor the typed text may depend on the page.
        QTRY_COMPARE(writes.count(), 1);
        QCOMPARE(runTask(s->credentials->read(key)).text, QStringLiteral("last words"));
    }

    void successfulTestAgainstTheTestServer()
    {
        QString problem;
        // A null result means that no test database could be set up, and the reason is then in
        // problem.
        auto database = TestDatabase::create(problem);
        QVERIFY2(database, qPrintable(problem));
        const MySQLConnectionSettings db = database->connectionSettings();

        // A failure first, so that a stale result would show during the next test.
        s->mySQL->setHost(QStringLiteral(" "));
        s->mySQL->setDatabase(db.database);
        s->mySQL->setUsername(db.username);
        QTest::mouseClick(testButton(), Qt::LeftButton);
        QTRY_VERIFY(!view->isTestingConnection());
        QVERIFY(result()->isVisible());

        s->mySQL->setHost(db.host);
        s->mySQL->setPort(db.port);
        // MariaDB 10.11 takes no VECTOR columns; the test checks the columns too.
        s->mySQL->setVectorDialect(VectorDialect::json);
        s->mySQL->usePasswordForThisRun(db.password);
        QTest::mouseClick(testButton(), Qt::LeftButton);
        // These checks follow the click directly, before an answer can be processed: the page must
        // be busy, refuse a second test and hide the earlier failure.
        QVERIFY(view->isTestingConnection());
        QVERIFY(!testButton()->isEnabled());
        QVERIFY(child("testBusyIndicator")->isVisible());
        QVERIFY(!result()->isVisible());

        QTRY_VERIFY_WITH_TIMEOUT(!view->isTestingConnection(), 30000);
        // The text also names the missing encryption, so a plain connection is not reported as an
        // unqualified success.
        QCOMPARE(result()->text(), QStringLiteral("Connected successfully; without TLS"));
        QVERIFY(readsIn(child("connectionResultText"), Hue::green));
        QVERIFY(!child("testBusyIndicator")->isVisible());
        // The temporary uploader took its connection with it.
        QTRY_COMPARE(
            database->textRows(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                              "WHERE DB = DATABASE() AND ID <> CONNECTION_ID()")),
            std::optional<QList<QStringList>>(QList<QStringList>{{QStringLiteral("0")}}));

        // The result stays until the next test.
        retype("hostField", QStringLiteral("elsewhere"));
        // Editing the host makes the result out of date, yet the text must neither change nor
        // disappear.
        QCOMPARE(result()->text(), QStringLiteral("Connected successfully; without TLS"));
        QVERIFY(result()->isVisible());
    }
};

QTEST_MAIN(SettingsViewTest)
#include "SettingsViewTest.moc"
