#pragma once

#include "embedding/OllamaEndpoint.h"
#include "platform/CancellationToken.h"
#include "records/Embedding.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>

namespace talvessa {

// Turns one text into one embedding vector through the server's
// api/embeddings endpoint: one request per text, no retry, no cache.
// A plain value fixed at creation; later settings changes do not reach it.
class EmbeddingService {
public:
    static constexpr std::chrono::milliseconds defaultRequestTimeout{60'000};

    // Throws EmbeddingError::invalidURL when the endpoint has no base URL,
    // else noModelSelected when no model is chosen. Sends nothing.
    static EmbeddingService forEndpoint(const OllamaEndpoint& endpoint);

    QUrl baseURL() const { return m_baseURL; }
    QString model() const { return m_model; }

    // How long a request may go without progress before it fails.
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }
    std::chrono::milliseconds requestTimeout() const { return m_requestTimeout; }

    // Cancelling this token aborts a request under way; it then throws
    // CancelledError.
    void setCancellation(CancellationToken cancellation)
    {
        m_cancellation = std::move(cancellation);
    }
    CancellationToken cancellation() const { return m_cancellation; }

    // The vector exactly as the server sent it, any length. Throws
    // EmbeddingError (serverError for a status other than 200, invalidResponse),
    // PlatformError(transport) and DecodingError. The service may be
    // destroyed while a request is under way.
    QCoro::Task<Embedding> generateEmbedding(QString text) const;

private:
    EmbeddingService(QUrl baseURL, QString model);

    QUrl m_baseURL;
    QString m_model;
    std::chrono::milliseconds m_requestTimeout = defaultRequestTimeout;
    CancellationToken m_cancellation;
};

} // namespace talvessa
