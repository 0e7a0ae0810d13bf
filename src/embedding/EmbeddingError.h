#pragma once

#include "platform/Error.h"

namespace talvessa {

enum class EmbeddingErrorKind {
    serverError,
    invalidURL,
    noModelSelected,
    invalidResponse,
    emptyEmbedding, // no values, and no length to expect yet
    wrongLength,    // length() values where expectedLength() were expected
    nonFiniteValue, // the value at position() is infinite or not a number
    emptyText,      // nothing to embed: the text is empty
    noServerLeft,   // every server of a run failed; `message` names each
};

struct EmbeddingErrorPayload {
    QString message;
    qsizetype length = 0;
    qsizetype expectedLength = 0;
    qsizetype position = 0;
    // serverError: the answer's HTTP status, 0 when not known.
    int statusCode = 0;
};

// The failures of creating an embedding client and of asking it for a vector.
class EmbeddingError : public ComponentError<EmbeddingErrorKind, EmbeddingErrorPayload> {
public:
    // The server answered with a status other than 200; `message` is its body.
    static EmbeddingError serverError(QString message)
    {
        return EmbeddingError(Kind::serverError,
                              EmbeddingErrorPayload{std::move(message), 0, 0, 0, 0});
    }
    // serverError for an answer with a status other than 200: its body as
    // UTF-8 text, or "Status code: <status>" when the body is not UTF-8.
    static EmbeddingError fromFailedAnswer(int statusCode, const QByteArray& body);
    static EmbeddingError invalidURL() { return EmbeddingError(Kind::invalidURL); }
    static EmbeddingError noModelSelected() { return EmbeddingError(Kind::noModelSelected); }
    static EmbeddingError invalidResponse() { return EmbeddingError(Kind::invalidResponse); }
    static EmbeddingError emptyEmbedding() { return EmbeddingError(Kind::emptyEmbedding); }
    static EmbeddingError wrongLength(qsizetype length, qsizetype expectedLength)
    {
        return EmbeddingError(Kind::wrongLength,
                              EmbeddingErrorPayload{{}, length, expectedLength, 0, 0});
    }
    // `position` counts from 1.
    static EmbeddingError nonFiniteValue(qsizetype position)
    {
        return EmbeddingError(Kind::nonFiniteValue, EmbeddingErrorPayload{{}, 0, 0, position, 0});
    }

    static EmbeddingError emptyText() { return EmbeddingError(Kind::emptyText); }
    // `failures`: each server and its last error, in words.
    static EmbeddingError noServerLeft(QString failures)
    {
        return EmbeddingError(Kind::noServerLeft,
                              EmbeddingErrorPayload{std::move(failures), 0, 0, 0, 0});
    }

    // For serverError: the server's own text.
    QString message() const { return payload().message; }
    qsizetype length() const { return payload().length; }
    qsizetype expectedLength() const { return payload().expectedLength; }
    qsizetype position() const { return payload().position; }
    int statusCode() const { return payload().statusCode; }

    QString errorDescription() const override;

private:
    using ComponentError::ComponentError;
};

} // namespace talvessa
