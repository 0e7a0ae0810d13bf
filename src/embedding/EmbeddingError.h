#pragma once

#include "platform/Error.h"

namespace talvessa {

// The failures of creating an embedding client and of asking it for a vector.
class EmbeddingError : public Error {
public:
    enum class Kind { serverError, invalidURL, noModelSelected, invalidResponse };

    // The server answered with a status other than 200; `message` is its body.
    static EmbeddingError serverError(QString message);
    static EmbeddingError invalidURL();
    static EmbeddingError noModelSelected();
    static EmbeddingError invalidResponse();

    Kind kind() const { return m_kind; }
    // For serverError: the server's own text.
    QString message() const { return m_message; }

    QString errorDescription() const override;

private:
    EmbeddingError(Kind kind, QString message);

    Kind m_kind;
    QString m_message;
};

} // namespace talvessa
