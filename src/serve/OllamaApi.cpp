/*
 * Answers the API requests of an embedding server with JSON built from a lexical embedder.
 * handle() looks the path up in a route table, checks the method, parses the body for POST routes
 * and passes it to the method for that path. Helpers below it refuse a request by throwing
 * RequestError, which handle() turns into an error reply, so they need no error returns. Both
 * embedding endpoints write their numbers through appendVector(), which keeps one embedder per
 * thread; the only state shared between calls is the stop flag.
 */
#include "serve/OllamaApi.h"

#include "embedder/LexicalEmbedder.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <charconv>

namespace talvessa {

namespace {

// A request the API refuses, with the status and text to answer.
struct RequestError {
    int status;
    QString message;
};

constexpr QLatin1StringView shortModelName("talvessa-lexical");
// When this version of the model was settled; it changes with definition().
constexpr QLatin1StringView modelModifiedAt("2026-12-15T00:00:00.000Z");

// The comparison is exact and case-sensitive. The name is taken with or without ":latest"; another
// tag makes the model unknown.
bool isKnownModel(const QString& name)
{
    return name == shortModelName || name == QLatin1StringView(OllamaApi::modelName);
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// `text` as a JSON string literal, quotes included.
QByteArray jsonString(const QString& text)
{
    // The text is wrapped in an array so that QJsonDocument does the escaping, then the two
    // brackets are cut off: ["hi"] has 6 bytes, and the 4 from offset 1 are "hi" with its quotes.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QJsonObject parseBody(const QByteArray& body)
{
    // Checked apart from the parse so that a request without a body gets its own message.
    if (body.isEmpty())
        throw RequestError{400, QStringLiteral("missing request body")};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw RequestError{400, QStringLiteral("The request body is not valid JSON: %1 at "
                                               "offset %2.")
                                    .arg(error.errorString())
                                    .arg(error.offset)};
    // Valid JSON may still be an array, which has no members to look up.
    if (!document.isObject())
        throw RequestError{400, QStringLiteral("The request body must be a JSON object.")};
    return document.object();
}

// A string member; null counts as absent.
std::optional<QString> optionalString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // An absent key reads as undefined. An empty string is neither undefined nor null, so it
    // counts as present.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw RequestError{400, QStringLiteral("\"%1\" must be a string.").arg(key)};
    return value.toString();
}

// Only presence and type are required: an empty string passes, so an empty prompt goes on to the
// embedder.
QString requireString(const QJsonObject& object, const QString& key)
{
    std::optional<QString> value = optionalString(object, key);
    if (!value)
        throw RequestError{400, QStringLiteral("%1 is required").arg(key)};
    return *value;
}

void requireKnownModel(const QString& name)
{
    if (!isKnownModel(name))
        throw RequestError{
            404, QStringLiteral("model \"%1\" not found, try pulling it first").arg(name)};
}

QJsonObject modelDetails()
{
    return QJsonObject{
        {QStringLiteral("parent_model"), QString()},
        {QStringLiteral("format"), QStringLiteral("builtin")},
        {QStringLiteral("family"), QStringLiteral("lexical")},
        {QStringLiteral("families"), QJsonArray{QStringLiteral("lexical")}},
        {QStringLiteral("parameter_size"), QStringLiteral("0")},
        {QStringLiteral("quantization_level"), QStringLiteral("none")},
        {QStringLiteral("description"),
         QStringLiteral("Lexical feature hashing of words and character trigrams; not a neural "
                        "network.")}};
}

struct Route {
    QByteArrayView path;
    QByteArrayView method; // GET routes answer HEAD too
};

// Paths must match in full, so "/api/tags/" is not found. A path added here also needs its own
// branch in handle(); without one the request would fall through to parseBody() and embed().
constexpr Route routes[] = {
    {"/", "GET"},          {"/api/version", "GET"},     {"/api/tags", "GET"},
    {"/api/show", "POST"}, {"/api/embeddings", "POST"}, {"/api/embed", "POST"},
};

} // namespace

OllamaApi::OllamaApi() = default;

QJsonObject OllamaApi::modelEntry()
{
    // The model has no weights: its definition is all there is of it, so
    // that text is what the size and digest describe.
    const QByteArray definition = LexicalEmbedder::definition();
    return QJsonObject{
        {QStringLiteral("name"), QLatin1StringView(modelName)},
        {QStringLiteral("model"), QLatin1StringView(modelName)},
        {QStringLiteral("modified_at"), modelModifiedAt},
        {QStringLiteral("size"), qint64(definition.size())},
        {QStringLiteral("digest"),
         QString::fromLatin1(
             QCryptographicHash::hash(definition, QCryptographicHash::Sha256).toHex())},
        {QStringLiteral("details"), modelDetails()}};
}

// The checks run from general to specific: an unknown path gives 404, then a wrong method 405, and
// only then is the body looked at.
HttpReply OllamaApi::handle(const HttpRequest& request) const
{
    const QByteArray path = request.path();
    const Route* route = nullptr;
    for (const Route& candidate : routes) {
        if (candidate.path == path)
            route = &candidate;
    }
    if (!route)
        return HttpReply::error(
            404, QStringLiteral("There is no endpoint %1.").arg(QString::fromLatin1(path)));
    // HEAD runs the same code as GET and gets a full reply. HEAD on "/api/tags" fits, while HEAD
    // on "/api/show" gives 405.
    const bool methodFits =
        request.method == route->method || (route->method == "GET" && request.method == "HEAD");
    if (!methodFits) {
        HttpReply reply = HttpReply::error(
            405, QStringLiteral("%1 takes %2 requests.")
                     .arg(QString::fromLatin1(path), QString::fromLatin1(route->method)));
        // A 405 answer has to tell the client which methods the path does take.
        reply.headers.append(
            {"Allow", route->method == "GET" ? QByteArray("GET, HEAD") : QByteArray("POST")});
        return reply;
    }

    try {
        if (path == "/")
            return HttpReply::text(200, "Talvessa embedding server is running");
        if (path == "/api/version")
            return HttpReply::json(
                200, compact({{QStringLiteral("version"), QStringLiteral(TALVESSA_VERSION)}}));
        if (path == "/api/tags")
            return tags();
        // The GET routes have returned by now; parsing earlier would refuse them for having no
        // body.
        const QJsonObject body = parseBody(request.body);
        if (path == "/api/show")
            return show(body);
        if (path == "/api/embeddings")
            return embeddings(body);
        return embed(body);
    } catch (const RequestError& error) {
        // Only RequestError is caught here; another exception would pass on to the caller of
        // handle().
        return HttpReply::error(error.status, error.message);
    }
}

HttpReply OllamaApi::tags() const
{
    return HttpReply::json(200, compact({{QStringLiteral("models"), QJsonArray{modelEntry()}}}));
}

HttpReply OllamaApi::show(const QJsonObject& body) const
{
    // Ollama takes the name under either key; "model" is the newer one.
    std::optional<QString> name = optionalString(body, QStringLiteral("model"));
    // A null "model" falls back to "name" as well, but a "model" of the wrong type is refused
    // without looking at "name".
    if (!name)
        name = optionalString(body, QStringLiteral("name"));
    if (!name)
        throw RequestError{400, QStringLiteral("model is required")};
    requireKnownModel(*name);

    // Taking details and date from the same entry that api/tags lists keeps the two endpoints in
    // agreement.
    const QJsonObject entry = modelEntry();
    const QJsonObject info{
        {QStringLiteral("general.architecture"), QStringLiteral("lexical")},
        {QStringLiteral("general.basename"), shortModelName},
        {QStringLiteral("general.parameter_count"), 0},
        {QStringLiteral("lexical.embedding_length"), int(LexicalEmbedder::dimensions)},
        {QStringLiteral("lexical.features"), QStringLiteral("words, character trigrams")},
        {QStringLiteral("lexical.hash"), QStringLiteral("fnv1a64+fmix64, signed")}};
    return HttpReply::json(
        200,
        compact({{QStringLiteral("license"), QString()},
                 {QStringLiteral("modelfile"),
                  QStringLiteral("# Built into Talvessa.\n# ")
                      + QString::fromUtf8(LexicalEmbedder::definition()) + u'\n'},
                 {QStringLiteral("parameters"), QString()},
                 {QStringLiteral("template"), QString()},
                 {QStringLiteral("details"), entry.value(QStringLiteral("details"))},
                 {QStringLiteral("model_info"), info},
                 {QStringLiteral("capabilities"), QJsonArray{QStringLiteral("embedding")}},
                 {QStringLiteral("modified_at"), entry.value(QStringLiteral("modified_at"))}}));
}

HttpReply OllamaApi::embeddings(const QJsonObject& body) const
{
    const QString model = requireString(body, QStringLiteral("model"));
    const QString prompt = requireString(body, QStringLiteral("prompt"));
    // Checked after both members are read, so a request without a prompt gets 400 even if its
    // model is unknown too.
    requireKnownModel(model);

    QByteArray json;
    // An estimate of the size, not a limit: appendVector() makes its own room.
    json.reserve(LexicalEmbedder::dimensions * 12 + 32);
    json += "{\"embedding\":";
    appendVector(json, prompt);
    json += '}';
    return HttpReply::json(200, std::move(json));
}

HttpReply OllamaApi::embed(const QJsonObject& body) const
{
    QElapsedTimer timer;
    timer.start();
    const QString model = requireString(body, QStringLiteral("model"));
    const QJsonValue input = body.value(QStringLiteral("input"));
    // The texts stay in the parsed body and are taken one at a time: a large
    // request is not held twice over.
    QJsonArray items;
    // A single string becomes a list of one, so the reply holds a list of vectors either way,
    // unlike embeddings(), which returns one bare vector.
    if (input.isString()) {
        items.append(input);
    } else if (input.isArray()) {
        items = input.toArray();
        if (items.size() > maxInputsPerRequest)
            throw RequestError{413, QStringLiteral("At most %1 inputs are taken in one request; "
                                                   "this one has %2.")
                                        .arg(maxInputsPerRequest)
                                        .arg(items.size())};
        // All items are checked before the first is embedded: a wrong one at the end costs no
        // embedding work, and toString() below meets only strings.
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (!items[i].isString())
                throw RequestError{400, QStringLiteral("\"input\"[%1] is not a string.").arg(i)};
        }
    } else if (input.isUndefined() || input.isNull()) {
        throw RequestError{400, QStringLiteral("input is required")};
    } else {
        throw RequestError{400,
                           QStringLiteral("\"input\" must be a string or an array of strings.")};
    }
    requireKnownModel(model);

