#pragma once

#include "platform/CancellationToken.h"
#include "platform/ResourceBundle.h"
#include "settings/UploadMode.h"
#include "workflow/FastUploadOptions.h"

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
    // Called once the table has been emptied, with the number of records in
    // the file; may be empty. Before it, a failure or cancel left the table
    // as it was.
    std::function<void(qint64 records)> tableEmptied;
    // Cancelling stops the run at once: the embedding request or database
    // statement under way is abandoned.
    CancellationToken cancellation;
    UploadMode mode = UploadMode::exact;
    // Used in fast mode only.
    FastUploadOptions fast;
};

} // namespace talvessa
