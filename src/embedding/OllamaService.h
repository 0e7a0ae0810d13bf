#pragma once

#include "embedding/OllamaEndpoint.h"
#include "embedding/OllamaModel.h"
#include "platform/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <chrono>

namespace talvessa {

// The model catalogue and connection test of the settings page. Every
// request asks `baseURL` afresh just before it is built.
// Main thread only. The service may be destroyed while an operation runs;
// the operation then carries on with the source it started with.
class OllamaService {
public:
    static constexpr std::chrono::milliseconds defaultRequestTimeout{60'000};

    explicit OllamaService(OllamaBaseURLSource baseURL);

    // How long a model information request (POST api/show) may go without
    // progress before it fails.
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }
    std::chrono::milliseconds requestTimeout() const { return m_requestTimeout; }

    // Cancelling this token aborts fetchAllModels under way; it then throws
    // CancelledError.
    void setCancellation(CancellationToken cancellation)
    {
        m_cancellation = std::move(cancellation);
    }

    // Every model on the server, in the server's order (GET api/tags).
    // Throws OllamaError (invalidURL, serverError, invalidResponse),
    // PlatformError(transport) and DecodingError.
    QCoro::Task<QList<OllamaModel>> fetchAllModels();

    // Whether the server lists "embedding" among the model's capabilities
    // (POST api/show). A status other than 200 answers false. Throws
    // OllamaError (invalidURL, invalidResponse), PlatformError(transport) and
    // DecodingError.
    QCoro::Task<bool> isEmbeddingModel(QString name);

    // The models that declare the embedding capability, in the order their
    // checks finished; all checks run at once and a failed check only drops
    // its model. When no model is left, the complete list in server order.
    QCoro::Task<QList<OllamaModel>> fetchEmbeddingModels();

    // What fetchEmbeddingModels answers, together with the models whose
    // check failed (an error or a timeout, not a "does not embed" answer), in
    // server order: a saved choice of one of them is not known to be wrong.
    struct EmbeddingCatalogue {
        QList<OllamaModel> models;
        QList<OllamaModel> unchecked;
    };
    QCoro::Task<EmbeddingCatalogue> fetchEmbeddingCatalogue();

    // Succeeds when GET api/tags answers 200; the body is not read. Throws
    // OllamaError (invalidURL, serverError, invalidResponse) and
    // PlatformError(transport).
    QCoro::Task<void> testConnection();

private:
    OllamaBaseURLSource m_baseURL;
    std::chrono::milliseconds m_requestTimeout = defaultRequestTimeout;
    CancellationToken m_cancellation;
};

} // namespace talvessa
