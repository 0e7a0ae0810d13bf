/*
 * Keeps the best matches in a bounded heap ordered by ranksBefore, so the front is the worst one
 * kept and a new match needs comparing with it alone; best() sorts a copy and leaves the heap
 * usable.
 */
#include "search/TopMatches.h"

#include <algorithm>

namespace talvessa {

namespace {

// "a ranks before b": higher similarity, then the earlier row.
bool ranksBefore(const Match& a, const Match& b)
{
    if (a.similarity != b.similarity)
        return a.similarity > b.similarity;
    return a.row < b.row;
}

} // namespace

void TopMatches::offer(Match match)
{
    if (m_capacity <= 0)
        return;
    if (int(m_heap.size()) < m_capacity) {
        m_heap.push_back(std::move(match));
        std::push_heap(m_heap.begin(), m_heap.end(), ranksBefore);
        return;
    }
    if (!ranksBefore(match, m_heap.front()))
        return;
    // pop_heap moves the worst match to the back, where the new one overwrites it.
    std::pop_heap(m_heap.begin(), m_heap.end(), ranksBefore);
    m_heap.back() = std::move(match);
    std::push_heap(m_heap.begin(), m_heap.end(), ranksBefore);
}

std::vector<Match> TopMatches::best() const
{
    std::vector<Match> sorted = m_heap;
    std::sort(sorted.begin(), sorted.end(), ranksBefore);
    return sorted;
}

} // namespace talvessa
