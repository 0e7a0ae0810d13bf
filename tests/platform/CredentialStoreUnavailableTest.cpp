#include "platform/CredentialStore.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QTest>

using namespace talvessa;
using Status = CredentialStore::ReadResult::Status;

// A process whose session bus cannot be reached has no Secret Service.
class CredentialStoreUnavailableTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A bus address that leads nowhere; unset, the D-Bus library could
        // start a bus of its own.
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                QByteArray("unix:path=") + m_dir.filePath(QStringLiteral("no-bus")).toUtf8());
    }

    void readReportsUnavailable()
    {
        const CredentialStore store(QStringLiteral("TalvessaTest-unavailable"));
        const auto result = QCoro::waitFor(store.read(QStringLiteral("mysql_password")));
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
