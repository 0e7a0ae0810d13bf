/*
 * Finds a suggestion for a mistyped word by computing its edit distance to each candidate name and
 * keeping the nearest. On a tie the earlier name stays.
 */
#include "cli/ClosestName.h"

#include <algorithm>
#include <vector>

namespace talvessa {

namespace {

// Edits between two words, counting a swap of neighbours as one edit.
qsizetype editDistance(const QString& a, const QString& b)
{
    const qsizetype rows = a.size() + 1;
    const qsizetype columns = b.size() + 1;
    // One flat table, row after row: cell (i, j) holds the edits between the first i letters of a
    // and the first j of b.
    std::vector<qsizetype> d(std::size_t(rows * columns));
    const auto at = [&](qsizetype i, qsizetype j) -> qsizetype& {
        return d[std::size_t(i * columns + j)];
    };
    for (qsizetype i = 0; i < rows; ++i)
        at(i, 0) = i;
    for (qsizetype j = 0; j < columns; ++j)
        at(0, j) = j;
    for (qsizetype i = 1; i < rows; ++i) {
        for (qsizetype j = 1; j < columns; ++j) {
            const qsizetype cost = a.at(i - 1) == b.at(j - 1) ? 0 : 1;
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
            if (i > 1 && j > 1 && a.at(i - 1) == b.at(j - 2) && a.at(i - 2) == b.at(j - 1))
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
        }
    }
    return at(rows - 1, columns - 1);
}

} // namespace

QString closestName(const QString& typed, const QStringList& names)
{
    QString best;
    // Starting at 3 admits at most two edits. The length test below then asks for a name of at
    // least three letters for one edit and five for two.
    qsizetype bestDistance = 3;
    for (const QString& name : names) {
        const qsizetype distance = editDistance(typed.toLower(), name);
        // Short names are only suggested for a single slip.
        if (distance < bestDistance && distance * 2 < name.size()) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace talvessa
