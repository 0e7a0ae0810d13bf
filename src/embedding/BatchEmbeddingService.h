#pragma once

#include "embedding/EmbeddingService.h"
#include "records/Embedding.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>

#include <memory>

namespace talvessa {

// Turns a list of texts into their vectors with one request to the server's
// api/embed endpoint. Servers that predate it answer 404 there; from that
// answer on the texts go through api/embeddings, one request per text, in
// order. api/embed gives each vector scaled to unit length where
// api/embeddings gives it as the model computes it: the directions, and with
// them cosine similarity, are the same.
//
// Copies share what they learnt about the server. Main thread only.
class BatchEmbeddingService {
public:
    // Uses the base URL, model, request timeout and cancellation of `single`,
    // which also serves the servers without api/embed.
    explicit BatchEmbeddingService(EmbeddingService single);

    // One vector per text, in the order of `texts`, exactly as the server
    // sent them. Throws what EmbeddingService::generateEmbedding throws, and
    // DecodingError when the answer holds another number of vectors.
    QCoro::Task<QList<Embedding>> embed(QStringList texts) const;

    QUrl baseURL() const { return m_single.baseURL(); }
    CancellationToken cancellation() const { return m_single.cancellation(); }

    // True once the server has answered 404 for api/embed.
    bool usesSingleTextEndpoint() const;

private:
    struct Server;

    static QCoro::Task<QList<Embedding>> embedTexts(EmbeddingService single,
                                                    std::shared_ptr<Server> server,
                                                    QStringList texts);

    EmbeddingService m_single;
    std::shared_ptr<Server> m_server;
};

} // namespace talvessa
