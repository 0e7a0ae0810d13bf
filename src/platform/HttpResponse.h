#pragma once

#include <QByteArray>

#include <optional>

namespace talvessa {

// A finished HTTP exchange.
struct HttpResponse {
    // Absent when the answer was not an HTTP response.
    std::optional<int> statusCode;
    QByteArray body;
};

} // namespace talvessa
