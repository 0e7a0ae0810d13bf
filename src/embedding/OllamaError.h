#pragma once

#include "platform/Error.h"

namespace talvessa {

enum class OllamaErrorKind { serverError, invalidURL, invalidResponse };

// The failures of listing the server's models and of the connection test.
class OllamaError : public ComponentError<OllamaErrorKind, int> {
public:
    static OllamaError serverError(int statusCode)
    {
        return OllamaError(Kind::serverError, statusCode);
    }
    static OllamaError invalidURL() { return OllamaError(Kind::invalidURL); }
    static OllamaError invalidResponse() { return OllamaError(Kind::invalidResponse); }

    // For serverError: the HTTP status the server answered with.
    int statusCode() const { return payload(); }

    QString errorDescription() const override;

private:
    using ComponentError::ComponentError;
};

} // namespace talvessa
