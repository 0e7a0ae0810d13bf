/*
 * Makes sure a run can work before it changes a table. checkServersBeforeChanging() goes in a
 * fixed order: connect to the database, test the vector column type, settle the dialect, embed a
 * test text, then check that vector's length and values. The EmbeddingCheck it returns has already
 * seen the test vector, so the run's later vectors are held to the same length.
 * vectorColumnProblem() and embedNamingTheServer() do the two server steps and turn refusals and
 * failures into text a user can act on, while cancellation passes through as it is.
 */
#include "workflow/UploadPreflight.h"

#include "database/MySQLUploader.h"
#include "embedding/EmbeddingService.h"
#include "platform/CancellationToken.h"
#include "platform/PlatformError.h"
#include "settings/SettingKeys.h"
#include "workflow/PreflightError.h"

namespace talvessa {

namespace {

// Short enough for any model, long enough to be a real text.
const QString testText = QStringLiteral("Talvessa checks that the embedding model answers.");

} // namespace

const QString& serverCheckText()
{
    return testText;
}

namespace {

QString databaseAddress(const MySQLUploader& uploader)
{
    const MySQLConnectionSettings& values = uploader.connectionSettings();
    return values.host + u':' + QString::number(values.port);
}

QString embeddingAddress(const EmbeddingService& embeddings)
{
    const QUrl url = embeddings.baseURL();
    return url.host() + u':' + QString::number(url.port());
}

} // namespace

// The service and both strings are taken by value because a coroutine can be suspended after the
// caller's own arguments are gone.
QCoro::Task<Embedding> embedNamingTheServer(EmbeddingService embeddings, QString text,
                                            QString whatText)
{
    const QString address = embeddingAddress(embeddings);
    const auto notEmbedded = [&](const QString& why) {
        return PreflightError(PreflightError::Kind::embeddingServer,
                              QStringLiteral("The embedding server at %1 could not embed %2 "
                                             "with the model \"%3\": %4")
                                  .arg(address, whatText, embeddings.model(), why));
    };
    try {
        co_return co_await embeddings.generateEmbedding(text);
    } catch (const CancelledError&) {
        // This handler has to stay ahead of the others: the last one would turn a cancel into an
        // embedding server failure.
        throw;
    } catch (const PlatformError& error) {
        // Only a transport failure points at the host and port settings. Other platform errors
        // name the model and the text instead, since the address may well be right.
        if (error.kind() == PlatformError::Kind::transport)
            throw PreflightError(PreflightError::Kind::embeddingServer,
                                 QStringLiteral("Could not reach the embedding server at %1: %2. "
                                                "Check the Ollama host and port in Settings.")
                                     .arg(address, error.errorDescription()));
        throw notEmbedded(error.errorDescription());
    } catch (...) {
        throw notEmbedded(describeError(std::current_exception()));
    }
}

QCoro::Task<std::optional<QString>> vectorColumnProblem(std::shared_ptr<MySQLUploader> uploader,
                                                        VectorDialect chosen)
{
    if (chosen == VectorDialect::automatic) {
        // Nothing can be refused here, but resolving still talks to the server, and its exceptions
        // reach the caller.
        co_await uploader->resolveVectorDialect();
        co_return std::nullopt;
    }
    const std::optional<QString> refusal = co_await uploader->vectorColumnRefusal(chosen);
    if (!refusal)
        co_return std::nullopt;
    QStringList accepted;
    // Asks the server about each remaining type in turn, so the message lists only choices that
    // will work. The chosen type is skipped, as its refusal is already known.
    for (VectorDialect other : concreteVectorDialects) {
        if (other != chosen && !(co_await uploader->vectorColumnRefusal(other)))
            accepted << vectorDialectName(other);
    }
    const QString refused =
        QStringLiteral("The database server at %1 does not accept %2 vector columns")
            .arg(databaseAddress(*uploader), vectorColumnType(chosen));
    // With no type accepted there is no setting to recommend, so the server's own reason is quoted
    // instead.
    if (accepted.isEmpty())
        co_return refused + QStringLiteral(" nor any other vector column type: ") + *refusal;
    accepted.prepend(vectorDialectName(VectorDialect::automatic));
    co_return refused
        + QStringLiteral(". Choose another \"Vector Columns\" type in Settings (%1 on the command "
                         "line); this server accepts %2.")
              .arg(settingkeys::name(SettingKey::mysqlVectorDialect),
                   settingkeys::inWords(accepted, QStringLiteral("or")));
}

QCoro::Task<EmbeddingCheck> checkServersBeforeChanging(std::shared_ptr<MySQLUploader> uploader,
                                                       EmbeddingService embeddings)
{
    // The database first, as the run's own steps come.
    co_await uploader->getConnection();
    const std::optional<QString> refused =
        co_await vectorColumnProblem(uploader, uploader->connectionSettings().vectorDialect);
    if (refused)
        throw PreflightError(PreflightError::Kind::vectorColumnsRefused, *refused);
    // The setting may be automatic, while the column size and the messages below need the dialect
    // the run will really use.
    const VectorDialect dialect = co_await uploader->resolveVectorDialect();

    const Embedding vector =
        co_await embedNamingTheServer(embeddings, testText, QStringLiteral("a test text"));
    EmbeddingCheck check(vectorColumnSize(dialect));
    std::exception_ptr unusable;
    // The exception is kept rather than passed on, so that a more helpful message can be chosen
    // below.
    try {
        check.check(vector);
    } catch (...) {
        unusable = std::current_exception();
    }
    if (!unusable)
        co_return check;
    const std::optional<qsizetype> columnSize = vectorColumnSize(dialect);
    // A wrong length gets its own advice: a model giving 768 values for columns of 1024 is
    // reported with both numbers. An empty vector, or a dialect without a fixed size, falls
    // through to the general error.
    if (columnSize && !vector.isEmpty() && vector.size() != *columnSize)
        throw PreflightError(
            PreflightError::Kind::vectorLength,
            QStringLiteral("The model \"%1\" makes vectors of %2 values, but %3 columns hold %4. "
                           "Choose a model with vectors of %4 values, or JSON as the \"Vector "
                           "Columns\" type in Settings.")
                .arg(embeddings.model())
                .arg(vector.size())
                .arg(vectorColumnType(dialect))
                .arg(*columnSize));
    throw PreflightError(PreflightError::Kind::embeddingServer,
                         QStringLiteral("The embedding server at %1 answered a test text with a "
                                        "vector that cannot be stored: %2")
                             .arg(embeddingAddress(embeddings), describeError(unusable)));
}

} // namespace talvessa
