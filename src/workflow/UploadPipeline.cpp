#include "workflow/UploadPipeline.h"

#include "database/DatabaseConnection.h"
#include "database/MySQLUploader.h"
#include "database/RunLedger.h"
#include "database/UploadError.h"
#include "database/VectorDialect.h"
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
#include "workflow/ModelOnEveryServer.h"
#include "workflow/RecordFailure.h"
#include "workflow/UploadPreflight.h"

#include <QDir>
#include <QTimer>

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

// What the run will store, as its record keeps it; the column type is
// known once the table is created.
UploadRun describeRun(DemoType type, QString table, const UploadContext& context,
                      const EmbeddingCheck& check, const DataSetLineReader& lines,
                      QString modelDigest)
{
    UploadRun run;
    run.tableName = table;
    run.dataSet = rawValue(type);
    run.fileSha256 = lines.sha256();
    run.records = lines.count();
    run.model = context.ollamaSettings->endpoint().model;
    // The same name may stand for other weights tomorrow; the digest tells.
    run.modelDigest = std::move(modelDigest);
    run.endpoint = context.mode == UploadMode::fast ? QStringLiteral("api/embed")
                                                    : QStringLiteral("api/embeddings");
    run.vectorLength = check.expectedLength().value_or(0);
    run.uploadMode = uploadModeName(context.mode);
    run.startedAt = QDateTime::currentDateTimeUtc();
    return run;
}

// Closes the run's record after a cancel or a failure. Never fails: a
// server that is gone leaves the record running, which reads as
// interrupted.
QCoro::Task<void> recordTheEnd(RunLedger& ledger, const UploadContext& context, qint64 id,
                               qint64 rows, std::exception_ptr failure)
{
    // This last call must not answer to the run's cancel, yet a server
    // that does not answer may not keep the run from ending.
    CancellationToken bounded;
    QTimer::singleShot(context.uploader->timeLimits().abandonGrace,
                       [bounded]() mutable { bounded.cancel(); });
    context.uploader->setCancellation(bounded);
    const bool cancelled = context.cancellation.isCancelled();
    try {
        const QString message = cancelled ? QString() : describeError(failure);
        co_await ledger.finish(id, cancelled ? RunOutcome::cancelled : RunOutcome::failed, rows,
                               message);
    } catch (const std::exception&) {
    }
    context.uploader->setCancellation(context.cancellation);
}

// The suffix of the table a swap fills beside the data set's.
const QString besideSuffix = QStringLiteral("_talvessa_new");

// Puts the table filled beside `table` in its place in one atomic rename;
// the old rows go with it.
QCoro::Task<void> swapIn(std::shared_ptr<MySQLUploader> uploader, QString table, QString fill)
{
    const QString old = table + QStringLiteral("_talvessa_old");
    const bool exists = co_await uploader->tableExists(table);
    const QList<DatabaseConnection::Value> none;
    if (!exists) {
        const QString rename = QStringLiteral("RENAME TABLE %1 TO %2").arg(fill, table);
        co_await uploader->executePrepared(rename, none);
        co_return;
    }
    const QString dropOld = QStringLiteral("DROP TABLE IF EXISTS %1").arg(old);
    co_await uploader->executePrepared(dropOld, none);
    const QString rename = QStringLiteral("RENAME TABLE %1 TO %2, %3 TO %1").arg(table, old, fill);
    co_await uploader->executePrepared(rename, none);
    co_await uploader->executePrepared(dropOld, none);
}

