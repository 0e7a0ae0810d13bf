/*
 * Asks all the servers for their model lists at once and accepts the model only when the lists
 * agree. One coroutine per server turns its reply, or the exception it met, into a value. The
 * caller waits for all of these, gives a cancel precedence, then judges them in the order of the
 * server list, so the first problem in that order is the one thrown, whichever server answered
 * first.
 */
#include "workflow/ModelOnEveryServer.h"

#include "embedding/OllamaModel.h"
#include "embedding/OllamaService.h"
#include "embedding/ServerFailure.h"
#include "platform/Error.h"
#include "platform/PlatformError.h"
#include "workflow/PreflightError.h"

#include <optional>
#include <vector>

namespace talvessa {

namespace {

// What one server's list says of the model.
struct Listed {
    bool offered = false;
    QString digest;
    std::exception_ptr failure;
};

// The arguments are copies, so they stay valid while the coroutine is suspended. A failed request,
// a cancelled one included, comes back in `failure` instead of being thrown at the awaiting
// caller.
QCoro::Task<Listed> listedOn(QUrl baseURL, QString model, CancellationToken cancellation)
{
    Listed listed;
    try {
        OllamaService service([baseURL] { return std::optional(baseURL); });
        // A server that never answers does not hold up a cancel.
        service.setCancellation(cancellation);
        const QList<OllamaModel> models = co_await service.fetchAllModels();
        for (const OllamaModel& candidate : models) {
            if (isSameModel(candidate.name, model)) {
                listed.offered = true;
                listed.digest = candidate.digest;
            }
        }
    } catch (...) {
        listed.failure = std::current_exception();
    }
    co_return listed;
}

QString shortDigest(const QString& digest)
{
    if (digest.isEmpty())
        return QStringLiteral("none");
    // "sha256:0123456789abcdef" becomes "0123456789ab": seven characters of prefix go, twelve of
    // the rest stay.
    const QString hex = digest.startsWith(QLatin1String("sha256:")) ? digest.mid(7) : digest;
    return hex.left(12);
}

PreflightError notUsable(const QString& text)
{
    return PreflightError(PreflightError::Kind::embeddingServer, text);
}

// Rethrows the failure to learn its type. A PlatformError of another kind leaves the try block
// without returning, and other exceptions are swallowed, so both end at the general message below.
QString unreachable(const QString& address, std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const PlatformError& error) {
        if (error.kind() == PlatformError::Kind::transport)
            return QStringLiteral("Could not reach the embedding server at %1: %2. Check the "
                                  "Ollama host and the extra servers in Settings "
                                  "(ollama_extra_servers).")
                .arg(address, error.errorDescription());
    } catch (...) {
    }
    return QStringLiteral("The embedding server at %1 could not list its models: %2")
        .arg(address, describeError(failure));
}

} // namespace

QCoro::Task<QString> modelDigestOnEveryServer(QList<EmbeddingServerAddress> servers, QString model,
                                              CancellationToken cancellation)
{
    // A QCoro task starts running when it is created, so the requests are all under way before the
    // first is awaited below.
    std::vector<QCoro::Task<Listed>> asked;
    for (const EmbeddingServerAddress& server : std::as_const(servers))
        asked.push_back(listedOn(server.baseURL, model, cancellation));
    QList<Listed> answers;
    for (QCoro::Task<Listed>& answer : asked)
        answers.append(co_await answer);
    // Must come before the answers are judged: a cancelled request sits among them as a failure
    // and would be blamed on its server.
    cancellation.throwIfCancelled();
    if (answers.isEmpty())
        co_return QString();
    if (servers.size() == 1)
        co_return answers.first().digest;

    const QString first = serverAddress(servers.first().baseURL);
    for (qsizetype index = 0; index < answers.size(); ++index) {
        const Listed& listed = answers.at(index);
        const QString address = serverAddress(servers.at(index).baseURL);
        if (listed.failure)
            throw notUsable(unreachable(address, listed.failure));
        if (!listed.offered)
            throw notUsable(
                QStringLiteral("The embedding server at %1 does not offer the model \"%2\"; "
                               "every server of an upload needs the same model "
                               "(ollama pull %2 there).")
                    .arg(address, model));
        // Index 0 went through the two checks above first, so the reference digest comes from a
        // server that lists the model.
        if (listed.digest != answers.first().digest)
            throw notUsable(
                QStringLiteral("The embedding server at %1 has the model \"%2\" with digest %3, "
                               "but %4 has digest %5: the vectors of two models would mix in "
                               "one table. Give every server the same model.")
                    .arg(address, model, shortDigest(listed.digest), first,
                         shortDigest(answers.first().digest)));
    }
    co_return answers.first().digest;
}

} // namespace talvessa
