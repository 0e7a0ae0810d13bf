#pragma once

#include "platform/Error.h"

namespace talvessa {

// The failures of listing the server's models and of the connection test.
class OllamaError : public Error {
public:
    enum class Kind { serverError, invalidURL, invalidResponse };

    static OllamaError serverError(int statusCode);
    static OllamaError invalidURL();
    static OllamaError invalidResponse();

    Kind kind() const { return m_kind; }
    // For serverError: the HTTP status the server answered with.
    int statusCode() const { return m_statusCode; }

    QString errorDescription() const override;

private:
    OllamaError(Kind kind, int statusCode);

    Kind m_kind;
    int m_statusCode;
};

} // namespace talvessa
