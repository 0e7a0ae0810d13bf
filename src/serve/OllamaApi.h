#pragma once

#include "serve/HttpReply.h"
#include "serve/HttpRequest.h"

#include <QJsonObject>

#include <atomic>

namespace talvessa {

// The part of Ollama's HTTP API that Talvessa and similar clients use,
// answered by the built-in lexical model: GET api/tags, GET api/version,
// POST api/show, POST api/embeddings and POST api/embed. Knows nothing of
// sockets: one request in, one reply out. Safe to call from several threads
// at once.
class OllamaApi {
public:
    static constexpr const char* modelName = "talvessa-lexical:latest";
    // Each vector is about 10 KB of JSON: this bounds one answer.
    static constexpr qsizetype maxInputsPerRequest = 2048;

    OllamaApi();

    // Also answers HEAD for the GET routes; the caller leaves the body out.
    HttpReply handle(const HttpRequest& request) const;

    // While stopped, a request being answered ends early with an error, so
    // that shutting down does not wait for a large one.
    void setStopped(bool stopped) { m_stopped.store(stopped, std::memory_order_relaxed); }

    // The model as api/tags lists it.
    static QJsonObject modelEntry();

private:
    HttpReply tags() const;
    HttpReply show(const QJsonObject& body) const;
    HttpReply embeddings(const QJsonObject& body) const;
    HttpReply embed(const QJsonObject& body) const;

    static void appendVector(QByteArray& json, QStringView text, qsizetype* words = nullptr);
    void throwIfStopped() const;

    std::atomic_bool m_stopped{false};
};

} // namespace talvessa
