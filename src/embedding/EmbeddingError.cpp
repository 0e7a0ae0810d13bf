#include "embedding/EmbeddingError.h"

namespace talvessa {

QString EmbeddingError::errorDescription() const
{
    switch (kind()) {
    case Kind::serverError:
        return QStringLiteral("Ollama error: ") + message();
    case Kind::invalidURL:
        return QStringLiteral("Invalid Ollama server URL");
    case Kind::noModelSelected:
        return QStringLiteral("No embedding model selected. Please select a model in Settings.");
    case Kind::invalidResponse:
        return QStringLiteral("Invalid response from Ollama server");
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace talvessa