    QByteArray json;
    json.reserve(items.size() * (LexicalEmbedder::dimensions * 12 + 2) + 128);
    // The reply repeats the model name as the client wrote it, with or without the tag.
    json += "{\"model\":" + jsonString(model) + ",\"embeddings\":[";
    qsizetype words = 0;
    // An empty input array skips the loop and gives an empty "embeddings" list with a count of 0.
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            json += ',';
        // Asked before each text, so stopping waits for one text at most. The partly written JSON
        // is dropped when the exception leaves this method.
        throwIfStopped();
        appendVector(json, items[i].toString(), &words);
    }
    // The duration is in nanoseconds and covers checking and embedding the inputs, but not parsing
    // the body, which handle() did earlier. The count is the sum of what embed() returned for each
    // text.
    json += "],\"total_duration\":" + QByteArray::number(timer.nsecsElapsed())
            + ",\"load_duration\":0,\"prompt_eval_count\":" + QByteArray::number(words) + '}';
    return HttpReply::json(200, std::move(json));
}

void OllamaApi::throwIfStopped() const
{
    // Relaxed order is enough because the flag guards no other data; it only has to be noticed at
    // some point. The exception relies on the handler in handle(), so call this only from below
    // it.
    if (m_stopped.load(std::memory_order_relaxed))
        throw RequestError{503, QStringLiteral("The server is shutting down.")};
}

