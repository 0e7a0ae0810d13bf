#include "embedding/EmbeddingError.h"

#include <QStringDecoder>

namespace talvessa {

EmbeddingError EmbeddingError::fromFailedAnswer(int statusCode, const QByteArray& body)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return serverError(QStringLiteral("Status code: %1").arg(statusCode));
    return serverError(text);
}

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
