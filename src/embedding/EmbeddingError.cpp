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

EmbeddingError EmbeddingError::emptyEmbedding()
{
    return EmbeddingError(Kind::emptyEmbedding, {});
}

EmbeddingError EmbeddingError::wrongLength(qsizetype length, qsizetype expectedLength)
{
    EmbeddingError error(Kind::wrongLength, {});
    error.m_length = length;
    error.m_expectedLength = expectedLength;
    return error;
}

EmbeddingError EmbeddingError::nonFiniteValue(qsizetype position)
{
    EmbeddingError error(Kind::nonFiniteValue, {});
    error.m_position = position;
    return error;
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
    case Kind::emptyEmbedding:
        return QStringLiteral("The embedding server returned an empty embedding (0 values)");
    case Kind::wrongLength:
        return QStringLiteral("The embedding has %1 values; expected %2")
            .arg(m_length)
            .arg(m_expectedLength);
    case Kind::nonFiniteValue:
        return QStringLiteral("Value %1 of the embedding is not a finite number").arg(m_position);
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace talvessa
