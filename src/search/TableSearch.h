#pragma once

#include "embedding/EmbeddingService.h"
#include "records/DemoType.h"
#include "search/TableScan.h"
#include "search/VectorMap.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace talvessa {

class MySQLUploader;

// How many stored vectors a map shows at most, taken evenly from the table.
inline constexpr int mapVectorLimit = 20'000;

struct SearchRequest {
    DemoType type = DemoType::quora;
    QString query;
    int k = 5;
    // How many stored vectors the map may show; 0 for no map.
    int mapPoints = 0;
};

// What a map is drawn from: the vectors sampled while the table was read,
// the query and its results.
struct MapInput {
    DemoType type = DemoType::quora;
    std::vector<SampledVector> sampled;
    std::vector<float> query;
    QString queryText;
    std::vector<Match> matches;
    qint64 tableRows = 0;
};

struct SearchOutcome {
    QString tableName;
    qint64 rowsRead = 0;
    qsizetype vectorLength = 0;
    // Best first; `similarity` is the cosine similarity, -1 to 1.
    std::vector<Match> matches;
    // Stored vectors that could not be scored, counted and the first named.
    qint64 unscoredVectors = 0;
    std::vector<VectorProblem> problems;
    // Set when the request asked for a map; drawVectorMap makes it.
    std::shared_ptr<const MapInput> mapInput;

    // One line on the vectors that were not scored; empty when all were.
    QString unscoredSummary() const;
};

// The rows most similar to the query: the query is embedded with the
// service's model, every row of the data set's table is read as a stream
// and its vectors scored here, so any column type serves. Throws SearchError
// (an empty query is refused before anything is asked; then a missing or
// empty table, vectors of another length), PreflightError when the
// embedding server fails, the database's errors, and CancelledError.
QCoro::Task<SearchOutcome> searchTable(std::shared_ptr<MySQLUploader> uploader,
                                       EmbeddingService embeddings, SearchRequest request);

// The map of a search that asked for one, computed off the calling thread
// (a few seconds for 20 000 vectors), so that results can show first.
QCoro::Task<VectorMap> drawVectorMap(std::shared_ptr<const MapInput> input);

// The table's row count; SearchError::missingTable when it does not exist.
QCoro::Task<qint64> countTableRows(std::shared_ptr<MySQLUploader> uploader, DemoType type);

// The score's text as results show it: four decimals.
QString similarityText(double similarity);

} // namespace talvessa