void OllamaApi::appendVector(QByteArray& json, QStringView text, qsizetype* words)
{
    // The embedder keeps buffers between texts and is not thread-safe.
    thread_local LexicalEmbedder embedder;
    thread_local LexicalEmbedder::Vector vector;
    const qsizetype count = embedder.embed(text, vector);
    // embeddings() passes no counter, as its reply has no count.
    if (words)
        *words += count;

    // Written in place: a comma and at most 15 characters per value.
    constexpr qsizetype maxNumber = 15;
    const qsizetype start = json.size();
    // Room for the worst case is made first: two brackets plus 16 bytes per value, so 3 values
    // would get 50. The pointer must be taken after this, since resizing may move the data, and
    // json must not grow again while it is in use.
    json.resize(start + 2 + LexicalEmbedder::dimensions * (maxNumber + 1));
    char* out = json.data() + start;
    *out++ = '[';
    // Nine significant digits are enough for a float, so sign, digits, point and a four-character
    // exponent make up the 15. The test for zero also matches negative zero, which is written as a
    // plain 0.
    for (qsizetype i = 0; i < LexicalEmbedder::dimensions; ++i) {
        if (i > 0)
            *out++ = ',';
        // Most values of a short text are zero.
        if (vector[i] == 0.0f)
            *out++ = '0';
        else // the shortest text that reads back as the same float
            out = std::to_chars(out, out + maxNumber, vector[i]).ptr;
    }
    *out++ = ']';
    // Cuts off the unused room. The difference is the full length, including what json held before
    // the call: three values written as [0,0.5,0] take 9 of their 50 bytes.
    json.truncate(out - json.constData());
}

} // namespace talvessa
