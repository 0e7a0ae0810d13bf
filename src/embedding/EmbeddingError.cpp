/*
 * Builds the error for a failed HTTP answer from its status and body, and turns each kind of
 * embedding error into a sentence, with the payload's message or numbers where the kind carries
 * them.
 */
#include "embedding/EmbeddingError.h"

#include <QStringDecoder>

namespace talvessa {

EmbeddingError EmbeddingError::fromFailedAnswer(int statusCode, const QByteArray& body)
{
    // Stateless makes a character cut off at the end of the body count as an error instead of
    // being held for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding runs on conversion to QString, so hasError has to be asked after this line.
    const QString text = decoder.decode(body);
    const QString message =
        decoder.hasError() ? QStringLiteral("Status code: %1").arg(statusCode) : text;
    // EmbeddingServerPool reads the status, not the text: with several servers, 503 takes one out
    // and 400 does not.
    return EmbeddingError(Kind::serverError, EmbeddingErrorPayload{message, 0, 0, 0, statusCode});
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
    case Kind::emptyEmbedding:
        return QStringLiteral("The embedding server returned an empty embedding (0 values)");
    case Kind::wrongLength:
        return QStringLiteral("The embedding has %1 values; expected %2")
            .arg(length())
            .arg(expectedLength());
    case Kind::nonFiniteValue:
        return QStringLiteral("Value %1 of the embedding is not a finite number").arg(position());
    case Kind::emptyText:
        return QStringLiteral("The text to embed is empty");
    case Kind::noServerLeft:
        return QStringLiteral("Every embedding server failed: ") + message();
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace talvessa
