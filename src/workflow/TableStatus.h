#pragma once

#include "database/RunLedger.h"
#include "records/DemoType.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace talvessa {

class MySQLUploader;

// What a data set's table holds and how it was filled, as its rows and its
// run records tell.
struct TableStatus {
    QString table;
    bool exists = false;
    qint64 rows = 0;
    // The latest runs, newest first.
    QList<UploadRun> runs;
    // Whether an upload holds the table now.
    bool uploadUnderWay = false;

    // The latest run that a resume would continue: one that did not
    // complete and is not under way.
    std::optional<UploadRun> resumable() const;
    // One line: "quora: 25 rows, complete, nomic-embed-text, 2026-12-15 10:42".
    QString summary() const;
};

// How a run ended, in words: "complete", "cancelled at 40 of 50 records",
// "interrupted at 40 of 50 records", "failed at …", "under way".
QString describeRunEnd(const UploadRun& run, qint64 rows, bool underWay);

QCoro::Task<TableStatus> readTableStatus(std::shared_ptr<MySQLUploader> uploader, DemoType type,
                                         int runs);

} // namespace talvessa
