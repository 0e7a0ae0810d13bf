#pragma once

#include "database/UploadMode.h"
#include "platform/CancellationToken.h"
#include "platform/ResourceBundle.h"
#include "records/DemoType.h"
#include "workflow/FastUploadOptions.h"
#include "workflow/UploadState.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace talvessa {

class MySQLUploader;
class OllamaSettings;

// What one run needs besides its demo type. The settings object is read when
// the run builds its embedding client; it outlives every run.
struct UploadContext {
    ResourceBundle resources;
    std::shared_ptr<MySQLUploader> uploader;
    const OllamaSettings* ollamaSettings = nullptr;
    // Reports (current, total). The model's callback queues the state change
    // and returns at once; the run never waits for it.
    std::function<void(qint64 current, qint64 total)> progress;
    // Called once a record's row is stored; may be empty.
    std::function<void()> recordStored;
    // Cancelling stops the run at once: the embedding request or database
    // statement under way is abandoned.
    CancellationToken cancellation;
    UploadMode mode = UploadMode::exact;
    // Used in fast mode only.
    FastUploadOptions fast;
};

// One whole upload: find the data-set file, build the embedding client,
// create and empty the table, then store the file's records one by one.
// Returns the state the run ends in: completed(count), error(message), or
// idle when cancellation was requested. A failure inside a record becomes
// JSONReadError::parseError with the record's line; so does an embedding
// that is empty, not finite or of another length than the run's vectors. In
// fast mode the records go in batches (FastUploadPipeline.h); everything
// before them is the same.
QCoro::Task<UploadState> performUpload(DemoType type, UploadContext context);

} // namespace talvessa
