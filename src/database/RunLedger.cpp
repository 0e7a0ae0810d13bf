/*
 * Keeps a database record of each upload run and reads the latest ones back. begin inserts a run
 * as running, the statement from countStoredRows raises its row count, and finish writes the end
 * time, final count, outcome and message under the id that begin returned. ensureTable has to have
 * created the table before begin is used, while latestRuns copes with its absence. Rows are read
 * through one column list and runFromRow, which depend on the same order.
 */
#include "database/RunLedger.h"

#include "database/DatabaseConnection.h"
#include "database/MySQLUploader.h"

#include <QRegularExpression>

namespace talvessa {

namespace {

// Three millisecond digits match the DATETIME(3) columns. The text carries no zone; storedTime and
// readTime both take it as UTC.
const QString timeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

QString storedTime(const QDateTime& time)
{
    return time.toUTC().toString(timeFormat);
}

std::optional<QDateTime> readTime(QByteArrayView bytes)
{
    // A NULL ended_at arrives as an empty view, so a run that has not ended gets no time.
    if (bytes.isEmpty())
        return std::nullopt;
    QDateTime time = QDateTime::fromString(QString::fromUtf8(bytes), timeFormat);
    if (!time.isValid())
        return std::nullopt;
    // fromString yields local time, so this relabels the same clock reading as UTC without
    // shifting it. 14:30 at UTC+2 is stored as 12:30 and comes back as 12:30 UTC; converting here
    // instead would move it.
    time.setTimeSpec(Qt::UTC);
    return time;
}

// The position of each name is the index runFromRow reads, from id at 0 to fill_table at 17.
// Adding or moving a column means changing both together.
const QString columns = QStringLiteral(
    "id, table_name, data_set, file_sha256, records, first_record, model, model_digest, "
    "endpoint, vector_length, column_type, upload_mode, started_at, ended_at, rows_stored, "
    "outcome, message, fill_table");

UploadRun runFromRow(const RowView& row)
{
    // Copies the bytes into a QString, because the view is valid only during the row callback.
    const auto text = [&row](int column) { return QString::fromUtf8(row.value(column)); };
    const auto number = [&text](int column) { return text(column).toLongLong(); };
    UploadRun run;
    run.id = number(0);
    run.tableName = text(1);
    run.dataSet = text(2);
    run.fileSha256 = text(3);
    run.records = number(4);
    run.firstRecord = number(5);
    run.model = text(6);
    run.modelDigest = text(7);
    run.endpoint = text(8);
    run.vectorLength = number(9);
    run.columnType = text(10);
    run.uploadMode = text(11);
    run.startedAt = readTime(row.value(12)).value_or(QDateTime());
    run.endedAt = readTime(row.value(13));
    run.rowsStored = number(14);
    // A name this version does not know reads as a run that did not end well.
    run.outcome = runOutcomeFromName(text(15)).value_or(RunOutcome::failed);
    run.message = text(16);
    run.fillTable = text(17);
    return run;
}

} // namespace

QString runOutcomeName(RunOutcome outcome)
{
    switch (outcome) {
    case RunOutcome::running:
        return QStringLiteral("running");
    case RunOutcome::complete:
        return QStringLiteral("complete");
    case RunOutcome::cancelled:
        return QStringLiteral("cancelled");
    case RunOutcome::failed:
        return QStringLiteral("failed");
    }
    return {};
}

std::optional<RunOutcome> runOutcomeFromName(const QString& name)
{
    // Compares with the names runOutcomeName gives, so the spelling lives in one place. Matching
    // is case-sensitive, and a new outcome has to join this list or its stored records read back
    // as failed.
    for (RunOutcome outcome :
         {RunOutcome::running, RunOutcome::complete, RunOutcome::cancelled, RunOutcome::failed})
        if (runOutcomeName(outcome) == name)
            return outcome;
    return std::nullopt;
}

QStringList vectorDifferences(const UploadRun& stored, const UploadRun& now)
{
    QStringList differences;
    const auto compare = [&differences](const QString& what, const QString& before,
                                        const QString& after) {
        // Passing all three to one arg call keeps a %1 inside a value from being replaced. An
        // empty stored digest against abc gives "the model's digest (stored: none, now: abc)".
        if (before != after)
            differences.append(QStringLiteral("%1 (stored: %2, now: %3)")
                                   .arg(what, before.isEmpty() ? QStringLiteral("none") : before,
                                        after.isEmpty() ? QStringLiteral("none") : after));
    };
    // Only these four fields count: a different file, data set or vector length alone leaves the
    // list empty.
    compare(QStringLiteral("the model"), stored.model, now.model);
    compare(QStringLiteral("the model's digest"), stored.modelDigest, now.modelDigest);
    compare(QStringLiteral("the endpoint"), stored.endpoint, now.endpoint);
    compare(QStringLiteral("the column type"), stored.columnType, now.columnType);
    return differences;
}

RunLedger::RunLedger(std::shared_ptr<MySQLUploader> uploader)
    : m_uploader(std::move(uploader))
{}

QString RunLedger::tableName()
{
    return QStringLiteral("talvessa_runs");
}

QCoro::Task<void> RunLedger::ensureTable()
{
    // IF NOT EXISTS leaves a table that is already there as it is, so a column added here does not
    // reach databases set up earlier. The index serves the filter and order of latestRuns.
    const QString statement = QStringLiteral("CREATE TABLE IF NOT EXISTS %1 ("
                                             "id BIGINT AUTO_INCREMENT PRIMARY KEY, "
                                             "table_name VARCHAR(64) NOT NULL, "
                                             "data_set VARCHAR(32) NOT NULL, "
                                             "file_sha256 CHAR(64) NOT NULL, "
                                             "records BIGINT NOT NULL, "
                                             "first_record BIGINT NOT NULL, "
                                             "model VARCHAR(255) NOT NULL, "
                                             "model_digest VARCHAR(128) NOT NULL, "
                                             "endpoint VARCHAR(32) NOT NULL, "
                                             "vector_length INT NOT NULL, "
                                             "column_type VARCHAR(16) NOT NULL, "
                                             "upload_mode VARCHAR(16) NOT NULL, "
                                             "started_at DATETIME(3) NOT NULL, "
                                             "ended_at DATETIME(3) NULL, "
                                             "rows_stored BIGINT NOT NULL, "
                                             "outcome VARCHAR(16) NOT NULL, "
                                             "message TEXT NOT NULL, "
                                             "fill_table VARCHAR(64) NOT NULL, "
                                             "INDEX by_table (table_name, id))")
                                  .arg(tableName());
    co_await m_uploader->executePrepared(statement, {});
}

QCoro::Task<qint64> RunLedger::begin(UploadRun run)
{
    const QString statement =
        QStringLiteral("INSERT INTO %1 (table_name, data_set, file_sha256, records, first_record, "
                       "model, model_digest, endpoint, vector_length, column_type, upload_mode, "
                       "started_at, rows_stored, outcome, message, fill_table) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', ?)")
            .arg(tableName());
    // The order follows the placeholders. firstRecord goes in twice, the second time as the
    // starting rows_stored, so a run resumed at 200 counts on from 200. The message is a literal
    // empty text, and ended_at stays NULL until finish.
    QList<DatabaseConnection::Value> values{run.tableName,    run.dataSet,
                                            run.fileSha256,   run.records,
                                            run.firstRecord,  run.model,
                                            run.modelDigest,  run.endpoint,
                                            run.vectorLength, run.columnType,
                                            run.uploadMode,   storedTime(run.startedAt),
                                            run.firstRecord,  runOutcomeName(RunOutcome::running),
                                            run.fillTable};
    co_return co_await m_uploader->executePrepared(statement, std::move(values));
}

QCoro::Task<void> RunLedger::finish(qint64 id, RunOutcome outcome, qint64 rowsStored,
                                    QString message)
{
    // rowsStored is the full count and replaces what countStoredRows added up; it is not an
    // increment.
    QList<DatabaseConnection::Value> values{storedTime(QDateTime::currentDateTimeUtc()), rowsStored,
                                            runOutcomeName(outcome), message, id};
    const QString statement =
        QStringLiteral("UPDATE %1 SET ended_at = ?, rows_stored = ?, outcome = ?, message = ? "
                       "WHERE id = ?")
            .arg(tableName());
    co_await m_uploader->executePrepared(statement, std::move(values));
}

QString RunLedger::countStoredRows(qint64 id, qint64 rows)
{
    // The server does the adding, so a run begun at 200 stands at 250 after a batch of 50.
    return QStringLiteral("UPDATE %1 SET rows_stored = rows_stored + %2 WHERE id = %3")
        .arg(tableName())
        .arg(rows)
        .arg(id);
}

QCoro::Task<QList<UploadRun>> RunLedger::latestRuns(QString table, int limit)
{
    // Table names are the program's own; anything else is never quoted in.
    static const QRegularExpression plainName(QStringLiteral("^[a-z0-9_]+$"));
    if (!plainName.match(table).hasMatch())
        co_return {};
    const QString records = tableName();
    if (!co_await m_uploader->tableExists(records))
        co_return {};
    // Shared between this coroutine and the visitor, so the list lives as long as either holds it.
    auto runs = std::make_shared<QList<UploadRun>>();
    const QString statement =
        QStringLiteral("SELECT %1 FROM %2 WHERE table_name = '%3' ORDER BY id DESC LIMIT %4")
            .arg(columns, tableName(), table)
            .arg(limit);
    // Named, not a temporary in the awaited call: the compiler destroys
    // such temporaries twice.
    MySQLUploader::RowVisitor keep = [runs](const RowView& row) {
        runs->append(runFromRow(row));
        return true;
    };
    co_await m_uploader->streamRows(statement, std::move(keep));
    co_return *runs;
}

} // namespace talvessa
