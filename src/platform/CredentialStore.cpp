/*
 * Reads, writes and removes secrets by key, either in a hash in memory or through QtKeychain. Each
 * operation tries the hash first, then asks unreachableReason(), and only then creates a keychain
 * job and waits for it in run(). A read tells a missing entry from an unavailable store, while
 * write and remove answer just true or false.
 */
#include "platform/CredentialStore.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QFuture>
#include <QLoggingCategory>
#include <QPromise>
#include <qt6keychain/keychain.h>

#include <memory>

Q_LOGGING_CATEGORY(lcCredentials, "talvessa.credentials", QtWarningMsg)

namespace talvessa {

namespace {

// A job reports `finished` from inside its own code, so it must not be
// deleted there; deleteLater also covers a coroutine that is destroyed early.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

template <typename JobType>
using JobPointer = std::unique_ptr<JobType, DeleteLater>;

// Starts the job and waits for its `finished` signal. The connection is made
// before the start because a job may finish inside start() when no backend
// is available.
QCoro::Task<void> run(QKeychain::Job& job)
{
    // Shared with the slot below, which may outlive this coroutine if the coroutine is destroyed
    // early.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    QObject::connect(&job, &QKeychain::Job::finished, &job,
                     [promise](QKeychain::Job*) { promise->finish(); });
    // QtKeychain jobs delete themselves after finishing by default. Here the caller's JobPointer
    // owns the job and still reads its error and text after this returns.
    job.setAutoDelete(false);
    job.start();
    // If the job finished inside start(), the future is already complete and this goes straight
    // on.
    co_await done;
}

} // namespace

QString CredentialStore::unreachableReason()
{
#ifdef Q_OS_LINUX
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return {};
    // Where systemd's user session puts the bus when the variable is unset.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Only the presence of the bus is tested, so an empty reason does not promise that a job will
    // succeed.
    if (!runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists())
        return {};
    return QStringLiteral("there is no D-Bus session bus (DBUS_SESSION_BUS_ADDRESS is not set), "
                          "so no Secret Service can be reached");
#else
    return {};
#endif
}

CredentialStore::CredentialStore(QString serviceName)
    : m_serviceName(std::move(serviceName))
{}

CredentialStore CredentialStore::inMemory()
{
    CredentialStore store(QStringLiteral("Talvessa (in memory)"));
    // A non-null pointer is what switches the operations to memory, and going through it lets the
    // const write() and remove() change the hash.
    store.m_memory = std::make_shared<QHash<QString, QString>>();
    return store;
}

QCoro::Task<CredentialStore::ReadResult> CredentialStore::read(QString key) const
{
    if (m_memory) {
        const auto found = m_memory->constFind(key);
        if (found == m_memory->cend())
            co_return ReadResult{};
        co_return ReadResult{ReadResult::Status::found, *found, {}};
    }
    if (const QString reason = unreachableReason(); !reason.isEmpty())
        co_return ReadResult{ReadResult::Status::unavailable, {}, reason};
    JobPointer<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(m_serviceName));
    job->setKey(key);
    co_await run(*job);

    ReadResult result;
    switch (job->error()) {
    case QKeychain::NoError:
        result.status = ReadResult::Status::found;
        result.text = job->textData();
        break;
    // A missing entry is an ordinary answer, so it is not logged and stays distinct from a store
    // that could not be read.
    case QKeychain::EntryNotFound:
        result.status = ReadResult::Status::noItem;
        break;
    default:
        result.status = ReadResult::Status::unavailable;
        result.errorText = job->errorString();
        // Logs the key and the error, not the secret's text.
        qCInfo(lcCredentials) << "reading" << key << "failed:" << job->error() << result.errorText;
        break;
    }
    co_return result;
}

QCoro::Task<bool> CredentialStore::write(QString key, QString text) const
{
    if (m_memory) {
        m_memory->insert(key, text);
        co_return true;
    }
    // The reason itself is dropped; the caller learns only that nothing was written.
    if (!unreachableReason().isEmpty())
        co_return false;
    JobPointer<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(m_serviceName));
    job->setKey(key);
    job->setTextData(text);
    co_await run(*job);
    if (job->error() != QKeychain::NoError) {
        qCInfo(lcCredentials) << "writing" << key << "failed:" << job->error()
                              << job->errorString();
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> CredentialStore::remove(QString key) const
{
    if (m_memory) {
        m_memory->remove(key);
        co_return true;
    }
    if (!unreachableReason().isEmpty())
        co_return false;
    JobPointer<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(m_serviceName));
    job->setKey(key);
    co_await run(*job);
    // A missing entry counts as removed, so removing a key twice can answer true both times, just
    // as the hash does.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        qCInfo(lcCredentials) << "removing" << key << "failed:" << job->error()
                              << job->errorString();
        co_return false;
    }
    co_return true;
}

} // namespace talvessa
