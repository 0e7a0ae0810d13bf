#pragma once

#include "platform/CancellationToken.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;

namespace talvessa {

// The one HTTP client of the process, created on first use and reused for
// every request so that connections to a server are kept and reused.
// Main thread only. It belongs to the application object and goes with it.
// Requests without a timeout of their own fail after 60 s without progress.
QNetworkAccessManager& sharedNetworkAccessManager();

// A finished HTTP exchange.
struct HttpResponse {
    // Absent when the answer was not an HTTP response.
    std::optional<int> statusCode;
    QByteArray body;
};

// Sends `request` with `method` and `body` through the shared client and
// awaits the whole answer ("GET" sends no body). Any status counts as an
// answer; failures below HTTP (refused, unreachable, timed out, aborted)
// throw PlatformError(transport) with the platform's own text and code.
// Everything the exchange needs lives in its own frame, so callers may go
// away while it is under way. Cancelling `cancellation` aborts the exchange,
// which then throws CancelledError.
QCoro::Task<HttpResponse> sendHttpRequest(QNetworkRequest request, QByteArray method,
                                          QByteArray body = {},
                                          CancellationToken cancellation = {});

// `url` with `component` appended to its path after a "/".
QUrl appendingPathComponent(const QUrl& url, const QString& component);

} // namespace talvessa
