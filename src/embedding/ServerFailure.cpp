/*
 * Words a failure of talking to the embedding server. The stored exception is rethrown to learn
 * its type; a transport error that is no cancellation gets the server's address, given a valid
 * URL, and the rest falls through to describeError.
 */
#include "embedding/ServerFailure.h"

#include "platform/CancellationToken.h"
#include "platform/Error.h"
#include "platform/PlatformError.h"

#include <QNetworkReply>

namespace talvessa {

QString serverAddress(const QUrl& baseURL)
{
    const QString host = baseURL.host();
    // QUrl::host() gives an IPv6 address without brackets, so "::1" is put back as "[::1]" to keep
    // its colons apart from the port's.
    const QString shown = host.contains(u':') ? u'[' + host + u']' : host;
    return shown + u':' + QString::number(baseURL.port());
}

QString describeServerFailure(std::exception_ptr failure, const QUrl& baseURL)
{
    try {
        std::rethrow_exception(failure);
    } catch (const PlatformError& error) {
        // A cancellation is the user's own doing, not the server's.
        if (error.kind() == PlatformError::Kind::transport
            && error.code() != int(QNetworkReply::OperationCanceledError) && baseURL.isValid())
            return QStringLiteral("Could not reach the embedding server at %1: %2")
                .arg(serverAddress(baseURL), error.errorDescription());
    } catch (...) {
    }
    return describeError(failure);
}

} // namespace talvessa
