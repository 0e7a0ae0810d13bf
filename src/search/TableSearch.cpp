/*
 * Runs a search over a whole table and prepares its map. searchTable first makes sure that the
 * table has rows, then embeds the query, streams the rows through a TableScan and turns the scan's
 * counts and best matches into a SearchOutcome, or into an error that says why nothing matched.
 * When a map was asked for, the outcome also carries a MapInput, which drawVectorMap later turns
 * into a VectorMap on a worker thread. Database errors other than a missing table are passed on
 * unchanged.
 */
#include "search/TableSearch.h"

#include "database/MySQLUploader.h"
#include "platform/PlatformError.h"
#include "search/SearchError.h"
#include "workflow/UploadPreflight.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <mysqld_error.h>

namespace talvessa {

QString SearchOutcome::unscoredSummary() const
{
    if (unscoredVectors == 0)
        return {};
    QString line =
        unscoredVectors == 1
            ? QStringLiteral("1 stored vector could not be scored")
            : QStringLiteral("%1 stored vectors could not be scored").arg(unscoredVectors);
    // With three bad vectors the line reads "3 stored vectors could not be scored, first: ... (its
    // chunk vector is all zeros)."; the part in brackets is worded by TableScan::visit.
    if (!problems.empty())
        line += QStringLiteral(", first: %1 (%2)")
                    .arg(problems.front().identity, problems.front().problem);
    return line + u'.';
}

// Scores that differ only past the fourth decimal print alike: 0.91234 and 0.91231 both give
// 0.9123.
QString similarityText(double similarity)
{
    return QString::number(similarity, 'f', 4);
}

namespace {

SearchError missingTable(const SearchLayout& layout, const MySQLUploader& uploader)
{
    return SearchError(
        SearchError::Kind::missingTable,
        QStringLiteral("The table %1 does not exist in the database %2: upload "
                       "the %3 data set first.")
            .arg(layout.tableName, uploader.connectionSettings().database, rawValue(layout.type)));
}

SearchError emptyTable(const SearchLayout& layout)
{
    return SearchError(SearchError::Kind::emptyTable,
                       QStringLiteral("The table %1 holds no rows: upload the %2 data set first.")
                           .arg(layout.tableName, rawValue(layout.type)));
}

bool isMissingTable(const PlatformError& error)
{
    return error.kind() == PlatformError::Kind::database && error.code() == ER_NO_SUCH_TABLE;
}

} // namespace

QCoro::Task<qint64> countTableRows(std::shared_ptr<MySQLUploader> uploader, DemoType type)
{
    const SearchLayout& layout = searchLayout(type);
    try {
        co_return co_await uploader->countRows(layout.tableName);
    } catch (const PlatformError& error) {
        if (!isMissingTable(error))
            throw;
    }
    // Reached only after a missing table: a count returns above and other errors are rethrown.
    throw missingTable(layout, *uploader);
}

namespace {

// Whether the table exists and holds a row: one short statement, where a
// count would read the whole table.
QCoro::Task<void> checkTableHasRows(std::shared_ptr<MySQLUploader> uploader,
                                    const SearchLayout& layout)
{
    std::optional<QString> first;
    try {
        first = co_await uploader->queryValue(QStringLiteral("SELECT 1 FROM ") + layout.tableName
                                              + QStringLiteral(" LIMIT 1"));
    } catch (const PlatformError& error) {
        if (!isMissingTable(error))
            throw;
        throw missingTable(layout, *uploader);
    }
    if (!first)
        throw emptyTable(layout);
}

} // namespace

QCoro::Task<SearchOutcome> searchTable(std::shared_ptr<MySQLUploader> uploader,
                                       EmbeddingService embeddings, SearchRequest request)
{
    // The layout is a static object, so this reference stays valid while the coroutine is
    // suspended.
    const SearchLayout& layout = searchLayout(request.type);
    if (request.query.trimmed().isEmpty())
        throw SearchError(SearchError::Kind::emptyQuery,
                          QStringLiteral("Type a text to search for."));
    // The map takes rows evenly, so it needs their number.
    qint64 tableRows = 0;
    if (request.mapPoints > 0) {
        tableRows = co_await countTableRows(uploader, request.type);
        if (tableRows == 0)
            throw emptyTable(layout);
    } else {
        co_await checkTableHasRows(uploader, layout);
    }
    // The table check comes first, so a missing or empty table is reported without asking the
    // embedding server.
    const Embedding embedded =
        co_await embedNamingTheServer(embeddings, request.query, QStringLiteral("the query"));
    std::vector<float> query(embedded.begin(), embedded.end());

    TableScan::Plan plan;
    // A k below 1 becomes 1. The expected length stays 0, so the scan takes the query's own length
    // as the one to match.
    plan.queries = {ScanQuery{query, std::max(1, request.k), -1}};
    plan.tableRows = tableRows;
    plan.mapPoints = request.mapPoints;
    // Shared with the visitor, so the scan lives as long as the visitor may be called and can
    // still be read here afterwards.
    const auto scan = std::make_shared<TableScan>(layout, std::move(plan));
    MySQLUploader::RowVisitor visit = [scan](const RowView& row) { return scan->visit(row); };
    co_await uploader->streamRows(layout.selectStatement(), std::move(visit));

    SearchOutcome outcome;
    outcome.tableName = layout.tableName;
    outcome.rowsRead = scan->rowsRead();
    outcome.vectorLength = scan->expectedLength();
    outcome.matches = scan->best(0);
    outcome.unscoredVectors = scan->problemCount();
    outcome.problems = scan->problems();
    if (outcome.matches.empty()) {
        // The most telling cause goes first. With a 768-value query and a table of 1024-value
        // vectors, no vector is scored and otherLength is 1024, which points to the model.
        if (scan->wrongLengthVectors() > 0 && scan->otherLength() > 0)
            throw SearchError(
                SearchError::Kind::lengthMismatch,
                QStringLiteral("The vectors in %1 have %2 values, but the model \"%3\" gives the "
                               "query %4: the table was filled with another model. Choose that "
                               "model in Settings, or upload the data set again.")
                    .arg(layout.tableName)
                    .arg(scan->otherLength())
                    .arg(embeddings.model())
                    .arg(query.size()));
        // The table had rows when checked, but they can be gone by the time it is read.
        if (outcome.rowsRead == 0)
            throw emptyTable(layout);
        throw SearchError(SearchError::Kind::noUsableVector,
                          QStringLiteral("None of the %1 rows of %2 has a vector that can be "
                                         "scored. %3")
                              .arg(outcome.rowsRead)
                              .arg(layout.tableName, outcome.unscoredSummary()));
    }
    // The query is moved only here, after the error text above has used its size; the matches are
    // copied because the outcome keeps them too.
    if (request.mapPoints > 0)
        outcome.mapInput = std::make_shared<MapInput>(
            MapInput{request.type, scan->takeSampledVectors(), std::move(query), request.query,
                     outcome.matches, tableRows});
    co_return outcome;
}

QCoro::Task<VectorMap> drawVectorMap(std::shared_ptr<const MapInput> input)
{
    // The task holds its own share of the input, so the caller may drop its pointer while the map
    // is being computed.
    auto draw = [input] {
        return buildVectorMap(input->sampled, input->query, input->queryText, input->matches,
                              searchLayout(input->type), input->tableRows);
    };
    co_return co_await QtConcurrent::run(std::move(draw));
}

} // namespace talvessa
