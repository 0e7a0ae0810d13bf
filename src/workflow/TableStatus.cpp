/*
 * Gathers a table's existence, row count, latest runs and lock state from the database, then puts
 * them into words. The recorded outcome alone does not settle how a run ended: the present row
 * count and the lock are weighed against it.
 */
#include "workflow/TableStatus.h"

#include "database/MySQLUploader.h"
#include "workflow/DataSetTable.h"

#include <QLocale>

namespace talvessa {

namespace {

QString shortTime(const QDateTime& time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace

QString describeRunEnd(const UploadRun& run, qint64 rows, bool underWay)
{
    const QString progress = QStringLiteral("%1 of %2 records").arg(rows).arg(run.records);
    switch (run.outcome) {
    case RunOutcome::complete:
        // With 50 rows stored by the run and 48 counted now, it reads as changed after its upload.
        return rows == run.rowsStored ? QStringLiteral("complete")
                                      : QStringLiteral("changed after its upload (%1 rows stored)")
                                            .arg(run.rowsStored);
    case RunOutcome::running:
        // A run that ended without closing its record still says running; the lock tells it from a
        // live one.
        return underWay ? QStringLiteral("upload under way, %1").arg(progress)
                        : QStringLiteral("interrupted at %1").arg(progress);
    case RunOutcome::cancelled:
        return QStringLiteral("cancelled at %1").arg(progress);
    case RunOutcome::failed:
        return QStringLiteral("failed at %1").arg(progress);
    }
    return {};
}

std::optional<UploadRun> TableStatus::resumable() const
{
    // Only the newest run counts: once it is complete, an older unfinished one is not offered.
    if (!exists || runs.isEmpty() || uploadUnderWay || runs.first().outcome == RunOutcome::complete)
        return std::nullopt;
    return runs.first();
}

QString TableStatus::summary() const
{
    if (!exists)
        return QStringLiteral("%1: not created yet").arg(table);
    const QString rowCount =
        rows == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(rows);
    if (runs.isEmpty())
        return QStringLiteral("%1: %2, no upload recorded").arg(table, rowCount);
    const UploadRun& last = runs.first();
    // The values go in through one arg() call, so a %1 inside a model name would stay as it is. A
    // run without an end time shows its start.
    return QStringLiteral("%1: %2, %3, %4, %5")
        .arg(table, rowCount, describeRunEnd(last, rows, uploadUnderWay), last.model,
             shortTime(last.endedAt.value_or(last.startedAt)));
}

QCoro::Task<TableStatus> readTableStatus(std::shared_ptr<MySQLUploader> uploader, DemoType type,
                                         int runs)
{
    TableStatus status;
    status.table = dataSetTable(type).tableName;
    status.exists = co_await uploader->tableExists(status.table);
    // A missing table returns with the defaults: zero rows, no runs, no upload under way.
    if (!status.exists)
        co_return status;
    status.rows = co_await uploader->countRows(status.table);
    RunLedger ledger(uploader);
    status.runs = co_await ledger.latestRuns(status.table, runs);
    status.uploadUnderWay = co_await uploader->isTableLocked(status.table);
    co_return status;
}

} // namespace talvessa
