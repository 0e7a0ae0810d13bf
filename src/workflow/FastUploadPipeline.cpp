#include "workflow/FastUploadPipeline.h"

#include "database/MySQLUploader.h"
#include "embedding/EmbeddingError.h"
#include "embedding/EmbeddingServerPool.h"
#include "records/JSONReadError.h"
#include "records/RecordDecoding.h"
#include "workflow/RecordFailure.h"

#include <QCoro/QCoroFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <deque>
#include <optional>
#include <vector>

namespace talvessa {

namespace {

// What the batches of one run share. Held by every batch under way, so it
// outlives the run's own frame if need be.
struct FastRun {
    FastRun(EmbeddingService first, const QList<EmbeddingServerAddress>& servers,
            ResourceBundle resources, FastUploadOptions options)
        : embeddings(makePool(std::move(first), servers, stop, options.requestsInFlight))
        , resources(std::move(resources))
        , batchSize(options.batchSize)
    {}

    // One member per server, all with the first one's model, time limit and
    // this run's stop; no server list means the first one alone.
    static EmbeddingServerPool makePool(EmbeddingService first,
                                        const QList<EmbeddingServerAddress>& servers,
                                        const CancellationToken& stop, int requestsInFlight)
    {
        QList<EmbeddingServerPool::Member> members;
        const QList<EmbeddingServerAddress> all =
            servers.isEmpty() ? QList{EmbeddingServerAddress{first.baseURL(), requestsInFlight}}
                              : servers;
        for (const EmbeddingServerAddress& server : all) {
            EmbeddingService service = first;
            if (server.baseURL != first.baseURL()) {
                service =
                    EmbeddingService::forEndpoint(OllamaEndpoint{server.baseURL, first.model()});
                service.setRequestTimeout(first.requestTimeout());
            }
            service.setCancellation(stop);
            members.append({BatchEmbeddingService(std::move(service)), server.requestsInFlight});
        }
        return EmbeddingServerPool(std::move(members));
    }

    // Aborts the requests under way and keeps new work from starting.
    void stopAll()
    {
        stopPreparing->store(true);
        stop.cancel();
    }

