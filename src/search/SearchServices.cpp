/*
 * Builds from the settings the embedding client and the database uploader that a search needs,
 * both tied to one cancellation token.
 */
#include "search/SearchServices.h"

#include "database/MySQLUploader.h"
#include "settings/MySQLSettings.h"
#include "settings/OllamaSettings.h"

namespace talvessa {

SearchServices SearchServices::from(const MySQLSettings& mySQL, const OllamaSettings& ollama,
                                    CancellationToken cancellation)
{
    EmbeddingService embeddings = EmbeddingService::forEndpoint(ollama.endpoint());
    embeddings.setCancellation(cancellation);
    std::shared_ptr<MySQLUploader> uploader = MySQLUploader::create(mySQL.connectionSettings());
    // The token is moved only here, after the embedding service has taken its copy.
    uploader->setCancellation(std::move(cancellation));
    return {std::move(uploader), std::move(embeddings)};
}

} // namespace talvessa
