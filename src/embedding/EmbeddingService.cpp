#include "embedding/EmbeddingService.h"

#include "embedding/EmbeddingError.h"
#include "embedding/ResponseJson.h"
#include "platform/DecodingError.h"
#include "platform/NetworkAccess.h"

#include <QJsonDocument>

#include <charconv>
#include <string_view>

namespace talvessa {

namespace {

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The end of the JSON number starting at `at`, or `at` when there is none.
const char* jsonNumberEnd(const char* at, const char* end, bool& integral)
{
    const char* p = at;
    const auto digits = [&] {
        const char* first = p;
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
        return p > first;
    };
    if (p < end && *p == '-')
        ++p;
    if (p < end && *p == '0')
        ++p;
    else if (!digits())
        return at;
    integral = true;
    if (p < end && *p == '.') {
        ++p;
        integral = false;
        if (!digits())
            return at;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        integral = false;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        if (!digits())
            return at;
    }
    return p;
}

// The answer as the server writes it, {"embedding":[numbers]}, read
// without building a JSON document; the numbers come out exactly as Qt's
// JSON reader gives them (it keeps whole numbers as 64-bit integers, so a
// negative zero is 0). Nothing for any other answer: that goes the long way, with its
// checks and texts.
std::optional<Embedding> plainEmbeddingAnswer(const QByteArray& body)
{
    const char* p = body.constData();
    const char* const end = p + body.size();
    const auto skipSpace = [&] {
        while (p < end && isJsonSpace(*p))
            ++p;
    };
    const auto expect = [&](std::string_view text) {
        skipSpace();
        if (std::string_view(p, size_t(end - p)).substr(0, text.size()) != text)
            return false;
        p += text.size();
        return true;
    };
    if (!expect("{") || !expect("\"embedding\"") || !expect(":") || !expect("["))
        return std::nullopt;
    Embedding embedding;
    embedding.reserve(1024);
    skipSpace();
    if (p < end && *p == ']') {
        ++p;
    } else {
        for (;;) {
            skipSpace();
            bool integral = false;
            const char* numberEnd = jsonNumberEnd(p, end, integral);
            if (numberEnd == p)
                return std::nullopt;
            double value = 0;
            long long whole = 0;
            const std::from_chars_result asWhole =
                integral ? std::from_chars(p, numberEnd, whole) : std::from_chars_result{};
            if (integral && asWhole.ec == std::errc() && asWhole.ptr == numberEnd) {
                value = double(whole);
            } else {
                const std::from_chars_result read = std::from_chars(p, numberEnd, value);
                if (read.ec != std::errc() || read.ptr != numberEnd)
                    return std::nullopt;
            }
            // Qt keeps whole numbers as integers, which have no negative zero.
            if (value == 0)
                value = 0;
            embedding.append(float(value));
            p = numberEnd;
            skipSpace();
            if (p < end && *p == ',') {
                ++p;
                continue;
            }
            if (p < end && *p == ']') {
                ++p;
                break;
            }
            return std::nullopt;
        }
    }
    if (!expect("}"))
        return std::nullopt;
    skipSpace();
    if (p != end)
        return std::nullopt;
    return embedding;
}

Embedding decodeEmbedding(const QByteArray& body)
{
    if (std::optional<Embedding> plain = plainEmbeddingAnswer(body))
        return std::move(*plain);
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
    // A server would answer with an error of its own or a vector of zeros.
    if (text.isEmpty())
        throw EmbeddingError::emptyText();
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

EmbeddingService EmbeddingService::forEndpoint(const OllamaEndpoint& endpoint)
{
    if (!endpoint.baseURL)
        throw EmbeddingError::invalidURL();
    if (endpoint.model.isEmpty())
        throw EmbeddingError::noModelSelected();
    return EmbeddingService(*endpoint.baseURL, endpoint.model);
}

QCoro::Task<Embedding> EmbeddingService::generateEmbedding(QString text) const
{
    return requestEmbedding(appendingPathComponent(m_baseURL, QStringLiteral("api/embeddings")),
                            m_model, std::move(text), m_requestTimeout, m_cancellation);
}

} // namespace talvessa
