/*
 * Holds the vectors of a run to one length, given by the column or by the first vector accepted.
 */
#include "workflow/EmbeddingCheck.h"

#include "embedding/EmbeddingError.h"

#include <cmath>

namespace talvessa {

EmbeddingCheck::EmbeddingCheck(std::optional<qsizetype> columnSize)
    : m_expectedLength(columnSize)
{}

void EmbeddingCheck::check(const Embedding& embedding)
{
    // Comes first, so an empty vector counts as a wrong length once a nonzero length is known.
    if (m_expectedLength && embedding.size() != *m_expectedLength)
        throw EmbeddingError::wrongLength(embedding.size(), *m_expectedLength);
    if (embedding.isEmpty())
        throw EmbeddingError::emptyEmbedding();
    for (qsizetype index = 0; index < embedding.size(); ++index) {
        // Positions are reported from 1: a NaN at index 0 is value 1.
        if (!std::isfinite(embedding.at(index)))
            throw EmbeddingError::nonFiniteValue(index + 1);
    }
    // Set only after every check, so a rejected vector never fixes the length.
    m_expectedLength = embedding.size();
}

} // namespace talvessa
