/*
 * Runs MySQLSettings against a real preference file and a real keyring, and checks what it reads,
 * writes and announces. Host, port, database, user name, vector dialect and upload mode come from
 * the preference file and are there right after construction. The password comes from the
 * credential store, so it arrives later and tests wait for it with waitUntilLoaded(). Setters
 * change the value in memory at once; password writes finish later with passwordWriteFinished. To
 * imitate a restart, a test destroys its settings and builds new ones, for preferences over a
 * second store object on the same file.
 */
#include "settings/MySQLSettings.h"

#include "platform/CredentialStore.h"
#include "platform/PreferenceStore.h"
#include "settings/SettingKeys.h"
#include "support/TestServers.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

using namespace talvessa;
using Status = CredentialStore::ReadResult::Status;

// The data tables below carry these enums in typed columns, and the property test puts one in a
// QVariant; both go through Qt's meta types.
Q_DECLARE_METATYPE(talvessa::VectorDialect)
Q_DECLARE_METATYPE(talvessa::UploadMode)

namespace {

const QString hostKey = settingkeys::name(SettingKey::mysqlHost);
const QString portKey = settingkeys::name(SettingKey::mysqlPort);
const QString databaseKey = settingkeys::name(SettingKey::mysqlDatabase);
const QString usernameKey = settingkeys::name(SettingKey::mysqlUsername);
// The same name serves both stores: it is the item in the credential store and also the legacy
// entry in the preference file.
const QString passwordKey = settingkeys::name(SettingKey::mysqlPassword);
const QString vectorDialectKey = settingkeys::name(SettingKey::mysqlVectorDialect);

} // namespace

// Against the private gnome-keyring; every test has its own preference file
// and its own credential-store service name.
class MySQLSettingsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PreferenceStore> m_store;
    std::unique_ptr<CredentialStore> m_credentials;

    // Waits for the password before returning, so callers do not race with loading. The result is
    // a pointer so that a test can end the object's life with reset() before it reads the stores
    // afresh. Tests that watch the loading itself construct MySQLSettings directly instead.
    std::unique_ptr<MySQLSettings> loadedSettings()
    {
        auto settings = std::make_unique<MySQLSettings>(*m_store, *m_credentials);
        QCoro::waitFor(settings->waitUntilLoaded());
        return settings;
    }

    // Asks the credential store directly, past MySQLSettings, so a check sees what was really
    // stored and not the copy in memory. The status matters as well as the text: a missing item
    // gives noItem, while a stored empty password gives found with an empty text.
    CredentialStore::ReadResult storedPassword()
    {
        return QCoro::waitFor(m_credentials->read(passwordKey));
    }

    // A fresh store object on the same file, as after a restart.
    std::unique_ptr<PreferenceStore> reopenedStore()
    {
        return std::make_unique<PreferenceStore>(m_store->filePath());
    }

