#include "embedding/EmbeddingServerPool.h"

#include "embedding/EmbeddingError.h"
#include "embedding/ServerFailure.h"
#include "platform/CancellationToken.h"
#include "platform/PlatformError.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <coroutine>
#include <map>
#include <vector>

namespace talvessa {

namespace {

constexpr int noServer = -1;

struct Server {
    BatchEmbeddingService service;
    int limit = 1;
    int inFlight = 0;
    bool out = false;
    QString lastFailure;
};

// A request waiting for room; `server` is set when room is handed to it,
// and stays noServer when every server is gone.
struct Waiter {
    std::coroutine_handle<> handle;
    int server = noServer;
};

// The failure of a server rather than of the texts it was sent.
bool isServerFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const PlatformError& error) {
        return error.kind() == PlatformError::Kind::transport;
    } catch (const EmbeddingError& error) {
        return error.kind() == EmbeddingError::Kind::serverError && error.statusCode() >= 500;
    } catch (...) {
    }
    return false;
}

// The failure as a list of servers names it; the address stands beside it.
QString failureInWords(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const PlatformError& error) {
        return error.errorDescription();
    } catch (...) {
    }
    return describeError(failure);
}

void resumeLater(std::coroutine_handle<> handle)
{
    // Never inside whatever hands the room on.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace

struct EmbeddingServerPool::State {
    std::vector<Server> servers;
    // By rank; a multimap keeps equal ranks in the order they came.
    std::multimap<qint64, Waiter*> waiting;
    std::function<void(const QString&, const QString&, int)> serverLost;

    int firstWithRoom() const
    {
        for (size_t index = 0; index < servers.size(); ++index)
            if (!servers[index].out && servers[index].inFlight < servers[index].limit)
                return int(index);
        return noServer;
    }

    int inUse() const
    {
        return int(std::count_if(servers.begin(), servers.end(),
                                 [](const Server& server) { return !server.out; }));
    }

    // Room on `index` came free: it goes to the first waiter, if any.
    void release(int index)
    {
        Server& server = servers[size_t(index)];
        --server.inFlight;
        if (server.out || waiting.empty())
            return;
        Waiter* next = waiting.begin()->second;
        waiting.erase(waiting.begin());
        next->server = index;
        ++server.inFlight;
        resumeLater(next->handle);
    }

    void takeOut(int index, std::exception_ptr failure)
    {
        Server& server = servers[size_t(index)];
        server.lastFailure = failureInWords(failure);
        if (server.out)
            return;
        server.out = true;
        if (serverLost)
            serverLost(serverAddress(server.service.baseURL()), server.lastFailure, inUse());
        if (inUse() > 0)
            return;
        // Nobody will hand room on again: every waiter learns that now.
        for (auto& [rank, waiter] : waiting)
            resumeLater(waiter->handle);
        waiting.clear();
    }

    QString failures() const
    {
        QStringList parts;
        for (const Server& server : servers)
            parts.append(QStringLiteral("%1 (%2)").arg(serverAddress(server.service.baseURL()),
                                                       server.lastFailure));
        return parts.join(QStringLiteral("; "));
    }
};

namespace {

// Suspends a request among the waiters.
struct WaitForRoom {
    std::multimap<qint64, Waiter*>* waiting;
    qint64 rank;
    Waiter* waiter;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        waiter->handle = handle;
        waiting->emplace(rank, waiter);
    }
    void await_resume() const noexcept {}
};

} // namespace

EmbeddingServerPool::EmbeddingServerPool(QList<Member> members)
    : m_state(std::make_shared<State>())
{
    for (Member& member : members)
        m_state->servers.push_back(
            Server{std::move(member.service), std::max(1, member.requestsInFlight), 0, false, {}});
}

QCoro::Task<QList<Embedding>> EmbeddingServerPool::embed(QStringList texts, qint64 rank) const
{
    return embedOnAny(m_state, std::move(texts), rank);
}

QCoro::Task<QList<Embedding>> EmbeddingServerPool::embedOnAny(std::shared_ptr<State> state,
                                                              QStringList texts, qint64 rank)
{
    for (;;) {
        int index = state->firstWithRoom();
        if (index != noServer) {
            ++state->servers[size_t(index)].inFlight;
        } else if (state->inUse() > 0) {
            Waiter waiter;
            const WaitForRoom wait{&state->waiting, rank, &waiter};
            co_await wait;
            index = waiter.server;
        }
        if (index == noServer)
            throw EmbeddingError::noServerLeft(state->failures());

        std::exception_ptr failure;
        try {
            const BatchEmbeddingService service = state->servers[size_t(index)].service;
            // Room handed on after a cancel is not used.
            service.cancellation().throwIfCancelled();
            QList<Embedding> vectors = co_await service.embed(texts);
            state->release(index);
            co_return vectors;
        } catch (const CancelledError&) {
            state->release(index);
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        // Taken out before its room is handed on, so no waiter gets it.
        const bool retry = state->servers.size() > 1 && isServerFailure(failure);
        if (retry)
            state->takeOut(index, failure);
        state->release(index);
        if (!retry)
            std::rethrow_exception(failure);
    }
}

int EmbeddingServerPool::serverCount() const
{
    return int(m_state->servers.size());
}

int EmbeddingServerPool::serversInUse() const
{
    return m_state->inUse();
}

void EmbeddingServerPool::setServerLost(
    std::function<void(const QString& server, const QString& failure, int serversLeft)> callback)
{
    m_state->serverLost = std::move(callback);
}

} // namespace talvessa
