#include "embedding/EmbeddingError.h"

namespace talvessa {

EmbeddingError::EmbeddingError(Kind kind, QString message)
    : m_kind(kind)
    , m_message(std::move(message))
{}

EmbeddingError EmbeddingError::serverError(QString message)
{
    return EmbeddingError(Kind::serverError, std::move(message));
}

EmbeddingError EmbeddingError::invalidURL()
{
    return EmbeddingError(Kind::invalidURL, {});
}

EmbeddingError EmbeddingError::noModelSelected()
{
    return EmbeddingError(Kind::noModelSelected, {});
}

EmbeddingError EmbeddingError::invalidResponse()
{
    return EmbeddingError(Kind::invalidResponse, {});
}

QString EmbeddingError::errorDescription() const
{
    switch (m_kind) {
    case Kind::serverError:
        return QStringLiteral("Ollama error: ") + m_message;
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
