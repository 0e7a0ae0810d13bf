#pragma once

#include <QStringList>

#include <vector>

namespace talvessa {

// One row's score against a query, with what a result shows of the row.
struct Match {
    double similarity = 0;
    qint64 row = 0; // its place in the table's reading order, from 0
    int vector = 0; // which of the row's vectors scored best
    QStringList values;
    std::vector<float> storedVector;
};

// The best `capacity` matches seen so far; a tie goes to the earlier row.
// Only a match that enters is copied, so offering costs little.
class TopMatches {
public:
    explicit TopMatches(int capacity)
        : m_capacity(capacity)
    {}

    int capacity() const { return m_capacity; }
    // Whether a match of `similarity` at a later row than all before it
    // would be kept.
    bool wouldKeep(double similarity) const
    {
        return int(m_heap.size()) < m_capacity
               || (m_capacity > 0 && similarity > m_heap.front().similarity);
    }
    void offer(Match match);
    // Best first.
    std::vector<Match> best() const;

private:
    int m_capacity;
    std::vector<Match> m_heap; // the worst kept match at the front
};

} // namespace talvessa
