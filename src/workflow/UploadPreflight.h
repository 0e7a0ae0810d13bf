#pragma once

#include "database/VectorDialect.h"
#include "embedding/EmbeddingService.h"
#include "records/Embedding.h"
#include "workflow/EmbeddingCheck.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace talvessa {

class MySQLUploader;

// The text a run embeds before it changes anything.
const QString& serverCheckText();

// `text`'s vector; a failure is a PreflightError that names the server and,
// when it cannot be reached, the setting to check. `whatText` says what
// the text is ("a test text", "the query").
QCoro::Task<Embedding> embedNamingTheServer(EmbeddingService embeddings, QString text,
                                            QString whatText);

// Nothing when the server takes vector columns of `chosen` (an automatic
// choice is resolved, and always taken); otherwise what to tell the user:
// the setting as the window and the command line name it, and the choices
// this server accepts. Fails as MySQLUploader::getConnection does.
QCoro::Task<std::optional<QString>> vectorColumnProblem(std::shared_ptr<MySQLUploader> uploader,
                                                        VectorDialect chosen);

// What a run makes sure of before it creates or empties a table: the
// database answers and takes the vector columns, and the embedding server
// embeds a test text with the model, in a length the columns hold. Returns
// the check for the run's vectors, its length set by the test text. Throws
// UploadError::connectionFailed, PreflightError naming the server and what
// to change, or CancelledError.
QCoro::Task<EmbeddingCheck> checkServersBeforeChanging(std::shared_ptr<MySQLUploader> uploader,
                                                       EmbeddingService embeddings);

} // namespace talvessa
