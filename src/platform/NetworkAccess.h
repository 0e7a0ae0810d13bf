#pragma once

#include "platform/CancellationToken.h"
#include "platform/HttpResponse.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

namespace talvessa {

// Sends `request` with `method` and `body` through the process's HTTP
// client (HttpClient::shared()) and awaits the whole answer ("GET" sends no
// body). Of `request` its URL, raw header fields and transfer timeout are
// used; the timeout is the longest the exchange may go without progress,
// 60 s when the request sets none. Any status counts as an answer; failures
// below HTTP (refused, unreachable, timed out, aborted) throw
// PlatformError(transport) with Qt's own text and network error code.
// Everything the exchange needs lives in its own frame, so callers may go
// away while it is under way. Cancelling `cancellation` aborts the exchange,
// which then throws CancelledError.
QCoro::Task<HttpResponse> sendHttpRequest(QNetworkRequest request, QByteArray method,
                                          QByteArray body = {},
                                          CancellationToken cancellation = {});

// `url` with `component` appended to its path after a "/".
QUrl appendingPathComponent(const QUrl& url, const QString& component);

} // namespace talvessa