// The records from the reader's next line on, into a table that is this
// run's alone and holds the lines read before.
template <typename Record, typename Row>
QCoro::Task<qint64> storeRecords(const DataSetDescription<Record, Row>& dataSet,
                                 const UploadContext& context, const EmbeddingService& embeddings,
                                 EmbeddingCheck& check, DataSetLineReader& lines)
{
    if (context.mode == UploadMode::fast)
        co_return co_await uploadRecordsFast(dataSet, context, embeddings, check, lines);
    const qint64 total = lines.count();
    std::unique_ptr<WorkerThread> preparer;
    if (dataSet.prepareOnWorker)
        preparer = std::make_unique<WorkerThread>(
            [] { return std::make_exception_ptr(CancelledError()); });
    qint64 count = 0;
    for (qint64 line = lines.taken() + 1; line <= total; ++line) {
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
    co_return count;
}

// How many records of the file the table holds, after checking that they
// are records 1..k as an earlier run of the same vectors stored them; the
// reader is then past them. Throws UploadError::resumeRefused otherwise.
template <typename Record, typename Row>
QCoro::Task<qint64> resumePoint(const DataSetDescription<Record, Row>& dataSet,
                                const UploadContext& context, const UploadRun& now,
                                const std::optional<UploadRun>& last, DataSetLineReader& lines)
{
    const QString table = dataSet.table.tableName;
    const QString& fill = now.fillTable;
    if (!last)
        throw UploadError::resumeRefused(
            QStringLiteral("there is no earlier upload into table %1 to continue.").arg(table));
    if (last->outcome == RunOutcome::complete)
        throw UploadError::resumeRefused(
            QStringLiteral("the last upload into table %1 is complete already.").arg(table));
    if (last->fillTable != fill)
        throw UploadError::resumeRefused(
            QStringLiteral("the last upload into table %1 filled table %2; this one would fill "
                           "%3 (the setting upload_replace differs).")
                .arg(table, last->fillTable, fill));
    if (last->fileSha256 != now.fileSha256)
        throw UploadError::resumeRefused(
            QStringLiteral("the data-set file is not the one the last upload into table %1 "
                           "read (SHA-256 stored: %2, now: %3).")
                .arg(table, last->fileSha256.left(12), now.fileSha256.left(12)));
    if (const QStringList differences = vectorDifferences(*last, now); !differences.isEmpty())
        throw UploadError::resumeRefused(
            QStringLiteral("the vectors would differ from those in table %1: %2.")
                .arg(table, differences.join(QStringLiteral("; "))));

    // The rows in the order they were stored: the count and the last one.
    struct Seen {
        qint64 rows = 0;
        QString last;
    };
    auto seen = std::make_shared<Seen>();
    const QString statement = QStringLiteral("SELECT %1 FROM %2").arg(dataSet.table.identity, fill);
    MySQLUploader::RowVisitor look = [seen](const RowView& row) {
        ++seen->rows;
        seen->last = QString::fromUtf8(row.value(0));
        return true;
    };
    co_await context.uploader->streamRows(statement, std::move(look));
    if (seen->rows > lines.count())
        throw UploadError::resumeRefused(
            QStringLiteral("table %1 holds %2 rows, more than the file's %3 records.")
                .arg(fill)
                .arg(seen->rows)
                .arg(lines.count()));
    QString lastLine;
    for (qint64 line = 1; line <= seen->rows; ++line) {
        context.cancellation.throwIfCancelled();
        lastLine = lines.nextCounted();
    }
    if (seen->rows > 0) {
        QString expected;
        try {
            expected = decodeRecordLine<Record>(lastLine).id();
        } catch (...) {
        }
        if (expected != seen->last)
            throw UploadError::resumeRefused(
                QStringLiteral("the last of the %1 rows in table %2 is not record %1 of the "
                               "file; the table was changed after the upload.")
                    .arg(seen->rows)
                    .arg(fill));
    }
    co_return seen->rows;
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
    // Fast mode spreads its requests over every server; exact mode asks
    // the first one alone.
    if (context.mode == UploadMode::fast)
        context.embeddingServers =
            context.ollamaSettings->embeddingServers(context.fast.requestsInFlight);
    const QList<EmbeddingServerAddress> asked =
        context.embeddingServers.isEmpty()
            ? QList{EmbeddingServerAddress{embeddings.baseURL(), context.fast.requestsInFlight}}
            : context.embeddingServers;
    const QString model = embeddings.model();
    QString digest = co_await modelDigestOnEveryServer(asked, model, context.cancellation);
    // The file is checked and its lines counted first; then they are read
    // one at a time, never all held at once.
    DataSetLineReader lines(*fileLocation, dataSet.repairLeadingZeros);
    context.cancellation.throwIfCancelled();

    UploadRun run = describeRun(dataSet.type, dataSet.table.tableName, context, check, lines,
                                std::move(digest));
    const QString table = run.tableName;
    const bool beside = context.replace == ReplaceMode::swap;
    // Table names are the program's own; the suffix too.
    const QString fill = beside ? table + besideSuffix : table;
    run.fillTable = fill;
    co_await context.uploader->lockTable(table);
    // Undone below, whatever happens.
    context.uploader->setTableSuffix(beside ? besideSuffix : QString());
    RunLedger ledger(context.uploader);
    std::optional<qint64> runId;
    qint64 kept = 0;
    std::optional<qint64> stored;
    // Rows this run stored, as it goes: known without asking the table,
    // which another session may hold locked.
    const auto storedNow = std::make_shared<qint64>(0);
    std::exception_ptr failure;
    try {
        co_await ledger.ensureTable();
        co_await context.uploader->createTable(fill, dataSet.table.columns);
        run.columnType = vectorDialectName(context.uploader->vectorDialect());
        const QList<UploadRun> latest = co_await ledger.latestRuns(table, 1);
        const std::optional<UploadRun> last =
            latest.isEmpty() ? std::nullopt : std::optional(latest.first());
        if (context.resume) {
            kept = co_await resumePoint(dataSet, context, run, last, lines);
            if (context.resumedAfter)
                context.resumedAfter(kept, lines.count());
        } else {
            if (last && context.notice)
                if (const QStringList differences = vectorDifferences(*last, run);
                    !differences.isEmpty())
                    context.notice(
                        QStringLiteral("Table %1 holds vectors made otherwise: %2. This upload "
                                       "replaces them.")
                            .arg(table, differences.join(QStringLiteral("; "))));
            if (beside) {
                // A fresh run starts its table anew; the old one is read meanwhile.
                const QString drop = QStringLiteral("DROP TABLE IF EXISTS %1").arg(fill);
                const QList<DatabaseConnection::Value> none;
                co_await context.uploader->executePrepared(drop, none);
                co_await context.uploader->createTable(fill, dataSet.table.columns);
            } else {
                co_await context.uploader->clearTable(table);
            }
            if (context.tableEmptied)
                context.tableEmptied(lines.count());
        }
        if (beside && context.fillsBeside)
            context.fillsBeside(fill);
        run.firstRecord = kept;
        runId = co_await ledger.begin(run);
        UploadContext recorded = context;
        recorded.batchNote = [id = *runId](qint64 rows) {
            return RunLedger::countStoredRows(id, rows);
        };
        recorded.recordStored = [storedNow, outer = context.recordStored] {
            ++*storedNow;
            if (outer)
                outer();
        };
        stored = co_await storeRecords(dataSet, recorded, embeddings, check, lines);
        if (kept + *stored == 0)
            throw JSONReadError::noRecords();
        if (beside)
            co_await swapIn(context.uploader, table, fill);
        const QString noMessage;
        co_await ledger.finish(*runId, RunOutcome::complete, kept + *stored, noMessage);
    } catch (...) {
        failure = std::current_exception();
        stored.reset();
    }
    if (failure && runId)
        co_await recordTheEnd(ledger, context, *runId, kept + *storedNow, failure);
    if (failure && runId && beside && context.notice)
        context.notice(QStringLiteral("Table %1 is unchanged; table %2 keeps the %3 records "
                                      "stored so far for a resume.")
                           .arg(table, fill)
                           .arg(kept + *storedNow));
    context.uploader->setTableSuffix(QString());
    co_await context.uploader->unlockTable(table);
    if (failure)
        std::rethrow_exception(failure);
    co_return kept + *stored;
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
