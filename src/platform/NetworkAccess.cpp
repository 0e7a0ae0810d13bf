#include "platform/NetworkAccess.h"

#include "platform/PlatformError.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>

#include <memory>

namespace talvessa {

namespace {

// Requests without a timeout of their own give up after a minute without
// progress, so a silent server cannot leave a settings page waiting for ever.
constexpr int defaultInactivityTimeoutMs = 60'000;

// Error codes Qt derives from an HTTP status of 400 and above; such a reply
// is still a complete answer, to be judged by its status.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied
            && error <= QNetworkReply::UnknownContentError)
           || error == QNetworkReply::ProtocolInvalidOperationError // 400
           || (error >= QNetworkReply::InternalServerError
               && error <= QNetworkReply::UnknownServerError);
}

// Every HTTP request of this application goes to the embedding server.
QString noAnswerWithin(int timeoutMs)
{
    const QString seconds = QString::number(timeoutMs / 1000.0);
    return QStringLiteral("The embedding server did not answer within %1 %2")
        .arg(seconds, timeoutMs == 1000 ? QStringLiteral("second") : QStringLiteral("seconds"));
}

struct DeleteLater {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

} // namespace

QNetworkAccessManager& sharedNetworkAccessManager()
{
    static QPointer<QNetworkAccessManager> manager;
    QCoreApplication* app = QCoreApplication::instance();
    Q_ASSERT_X(app, "sharedNetworkAccessManager", "needs an application object");
    Q_ASSERT_X(QThread::currentThread() == app->thread(), "sharedNetworkAccessManager",
               "main thread only");
    if (!manager) {
        manager = new QNetworkAccessManager(app);
        manager->setTransferTimeout(defaultInactivityTimeoutMs);
    }
    return *manager;
}

QCoro::Task<HttpResponse> sendHttpRequest(QNetworkRequest request, QByteArray method,
                                          QByteArray body, CancellationToken cancellation)
{
    cancellation.throwIfCancelled();
    QNetworkAccessManager& manager = sharedNetworkAccessManager();
    // Deleting a reply right after its finished signal crashes; the event
    // loop releases it instead, also when decoding below throws.
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(
        method == "GET" ? manager.get(request) : manager.sendCustomRequest(request, method, body));
    const QPointer<QNetworkReply> replyGuard(reply.get());
    const CancellationToken::Registration abortOnCancel = cancellation.whenCancelled([replyGuard] {
        if (replyGuard)
            replyGuard->abort();
    });
    co_await reply.get();
    cancellation.throwIfCancelled();

    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool answered =
        error == QNetworkReply::NoError || (status.isValid() && isHttpStatusError(error));
    if (!answered) {
        // Nobody cancelled (checked above): Qt reports its inactivity timeout
        // as a cancelled operation, which would tell the user nothing.
        if (error == QNetworkReply::OperationCanceledError)
            throw PlatformError(PlatformError::Kind::transport,
                                noAnswerWithin(request.transferTimeout() > 0
                                                   ? request.transferTimeout()
                                                   : manager.transferTimeout()),
                                int(error));
        throw PlatformError(PlatformError::Kind::transport, reply->errorString(), int(error));
    }

    HttpResponse response;
    if (status.isValid())
        response.statusCode = status.toInt();
    response.body = reply->readAll();
    co_return response;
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
