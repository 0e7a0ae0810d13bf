#pragma once

#include "embedding/BatchEmbeddingService.h"
#include "records/Embedding.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace talvessa {

// Spreads batch requests over several embedding servers that run the same
// model. Each server holds at most its own number of requests at once; a
// request goes to the first server in the list with room, and the waiting
// request with the lowest rank goes first when room comes free.
//
// With more than one server, a server that fails below HTTP (refused,
// reset, no answer in time) or answers 5xx is taken out of the pool, and the
// request that met the failure is sent again to another; once none is left,
// every request throws EmbeddingError::noServerLeft naming each server's
// last failure. Other failures (a 4xx answer, an answer that does not
// decode) belong to the texts and are thrown as they are. A pool of one
// server throws every failure as it is.
//
// Copies share one pool. Main thread only.
class EmbeddingServerPool {
public:
    struct Member {
        BatchEmbeddingService service;
        int requestsInFlight = 1;
    };

    explicit EmbeddingServerPool(QList<Member> members);

    // One vector per text, from whichever server takes the request.
    QCoro::Task<QList<Embedding>> embed(QStringList texts, qint64 rank) const;

    int serverCount() const;
    // Servers not taken out.
    int serversInUse() const;

    // Called when a server is taken out, with its address ("host:port"),
    // the failure in words and the servers left.
    void setServerLost(
        std::function<void(const QString& server, const QString& failure, int serversLeft)>
            callback);

private:
    struct State;

    static QCoro::Task<QList<Embedding>> embedOnAny(std::shared_ptr<State> state, QStringList texts,
                                                    qint64 rank);

    std::shared_ptr<State> m_state;
};

} // namespace talvessa
