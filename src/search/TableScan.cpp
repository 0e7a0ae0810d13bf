/*
 * Processes a table row by row while it is being read: scores vectors against queries, counts the
 * bad ones, keeps chosen rows and samples others for a map. The constructor brings the queries to
 * unit length and fixes the expected vector length; visit then does the work for one row and adds
 * to the members that the accessors report. A vector that does not read, has the wrong length or
 * cannot be scored is counted once and goes no further. Rows are known by reading order, so visit
 * must see every row, wanted or not.
 */
#include "search/TableScan.h"

#include <algorithm>

namespace talvessa {

std::vector<float> unitLength(std::vector<float> vector)
{
    // Summed in double, because the square of a large float does not fit a float.
    double norm = 0;
    for (float value : vector)
        norm += double(value) * value;
    norm = std::sqrt(norm);
    if (norm > 0 && std::isfinite(norm))
        for (float& value : vector)
            value = float(value / norm);
    return vector;
}

TableScan::TableScan(const SearchLayout& layout, Plan plan)
    : m_layout(layout)
    , m_expectedLength(plan.expectedLength)
    , m_keepFiles(plan.keepFiles)
    , m_tableRows(plan.tableRows)
    , m_namedProblems(plan.namedProblems)
{
    for (ScanQuery& query : plan.queries)
        m_queries.push_back(
            {unitLength(std::move(query.vector)), query.ownRow, TopMatches(query.k)});
    // visit reads this many values from each query, so all query vectors must share one length.
    if (m_expectedLength == 0 && !m_queries.empty())
        m_expectedLength = qsizetype(m_queries.front().unit.size());
    for (qint64 row : plan.keptRows)
        m_kept.emplace(row, KeptRow{});
    // A limit on points becomes a limit on rows: 20000 points with two vectors per row allow 10000
    // rows.
    if (plan.mapPoints > 0)
        m_mapRows =
            std::max(1, plan.mapPoints / int(std::max<qsizetype>(1, layout.vectors.size())));
}

// Picks the rows where the scaled row number steps up to the next integer. With 10 table rows and
// 4 map rows, (row + 1) * 4 / 10 runs 0, 0, 1, 1, 2, 2, 2, 3, 3, 4, so rows 2, 4, 7 and 9 are
// taken. Rows past the earlier count are left out, which keeps the sample within its limit.
bool TableScan::sampledForMap(qint64 row) const
{
    if (m_mapRows == 0 || row >= std::max<qint64>(m_tableRows, 1))
        return false;
    if (m_tableRows <= m_mapRows)
        return true;
    // Evenly: one row each time row * m / n passes a whole number.
    return (row + 1) * m_mapRows / m_tableRows > row * m_mapRows / m_tableRows;
}

QStringList TableScan::valuesOf(const RowView& row) const
{
    QStringList values;
    values.reserve(m_layout.columns.size());
    for (int column = 0; column < m_layout.columns.size(); ++column)
        values << QString::fromUtf8(row.value(column));
    return values;
}

void TableScan::noteProblem(qint64 row, int vector, const QStringList& values, QString problem)
{
    // Only the naming stops here; visit has already raised the count.
    if (int(m_problems.size()) >= m_namedProblems)
        return;
    m_problems.push_back({row, vector, m_layout.identify(values, vector), std::move(problem)});
}

bool TableScan::visit(const RowView& row)
{
    const qint64 index = m_rowsRead++;
    // An expected length without queries still asks for the vectors to be checked.
    const bool scoring = !m_queries.empty() || m_expectedLength > 0;
    const auto kept = m_kept.find(index);
    const bool sampled = sampledForMap(index);
    if (!scoring && kept == m_kept.end() && !sampled)
        return true;

    const int firstVector = int(m_layout.columns.size());
    const int vectorCount = int(m_layout.vectors.size());
    QStringList values;
    bool haveValues = false;
    // Decodes the columns at most once per row, and not at all for a row that is neither kept,
    // sampled, a problem nor a match.
    const auto rowValues = [&]() -> const QStringList& {
        if (!haveValues) {
            values = valuesOf(row);
            haveValues = true;
        }
        return values;
    };
    if (kept != m_kept.end()) {
        kept->second.values = rowValues();
        // Gives each vector a slot up front, so one that fails a test below leaves its slot empty.
        kept->second.vectors.resize(size_t(vectorCount));
        const int fileColumn = firstVector + vectorCount;
        if (m_keepFiles && fileColumn < row.columnCount())
            kept->second.file = row.value(fileColumn).toByteArray();
    }

    // Per query: the row's best score and which vector gave it.
    constexpr double none = -std::numeric_limits<double>::infinity();
    thread_local std::vector<std::pair<double, int>> rowBest;
    rowBest.assign(m_queries.size(), {none, 0});

    for (int vector = 0; vector < vectorCount; ++vector) {
        const int column = firstVector + vector;
        ++m_vectorsRead;
        const QString& label = m_layout.vectors.at(vector).label;
        if (row.isNull(column)
            || !readStoredVector(row.value(column), row.isBinary(column), m_values)) {
            ++m_unreadable;
            noteProblem(index, vector, rowValues(),
                        QStringLiteral("its %1 vector does not read as a vector").arg(label));
            continue;
        }
        const qsizetype length = qsizetype(m_values.size());
        if (m_expectedLength > 0 && length != m_expectedLength) {
            ++m_wrongLength;
            // Keeps the commonest unexpected length up to date; on a tie the earlier one stays.
            const qint64 seen = ++m_otherLengths[length];
            if (seen > m_otherLengths[m_otherLength])
                m_otherLength = length;
            noteProblem(index, vector, rowValues(),
                        QStringLiteral("its %1 vector has %2 values, not %3")
                            .arg(label)
                            .arg(length)
                            .arg(m_expectedLength));
            continue;
        }
        if (scoring) {
            // The first query's dot product and the length in one pass.
            const size_t count = m_values.size();
            const float* values = m_values.data();
            double norm = 0;
            double firstDot = 0;
            const float* first = m_queries.empty() ? nullptr : m_queries.front().unit.data();
            if (first) {
                for (size_t i = 0; i < count; ++i) {
                    norm += double(values[i]) * values[i];
                    firstDot += double(first[i]) * values[i];
                }
            } else {
                for (size_t i = 0; i < count; ++i)
                    norm += double(values[i]) * values[i];
            }
            // A finite float squared cannot overflow a double, nor a non-zero one vanish, so this
            // sum is enough to find a NaN, an infinity or an all-zero vector.
            if (!std::isfinite(norm) || norm == 0) {
                ++m_unscorable;
                noteProblem(index, vector, rowValues(),
                            vectorFault(m_values) == VectorFault::allZeros
                                ? QStringLiteral("its %1 vector is all zeros").arg(label)
                                : QStringLiteral("its %1 vector holds a value that is not finite")
                                      .arg(label));
                continue;
            }
            const double length = std::sqrt(norm);
            for (size_t query = 0; query < m_queries.size(); ++query) {
                double dot = firstDot;
                if (query > 0) {
                    const float* unit = m_queries[query].unit.data();
                    dot = 0;
                    for (size_t i = 0; i < count; ++i)
                        dot += double(unit[i]) * values[i];
                }
                // The query has length 1, so dividing by the stored length gives the cosine: query
                // {1, 0} and stored {3, 4} give 3 / 5 = 0.6.
                const double similarity = dot / length;
                if (similarity > rowBest[query].first)
                    rowBest[query] = {similarity, vector};
            }
        }
        if (kept != m_kept.end())
            kept->second.vectors[size_t(vector)] = m_values;
        if (sampled && vectorFault(m_values) == VectorFault::none)
            m_sampled.push_back(
                {index, vector, m_layout.identify(rowValues(), vector), unitLength(m_values)});
    }

    for (size_t query = 0; query < m_queries.size(); ++query) {
        QueryState& state = m_queries[query];
        const auto [similarity, vector] = rowBest[query];
        if (similarity == none)
            continue;
        // Noted before the test below, so the row's own score is known even when it is not among
        // the best.
        if (index == state.ownRow)
            state.ownSimilarity = similarity;
        if (!state.top.wouldKeep(similarity))
            continue;
        Match match{similarity, index, vector, rowValues(), {}};
        // The map draws a result where its matching vector lies.
        if (m_mapRows > 0) {
            // m_values holds whatever vector was read last, not necessarily the matching one, so
            // that one is read again.
            const int column = firstVector + vector;
            readStoredVector(row.value(column), row.isBinary(column), match.storedVector);
            match.storedVector = unitLength(std::move(match.storedVector));
        }
        state.top.offer(std::move(match));
    }
    return true;
}

} // namespace talvessa
