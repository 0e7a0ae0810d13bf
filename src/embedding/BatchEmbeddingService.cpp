/*
 * Gets vectors for a list of texts, with one request for the whole list where the server allows it
 * and text by text where it does not. A call starts on the batch endpoint unless the shared Server
 * record already says to skip it; a 404 sets that record and sends the same texts down the slower
 * path. Answers are matched to texts by position alone.
 */
#include "embedding/BatchEmbeddingService.h"

#include "embedding/EmbeddingError.h"
#include "embedding/ResponseJson.h"
#include "platform/DecodingError.h"
#include "platform/NetworkAccess.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace talvessa {

// Held through a shared_ptr, so a 404 seen by one copy of the service changes the path of all its
// copies. Once true, it is never set back.
struct BatchEmbeddingService::Server {
    bool singleTextEndpoint = false;
};

namespace {

constexpr int notFound = 404;

QList<Embedding> decodeEmbeddings(const QByteArray& body, qsizetype expected)
{
    const QJsonArray vectors =
        responseJson().requireArray(responseJson().parseObject(body), QStringLiteral("embeddings"));
    // Vectors carry no key to their texts, so two vectors for three texts would leave no way to
    // tell which text was missed.
    if (vectors.size() != expected)
        throw DecodingError(QStringLiteral("The server's answer holds %1 embeddings for %2 texts.")
                                .arg(vectors.size())
                                .arg(expected));
    QList<Embedding> embeddings;
    embeddings.reserve(vectors.size());
    for (const auto& vector : vectors) {
        if (!vector.isArray())
            throw DecodingError(QStringLiteral(
                "In the server's answer, \"embeddings\" holds a value that is not an array."));
        const QJsonArray values = vector.toArray();
        Embedding embedding;
        embedding.reserve(values.size());
        for (const auto& value : values) {
            if (!value.isDouble())
                throw DecodingError(QStringLiteral("In the server's answer, \"embeddings\" holds "
                                                   "a value that is not a number."));
            embedding.append(float(value.toDouble()));
        }
        embeddings.append(std::move(embedding));
    }
    return embeddings;
}

QCoro::Task<QList<Embedding>> embedOneByOne(EmbeddingService single, QStringList texts)
{
    QList<Embedding> embeddings;
    embeddings.reserve(texts.size());
    for (const QString& text : std::as_const(texts)) {
        // Each request waits for the answer before it, which keeps the order. An exception at the
        // third text drops the two vectors already received.
        Embedding embedding = co_await single.generateEmbedding(text);
        embeddings.append(std::move(embedding));
    }
    co_return embeddings;
}

} // namespace

// Takes values only: the service may be gone before the answer arrives.
QCoro::Task<QList<Embedding>> BatchEmbeddingService::embedTexts(EmbeddingService single,
                                                                std::shared_ptr<Server> server,
                                                                QStringList texts)
{
    if (texts.isEmpty())
        co_return QList<Embedding>();
    // A null and an empty QString compare equal, so this finds both. One empty text refuses the
    // whole list before any request is sent.
    if (texts.contains(QString()))
        throw EmbeddingError::emptyText();
    if (!server->singleTextEndpoint) {
        QNetworkRequest request(
            appendingPathComponent(single.baseURL(), QStringLiteral("api/embed")));
        request.setTransferTimeout(int(single.requestTimeout().count()));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json"));
        const QJsonObject body{{QStringLiteral("model"), single.model()},
                               {QStringLiteral("input"), QJsonArray::fromStringList(texts)}};
        const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
        const HttpResponse response = co_await sendHttpRequest(request, QByteArrayLiteral("POST"),
                                                               payload, single.cancellation());
        if (!response.statusCode)
            throw EmbeddingError::invalidResponse();
        if (*response.statusCode == 200)
            co_return decodeEmbeddings(response.body, texts.size());
        if (*response.statusCode != notFound)
            throw EmbeddingError::fromFailedAnswer(*response.statusCode, response.body);
        // Set before the fallback starts, so calls that begin meanwhile go straight to single
        // requests. Calls already waiting on api/embed may meet their own 404 and set it again,
        // which changes nothing.
        server->singleTextEndpoint = true;
    }
    co_return co_await embedOneByOne(std::move(single), std::move(texts));
}

BatchEmbeddingService::BatchEmbeddingService(EmbeddingService single)
    : m_single(std::move(single))
    , m_server(std::make_shared<Server>())
{}

QCoro::Task<QList<Embedding>> BatchEmbeddingService::embed(QStringList texts) const
{
    return embedTexts(m_single, m_server, std::move(texts));
}

bool BatchEmbeddingService::usesSingleTextEndpoint() const
{
    return m_server->singleTextEndpoint;
}

} // namespace talvessa