    CancellationToken stop;
    std::shared_ptr<std::atomic<bool>> stopPreparing = std::make_shared<std::atomic<bool>>(false);
    EmbeddingServerPool embeddings;
    ResourceBundle resources;
    qsizetype batchSize;
};

// Consecutive records of the file on their way to the table.
template <typename Row>
struct Batch {
    qint64 firstLine = 0;
    QList<Row> rows;
    // The texts to embed, per row.
    QList<QStringList> texts;
    // The vectors of each row, kept to be checked in file order.
    QList<QList<Embedding>> vectors;
    // The first line of the batch that failed; `rows` holds the records before it.
    std::optional<JSONReadError> failure;
};

// On a worker thread: decodes and prepares the lines until one fails.
template <typename Record, typename Row>
Batch<Row> prepareBatch(const DataSetDescription<Record, Row>& dataSet,
                        const ResourceBundle& resources, const QStringList& lines, qint64 firstLine,
                        const std::atomic<bool>& stopped)
{
    Batch<Row> batch;
    batch.firstLine = firstLine;
    batch.rows.reserve(lines.size());
    batch.texts.reserve(lines.size());
    for (qsizetype index = 0; index < lines.size() && !stopped.load(); ++index) {
        try {
            Record record = decodeRecordLine<Record>(lines.at(index));
            PendingRow<Row> pending = dataSet.prepare(std::move(record), resources);
            batch.rows.append(std::move(pending.row));
            batch.texts.append(std::move(pending.texts));
        } catch (...) {
            batch.failure = recordFailure(firstLine + index, std::current_exception());
            break;
        }
    }
    return batch;
}

// One embedding request, under way only while a server has room for it.
// Room goes to the earliest line first, since batches are stored in file order.
QCoro::Task<QList<Embedding>> embedInSlot(std::shared_ptr<FastRun> run, QStringList texts,
                                          qint64 firstLine)
{
    run->stop.throwIfCancelled();
    co_return co_await run->embeddings.embed(std::move(texts), firstLine);
}

// Every server has failed: no text of the file is to blame.
bool isNoServerLeft(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const EmbeddingError& error) {
        return error.kind() == EmbeddingError::Kind::noServerLeft;
    } catch (...) {
    }
    return false;
}

// The vectors of `texts`, asked for one text at a time, until one fails:
// the vectors before it, and the position and failure of that text.
struct OneByOne {
    QList<Embedding> vectors;
    std::optional<qsizetype> failedText;
    std::exception_ptr failure;
};

QCoro::Task<OneByOne> embedOneByOne(std::shared_ptr<FastRun> run, QStringList texts,
                                    qint64 firstLine)
{
    OneByOne result;
    for (qsizetype index = 0; index < texts.size(); ++index) {
        const QStringList one{texts.at(index)};
        try {
            QList<Embedding> vector = co_await embedInSlot(run, one, firstLine);
            result.vectors.append(std::move(vector.first()));
        } catch (const CancelledError&) {
            throw;
        } catch (...) {
            if (isNoServerLeft(std::current_exception()))
                throw;
            result.failedText = index;
            result.failure = std::current_exception();
            break;
        }
    }
    co_return result;
}

// Prepares, embeds and fills one batch; its rows are left to the caller to
// store in order.
template <typename Record, typename Row>
QCoro::Task<Batch<Row>> processBatch(const DataSetDescription<Record, Row>* dataSet,
                                     std::shared_ptr<FastRun> run, QStringList lines,
                                     qint64 firstLine)
{
    auto prepare = [dataSet, resources = run->resources, lines = std::move(lines), firstLine,
                    stopped = run->stopPreparing] {
        return prepareBatch(*dataSet, resources, lines, firstLine, *stopped);
    };
    QFuture<Batch<Row>> preparing =
        QtConcurrent::run(QThreadPool::globalInstance(), std::move(prepare));
    Batch<Row> batch = co_await preparing;
    run->stop.throwIfCancelled();

    QStringList texts;
    QList<qsizetype> rowOfText;
    for (qsizetype row = 0; row < batch.texts.size(); ++row) {
        for (const QString& text : std::as_const(batch.texts.at(row))) {
            texts.append(text);
            rowOfText.append(row);
        }
    }

    // All requests of the batch start at once; the slots decide when each goes.
    std::vector<QCoro::Task<QList<Embedding>>> requests;
    for (qsizetype start = 0; start < texts.size(); start += run->batchSize)
        requests.push_back(embedInSlot(run, texts.mid(start, run->batchSize), firstLine));
    std::vector<std::optional<QList<Embedding>>> answers(requests.size());
    bool cancelled = false;
    std::exception_ptr noServerLeft;
    for (size_t index = 0; index < requests.size(); ++index) {
        try {
            answers[index] = co_await requests[index];
        } catch (const CancelledError&) {
            cancelled = true;
        } catch (...) {
            if (isNoServerLeft(std::current_exception()))
                noServerLeft = std::current_exception();
        }
    }
    if (cancelled || run->stop.isCancelled())
        throw CancelledError();
    if (noServerLeft)
        std::rethrow_exception(noServerLeft);

    // A failed request is asked again text by text, which finds the text that
    // fails; the records before it keep their vectors.
    QList<Embedding> vectors;
    vectors.reserve(texts.size());
    for (size_t index = 0; index < answers.size(); ++index) {
        if (answers[index]) {
            vectors.append(std::move(*answers[index]));
            continue;
        }
        const qsizetype start = qsizetype(index) * run->batchSize;
        const QStringList failedTexts = texts.mid(start, run->batchSize);
        OneByOne retried = co_await embedOneByOne(run, failedTexts, firstLine);
        vectors.append(std::move(retried.vectors));
        if (retried.failedText) {
            const qsizetype row = rowOfText.at(start + *retried.failedText);
            batch.rows = batch.rows.first(row);
            batch.texts = batch.texts.first(row);
            batch.failure = recordFailure(firstLine + row, retried.failure);
            break;
        }
    }

    qsizetype next = 0;
    for (qsizetype row = 0; row < batch.rows.size(); ++row) {
        const qsizetype count = batch.texts.at(row).size();
        QList<Embedding> rowVectors = vectors.mid(next, count);
        try {
            dataSet->attachVectors(batch.rows[row], rowVectors);
            batch.vectors.append(std::move(rowVectors));
        } catch (...) {
            batch.rows = batch.rows.first(row);
            batch.failure = recordFailure(firstLine + row, std::current_exception());
            break;
        }
        next += count;
    }
    batch.texts.clear();
    co_return batch;
}

template <typename Record, typename Row>
QCoro::Task<qint64> uploadInBatches(const DataSetDescription<Record, Row>& dataSet,
                                    const UploadContext& context, EmbeddingService embeddings,
                                    EmbeddingCheck& check, DataSetLineReader& lines)
{
    FastUploadOptions options = context.fast;
    options.batchSize = std::max<qsizetype>(1, options.batchSize);
    options.requestsInFlight = std::max(1, options.requestsInFlight);
    const auto run = std::make_shared<FastRun>(std::move(embeddings), context.embeddingServers,
                                               context.resources, options);
    const CancellationToken::Registration stopOnCancel =
        context.cancellation.whenCancelled([run] { run->stopAll(); });
    const int servers = run->embeddings.serverCount();
    if (servers > 1 && context.serversInUse)
        context.serversInUse(servers, servers);
    run->embeddings.setServerLost([notice = context.notice, inUse = context.serversInUse, servers](
                                      const QString& server, const QString& failure, int left) {
        if (notice)
            notice(QStringLiteral("The embedding server at %1 failed (%2) and takes no more "
                                  "requests in this upload; %3 of %4 servers remain.")
                       .arg(server, failure)
                       .arg(left)
                       .arg(servers));
        if (inUse)
            inUse(left, servers);
    });

    // Enough batches under way for every server's room to stay busy while
    // a batch is stored; no more, so memory does not grow with the file.
    int room = 0;
    if (context.embeddingServers.isEmpty())
        room = options.requestsInFlight;
    for (const EmbeddingServerAddress& server : context.embeddingServers)
        room += std::max(1, server.requestsInFlight);
    const size_t batchesAhead = size_t(room) + 2;
    const qint64 total = lines.count();
    std::deque<QCoro::Task<Batch<Row>>> ahead;
    // Lines already read are in the table (a resume).
    qint64 nextIndex = lines.taken();
    // Lines are read only as their batch starts, so the file is never held whole.
    const auto startBatches = [&] {
        while (ahead.size() < batchesAhead && nextIndex < total && !run->stop.isCancelled()) {
            QStringList batchLines;
            while (batchLines.size() < options.batchSize && nextIndex + batchLines.size() < total) {
                batchLines.append(lines.nextCounted());
            }
            if (batchLines.isEmpty())
                break;
            const qint64 firstLine = nextIndex + 1;
            nextIndex += batchLines.size();
            ahead.push_back(processBatch(&dataSet, run, std::move(batchLines), firstLine));
        }
    };

    qint64 count = 0;
    std::exception_ptr failure;
    try {
        startBatches();
        while (!ahead.empty()) {
            Batch<Row> batch = co_await ahead.front();
            ahead.pop_front();
            context.cancellation.throwIfCancelled();
            startBatches();
            // Checked here, in file order: the first vector sets the length
            // when the column does not.
            for (qsizetype row = 0; row < batch.vectors.size(); ++row) {
                try {
                    for (const Embedding& vector : std::as_const(batch.vectors.at(row)))
                        check.check(vector);
                } catch (...) {
                    batch.rows = batch.rows.first(row);
                    batch.failure = recordFailure(batch.firstLine + row, std::current_exception());
                    break;
                }
            }
            batch.vectors.clear();
            const qsizetype rows = batch.rows.size();
            if (rows > 0) {
                try {
                    co_await context.uploader->insertRows(std::move(batch.rows), context.batchNote);
                } catch (...) {
                    throw recordFailure(batch.firstLine, std::current_exception());
                }
                count += rows;
                if (context.recordStored) {
                    for (qsizetype row = 0; row < rows; ++row)
                        context.recordStored();
                }
                context.progress(batch.firstLine + rows - 1, total);
            }
            if (batch.failure)
                throw *batch.failure;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Nothing of the run may go on after it has ended.
        run->stopAll();
        while (!ahead.empty()) {
            try {
                co_await ahead.front();
            } catch (...) {
            }
            ahead.pop_front();
        }
        std::rethrow_exception(failure);
    }
    co_return count;
}

} // namespace

QCoro::Task<qint64> uploadRecordsFast(const QuoraDataSet& dataSet, const UploadContext& context,
                                      EmbeddingService embeddings, EmbeddingCheck& check,
                                      DataSetLineReader& lines)
{
    return uploadInBatches(dataSet, context, std::move(embeddings), check, lines);
}

QCoro::Task<qint64> uploadRecordsFast(const CurriculaDataSet& dataSet, const UploadContext& context,
                                      EmbeddingService embeddings, EmbeddingCheck& check,
                                      DataSetLineReader& lines)
{
    return uploadInBatches(dataSet, context, std::move(embeddings), check, lines);
}

QCoro::Task<qint64> uploadRecordsFast(const RAGDataSet& dataSet, const UploadContext& context,
                                      EmbeddingService embeddings, EmbeddingCheck& check,
                                      DataSetLineReader& lines)
{
    return uploadInBatches(dataSet, context, std::move(embeddings), check, lines);
}

} // namespace talvessa
