#include "workflow/UploadPipeline.h"

#include "database/MySQLUploader.h"
#include "database/UploadError.h"
#include "embedding/EmbeddingService.h"
#include "platform/WorkerThread.h"
#include "records/DataSetLineReader.h"
#include "records/JSONReadError.h"
#include "records/RecordDecoding.h"
#include "settings/OllamaSettings.h"
#include "workflow/DataSetDescription.h"
#include "workflow/EmbeddingCheck.h"
#include "workflow/EventLoopYield.h"
#include "workflow/FastUploadPipeline.h"
#include "workflow/RecordFailure.h"
#include "workflow/UploadPreflight.h"

#include <QDir>

namespace talvessa {

namespace {

// One kept line, from its text to its row, reporting progress where the data
// set wants it.
// `preparer` runs the data set's preparation when it should not run here.
template <typename Record, typename Row>
QCoro::Task<void> uploadRecord(const DataSetDescription<Record, Row>& dataSet,
                               const UploadContext& context, const EmbeddingService& embeddings,
                               EmbeddingCheck& check, WorkerThread* preparer, const QString& text,
                               qint64 line, qint64 total)
{
    const auto reportIf = [&](bool wanted) {
        if (wanted)
            context.progress(line, total);
    };
    Record record = decodeRecordLine<Record>(text);
    reportIf(dataSet.progress.afterDecoding);
    std::optional<PendingRow<Row>> prepared;
    if (preparer) {
        auto job = [prepare = dataSet.prepare, record, resources = context.resources] {
            return prepare(record, resources);
        };
        prepared = co_await preparer->run(std::move(job));
    } else {
        prepared = dataSet.prepare(std::move(record), context.resources);
    }
    PendingRow<Row> pending = std::move(*prepared);
    reportIf(dataSet.progress.afterPreparing);
    QList<Embedding> vectors;
    for (const QString& embedded : std::as_const(pending.texts)) {
        Embedding vector = co_await embeddings.generateEmbedding(embedded);
        check.check(vector);
        vectors.append(std::move(vector));
    }
    reportIf(dataSet.progress.afterEmbedding);
    dataSet.attachVectors(pending.row, std::move(vectors));
    co_await dataSet.insert(context.uploader, std::move(pending.row));
    reportIf(dataSet.progress.afterInserting);
}

// The table's steps, once both servers have answered and the table is this
// run's alone: create it, empty it, then store the records.
template <typename Record, typename Row>
QCoro::Task<qint64> fillTable(const DataSetDescription<Record, Row>& dataSet,
                              const UploadContext& context, const EmbeddingService& embeddings,
                              EmbeddingCheck& check, DataSetLineReader& lines)
{
    co_await context.uploader->createTable(dataSet.table.tableName, dataSet.table.columns);
    co_await context.uploader->clearTable(dataSet.table.tableName);
    if (context.tableEmptied)
        context.tableEmptied(lines.count());

    if (context.mode == UploadMode::fast) {
        const qint64 stored =
            co_await uploadRecordsFast(dataSet, context, embeddings, check, lines);
        if (stored == 0)
            throw JSONReadError::noRecords();
        co_return stored;
    }
    const qint64 total = lines.count();
    std::unique_ptr<WorkerThread> preparer;
    if (dataSet.prepareOnWorker)
        preparer = std::make_unique<WorkerThread>(
            [] { return std::make_exception_ptr(CancelledError()); });
    qint64 count = 0;
    for (qint64 line = 1; line <= total; ++line) {
        context.cancellation.throwIfCancelled();
        const QString text = lines.nextCounted();
        try {
            co_await uploadRecord(dataSet, context, embeddings, check, preparer.get(), text, line,
                                  total);
        } catch (...) {
            throw recordFailure(line, std::current_exception());
        }
        ++count;
        if (context.recordStored)
            context.recordStored();
    }
    if (count == 0)
        throw JSONReadError::noRecords();
    co_return count;
}

// The step sequence of one data set. `dataSet` lives as long as the program.
template <typename Record, typename Row>
QCoro::Task<qint64> uploadDataSet(const DataSetDescription<Record, Row>& dataSet,
                                  UploadContext context)
{
    const std::optional<QString> fileLocation =
        context.resources.locate(dataSetResourceName(dataSet.type), dataSetExtension);
    if (!fileLocation)
        throw UploadError::noRecordsFound(
            QStringLiteral("There is no file %1.%2 in %3.")
                .arg(dataSetResourceName(dataSet.type), dataSetExtension,
                     QDir::toNativeSeparators(context.resources.rootPath())));
    EmbeddingService embeddings = EmbeddingService::forEndpoint(context.ollamaSettings->endpoint());
    // A cancel aborts the embedding request under way instead of waiting for it.
    embeddings.setCancellation(context.cancellation);
    context.cancellation.throwIfCancelled();
    // A cancel abandons the database call under way, too.
    context.uploader->setCancellation(context.cancellation);

    // Nothing is created or emptied before both servers have answered and
    // the file has been read through once: a failure up to here leaves the
    // table as it was.
    EmbeddingCheck check = co_await checkServersBeforeChanging(context.uploader, embeddings);
    // The file is checked and its lines counted first; then they are read
    // one at a time, never all held at once.
    DataSetLineReader lines(*fileLocation, dataSet.repairLeadingZeros);
    context.cancellation.throwIfCancelled();

    const QString table = dataSet.table.tableName;
    co_await context.uploader->lockTable(table);
    std::optional<qint64> stored;
    std::exception_ptr failure;
    try {
        stored = co_await fillTable(dataSet, context, embeddings, check, lines);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await context.uploader->unlockTable(table);
    if (failure)
        std::rethrow_exception(failure);
    co_return *stored;
}

} // namespace

QCoro::Task<UploadState> performUpload(DemoType type, UploadContext context)
{
    std::optional<qint64> count;
    std::exception_ptr failure;
    try {
        context.cancellation.throwIfCancelled();
        auto upload = [&context](const auto& dataSet) { return uploadDataSet(dataSet, context); };
        QCoro::Task<qint64> run = visitDataSet(type, upload);
        count = co_await run;
    } catch (...) {
        failure = std::current_exception();
    }

    // The uploader outlives the run; its calls no longer answer to this run's cancel.
    context.uploader->setCancellation(CancellationToken());

    // Let the progress updates queued during the run land before the end state.
    co_await yieldToEventLoop();

    if (count)
        co_return UploadState::completed(*count);
    if (context.cancellation.isCancelled())
        co_return UploadState::idle();
    co_return UploadState::error(describeError(failure));
}

} // namespace talvessa
