/*
 * Checks that a semaphore for coroutines admits no more holders than its count, serves waiters by
 * rank and gets each place back once. Coroutines started with takePlace queue up and record the
 * order in which they get in, and the tests free places by destroying permits. The event loop is
 * run before results are checked, so that waiters can go on.
 */
#include "platform/AsyncSemaphore.h"

#include "support/TaskHelpers.h"

#include <QTest>

#include <map>

using namespace talvessa;
using namespace talvessa::test;

namespace {

using Permit = AsyncSemaphore::Permit;

// Waits for a place, notes its name, and keeps the permit in `held`.
QCoro::Task<void> takePlace(AsyncSemaphore semaphore, qint64 rank, QString name, QStringList& order,
                            std::map<QString, Permit>& held)
{
    // The semaphore is passed by value but shares its places with the caller's object, whose
    // available() the tests read.
    Permit permit = co_await semaphore.acquire(rank);
    order.append(name);
    // emplace does not insert under a name already present, so names within one test must differ
    // for their permits to be kept.
    held.emplace(name, std::move(permit));
}

} // namespace

class AsyncSemaphoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void atMostCountHoldersAtOnce()
    {
        const AsyncSemaphore semaphore(2);
        QStringList order;
        std::map<QString, Permit> held;
        const auto a = takePlace(semaphore, 0, "a", order, held);
        const auto b = takePlace(semaphore, 0, "b", order, held);
        const auto c = takePlace(semaphore, 0, "c", order, held);
        QCoreApplication::processEvents();
        QCOMPARE(order, (QStringList{"a", "b"}));
        QCOMPARE(semaphore.available(), 0);

        // Erasing the entry destroys the permit and frees its place. The waiting "c" takes it, so
        // available() is 0 again afterwards.
        held.erase("a");
        QVERIFY(QTest::qWaitFor([&] { return order.size() == 3; }, 1000));
        QCOMPARE(order.last(), QStringLiteral("c"));
        QCOMPARE(semaphore.available(), 0);

        held.clear();
        QCOMPARE(semaphore.available(), 2);
    }

    void lowestRankFirstThenInOrderOfAsking()
    {
        const AsyncSemaphore semaphore(1);
        // Takes the single place before anyone queues; otherwise "5" would get it at once,
        // whatever its rank.
        Permit first = runTask(semaphore.acquire());
        QStringList order;
        std::map<QString, Permit> held;
        const auto five = takePlace(semaphore, 5, "5", order, held);
        const auto oneEarly = takePlace(semaphore, 1, "1 early", order, held);
        const auto three = takePlace(semaphore, 3, "3", order, held);
        const auto oneLate = takePlace(semaphore, 1, "1 late", order, held);
        QCoreApplication::processEvents();
        QVERIFY(order.isEmpty());

        // Each place goes on as soon as its holder lets go.
        first = Permit();
        for (const QString name : {"1 early", "1 late", "3", "5"}) {
            QVERIFY(QTest::qWaitFor([&] { return order.contains(name); }, 1000));
            // Gives a second waiter admitted by mistake the chance to show up before the holders
            // are counted.
            QCoreApplication::processEvents();
            QCOMPARE(held.size(), size_t(1));
            QCOMPARE(order.last(), name);
            held.erase(name);
        }
        QCOMPARE(semaphore.available(), 1);
    }

    void movedPermitReleasesOnce()
    {
        const AsyncSemaphore semaphore(1);
        Permit permit = runTask(semaphore.acquire());
        Permit moved = std::move(permit);
        // Overwriting the moved-from permit must release nothing; the place belongs to the other
        // one until that is overwritten too.
        permit = Permit();
        QCOMPARE(semaphore.available(), 0);
        moved = Permit();
        QCOMPARE(semaphore.available(), 1);
    }
};

QTEST_GUILESS_MAIN(AsyncSemaphoreTest)
#include "AsyncSemaphoreTest.moc"
