#pragma once

#include "embedding/EmbeddingService.h"
#include "records/DataSetLineReader.h"
#include "workflow/DataSetDescription.h"
#include "workflow/EmbeddingCheck.h"
#include "workflow/UploadContext.h"

#include <QCoro/QCoroTask>

namespace talvessa {

// The records of one upload in fast mode, after the table has been emptied.
// The kept lines go in batches of context.fast.batchSize records, in file
// order. Each batch is decoded and prepared on worker threads (PDF text
// included), its texts embedded through api/embed with batchSize texts per
// request and requestsInFlight requests under way at once, and its rows
// stored in one transaction; later batches embed while a batch is stored.
// Progress is reported once per stored batch, with its last line.
//
// Returns the number of records stored. On cancellation it stops issuing
// work, aborts the requests under way and throws CancelledError; the table
// then holds whole batches, the first ones in file order. A failure names
// the first line in file order that failed (a failed request is repeated
// text by text to find it) as JSONReadError::parseError; the table then
// holds the records before that line, as after the same failure in exact
// mode.
//
// `embeddings` gives the server, model, request timeout and cancellation;
// `check` judges each vector in file order; `lines` is read as batches start.
QCoro::Task<qint64> uploadRecordsFast(const QuoraDataSet& dataSet, const UploadContext& context,
                                      EmbeddingService embeddings, EmbeddingCheck& check,
                                      DataSetLineReader& lines);
QCoro::Task<qint64> uploadRecordsFast(const CurriculaDataSet& dataSet, const UploadContext& context,
                                      EmbeddingService embeddings, EmbeddingCheck& check,
                                      DataSetLineReader& lines);
QCoro::Task<qint64> uploadRecordsFast(const RAGDataSet& dataSet, const UploadContext& context,
                                      EmbeddingService embeddings, EmbeddingCheck& check,
                                      DataSetLineReader& lines);

} // namespace talvessa
