#include "platform/WorkerThread.h"

namespace talvessa {

WorkerThread::WorkerThread(std::function<std::exception_ptr()> stoppedError)
    : m_stoppedError(std::move(stoppedError))
    , m_pool(std::make_unique<QThreadPool>())
{
    // One thread that never expires: every job runs on the same thread.
    m_pool->setMaxThreadCount(1);
    m_pool->setExpiryTimeout(-1);
}

WorkerThread::~WorkerThread()
{
    // The pool's own teardown waits for its jobs and joins the thread.
    m_pool.reset();
}

QCoro::Task<void> WorkerThread::nothingToStop()
{
    co_return;
}

QCoro::Task<void> WorkerThread::joinAfter(QFuture<void> ended, std::unique_ptr<QThreadPool> pool)
{
    co_await ended;
    pool.reset();
}

} // namespace talvessa
