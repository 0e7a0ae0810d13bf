#pragma once

#include "platform/ResourceBundle.h"
#include "records/CurriculaRecord.h"
#include "records/DemoType.h"
#include "records/Embedding.h"
#include "records/ExtendedCurriculaRecord.h"
#include "records/ExtendedQuestionRecord.h"
#include "records/ExtendedRAGRecord.h"
#include "records/QuestionRecord.h"
#include "records/RAGRecord.h"
#include "workflow/DataSetTable.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>

#include <memory>

namespace talvessa {

class MySQLUploader;

// Where a record reports progress. Records with slow steps report as soon as
// they are decoded and again after each slow step; the others once stored.
struct ProgressReports {
    bool afterDecoding = false;
    bool afterPreparing = false;
    bool afterEmbedding = false;
    bool afterInserting = false;
};

// A record on its way to the table: its row with everything but the
// vectors, and the texts that give the vectors, embedded in this order.
template <typename Row>
struct PendingRow {
    Row row;
    QStringList texts;
};

// What sets one data set apart; the upload itself is the same for every
// data set. Each kept line of the file is decoded as a Record, prepared into
// a PendingRow, its texts embedded one after another, the vectors attached,
// and the row inserted.
template <typename Record, typename Row>
struct DataSetDescription {
    // Names the data-set file among the resources.
    DemoType type;
    DataSetTable table;
    // Repairs leading zeros on the whole file before it is split into lines.
    bool repairLeadingZeros = false;
    ProgressReports progress;
    // May read files next to the data set.
    PendingRow<Row> (*prepare)(Record record, const ResourceBundle& resources) = nullptr;
    // prepare() reads and parses files that may be large: it runs on a
    // worker thread, so that the window never waits for it.
    bool prepareOnWorker = false;
    // `vectors` come in the order of the pending row's texts.
    void (*attachVectors)(Row& row, QList<Embedding> vectors) = nullptr;
    QCoro::Task<void> (*insert)(std::shared_ptr<MySQLUploader> uploader, Row row) = nullptr;
};

using QuoraDataSet = DataSetDescription<QuestionRecord, ExtendedQuestionRecord>;
using CurriculaDataSet = DataSetDescription<CurriculaRecord, ExtendedCurriculaRecord>;
using RAGDataSet = DataSetDescription<RAGRecord, ExtendedRAGRecord>;

// The descriptions live as long as the program.
const QuoraDataSet& quoraDataSet();
const CurriculaDataSet& curriculaDataSet();
const RAGDataSet& ragDataSet();

// visit(the description of `type`).
template <typename Visit>
decltype(auto) visitDataSet(DemoType type, Visit&& visit)
{
    switch (type) {
    case DemoType::quora:
        return visit(quoraDataSet());
    case DemoType::curricula:
        return visit(curriculaDataSet());
    case DemoType::rag:
        return visit(ragDataSet());
    }
    Q_UNREACHABLE();
}

} // namespace talvessa
