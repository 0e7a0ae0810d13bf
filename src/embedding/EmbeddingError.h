#pragma once

#include "platform/Error.h"

namespace talvessa {

// The failures of creating an embedding client and of asking it for a vector.
class EmbeddingError : public Error {
public:
    enum class Kind {
        serverError,
        invalidURL,
        noModelSelected,
        invalidResponse,
        emptyEmbedding, // no values, and no length to expect yet
        wrongLength,    // length() values where expectedLength() were expected
        nonFiniteValue, // the value at position() is infinite or not a number
    };

    // The server answered with a status other than 200; `message` is its body.
    static EmbeddingError serverError(QString message);
    static EmbeddingError invalidURL();
    static EmbeddingError noModelSelected();
    static EmbeddingError invalidResponse();
    static EmbeddingError emptyEmbedding();
    static EmbeddingError wrongLength(qsizetype length, qsizetype expectedLength);
    // `position` counts from 1.
    static EmbeddingError nonFiniteValue(qsizetype position);

    Kind kind() const { return m_kind; }
    // For serverError: the server's own text.
    QString message() const { return m_message; }
    qsizetype length() const { return m_length; }
    qsizetype expectedLength() const { return m_expectedLength; }
    qsizetype position() const { return m_position; }

    QString errorDescription() const override;

private:
    EmbeddingError(Kind kind, QString message);

    Kind m_kind;
    QString m_message;
    qsizetype m_length = 0;
    qsizetype m_expectedLength = 0;
    qsizetype m_position = 0;
};

} // namespace talvessa
