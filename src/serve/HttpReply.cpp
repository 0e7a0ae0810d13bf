/*
 * Builds answers and turns them into the bytes sent to the client. text() and error() both start
 * from json(), so status and body are set in one place; toBytes() later writes status line,
 * headers and body into one buffer, with the status text from reasonPhrase().
 */
#include "serve/HttpReply.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace talvessa {

HttpReply HttpReply::json(int status, QByteArray body)
{
    HttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

HttpReply HttpReply::text(int status, QByteArray body)
{
    HttpReply reply = json(status, std::move(body));
    reply.contentType = "text/plain; charset=utf-8";
    return reply;
}

HttpReply HttpReply::error(int status, const QString& message)
{
    // Going through QJsonDocument escapes the message: no "x" here becomes {"error":"no \"x\"
    // here"}.
    return json(status, QJsonDocument(QJsonObject{{QStringLiteral("error"), message}})
                            .toJson(QJsonDocument::Compact));
}

QByteArray HttpReply::reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Unknown";
    }
}

QByteArray HttpReply::toBytes(bool keepAlive, bool withBody) const
{
    QByteArray bytes;
    bytes.reserve(160 + (withBody ? body.size() : 0));
    bytes += "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!contentType.isEmpty())
        bytes += "Content-Type: " + contentType + "\r\n";
    // The length is that of the full body even without withBody, since a HEAD answer describes the
    // body GET would send.
    bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const auto& [name, value] : headers)
        bytes += name + ": " + value + "\r\n";
    // The doubled line end closes the head, so further headers must be added above this line.
    bytes += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (withBody)
        bytes += body;
    return bytes;
}

} // namespace talvessa
