#pragma once

#include "records/Embedding.h"
#include "records/RAGRecord.h"

namespace talvessa {

// A book chunk with the vectors of its chunk text and its sub-chunk text.
struct ExtendedRAGRecord {
    RAGRecord record;
    Embedding chunkEmbedding;
    Embedding schunkEmbedding;
};

} // namespace talvessa
