#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace talvessa {

// An answer of the embedding server, before it is put on the wire.
struct HttpReply {
    int status = 200;
    QByteArray contentType = "application/json; charset=utf-8";
    QList<std::pair<QByteArray, QByteArray>> headers; // beyond the standard ones
    QByteArray body;

    static HttpReply json(int status, QByteArray body);
    static HttpReply text(int status, QByteArray body);
    // {"error": message}, the shape Ollama's clients read.
    static HttpReply error(int status, const QString& message);

    // Status line, headers and (unless `withBody` is false, for HEAD) body.
    // `keepAlive` false announces that the server closes the connection.
    QByteArray toBytes(bool keepAlive, bool withBody = true) const;

    static QByteArray reasonPhrase(int status);
};

} // namespace talvessa
