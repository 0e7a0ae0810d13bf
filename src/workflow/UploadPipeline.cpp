#include "workflow/UploadPipeline.h"

#include "database/MySQLUploader.h"
#include "database/UploadError.h"
#include "embedding/EmbeddingService.h"
#include "embedding/OllamaSettings.h"
#include "platform/PlatformError.h"
#include "records/CurriculaRecord.h"
#include "records/CurriculumPDF.h"
#include "records/DataSetReader.h"
#include "records/JSONReadError.h"
#include "records/QuestionRecord.h"
#include "records/RAGRecord.h"
#include "records/RecordDecoding.h"
#include "workflow/DataSetTable.h"
#include "workflow/EventLoopYield.h"

#include <QFile>

namespace talvessa {

namespace {

QByteArray readPdfBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformError(PlatformError::Kind::file, file.errorString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw PlatformError(PlatformError::Kind::file, file.errorString());
    return bytes;
}

// Walks the kept lines in order, checking for cancellation before each one.
// `steps(text, line, total)` handles one record; any failure in it but
// cancellation becomes a parseError carrying the line's position and the
// failing step's own text.
template <typename Steps>
QCoro::Task<qint64> forEachRecordLine(QStringList lines, CancellationToken cancellation,
                                      Steps steps)
{
    const qint64 total = lines.size();
    qint64 count = 0;
    for (qint64 index = 0; index < total; ++index) {
        const qint64 line = index + 1;
        cancellation.throwIfCancelled();
        try {
            co_await steps(lines.at(index), line, total);
        } catch (const CancelledError&) {
            throw;
        } catch (const std::exception& error) {
            throw JSONReadError::parseError(line, describeError(error));
        }
        ++count;
    }
    if (count == 0)
        throw JSONReadError::noRecords();
    co_return count;
}

QCoro::Task<void> insertQuestionRow(std::shared_ptr<MySQLUploader> uploader,
                                    ExtendedQuestionRecord record)
{
    co_await uploader->insertQuestion(std::move(record));
}

QCoro::Task<void> insertCurriculaRow(std::shared_ptr<MySQLUploader> uploader,
                                     ExtendedCurriculaRecord record)
{
    auto connection = co_await uploader->getConnection();
    co_await uploader->insertCurricula(std::move(record), std::move(connection));
}

QCoro::Task<void> insertRAGRow(std::shared_ptr<MySQLUploader> uploader, ExtendedRAGRecord record)
{
    auto connection = co_await uploader->getConnection();
    co_await uploader->insertRAG(std::move(record), std::move(connection));
}

struct PreparedRun {
    QString fileLocation;
    EmbeddingService embeddings;
};

// Steps 1 to 5 of every data set: file, embedding client, table.
QCoro::Task<PreparedRun> prepareRun(DemoType type, UploadContext context)
{
    const std::optional<QString> fileLocation =
        context.resources.locate(dataSetResourceName(type), dataSetExtension);
    if (!fileLocation)
        throw UploadError::noRecordsFound();
    EmbeddingService embeddings = EmbeddingService::fromSettings(*context.ollamaSettings);
    // A cancel aborts the embedding request under way instead of waiting for it.
    embeddings.setCancellation(context.cancellation);
    context.cancellation.throwIfCancelled();

    const DataSetTable table = dataSetTable(type);
    co_await context.uploader->createTable(table.tableName, table.columns);
    co_await context.uploader->clearTable(table.tableName);
    PreparedRun prepared{*fileLocation, std::move(embeddings)};
    co_return prepared;
}

} // namespace

// The per-record lambdas are named locals, never temporaries inside a
// co_await: g++ 12 destroys such temporaries twice.

QCoro::Task<qint64> processQuoraRecords(QString fileLocation, EmbeddingService embeddings,
                                        ProgressCallback progress,
                                        InsertHandler<ExtendedQuestionRecord> insert,
                                        CancellationToken cancellation)
{
    QStringList lines = loadDataSetLines(fileLocation, false);
    auto steps = [&](const QString& text, qint64 line, qint64 total) -> QCoro::Task<void> {
        const auto record = decodeRecordLine<QuestionRecord>(text);
        Embedding embedding = co_await embeddings.generateEmbedding(record.question);
        ExtendedQuestionRecord extended{record.question, std::move(embedding)};
        co_await insert(std::move(extended));
        progress(line, total);
    };
    co_return co_await forEachRecordLine(std::move(lines), cancellation, std::move(steps));
}

QCoro::Task<qint64> processCurriculaRecords(QString fileLocation, EmbeddingService embeddings,
                                            ProgressCallback progress,
                                            InsertHandler<ExtendedCurriculaRecord> insert,
                                            CancellationToken cancellation,
                                            ResourceBundle pdfResources)
{
    QStringList lines = loadDataSetLines(fileLocation, false);
    auto steps = [&](const QString& text, qint64 line, qint64 total) -> QCoro::Task<void> {
        auto record = decodeRecordLine<CurriculaRecord>(text);
        progress(line, total);
        const QString pdfPath = locateCurriculumPDF(pdfResources, record.filename);
        QByteArray pdfData = readPdfBytes(pdfPath);
        const QString pdfText = extractTextFromPDF(pdfPath);
        progress(line, total);
        Embedding embedding = co_await embeddings.generateEmbedding(pdfText);
        progress(line, total);
        ExtendedCurriculaRecord extended{std::move(record), std::move(embedding),
                                         std::move(pdfData)};
        co_await insert(std::move(extended));
    };
    co_return co_await forEachRecordLine(std::move(lines), cancellation, std::move(steps));
}

QCoro::Task<qint64> processRAGRecords(QString fileLocation, EmbeddingService embeddings,
                                      ProgressCallback progress,
                                      InsertHandler<ExtendedRAGRecord> insert,
                                      CancellationToken cancellation)
{
    QStringList lines = loadDataSetLines(fileLocation, true);
    auto steps = [&](const QString& text, qint64 line, qint64 total) -> QCoro::Task<void> {
        auto record = decodeRecordLine<RAGRecord>(text);
        progress(line, total);
        Embedding chunkEmbedding = co_await embeddings.generateEmbedding(record.chunkText);
        Embedding schunkEmbedding = co_await embeddings.generateEmbedding(record.schunkText);
        progress(line, total);
        ExtendedRAGRecord extended{std::move(record), std::move(chunkEmbedding),
                                   std::move(schunkEmbedding)};
        co_await insert(std::move(extended));
    };
    co_return co_await forEachRecordLine(std::move(lines), cancellation, std::move(steps));
}

QCoro::Task<qint64> uploadQuora(UploadContext context)
{
    PreparedRun run = co_await prepareRun(DemoType::quora, context);
    auto uploader = context.uploader;
    InsertHandler<ExtendedQuestionRecord> insert = [uploader](ExtendedQuestionRecord record) {
        return insertQuestionRow(uploader, std::move(record));
    };
    co_return co_await processQuoraRecords(run.fileLocation, run.embeddings, context.progress,
                                           std::move(insert), context.cancellation);
}

QCoro::Task<qint64> uploadCurricula(UploadContext context)
{
    PreparedRun run = co_await prepareRun(DemoType::curricula, context);
    auto uploader = context.uploader;
    InsertHandler<ExtendedCurriculaRecord> insert = [uploader](ExtendedCurriculaRecord record) {
        return insertCurriculaRow(uploader, std::move(record));
    };
    co_return co_await processCurriculaRecords(run.fileLocation, run.embeddings, context.progress,
                                               std::move(insert), context.cancellation,
                                               context.resources);
}

QCoro::Task<qint64> uploadRAG(UploadContext context)
{
    PreparedRun run = co_await prepareRun(DemoType::rag, context);
    auto uploader = context.uploader;
    InsertHandler<ExtendedRAGRecord> insert = [uploader](ExtendedRAGRecord record) {
        return insertRAGRow(uploader, std::move(record));
    };
    co_return co_await processRAGRecords(run.fileLocation, run.embeddings, context.progress,
                                         std::move(insert), context.cancellation);
}

QCoro::Task<UploadState> performUpload(DemoType type, UploadContext context)
{
    std::optional<qint64> count;
    std::exception_ptr failure;
    try {
        context.cancellation.throwIfCancelled();
        switch (type) {
        case DemoType::quora:
            count = co_await uploadQuora(context);
            break;
        case DemoType::curricula:
            count = co_await uploadCurricula(context);
            break;
        case DemoType::rag:
            count = co_await uploadRAG(context);
            break;
        }
    } catch (...) {
        failure = std::current_exception();
    }

    // Let the progress updates queued during the run land before the end state.
    co_await yieldToEventLoop();

    if (count)
        co_return UploadState::completed(*count);
    if (context.cancellation.isCancelled())
        co_return UploadState::idle();
    co_return UploadState::error(describeError(failure));
}

} // namespace talvessa
