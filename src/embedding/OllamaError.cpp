#include "embedding/OllamaError.h"

namespace talvessa {

OllamaError::OllamaError(Kind kind, int statusCode)
    : m_kind(kind)
    , m_statusCode(statusCode)
{}

OllamaError OllamaError::serverError(int statusCode)
{
    return OllamaError(Kind::serverError, statusCode);
}

OllamaError OllamaError::invalidURL()
{
    return OllamaError(Kind::invalidURL, 0);
}

OllamaError OllamaError::invalidResponse()
{
    return OllamaError(Kind::invalidResponse, 0);
}

QString OllamaError::errorDescription() const
{
    switch (m_kind) {
    case Kind::serverError:
        return QStringLiteral("Ollama server error (status: %1)").arg(m_statusCode);
    case Kind::invalidURL:
        return QStringLiteral("Invalid Ollama server URL");
    case Kind::invalidResponse:
        return QStringLiteral("Invalid response from Ollama server");
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace talvessa
