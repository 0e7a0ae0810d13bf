/*
 * Checks what the credential store reports when no keyring can be reached: a read gives a status
 * and an error text, while write and remove return false. The setup first confirms that the
 * session bus is unreachable, since otherwise these calls could reach a real keyring.
 */
#include "platform/CredentialStore.h"
#include "support/TestServers.h"

#include <QCoro/QCoroTask>
#include <QTest>

using namespace talvessa;
using Status = CredentialStore::ReadResult::Status;

// A process whose session bus cannot be reached has no Secret Service.
class CredentialStoreUnavailableTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QString problem;
        QVERIFY2(test::sessionBusLeadsNowhere(problem), qPrintable(problem));
    }

    void readReportsUnavailable()
    {
        const CredentialStore store(QStringLiteral("TalvessaTest-unavailable"));
        const auto result = QCoro::waitFor(store.read(QStringLiteral("mysql_password")));
        // Differs from noItem, so a caller can tell an unreachable store from a password that was
        // never saved.
        QCOMPARE(result.status, Status::unavailable);
        QVERIFY(result.text.isEmpty());
        QVERIFY2(!result.errorText.isEmpty(), "the store's own description is kept");
    }

    void writeAndRemoveFail()
    {
        const CredentialStore store(QStringLiteral("TalvessaTest-unavailable"));
        QVERIFY(
            !QCoro::waitFor(store.write(QStringLiteral("mysql_password"), QStringLiteral("x"))));
        QVERIFY(!QCoro::waitFor(store.remove(QStringLiteral("mysql_password"))));
    }
};

QTEST_GUILESS_MAIN(CredentialStoreUnavailableTest)
#include "CredentialStoreUnavailableTest.moc"
