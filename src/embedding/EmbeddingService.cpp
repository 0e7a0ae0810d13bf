#include "embedding/EmbeddingService.h"

#include "embedding/EmbeddingError.h"
#include "embedding/OllamaSettings.h"
#include "embedding/ResponseJson.h"
#include "platform/DecodingError.h"
#include "platform/NetworkAccess.h"

#include <QJsonDocument>

namespace talvessa {

namespace {

Embedding decodeEmbedding(const QByteArray& body)
{
    const QJsonArray values =
        responseJson().requireArray(responseJson().parseObject(body), QStringLiteral("embedding"));
    Embedding embedding;
    embedding.reserve(values.size());
    for (const QJsonValue& value : values) {
        if (!value.isDouble())
            throw DecodingError(QStringLiteral(
                "In the server's answer, \"embedding\" holds a value that is not a number."));
        embedding.append(float(value.toDouble()));
    }
    return embedding;
}

// Takes values only: the service that started the request may be gone
// before the answer arrives.
QCoro::Task<Embedding> requestEmbedding(QUrl url, QString model, QString text,
                                        std::chrono::milliseconds timeout,
                                        CancellationToken cancellation)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(int(timeout.count()));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QJsonObject body{{QStringLiteral("model"), model}, {QStringLiteral("prompt"), text}};

    const HttpResponse response =
        co_await sendHttpRequest(request, QByteArrayLiteral("POST"),
                                 QJsonDocument(body).toJson(QJsonDocument::Compact), cancellation);

    if (!response.statusCode)
        throw EmbeddingError::invalidResponse();
    if (*response.statusCode == 200)
        co_return decodeEmbedding(response.body);
    throw EmbeddingError::fromFailedAnswer(*response.statusCode, response.body);
}

} // namespace

EmbeddingService::EmbeddingService(QUrl baseURL, QString model)
    : m_baseURL(std::move(baseURL))
    , m_model(std::move(model))
{}

EmbeddingService EmbeddingService::fromSettings(const OllamaSettings& settings)
{
    std::optional<QUrl> baseURL = settings.baseURL();
    if (!baseURL)
        throw EmbeddingError::invalidURL();
    QString model = settings.selectedModel();
    if (model.isEmpty())
        throw EmbeddingError::noModelSelected();
    return EmbeddingService(std::move(*baseURL), std::move(model));
}

QCoro::Task<Embedding> EmbeddingService::generateEmbedding(QString text) const
{
    return requestEmbedding(appendingPathComponent(m_baseURL, QStringLiteral("api/embeddings")),
                            m_model, std::move(text), m_requestTimeout, m_cancellation);
}

} // namespace talvessa