private Q_SLOTS:
    // A failure here makes Qt Test skip all test functions, so they do not run without the private
    // keyring.
    void initTestCase()
    {
        QString problem;
        QVERIFY2(test::privateKeyringRunning(problem), qPrintable(problem));
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_store = std::make_unique<PreferenceStore>(m_dir->filePath(QStringLiteral("prefs.ini")));
        // The random part, 32 hexadecimal digits without braces or dashes, keeps an item left
        // behind by an aborted run from being found by a later one.
        m_credentials = std::make_unique<CredentialStore>(
            QStringLiteral("TalvessaTest-") + QUuid::createUuid().toString(QUuid::Id128));
    }

    // The temporary directory removes its own files, but an item in the keyring outlives the test
    // and has to be removed by hand. The pointer is null if init() gave up before it had created
    // the first credential store.
    void cleanup()
    {
        if (m_credentials)
            QCoro::waitFor(m_credentials->remove(passwordKey));
    }

    void defaultsWithEmptyStores()
    {
        // Built without waiting, to see the state before the password is read: the defaults are
        // already in place although isLoaded() is still false.
        MySQLSettings settings(*m_store, *m_credentials);
        QVERIFY(!settings.isLoaded());
        QCOMPARE(settings.host(), QStringLiteral("localhost"));
        QCOMPARE(settings.port(), qint64(3306));
        QCOMPARE(settings.database(), QString());
        QCOMPARE(settings.username(), QString());
        QCOMPARE(settings.vectorDialect(), VectorDialect::automatic);
        // Host and port have usable defaults, but database and user name are empty, and that alone
        // makes the settings count as not configured.
        QVERIFY(!settings.isConfigured());

        QCoro::waitFor(settings.waitUntilLoaded());
        QVERIFY(settings.isLoaded());
        QCOMPARE(settings.password(), QString());
        // Reading writes nothing back.
        QVERIFY(m_store->string(hostKey) == std::nullopt);
        // A default stays a default: if reading stored it, a later change of the default would no
        // longer reach this user.
        QVERIFY(!m_store->contains(portKey));
        QVERIFY(!m_store->contains(vectorDialectKey));
        QCOMPARE(storedPassword().status, Status::noItem);
        // Awaiting again after loading returns at once.
        QCoro::waitFor(settings.waitUntilLoaded());
    }

    void storedValuesAreRead()
    {
        // The blanks around the host are deliberate. They come back unchanged in the comparison
        // below, so reading does not trim.
        m_store->setString(hostKey, QStringLiteral(" db.example "));
        m_store->setInteger(portKey, 3307);
        m_store->setString(databaseKey, QStringLiteral("demo"));
        m_store->setString(usernameKey, QStringLiteral("ana"));
        m_store->setString(vectorDialectKey, QStringLiteral("json"));
        // The password is the one value here that goes into the credential store.
        // connectionSettings() then has to gather values from both stores into one structure.
        QVERIFY(QCoro::waitFor(m_credentials->write(passwordKey, QStringLiteral("s3cret"))));

        const auto settings = loadedSettings();
        QCOMPARE(settings->connectionSettings(),
                 (MySQLConnectionSettings{QStringLiteral(" db.example "), 3307,
                                          QStringLiteral("demo"), QStringLiteral("ana"),
                                          QStringLiteral("s3cret"), VectorDialect::json}));
        QVERIFY(settings->isConfigured());
    }

    void storedDialectNamesKeepTheirMeaning_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<VectorDialect>("dialect");
        // Chosen before "auto" existed: still that choice.
        QTest::newRow("f32") << "f32" << VectorDialect::f32;
        QTest::newRow("json") << "json" << VectorDialect::json;
        QTest::newRow("auto") << "auto" << VectorDialect::automatic;
        // A name that is not recognised must not make loading fail; it is read as if nothing had
        // been chosen.
        QTest::newRow("unknown name: the default") << "pgvector" << VectorDialect::automatic;
    }

    void storedDialectNamesKeepTheirMeaning()
    {
        QFETCH(QString, stored);
        QFETCH(VectorDialect, dialect);
        m_store->setString(vectorDialectKey, stored);
        const auto settings = loadedSettings();
        QCOMPARE(settings->vectorDialect(), dialect);
    }

    void portZeroReadsAs3306()
    {
        // Zero is treated differently by the two ways in. A stored 0 is replaced by 3306 when the
        // settings are constructed, while a 0 given to setPort() is kept as it is.
        m_store->setInteger(portKey, 0);
        auto settings = loadedSettings();
        QCOMPARE(settings->port(), qint64(3306));

        // These three make the settings configured, together with port 3306, so that the later
        // change to false can only come from the port.
        settings->setHost(QStringLiteral("h"));
        settings->setDatabase(QStringLiteral("d"));
        settings->setUsername(QStringLiteral("u"));
        QVERIFY(settings->isConfigured());
        settings->setPort(0);
        QCOMPARE(settings->port(), qint64(0));
        QCOMPARE(m_store->integer(portKey), qint64(0));
        // Shows that the zero is a real entry in the file and not the answer for a missing one.
        QVERIFY(m_store->contains(portKey));
        QVERIFY(!settings->isConfigured());

        settings.reset();
        const auto store = reopenedStore();
        MySQLSettings restarted(*store, *m_credentials);
        // The file still holds the 0 written above, yet the new object reports 3306. No wait is
        // needed because the port does not depend on the credential store.
        QCOMPARE(restarted.port(), qint64(3306));
    }

    // Each row after the first changes one value of a complete set, so a wrong result points at
    // that value. The rule that comes out: host, database and user name must not be empty, and the
    // port must be above zero.
    void isConfigured_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<qint64>("port");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("username");
        QTest::addColumn<bool>("configured");
        QTest::newRow("all set") << "h" << qint64(3306) << "d"
                                 << "u" << true;
        QTest::newRow("blank host counts as set") << "   " << qint64(3306) << "d"
                                                  << "u" << true;
        // There is no upper limit in this check: 70000 passes although TCP ports end at 65535.
        QTest::newRow("port 70000 counts as set") << "h" << qint64(70000) << "d"
                                                  << "u" << true;
        QTest::newRow("port 1") << "h" << qint64(1) << "d"
                                << "u" << true;
        QTest::newRow("empty host") << "" << qint64(3306) << "d"
                                    << "u" << false;
        QTest::newRow("port 0") << "h" << qint64(0) << "d"
                                << "u" << false;
        QTest::newRow("negative port") << "h" << qint64(-1) << "d"
                                       << "u" << false;
        QTest::newRow("empty database") << "h" << qint64(3306) << ""
                                        << "u" << false;
        QTest::newRow("empty user name") << "h" << qint64(3306) << "d"
                                         << "" << false;
    }

    void isConfigured()
    {
        QFETCH(QString, host);
        QFETCH(qint64, port);
        QFETCH(QString, database);
        QFETCH(QString, username);
        QFETCH(bool, configured);

        auto settings = loadedSettings();
        settings->setHost(host);
        settings->setPort(port);
        settings->setDatabase(database);
        settings->setUsername(username);
        // The password is never tested.
        QCOMPARE(settings->password(), QString());
        QCOMPARE(settings->isConfigured(), configured);
        // The same answer has to be available by property name, for code that reaches the object
        // through the meta-object system.
        QCOMPARE(settings->property("configured").toBool(), configured);
    }

    void isConfiguredChangeIsAnnounced()
    {
        auto settings = loadedSettings();
        // The signal follows the combined result, not the single values. Host and port start with
        // defaults, so the database alone changes nothing, the user name turns the result to true
        // (1), another host leaves it true (still 1), and an empty host turns it to false (2).
        QSignalSpy spy(settings.get(), &MySQLSettings::isConfiguredChanged);
        settings->setDatabase(QStringLiteral("d"));
        QCOMPARE(spy.count(), 0); // user name still empty
        settings->setUsername(QStringLiteral("u"));
        QCOMPARE(spy.count(), 1);
        settings->setHost(QStringLiteral("other"));
        QCOMPARE(spy.count(), 1);
        settings->setHost(QString());
        QCOMPARE(spy.count(), 2);
    }

    void assignmentsWriteAndNotifyOnlyOnChange()
    {
        auto settings = loadedSettings();
        QSignalSpy host(settings.get(), &MySQLSettings::hostChanged);
        QSignalSpy port(settings.get(), &MySQLSettings::portChanged);
        QSignalSpy database(settings.get(), &MySQLSettings::databaseChanged);
        QSignalSpy username(settings.get(), &MySQLSettings::usernameChanged);
        QSignalSpy dialect(settings.get(), &MySQLSettings::vectorDialectChanged);

        // Equal to the defaults: no notification, but every value is written.
        settings->setHost(QStringLiteral("localhost"));
        settings->setPort(3306);
        settings->setDatabase(QString());
        settings->setUsername(QString());
        settings->setVectorDialect(VectorDialect::automatic);
        // One sum is enough for five spies: counts cannot be negative, so a total of 0 means that
        // none of them fired.
        QCOMPARE(
            host.count() + port.count() + database.count() + username.count() + dialect.count(), 0);
        QCOMPARE(m_store->string(hostKey), std::optional<QString>(QStringLiteral("localhost")));
        QCOMPARE(m_store->integer(portKey), qint64(3306));
        // The optional holds an empty string and is not nullopt: an empty value is stored as an
        // entry of its own, which differs from a value that was not set.
        QCOMPARE(m_store->string(databaseKey), std::optional<QString>(QString()));
        QCOMPARE(m_store->string(usernameKey), std::optional<QString>(QString()));
        // The dialect is stored by its name and not by its number, so reordering the enum does not
        // change the meaning of existing files.
        QCOMPARE(m_store->string(vectorDialectKey), std::optional<QString>(QStringLiteral("auto")));

        // Exactly as typed, no trimming.
        settings->setHost(QStringLiteral(" db \n"));
        // The setter accepts a port that cannot work. Judging the value is left to isConfigured(),
        // which takes a negative port as not configured.
        settings->setPort(-5);
        settings->setDatabase(QStringLiteral("Demo "));
        settings->setUsername(QStringLiteral("Ana"));
        settings->setVectorDialect(VectorDialect::mariadb);
        QCOMPARE(host.count(), 1);
        QCOMPARE(port.count(), 1);
        QCOMPARE(database.count(), 1);
        QCOMPARE(username.count(), 1);
        QCOMPARE(dialect.count(), 1);
        QCOMPARE(settings->host(), QStringLiteral(" db \n"));

        // The same values again: written again, announced no more.
        m_store->remove(hostKey);
        // With the entry removed just before, its return proves a new write. Without the removal,
        // the old entry would satisfy the check below even if the setter did nothing.
        settings->setHost(QStringLiteral(" db \n"));
        QCOMPARE(host.count(), 1);
        QCOMPARE(m_store->string(hostKey), std::optional<QString>(QStringLiteral(" db \n")));

        // The values survive a restart.
        settings.reset();
        const auto store = reopenedStore();
        MySQLSettings restarted(*store, *m_credentials);
        QCoro::waitFor(restarted.waitUntilLoaded());
        QCOMPARE(restarted.host(), QStringLiteral(" db \n"));
        // A negative port survives the restart as it was typed; it is not replaced by 3306 as a
        // stored 0 is.
        QCOMPARE(restarted.port(), qint64(-5));
        QCOMPARE(restarted.database(), QStringLiteral("Demo "));
        QCOMPARE(restarted.username(), QStringLiteral("Ana"));
        QCOMPARE(restarted.vectorDialect(), VectorDialect::mariadb);
    }

    void uploadModeIsStoredAndAnnounced_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<UploadMode>("read");
        // The null string stands for no entry at all: the test asks isNull() and then leaves the
        // file untouched.
        QTest::newRow("nothing stored") << QString() << UploadMode::exact;
        QTest::newRow("exact") << "exact" << UploadMode::exact;
        QTest::newRow("fast") << "fast" << UploadMode::fast;
        // Names are matched with their case, so "Fast" is unknown and falls back to exact.
        QTest::newRow("unknown name") << "Fast" << UploadMode::exact;
    }

    void uploadModeIsStoredAndAnnounced()
    {
        QFETCH(QString, stored);
        QFETCH(UploadMode, read);
        if (!stored.isNull())
            m_store->setString(settingkeys::name(SettingKey::uploadMode), stored);
        auto settings = loadedSettings();
        QCOMPARE(settings->uploadMode(), read);
        QSignalSpy changed(settings.get(), &MySQLSettings::uploadModeChanged);

        // Assigning the mode just read announces nothing but still writes its proper name. In the
        // row with "Fast", the file goes from "Fast" to "exact" here.
        settings->setUploadMode(read);
        QCOMPARE(changed.count(), 0);
        // The key is spelled out instead of taken from settingkeys, which pins the name used in
        // existing files. Renaming the key would lose the stored choice.
        QCOMPARE(m_store->string(QStringLiteral("upload_mode")),
                 std::optional<QString>(uploadModeName(read)));
        // Picks whichever mode is not the current one, so every row makes exactly one real change:
        // fast goes to exact, and exact goes to fast.
        const UploadMode other = read == UploadMode::fast ? UploadMode::exact : UploadMode::fast;
        settings->setUploadMode(other);
        QCOMPARE(changed.count(), 1);

        settings.reset();
        const auto store = reopenedStore();
        MySQLSettings restarted(*store, *m_credentials);
        QCOMPARE(restarted.uploadMode(), other);
    }

    void propertiesWorkThroughTheMetaObject()
    {
        auto settings = loadedSettings();
        // QObject::setProperty() returns true only for a declared property that accepts the value.
        // With a misspelled name it would add a dynamic property and return false, so the return
        // value is worth checking.
        QVERIFY(settings->setProperty("port", qint64(4000)));
        QCOMPARE(settings->port(), qint64(4000));
        QVERIFY(settings->setProperty("vectorDialect", QVariant::fromValue(VectorDialect::mysql)));
        QCOMPARE(settings->vectorDialect(), VectorDialect::mysql);
        QCOMPARE(settings->property("host").toString(), QStringLiteral("localhost"));
    }

    void passwordIsStoredInTheCredentialStore()
    {
        auto settings = loadedSettings();
        QSignalSpy changed(settings.get(), &MySQLSettings::passwordChanged);
        QSignalSpy written(settings.get(), &MySQLSettings::passwordWriteFinished);

        // The emoji lies outside the Basic Multilingual Plane and takes two UTF-16 units in a
        // QString. It shows that the text survives the way to the keyring and back.
        settings->setPassword(QStringLiteral("first 🔑"));
        QCOMPARE(settings->password(), QStringLiteral("first 🔑"));
        QCOMPARE(changed.count(), 1);
        QTRY_COMPARE(written.count(), 1);
        QCOMPARE(written.at(0).at(0).toBool(), true);
        QCOMPARE(storedPassword().text, QStringLiteral("first 🔑"));
        // A password must not end up readable in the preference file as well.
        QVERIFY(!m_store->contains(passwordKey));

        // Equal assignment: written again, not announced.
        QVERIFY(QCoro::waitFor(m_credentials->remove(passwordKey)));
        // The item was removed just above, so finding it again proves that an equal assignment is
        // really written.
        settings->setPassword(QStringLiteral("first 🔑"));
        QCOMPARE(changed.count(), 1);
        QTRY_COMPARE(written.count(), 2);
        QCOMPARE(storedPassword().text, QStringLiteral("first 🔑"));

        // Quick successive assignments end with the last one stored.
        settings->setPassword(QStringLiteral("a"));
        settings->setPassword(QStringLiteral("b"));
        settings->setPassword(QString());
        // Two writes came before and three follow, so the count reaches 5: each assignment reports
        // its own end, even when a later one has already replaced it.
        QTRY_COMPARE(written.count(), 5);
        const auto stored = storedPassword();
        // An empty password is stored as an item with an empty text. It does not remove the item,
        // so the status is found and not noItem.
        QCOMPARE(stored.status, Status::found);
        QCOMPARE(stored.text, QString());

        settings->setPassword(QStringLiteral("kept"));
        // The write has to be finished before the settings are destroyed, or the object built next
        // might read the store before "kept" is in it.
        QTRY_COMPARE(written.count(), 6);
        settings.reset();
        const auto restarted = loadedSettings();
        QCOMPARE(restarted->password(), QStringLiteral("kept"));
    }

    void writesStillRunningAreKnown()
    {
        auto settings = loadedSettings();
        QVERIFY(!settings->isWritingPassword());
        QList<bool> writingAtEachEnd;
        // The state is recorded inside the handler because it matters what a listener sees at the
        // moment a write ends. Asking after the wait would show only the final state.
        connect(settings.get(), &MySQLSettings::passwordWriteFinished, this,
                [&] { writingAtEachEnd.append(settings->isWritingPassword()); });

        settings->setPassword(QStringLiteral("a"));
        settings->setPassword(QStringLiteral("b"));
        QVERIFY(settings->isWritingPassword());
        // The first write ends while the second still runs.
        QTRY_COMPARE(writingAtEachEnd.size(), 2);
        // The first end still sees the write of "b" under way, the second sees none. The last
        // entry would be true if the signal were sent before the finished write was taken off the
        // books.
        QCOMPARE(writingAtEachEnd, (QList<bool>{true, false}));
        QVERIFY(!settings->isWritingPassword());
        QCOMPARE(storedPassword().text, QStringLiteral("b"));
    }

    void legacyPasswordIsHonouredThenMoved()
    {
        // The credential store is empty for this test, so the password in the preference file is
        // the only one to be found.
        m_store->setString(passwordKey, QStringLiteral("legacy"));
        auto settings = loadedSettings();
        QCOMPARE(settings->password(), QStringLiteral("legacy"));
        QCOMPARE(settings->connectionSettings().password, QStringLiteral("legacy"));
        // Reading alone moves nothing.
        QVERIFY(m_store->contains(passwordKey));
        QCOMPARE(storedPassword().status, Status::noItem);

        QSignalSpy written(settings.get(), &MySQLSettings::passwordWriteFinished);
        settings->setPassword(QStringLiteral("new"));
        // The legacy entry may go only after the credential store has taken the new password;
        // otherwise a failed write would leave no stored password at all.
        QTRY_COMPARE(written.count(), 1);
        QCOMPARE(storedPassword().text, QStringLiteral("new"));
        QVERIFY(!m_store->contains(passwordKey));
        // A second store object reads the file itself, which shows that the removal was saved and
        // not just made in memory.
        QVERIFY(!reopenedStore()->contains(passwordKey));
    }

    void credentialStoreWinsOverLegacyKey()
    {
        // Both stores hold a password here, with different texts so that the result shows which
        // one was taken. The legacy entry counts only when the credential store has nothing.
        m_store->setString(passwordKey, QStringLiteral("legacy"));
        QVERIFY(QCoro::waitFor(m_credentials->write(passwordKey, QStringLiteral("stored"))));
        const auto settings = loadedSettings();
        QCOMPARE(settings->password(), QStringLiteral("stored"));
    }

    void passwordArrivesAfterConstruction()
    {
        QVERIFY(QCoro::waitFor(m_credentials->write(passwordKey, QStringLiteral("stored"))));
        MySQLSettings settings(*m_store, *m_credentials);
        // The spies must be connected before loading ends, which is why loadedSettings() is of no
        // use here: it returns after the signals have been sent.
        QSignalSpy changed(&settings, &MySQLSettings::passwordChanged);
        QSignalSpy loaded(&settings, &MySQLSettings::loaded);
        QCOMPARE(settings.password(), QString());
        QCoro::waitFor(settings.waitUntilLoaded());
        QCOMPARE(settings.password(), QStringLiteral("stored"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(loaded.count(), 1);
    }

    void assignmentBeforeLoadingIsNotOverwritten()
    {
        QVERIFY(QCoro::waitFor(m_credentials->write(passwordKey, QStringLiteral("stored"))));
        MySQLSettings settings(*m_store, *m_credentials);
        QSignalSpy written(&settings, &MySQLSettings::passwordWriteFinished);
        // The stored password has not been taken over yet at this point. When the read ends, its
        // result must be dropped, or it would replace what the user has just typed.
        settings.setPassword(QStringLiteral("typed"));
        QCoro::waitFor(settings.waitUntilLoaded());
        QCOMPARE(settings.password(), QStringLiteral("typed"));
        // Loading and writing end independently, so the end of loading does not mean that "typed"
        // is already in the keyring.
        QTRY_COMPARE(written.count(), 1);
        QCOMPARE(storedPassword().text, QStringLiteral("typed"));
    }

    void passwordForThisRunStoresNothing()
    {
        m_store->setString(passwordKey, QStringLiteral("legacy"));
        // Both stores are filled with different texts, so that a change to either one would be
        // noticed at the end.
        QVERIFY(QCoro::waitFor(m_credentials->write(passwordKey, QStringLiteral("stored"))));
        MySQLSettings settings(*m_store, *m_credentials);
        QSignalSpy changed(&settings, &MySQLSettings::passwordChanged);
        QSignalSpy written(&settings, &MySQLSettings::passwordWriteFinished);

        // Given before the stored password arrived, and it stays.
        settings.usePasswordForThisRun(QStringLiteral("from stdin"));
        QCOMPARE(changed.count(), 1);
        QCoro::waitFor(settings.waitUntilLoaded());
        QCOMPARE(settings.password(), QStringLiteral("from stdin"));
        QCOMPARE(settings.connectionSettings().password, QStringLiteral("from stdin"));

        settings.usePasswordForThisRun(QStringLiteral("again"));
        QCOMPARE(changed.count(), 2);
        // Runs the event loop for a moment, so that a write started by mistake could report its
        // end. Without this, the count of 0 would prove nothing.
        QTest::qWait(50);
        QCOMPARE(written.count(), 0);
        QCOMPARE(storedPassword().text, QStringLiteral("stored"));
        QCOMPARE(m_store->string(passwordKey), std::optional<QString>(QStringLiteral("legacy")));
    }

    void connectionSettingsCompareAllValues()
    {
        const MySQLConnectionSettings base{QStringLiteral("h"), 3306,
                                           QStringLiteral("d"), QStringLiteral("u"),
                                           QStringLiteral("p"), VectorDialect::f32};
        // One value is changed at a time, and the copy is reset from base in between, so each
        // inequality can come only from the dialect, the password or the port alone.
        MySQLConnectionSettings other = base;
        QVERIFY(other == base);
        other.vectorDialect = VectorDialect::json;
        QVERIFY(!(other == base));
        other = base;
        other.password = QStringLiteral("q");
        QVERIFY(!(other == base));
        other = base;
        other.port = 3307;
        QVERIFY(!(other == base));
    }
};

// Starts a QCoreApplication, which gives the tests the event loop that their waits and
// asynchronous writes need, without any display.
QTEST_GUILESS_MAIN(MySQLSettingsTest)
#include "MySQLSettingsTest.moc"
