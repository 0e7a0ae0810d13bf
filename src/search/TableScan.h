#pragma once

#include "database/RowView.h"
#include "search/SearchLayout.h"
#include "search/StoredVector.h"
#include "search/TopMatches.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace talvessa {

// `vector` scaled to length 1 (cosine similarity's geometry); a vector of
// length 0 or with values that are not finite stays as it is.
std::vector<float> unitLength(std::vector<float> vector);

// A query vector scored against every row of a table.
struct ScanQuery {
    std::vector<float> vector;
    int k = 5;
    // The row this query's text came from, whose own score is kept; -1 for none.
    qint64 ownRow = -1;
};

// A row kept whole as it was read: its columns, its vectors and its file.
struct KeptRow {
    QStringList values;
    std::vector<std::vector<float>> vectors; // empty where one did not read
    QByteArray file;
};

// A vector that cannot serve search, and which row holds it.
struct VectorProblem {
    qint64 row = 0;
    int vector = 0;
    QString identity;
    QString problem;
};

// One point of the map: a stored vector, drawn later in two dimensions.
struct SampledVector {
    qint64 row = 0;
    int vector = 0;
    QString identity;
    std::vector<float> values;
};

// Everything one pass over a table does, on the thread that reads the rows:
// scores each row's vectors against the queries (keeping each query's best k),
// counts and names the vectors that cannot be scored, keeps chosen rows
// whole, and takes rows evenly for the map. Memory stays bounded whatever
// the table's size: the best k per query, the chosen rows, at most
// `mapPoints` sampled vectors and the first problems named.
class TableScan {
public:
    struct Plan {
        QList<ScanQuery> queries;
        // The length every vector must have; 0 takes the first query's.
        qsizetype expectedLength = 0;
        // Row numbers (reading order, from 0) to keep whole.
        std::vector<qint64> keptRows;
        bool keepFiles = false;
        // The table's row count as counted before, and how many vectors the
        // map may hold at most; 0 for no map.
        qint64 tableRows = 0;
        int mapPoints = 0;
        // How many problems are named; all are counted.
        int namedProblems = 20;
    };

    TableScan(const SearchLayout& layout, Plan plan);

    // Takes the next row; false when the scan should stop (never, today:
    // abandoning the call is how a scan is cut short).
    bool visit(const RowView& row);

    qint64 rowsRead() const { return m_rowsRead; }
    qsizetype expectedLength() const { return m_expectedLength; }
    // Vectors that did not read, had another length, or held a value that
    // is not finite or nothing but zeros.
    qint64 unreadableVectors() const { return m_unreadable; }
    qint64 wrongLengthVectors() const { return m_wrongLength; }
    qint64 unscorableVectors() const { return m_unscorable; }
    qint64 vectorsRead() const { return m_vectorsRead; }
    // The length most vectors of another length had, for a query that fits none.
    qsizetype otherLength() const { return m_otherLength; }
    const std::vector<VectorProblem>& problems() const { return m_problems; }
    qint64 problemCount() const { return m_unreadable + m_wrongLength + m_unscorable; }

    // Per query, best first.
    std::vector<Match> best(int query) const { return m_queries.at(size_t(query)).top.best(); }
    // Per query, the score of its own row; NaN when that row gave none.
    double ownSimilarity(int query) const { return m_queries.at(size_t(query)).ownSimilarity; }

    const std::map<qint64, KeptRow>& keptRows() const { return m_kept; }
    const std::vector<SampledVector>& sampledVectors() const { return m_sampled; }
    std::vector<SampledVector> takeSampledVectors() { return std::move(m_sampled); }

private:
    struct QueryState {
        std::vector<float> unit;
        qint64 ownRow = -1;
        TopMatches top;
        double ownSimilarity = std::numeric_limits<double>::quiet_NaN();
    };

    bool sampledForMap(qint64 row) const;
    void noteProblem(qint64 row, int vector, const QStringList& values, QString problem);
    QStringList valuesOf(const RowView& row) const;

    const SearchLayout& m_layout;
    std::vector<QueryState> m_queries;
    qsizetype m_expectedLength = 0;
    std::map<qint64, KeptRow> m_kept;
    bool m_keepFiles = false;
    qint64 m_tableRows = 0;
    int m_mapRows = 0;
    int m_namedProblems = 0;

    qint64 m_rowsRead = 0;
    qint64 m_vectorsRead = 0;
    qint64 m_unreadable = 0;
    qint64 m_wrongLength = 0;
    qint64 m_unscorable = 0;
    qsizetype m_otherLength = 0;
    std::map<qsizetype, qint64> m_otherLengths;
    std::vector<VectorProblem> m_problems;
    std::vector<SampledVector> m_sampled;
    std::vector<float> m_values; // reused for every vector read
};

} // namespace talvessa
