/*
 * Checks how MySQLSettings behaves when no Secret Service can be reached: loading still finishes,
 * the password falls back to the one in the preference file, and a failed write leaves both the
 * typed password and the old entry in place. The run stops at once if the session bus does lead
 * somewhere. Each test then builds its own settings over a new preference file and waits for
 * loading before it looks at the password.
 */
#include "platform/CredentialStore.h"
#include "platform/PreferenceStore.h"
#include "settings/MySQLSettings.h"
#include "settings/SettingKeys.h"
#include "support/TestServers.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace talvessa;

// The settings in a process whose session bus leads nowhere: no Secret
// Service at all.
class MySQLSettingsNoKeyringTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<PreferenceStore> m_store;
    CredentialStore m_credentials{QStringLiteral("TalvessaTest-nokeyring")};
    int m_files = 0;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString problem;
        QVERIFY2(test::sessionBusLeadsNowhere(problem), qPrintable(problem));
    }

    void init()
    {
        // The counter gives each test its own file, prefs1.ini for the first and prefs2.ini for
        // the next, so a legacy password stored by one test cannot show up in another.
        m_store = std::make_unique<PreferenceStore>(
            m_dir.filePath(QStringLiteral("prefs%1.ini").arg(++m_files)));
    }

    void emptyPasswordWithoutLegacyKey()
    {
        MySQLSettings settings(*m_store, m_credentials);
        QCoro::waitFor(settings.waitUntilLoaded());
        QVERIFY(settings.isLoaded());
        QCOMPARE(settings.password(), QString());
    }

    void legacyPasswordStillUsed()
    {
        m_store->setString(settingkeys::name(SettingKey::mysqlPassword), QStringLiteral("legacy"));
        MySQLSettings settings(*m_store, m_credentials);
        QCoro::waitFor(settings.waitUntilLoaded());
        QCOMPARE(settings.password(), QStringLiteral("legacy"));
    }

    void failedWriteKeepsPasswordForThisRun()
    {
        m_store->setString(settingkeys::name(SettingKey::mysqlPassword), QStringLiteral("legacy"));
        MySQLSettings settings(*m_store, m_credentials);
        QCoro::waitFor(settings.waitUntilLoaded());
        QSignalSpy written(&settings, &MySQLSettings::passwordWriteFinished);

        settings.setPassword(QStringLiteral("typed"));
        // The write runs asynchronously and reports its end through the signal, so the test waits
        // for it here. The signal's first argument is the success flag.
        QTRY_COMPARE(written.count(), 1);
        QCOMPARE(written.at(0).at(0).toBool(), false);
        QCOMPARE(settings.password(), QStringLiteral("typed"));
        QCOMPARE(settings.connectionSettings().password, QStringLiteral("typed"));
        // Not moved: the legacy key stays where it was.
        QCOMPARE(m_store->string(settingkeys::name(SettingKey::mysqlPassword)),
                 std::optional<QString>(QStringLiteral("legacy")));
    }
};

QTEST_GUILESS_MAIN(MySQLSettingsNoKeyringTest)
#include "MySQLSettingsNoKeyringTest.moc"
