#pragma once

#include "platform/Error.h"

namespace talvessa {

enum class EmbeddingErrorKind { serverError, invalidURL, noModelSelected, invalidResponse };

// The failures of creating an embedding client and of asking it for a vector.
class EmbeddingError : public ComponentError<EmbeddingErrorKind, QString> {
public:
    // The server answered with a status other than 200; `message` is its body.
    static EmbeddingError serverError(QString message)
    {
        return EmbeddingError(Kind::serverError, std::move(message));
    }
    // serverError for an answer with a status other than 200: its body as
    // UTF-8 text, or "Status code: <status>" when the body is not UTF-8.
    static EmbeddingError fromFailedAnswer(int statusCode, const QByteArray& body);
    static EmbeddingError invalidURL() { return EmbeddingError(Kind::invalidURL); }
    static EmbeddingError noModelSelected() { return EmbeddingError(Kind::noModelSelected); }
    static EmbeddingError invalidResponse() { return EmbeddingError(Kind::invalidResponse); }

    // For serverError: the server's own text.
    QString message() const { return payload(); }

    QString errorDescription() const override;

private:
    using ComponentError::ComponentError;
};

} // namespace talvessa
