#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace talvessa {

class MySQLUploader;

// How an upload run ended, as the run record keeps it.
enum class RunOutcome { running, complete, cancelled, failed };
QString runOutcomeName(RunOutcome outcome);
std::optional<RunOutcome> runOutcomeFromName(const QString& name);

// One upload run into a table: what its vectors came from, and how far it
// got. The table's rows are the truth; the record says what they belong to.
struct UploadRun {
    qint64 id = 0;
    QString tableName;
    // The table the rows went into: tableName, or the one filled beside it.
    QString fillTable;
    QString dataSet;
    QString fileSha256;
    qint64 records = 0;     // records in the data-set file
    qint64 firstRecord = 0; // records already stored when the run began
    QString model;
    QString modelDigest;
    // "api/embed" (unit-length vectors) or "api/embeddings".
    QString endpoint;
    qint64 vectorLength = 0;
    QString columnType;
    QString uploadMode;
    QDateTime startedAt;
    std::optional<QDateTime> endedAt;
    qint64 rowsStored = 0;
    RunOutcome outcome = RunOutcome::running;
    QString message;
};

// What makes two runs' vectors differ: model, digest, endpoint kind or
// column type. Each difference as "the model (stored: a, now: b)"; empty
// when the vectors are alike.
QStringList vectorDifferences(const UploadRun& stored, const UploadRun& now);

// The run records, kept in a table of the same database as the rows, so
// that they cannot drift apart from them.
class RunLedger {
public:
    explicit RunLedger(std::shared_ptr<MySQLUploader> uploader);

    static QString tableName();

    // Creates the records' table when it is missing.
    QCoro::Task<void> ensureTable();
    // Stores a new record of `run` as running; gives its id.
    QCoro::Task<qint64> begin(UploadRun run);
    QCoro::Task<void> finish(qint64 id, RunOutcome outcome, qint64 rowsStored, QString message);
    // The statement that counts `rows` more stored rows of run `id`, for
    // the transaction that stores them.
    static QString countStoredRows(qint64 id, qint64 rows);
    // The table's latest runs, newest first. Nothing when the records'
    // table does not exist yet.
    QCoro::Task<QList<UploadRun>> latestRuns(QString table, int limit);

private:
    std::shared_ptr<MySQLUploader> m_uploader;
};

} // namespace talvessa
