#pragma once

#include "embedding/EmbeddingService.h"
#include "platform/CancellationToken.h"

#include <memory>

namespace talvessa {

class MySQLSettings;
class MySQLUploader;
class OllamaSettings;

// The two servers a search or a verify talks to, as the settings give them
// now; cancelling `cancellation` abandons whatever either is doing.
struct SearchServices {
    std::shared_ptr<MySQLUploader> uploader;
    EmbeddingService embeddings;

    // Throws EmbeddingError when the settings name no server or no model.
    static SearchServices from(const MySQLSettings& mySQL, const OllamaSettings& ollama,
                               CancellationToken cancellation);
};

} // namespace talvessa
