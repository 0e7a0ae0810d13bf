#pragma once

#include <QByteArray>
#include <QList>

#include <utility>

namespace talvessa {

// One HTTP/1.x request as read from a connection.
struct HttpRequest {
    QByteArray method;
    QByteArray target;    // as sent, query included
    int minorVersion = 1; // HTTP/1.<minorVersion>
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Whether the client wants the connection kept after the answer.
    bool keepAlive = true;

    // The target without its query.
    QByteArray path() const;
    // The first header of that name (any case); empty when absent.
    QByteArray header(QByteArrayView name) const;
};

} // namespace talvessa
