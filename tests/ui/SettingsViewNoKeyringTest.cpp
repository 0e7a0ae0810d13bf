/*
 * Checks that a password survives in memory when it cannot be written to the credential store. The
 * session bus must be unusable before the page is created, which initTestCase() verifies; the test
 * then types a password, waits for the failed write and reads the notice.
 */
#include "UiFixture.h"
#include "support/TestServers.h"
#include "ui/SettingsView.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace talvessa;
using namespace talvessa::test;

// The database settings page in a process whose session bus leads nowhere:
// the password cannot be stored, and the page says so.
class SettingsViewNoKeyringTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QString problem;
        // A failure here skips the test below, which would otherwise depend on the keyring of the
        // machine it runs on.
        QVERIFY2(sessionBusLeadsNowhere(problem), qPrintable(problem));
    }

    void failedWriteKeepsThePasswordForTheSession()
    {
        UiSettings s;
        SettingsView view(*s.mySQL);
        view.show();
        QSignalSpy writes(s.mySQL.get(), &MySQLSettings::passwordWriteFinished);

        auto* field = namedChild<QLineEdit>(&view, "passwordField");
        QTest::keyClicks(field, QStringLiteral("pw"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(writes.count(), 1);
        // The first argument of the signal tells whether the write succeeded, and here it must
        // not.
        QCOMPARE(writes.at(0).at(0).toBool(), false);
        QCOMPARE(s.mySQL->password(), QStringLiteral("pw"));
        auto* notice = namedChild<QLabel>(&view, "passwordNotice");
        QVERIFY(notice->isVisible());
        QVERIFY(notice->text().contains(QStringLiteral("kept for this session only")));
    }
};

QTEST_MAIN(SettingsViewNoKeyringTest)
#include "SettingsViewNoKeyringTest.moc"
