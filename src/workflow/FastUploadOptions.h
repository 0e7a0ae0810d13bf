#pragma once

#include <QtGlobal>

namespace talvessa {

// The sizes of a fast-mode upload.
struct FastUploadOptions {
    // Texts per embedding request, and records per transaction.
    qsizetype batchSize = 32;
    // Embedding requests under way at the same time.
    int requestsInFlight = 2;
};

} // namespace talvessa
