/*
 * Asks an Ollama server for its models, for the capabilities of one model, and for whether it
 * answers at all. The public methods pass copies of the members to free coroutines, which build
 * the URL, send the request and check the status before they read a body. The embedding catalogue
 * first fetches the full list, then runs one check per model, and these checks write into two
 * lists that the waiting coroutine owns. The cancellation token reaches only fetchAllModels.
 */
#include "embedding/OllamaService.h"

#include "embedding/OllamaError.h"
#include "embedding/ResponseJson.h"
#include "platform/DecodingError.h"
#include "platform/Error.h"
#include "platform/NetworkAccess.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSet>

#include <vector>

namespace talvessa {

namespace {

// The threshold is info, so the debug line about a dropped model stays silent until a logging rule
// turns it on.
Q_LOGGING_CATEGORY(lcCatalogue, "talvessa.embedding.catalogue", QtInfoMsg)

// The operations below are free coroutines that take everything by value,
// so they never touch a service that was dropped while they waited.

QUrl endpoint(const OllamaBaseURLSource& source, const QString& path)
{
    // Calling an empty std::function would throw std::bad_function_call, so a missing source is
    // treated like one that has no URL.
    const std::optional<QUrl> baseURL = source ? source() : std::nullopt;
    if (!baseURL)
        throw OllamaError::invalidURL();
    return appendingPathComponent(*baseURL, path);
}

QCoro::Task<HttpResponse> getTags(OllamaBaseURLSource baseURL, CancellationToken cancellation = {})
{
    // Built inside the coroutine, so an invalidURL error is kept in the task and surfaces where
    // the task is awaited.
    const QUrl url = endpoint(baseURL, QStringLiteral("api/tags"));
    HttpResponse response =
        co_await sendHttpRequest(QNetworkRequest(url), QByteArrayLiteral("GET"), {}, cancellation);
    if (!response.statusCode)
        throw OllamaError::invalidResponse();
    if (*response.statusCode != 200)
        throw OllamaError::serverError(*response.statusCode);
    co_return response;
}

QCoro::Task<QList<OllamaModel>> fetchAll(OllamaBaseURLSource baseURL,
                                         CancellationToken cancellation = {})
{
    const HttpResponse response = co_await getTags(baseURL, cancellation);
    const QJsonArray models = responseJson().requireArray(responseJson().parseObject(response.body),
                                                          QStringLiteral("models"));
    QList<OllamaModel> result;
    result.reserve(models.size());
    for (const QJsonValue& value : models) {
        // One bad element fails the whole list; the models read before it are not returned.
        if (!value.isObject())
            throw DecodingError(QStringLiteral(
                "In the server's answer, \"models\" holds a value that is not an object."));
        result.append(OllamaModel::fromJson(value.toObject()));
    }
    co_return result;
}

QCoro::Task<bool> checkEmbedding(OllamaBaseURLSource baseURL, QString name,
                                 std::chrono::milliseconds timeout)
{
    QNetworkRequest request(endpoint(baseURL, QStringLiteral("api/show")));
    // In Qt a transfer timeout of 0 switches the limit off, and a silent server could then hold
    // the check open without end.
    request.setTransferTimeout(int(timeout.count()));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QJsonObject body{{QStringLiteral("name"), name}};

    const HttpResponse response = co_await sendHttpRequest(
        request, QByteArrayLiteral("POST"), QJsonDocument(body).toJson(QJsonDocument::Compact));
    if (!response.statusCode)
        throw OllamaError::invalidResponse();
    // Another status is an answer, not a failure: the catalogue leaves the model out without
    // listing it as unchecked. A missing status throws above and does mark it.
    if (*response.statusCode != 200)
        co_return false;

    const std::optional<QJsonArray> capabilities = responseJson().optionalArray(
        responseJson().parseObject(response.body), QStringLiteral("capabilities"));
    if (!capabilities)
        co_return false;
    bool embedding = false;
    for (const QJsonValue& capability : *capabilities) {
        if (!capability.isString())
            throw DecodingError(QStringLiteral(
                "In the server's answer, \"capabilities\" holds a value that is not a string."));
        // The loop does not stop at a match, so the elements after it are still checked:
        // ["embedding", 5] throws instead of answering true.
        embedding = embedding || capability.toString() == QLatin1String("embedding");
    }
    co_return embedding;
}

// One check of fetchEmbeddingModels: a failure only leaves the model out
// (noted in `failed`). The lists belong to the caller, which outlives every
// check it starts.
QCoro::Task<void> collectIfEmbedding(OllamaBaseURLSource baseURL, OllamaModel model,
                                     std::chrono::milliseconds timeout,
                                     QList<OllamaModel>& collected, QSet<QString>& failed)
{
    // An exception let out of here would surface at the co_await in fetchEmbedding and end it
    // before the remaining checks were awaited, though they still write into its lists.
    try {
        if (co_await checkEmbedding(baseURL, model.name, timeout))
            collected.append(model);
    } catch (const std::exception& error) {
        qCDebug(lcCatalogue) << "dropping model" << model.name << describeError(error);
        failed.insert(model.name);
    }
}

QCoro::Task<OllamaService::EmbeddingCatalogue> fetchEmbedding(OllamaBaseURLSource baseURL,
                                                              std::chrono::milliseconds timeout)
{
    QList<OllamaModel> all = co_await fetchAll(baseURL);
    QList<OllamaModel> collected;
    QSet<QString> failed;
    // Each check starts at once; they are collected in the order they finish.
    std::vector<QCoro::Task<void>> checks;
    checks.reserve(all.size());
    for (const OllamaModel& model : all)
        checks.push_back(collectIfEmbedding(baseURL, model, timeout, collected, failed));
    // Each check must be done before this coroutine ends, because it holds references to
    // `collected` and `failed`. Awaiting in start order does not change the order of `collected`,
    // which was set as the checks finished.
    for (QCoro::Task<void>& check : checks)
        co_await check;
    OllamaService::EmbeddingCatalogue catalogue;
    // Walking `all` gives the unchecked models in server order, which the set of names does not
    // keep.
    for (const OllamaModel& model : std::as_const(all)) {
        if (failed.contains(model.name))
            catalogue.unchecked.append(model);
    }
    // With the full list standing in, a model can be in both results: if A fails and B answers no,
    // `models` is A, B and `unchecked` is A.
    catalogue.models = collected.isEmpty() ? all : collected;
    co_return catalogue;
}

QCoro::Task<void> testTags(OllamaBaseURLSource baseURL)
{
    co_await getTags(baseURL);
}

} // namespace

OllamaService::OllamaService(OllamaBaseURLSource baseURL)
    : m_baseURL(std::move(baseURL))
{}

QCoro::Task<QList<OllamaModel>> OllamaService::fetchAllModels()
{
    return fetchAll(m_baseURL, m_cancellation);
}

QCoro::Task<bool> OllamaService::isEmbeddingModel(QString name)
{
    return checkEmbedding(m_baseURL, std::move(name), m_requestTimeout);
}

QCoro::Task<QList<OllamaModel>> OllamaService::fetchEmbeddingModels()
{
    // The members are read before the first suspension and not touched after it, so the service
    // may go while this waits.
    const EmbeddingCatalogue catalogue = co_await fetchEmbedding(m_baseURL, m_requestTimeout);
    co_return catalogue.models;
}

QCoro::Task<OllamaService::EmbeddingCatalogue> OllamaService::fetchEmbeddingCatalogue()
{
    return fetchEmbedding(m_baseURL, m_requestTimeout);
}

QCoro::Task<void> OllamaService::testConnection()
{
    return testTags(m_baseURL);
}

} // namespace talvessa
