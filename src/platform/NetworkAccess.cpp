#include "platform/NetworkAccess.h"

#include "platform/HttpClient.h"
#include "platform/HttpExchange.h"

#include <QNetworkReply>
#include <QPointer>

#include <chrono>
#include <coroutine>
#include <memory>

namespace talvessa {

namespace {

// Requests without a timeout of their own give up after a minute without
// progress, so a silent server cannot leave a settings page waiting for ever.
constexpr std::chrono::milliseconds defaultInactivityTimeout{60'000};

// Every HTTP request of this application goes to the embedding server.
QString noAnswerWithin(int timeoutMs)
{
    const QString seconds = QString::number(timeoutMs / 1000.0);
    return QStringLiteral("The embedding server did not answer within %1 %2")
        .arg(seconds, timeoutMs == 1000 ? QStringLiteral("second") : QStringLiteral("seconds"));
}

struct DeleteLater {
    void operator()(HttpExchange* exchange) const { exchange->deleteLater(); }
};

// Resumes the awaiting coroutine from the exchange's finished() signal
// itself, without a further turn of the event loop.
struct ExchangeFinished {
    HttpExchange* exchange;

    bool await_ready() const { return exchange->isFinished(); }
    void await_suspend(std::coroutine_handle<> awaiting) const
    {
        QObject::connect(
            exchange, &HttpExchange::finished, exchange, [awaiting] { awaiting.resume(); },
            Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
    }
    void await_resume() const {}
};

} // namespace

QCoro::Task<HttpResponse> sendHttpRequest(QNetworkRequest request, QByteArray method,
                                          QByteArray body, CancellationToken cancellation)
{
    cancellation.throwIfCancelled();
    HttpClient::Headers headers;
    const QList<QByteArray> names = request.rawHeaderList();
    headers.reserve(names.size());
    for (const QByteArray& name : names)
        headers.append({name, request.rawHeader(name)});
    const int timeoutMs = request.transferTimeout();
    const std::chrono::milliseconds timeout =
        timeoutMs > 0 ? std::chrono::milliseconds(timeoutMs) : defaultInactivityTimeout;

    // Released through the event loop, also when the caller's frame goes
    // first: the client may still be inside one of the exchange's signals.
    const std::unique_ptr<HttpExchange, DeleteLater> exchange(HttpClient::shared().send(
        request.url(), method, headers, method == "GET" ? QByteArray() : body, timeout));
    const QPointer<HttpExchange> exchangeGuard(exchange.get());
    const CancellationToken::Registration abortOnCancel =
        cancellation.whenCancelled([exchangeGuard] {
            if (exchangeGuard)
                exchangeGuard->abort();
        });
    const ExchangeFinished finished{exchange.get()};
    co_await finished;
    cancellation.throwIfCancelled();

    if (const std::optional<PlatformError>& failure = exchange->failure()) {
        // Nobody cancelled (checked above), so a cancelled exchange ran out of
        // time; saying so tells the user more than "Operation canceled".
        if (failure->code() == int(QNetworkReply::OperationCanceledError))
            throw PlatformError(PlatformError::Kind::transport,
                                noAnswerWithin(int(timeout.count())), failure->code());
        throw *failure;
    }
    co_return exchange->takeResponse();
}

QUrl appendingPathComponent(const QUrl& url, const QString& component)
{
    QUrl result = url;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    result.setPath(path + component);
    return result;
}

} // namespace talvessa
