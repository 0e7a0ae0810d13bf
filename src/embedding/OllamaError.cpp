/*
 * Words each kind of Ollama failure as a message; only a server error uses the payload, so 503
 * gives "Ollama server error (status: 503)".
 */
#include "embedding/OllamaError.h"

namespace talvessa {

QString OllamaError::errorDescription() const
{
    switch (kind()) {
    case Kind::serverError:
        return QStringLiteral("Ollama server error (status: %1)").arg(statusCode());
    case Kind::invalidURL:
        return QStringLiteral("Invalid Ollama server URL");
    case Kind::invalidResponse:
        return QStringLiteral("Invalid response from Ollama server");
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace talvessa
