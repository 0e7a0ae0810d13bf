#pragma once

#include "records/Embedding.h"

#include <optional>

namespace talvessa {

// Checks the embeddings of one run before they are stored: a vector column
// (a JSON one above all) would take a vector of any length, and a run whose
// rows differ in length is useless for search.
class EmbeddingCheck {
public:
    // `columnSize`: the length the vector columns hold, when they have one;
    // otherwise the run's first embedding sets the length.
    explicit EmbeddingCheck(std::optional<qsizetype> columnSize);

    // Throws EmbeddingError when `embedding` is empty, holds a value that is
    // not finite, or has another length than expected.
    void check(const Embedding& embedding);
    // The length every vector must have; nothing before the first one.
    std::optional<qsizetype> expectedLength() const { return m_expectedLength; }

private:
    std::optional<qsizetype> m_expectedLength;
};

} // namespace talvessa
