#pragma once

#include "embedding/EmbeddingServerList.h"
#include "platform/CancellationToken.h"
#include "platform/ResourceBundle.h"
#include "settings/ReplaceMode.h"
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
    // Continue after the rows the table holds instead of emptying it; only
    // when the last run into it read the same file into the same kind of
    // vectors, and the rows are that file's first records.
    bool resume = false;
    // Called instead of tableEmptied when resuming, with the records the
    // table holds already and those in the file; may be empty.
    std::function<void(qint64 kept, qint64 records)> resumedAfter;
    // A line the user should read: the table's rows were made otherwise than
    // this run makes them. May be empty.
    std::function<void(const QString& line)> notice;
    // Set by the run: what each stored batch adds to the run's record, in
    // the batch's transaction (MySQLUploader::BatchNote).
    std::function<QString(qint64 rows)> batchNote;
    // Empty the table and fill it, or fill a table beside it and swap.
    ReplaceMode replace = ReplaceMode::clear;
    // Called when the rows go to a table beside the data set's, with its
    // name, before the first row; may be empty.
    std::function<void(const QString& table)> fillsBeside;
    // Set by the run: in fast mode, the embedding servers it spreads its
    // requests over, the settings' host and port first. Empty: that one alone.
    QList<EmbeddingServerAddress> embeddingServers;
    // Called with the servers still in use and those the run began with,
    // when a run over more than one server starts and whenever one is taken
    // out; may be empty.
    std::function<void(int inUse, int servers)> serversInUse;
};

} // namespace talvessa
