/*
 * Runs the credential store against a real keyring: writing, reading, replacing, removing, and
 * keeping services and keys apart. The store's calls return tasks, which the tests wait for one by
 * one with QCoro::waitFor. A read reports found or noItem as a status beside the text, so an empty
 * secret differs from a missing one.
 */
#include "platform/CredentialStore.h"

#include "support/TestServers.h"

#include <QCoro/QCoroTask>
#include <QTest>
#include <QUuid>

using namespace talvessa;
using Status = CredentialStore::ReadResult::Status;

// Against the private gnome-keyring that with-test-services runs. Every test
// uses a service name of its own, so parallel test runs never meet.
class CredentialStoreTest : public QObject {
    Q_OBJECT

    static QString uniqueService()
    {
        return QStringLiteral("TalvessaTest-") + QUuid::createUuid().toString(QUuid::Id128);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString problem;
        // A failure here keeps QtTest from running the other tests, so nothing is written to a
        // keyring other than the private one. The helper puts its reason into problem.
        QVERIFY2(test::privateKeyringRunning(problem), qPrintable(problem));
    }

    void defaultServiceName()
    {
        // Items are stored under this name, so changing it would make existing ones unfindable.
        // The test just reads the name and leaves the keyring alone.
        QCOMPARE(CredentialStore().serviceName(), QStringLiteral("Talvessa"));
    }

    void missingItem()
    {
        const CredentialStore store(uniqueService());
        const auto result = QCoro::waitFor(store.read(QStringLiteral("mysql_password")));
        QCOMPARE(result.status, Status::noItem);
        QVERIFY(result.text.isEmpty());
    }

    void writeReadReplaceRemove()
    {
        const CredentialStore store(uniqueService());
        const QString key = QStringLiteral("mysql_password");
        // Non-ASCII letters, both kinds of quotes, a backslash and a character that takes two
        // UTF-16 units reveal a step that quotes or converts the text with loss.
        const QString secret = QStringLiteral("pä$$ 'wörd\" \\ 🔑");

        QVERIFY(QCoro::waitFor(store.write(key, secret)));
        auto result = QCoro::waitFor(store.read(key));
        QCOMPARE(result.status, Status::found);
        QCOMPARE(result.text, secret);

        // Writing to an existing key has to replace the value, not fail or leave the old one to be
        // read.
        QVERIFY(QCoro::waitFor(store.write(key, QStringLiteral("second"))));
        result = QCoro::waitFor(store.read(key));
        QCOMPARE(result.status, Status::found);
        QCOMPARE(result.text, QStringLiteral("second"));

        // An empty password is a value like any other.
        QVERIFY(QCoro::waitFor(store.write(key, QString())));
        result = QCoro::waitFor(store.read(key));
        // The status is what counts here, as the text would be empty for a missing item as well.
        QCOMPARE(result.status, Status::found);
        QCOMPARE(result.text, QString());

        QVERIFY(QCoro::waitFor(store.remove(key)));
        QCOMPARE(QCoro::waitFor(store.read(key)).status, Status::noItem);
        // Removing a missing item counts as success, so a caller need not read first.
        QVERIFY(QCoro::waitFor(store.remove(key))); // already gone
    }

    void servicesAndKeysAreSeparate()
    {
        const CredentialStore first(uniqueService());
        const CredentialStore second(uniqueService());
        // Key "a" exists in both services and "b" in just one, so the reads below would mix up
        // values if either the service or the key were ignored.
        QVERIFY(QCoro::waitFor(first.write(QStringLiteral("a"), QStringLiteral("first a"))));
        QVERIFY(QCoro::waitFor(first.write(QStringLiteral("b"), QStringLiteral("first b"))));
        QVERIFY(QCoro::waitFor(second.write(QStringLiteral("a"), QStringLiteral("second a"))));
        QCOMPARE(QCoro::waitFor(first.read(QStringLiteral("a"))).text, QStringLiteral("first a"));
        QCOMPARE(QCoro::waitFor(first.read(QStringLiteral("b"))).text, QStringLiteral("first b"));
        QCOMPARE(QCoro::waitFor(second.read(QStringLiteral("a"))).text, QStringLiteral("second a"));
        QCOMPARE(QCoro::waitFor(second.read(QStringLiteral("b"))).status, Status::noItem);
    }

    void writesStartedTogetherKeepTheirOrder()
    {
        const CredentialStore store(uniqueService());
        const QString key = QStringLiteral("k");
        // All three writes are started before the first is waited for. Without ordering inside the
        // store, an earlier value could land last and "three" would be lost.
        auto one = store.write(key, QStringLiteral("one"));
        auto two = store.write(key, QStringLiteral("two"));
        auto three = store.write(key, QStringLiteral("three"));
        QVERIFY(QCoro::waitFor(one));
        QVERIFY(QCoro::waitFor(two));
        QVERIFY(QCoro::waitFor(three));
        QCOMPARE(QCoro::waitFor(store.read(key)).text, QStringLiteral("three"));
    }
};

QTEST_GUILESS_MAIN(CredentialStoreTest)
#include "CredentialStoreTest.moc"
