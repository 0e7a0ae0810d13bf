#pragma once

#include "platform/CancellationToken.h"
#include "platform/ResourceBundle.h"
#include "records/DemoType.h"
#include "records/ExtendedCurriculaRecord.h"
#include "records/ExtendedQuestionRecord.h"
#include "records/ExtendedRAGRecord.h"
#include "workflow/UploadState.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace talvessa {

class EmbeddingService;
class MySQLUploader;
class OllamaSettings;

// Reports (current, total). The model's callback queues the state change and
// returns at once; the loops never wait for it.
using ProgressCallback = std::function<void(qint64 current, qint64 total)>;

// Stores one extended record; the loop awaits it before going on.
template <typename ExtendedRecord>
using InsertHandler = std::function<QCoro::Task<void>(ExtendedRecord)>;

// What one run needs besides its demo type. The settings object is read when
// the run builds its embedding client; it outlives every run.
struct UploadContext {
    ResourceBundle resources;
    std::shared_ptr<MySQLUploader> uploader;
    const OllamaSettings* ollamaSettings = nullptr;
    ProgressCallback progress;
    CancellationToken cancellation;
};

// The per-record loops. Each returns the number of records inserted (at
// least 1); a failure inside a record becomes JSONReadError::parseError with
// the record's line.
QCoro::Task<qint64> processQuoraRecords(QString fileLocation, EmbeddingService embeddings,
                                        ProgressCallback progress,
                                        InsertHandler<ExtendedQuestionRecord> insert,
                                        CancellationToken cancellation);
QCoro::Task<qint64> processCurriculaRecords(QString fileLocation, EmbeddingService embeddings,
                                            ProgressCallback progress,
                                            InsertHandler<ExtendedCurriculaRecord> insert,
                                            CancellationToken cancellation,
                                            ResourceBundle pdfResources);
QCoro::Task<qint64> processRAGRecords(QString fileLocation, EmbeddingService embeddings,
                                      ProgressCallback progress,
                                      InsertHandler<ExtendedRAGRecord> insert,
                                      CancellationToken cancellation);

// The step sequence of one data set: find the file, build the embedding
// client, prepare the table, run the loop.
QCoro::Task<qint64> uploadQuora(UploadContext context);
QCoro::Task<qint64> uploadCurricula(UploadContext context);
QCoro::Task<qint64> uploadRAG(UploadContext context);

// One whole upload. Returns the state the run ends in: completed(count),
// error(message), or idle when cancellation was requested.
QCoro::Task<UploadState> performUpload(DemoType type, UploadContext context);

} // namespace talvessa
