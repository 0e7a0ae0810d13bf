#pragma once

#include "embedder/LexicalEmbedder.h"
#include "serve/HttpReply.h"
#include "serve/HttpRequest.h"

#include <QJsonObject>

namespace talvessa {

// The part of Ollama's HTTP API that Talvessa and similar clients use,
// answered by the built-in lexical model: GET api/tags, GET api/version,
// POST api/show, POST api/embeddings and POST api/embed. Knows nothing of
// sockets: one request in, one reply out. Main thread (or any one thread).
class OllamaApi {
public:
    static constexpr const char* modelName = "talvessa-lexical:latest";
    // Each vector is about 10 KB of JSON: this bounds one answer.
    static constexpr qsizetype maxInputsPerRequest = 2048;

    OllamaApi();

    // Also answers HEAD for the GET routes; the caller leaves the body out.
    HttpReply handle(const HttpRequest& request);

    // The model as api/tags lists it.
    static QJsonObject modelEntry();

private:
    HttpReply tags() const;
    HttpReply show(const QJsonObject& body) const;
    HttpReply embeddings(const QJsonObject& body);
    HttpReply embed(const QJsonObject& body);

    void appendVector(QByteArray& json, QStringView text, qsizetype* words = nullptr);

    LexicalEmbedder m_embedder;
    LexicalEmbedder::Vector m_vector{};
};

} // namespace talvessa
