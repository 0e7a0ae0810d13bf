/*
 * Checks that jobs given to a worker thread run one after another on a single thread of its own,
 * and that their results and errors come back through awaitable tasks. Jobs note what they did in
 * a shared log, and a semaphore holds the first job so that the state of the queue can be examined
 * while it waits. The later tests cover the ways to end the thread: stopping with a last job,
 * blocking until that job has run, and destruction.
 */
#include "platform/WorkerThread.h"

#include "platform/PlatformError.h"
#include "support/TaskHelpers.h"

#include <QMutex>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <memory>

using namespace talvessa;
using test::outcomeOf;

namespace {

// Given to each WorkerThread as the source of the error for refused jobs; the tests recognize it
// by its type and the text "stopped".
std::exception_ptr stoppedError()
{
    return std::make_exception_ptr(
        PlatformError(PlatformError::Kind::database, QStringLiteral("stopped"), 0));
}

// What the jobs did, in the order they did it, and on which thread.
struct Log {
    QMutex mutex;
    QStringList entries;
    QList<QThread*> threads;

    // One lock covers both lists, so entry i and thread i belong to the same job.
    void add(const QString& entry)
    {
        const QMutexLocker lock(&mutex);
        entries.append(entry);
        threads.append(QThread::currentThread());
    }
};

} // namespace

class WorkerThreadTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void jobsRunInOrderOnOneThreadOfTheirOwn()
    {
        WorkerThread thread(stoppedError);
        // Jobs capture the shared pointer by value, so the log lives as long as any job that may
        // still write to it.
        auto log = std::make_shared<Log>();
        // The first job holds the thread until released, so the others queue.
        auto gate = std::make_shared<QSemaphore>();
        auto held = [log, gate] {
            gate->acquire();
            log->add(QStringLiteral("first"));
            return 1;
        };
        auto second = [log] { log->add(QStringLiteral("second")); };
        auto third = [log] {
            log->add(QStringLiteral("third"));
            return QStringLiteral("done");
        };
        // The order of these three calls is the order the log must show.
        auto firstTask = test::captureOutcome(thread.run(held));
        auto secondTask = test::captureOutcome(thread.run(second));
        auto thirdTask = test::captureOutcome(thread.run(third));
        // The main thread went on while the jobs wait.
        QVERIFY(!firstTask.isReady());
        gate->release();

        // The last job is awaited first: once it is done, the other two must have run as well, and
        // their outcomes can still be collected afterwards.
        QCOMPARE(test::runTask(std::move(thirdTask)).value, std::optional(QStringLiteral("done")));
        QCOMPARE(test::runTask(std::move(firstTask)).value, std::optional(1));
        QVERIFY(test::runTask(std::move(secondTask)).succeeded());
        QCOMPARE(log->entries, (QStringList{"first", "second", "third"}));
        QCOMPARE(log->threads.size(), 3);
        QVERIFY(log->threads.at(0) != QThread::currentThread());
        QCOMPARE(log->threads.at(1), log->threads.at(0));
        QCOMPARE(log->threads.at(2), log->threads.at(0));
    }

    void aJobsErrorKeepsItsType()
    {
        WorkerThread thread(stoppedError);
        // The body only throws, so without the stated return type the job would count as one that
        // returns nothing.
        auto failing = []() -> int {
            throw PlatformError(PlatformError::Kind::file, QStringLiteral("disk gone"), 5);
        };
        const auto outcome = outcomeOf(thread.run(failing));
        // The error must arrive as a PlatformError with its kind, code and text, not reduced to a
        // general exception.
        const auto error = outcome.errorAs<PlatformError>();
        QVERIFY(error);
        QCOMPARE(error->kind(), PlatformError::Kind::file);
        QCOMPARE(error->code(), 5);
        QCOMPARE(outcome.errorText(), QStringLiteral("disk gone"));
    }

    void stopRunsTheLastJobAfterTheOthersThenRefuses()
    {
        WorkerThread thread(stoppedError);
        auto log = std::make_shared<Log>();
        auto gate = std::make_shared<QSemaphore>();
        auto held = [log, gate] {
            gate->acquire();
            log->add(QStringLiteral("held"));
        };
        auto last = [log] { log->add(QStringLiteral("last")); };
        auto late = [log] { log->add(QStringLiteral("late")); };

        auto running = test::captureOutcome(thread.run(held));
        // The stop is asked for while the held job blocks the thread. It takes effect at once for
        // new jobs, but its task is not finished until the held job and the last one have run.
        auto stopping = test::captureOutcome(thread.stop(last));
        QVERIFY(thread.isStopped());
        QVERIFY(!stopping.isReady());
        // Refused at once, while the held job still runs.
        const auto refused = outcomeOf(thread.run(late));
        QVERIFY(refused.errorAs<PlatformError>());
        QCOMPARE(refused.errorText(), QStringLiteral("stopped"));

        gate->release();
        QVERIFY(test::runTask(std::move(running)).succeeded());
        QVERIFY(test::runTask(std::move(stopping)).succeeded());
        QCOMPARE(log->entries, (QStringList{"held", "last"}));
        // A second stop does nothing, the last job included.
        QVERIFY(outcomeOf(thread.stop(last)).succeeded());
        // The blocking form must also return when the thread has already been stopped.
        thread.stopAndWait(last);
        QCOMPARE(log->entries, (QStringList{"held", "last"}));
    }

    void stopAndWaitBlocksUntilTheLastJobHasRun()
    {
        auto log = std::make_shared<Log>();
        WorkerThread thread(stoppedError);
        auto given = [log] {
            // The pause makes it likely that the job is still running when the stop is asked for,
            // so a call that didn't wait would find the log incomplete.
            QThread::msleep(20);
            log->add(QStringLiteral("given"));
        };
        auto last = [log] { log->add(QStringLiteral("last")); };
        auto running = test::captureOutcome(thread.run(given));
        thread.stopAndWait(last);
        QCOMPARE(log->entries, (QStringList{"given", "last"}));
        QVERIFY(test::runTask(std::move(running)).succeeded());
    }

    void teardownWaitsForTheJobsGiven()
    {
        auto log = std::make_shared<Log>();
        // Declared outside the block so that the task outlives the thread object; it is an
        // optional because it gets its value only inside.
        std::optional<QCoro::Task<test::TaskOutcome<void>>> running;
        {
            WorkerThread thread(stoppedError);
            auto given = [log] {
                QThread::msleep(20);
                log->add(QStringLiteral("given"));
            };
            running = test::captureOutcome(thread.run(given));
        }
        // Read straight after the block, so only a destructor that waits for the job can have
        // filled the log.
        QCOMPARE(log->entries, QStringList{"given"});
        // The outcome must still be deliverable after the thread object is gone.
        QVERIFY(test::runTask(std::move(*running)).succeeded());
    }
};

QTEST_GUILESS_MAIN(WorkerThreadTest)
#include "WorkerThreadTest.moc"
