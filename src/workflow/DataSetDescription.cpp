/*
 * Defines the three data sets as constant descriptions: table, progress points and the functions
 * that turn a decoded record into a stored row. For each record the upload calls prepare, embeds
 * the texts it returns, hands the vectors to attachVectors and passes the finished row to insert.
 * The texts and the vectors are matched by position alone, so prepare and attachVectors of one
 * data set must be changed together. dataSetTable reads the table from the same descriptions.
 */
#include "workflow/DataSetDescription.h"

#include "database/MySQLUploader.h"
#include "platform/PlatformError.h"
#include "records/CurriculumPDF.h"

#include <QFile>

namespace talvessa {

namespace {

QByteArray readPdfBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformError(PlatformError::Kind::file, file.errorString());
    QByteArray bytes = file.readAll();
    // readAll returns whatever it got before an error, so only this check tells a cut-off file
    // from a complete or an empty one.
    if (file.error() != QFileDevice::NoError)
        throw PlatformError(PlatformError::Kind::file, file.errorString());
    return bytes;
}

// The uploader finds its connection itself.
QCoro::Task<void> insertQuestionRow(std::shared_ptr<MySQLUploader> uploader,
                                    ExtendedQuestionRecord row)
{
    // Uploader and row are taken by value, so the coroutine's frame keeps both alive while the
    // insert is suspended; a reference could dangle there.
    co_await uploader->insertQuestion(std::move(row));
}

// The connection is looked up in the same trip to the uploader's thread as
// the insert, as getConnection would give it.
QCoro::Task<void> insertCurriculaRow(std::shared_ptr<MySQLUploader> uploader,
                                     ExtendedCurriculaRecord row)
{
    co_await uploader->insertCurricula(std::move(row));
}

QCoro::Task<void> insertRAGRow(std::shared_ptr<MySQLUploader> uploader, ExtendedRAGRecord row)
{
    co_await uploader->insertRAG(std::move(row));
}

} // namespace

// Table names and column definitions are fixed program text, never user input.

const QuoraDataSet& quoraDataSet()
{
    // Built on the first call, which C++ makes thread-safe, and kept from then on, so callers may
    // hold the reference. The initializers must follow the order of the struct's members; those
    // left out, such as prepareOnWorker here, keep their defaults.
    static const QuoraDataSet quora{
        .type = DemoType::quora,
        .table = {.tableName = QStringLiteral("quora"),
                  .columns = QStringLiteral("question TEXT, vector VECTOR(768,F32)"),
                  .identity = QStringLiteral("question")},
        .repairLeadingZeros = false,
        .progress = {.afterInserting = true},
        .prepare =
            [](QuestionRecord record, const ResourceBundle&) {
                // The question is used twice, as the row's text and as the one text to embed, so
                // it is copied and not moved. The lambda must not capture anything, since it is
                // stored as a plain function pointer.
                return PendingRow<ExtendedQuestionRecord>{{record.question, {}}, {record.question}};
            },
        .attachVectors = [](ExtendedQuestionRecord& row,
                            QList<Embedding> vectors) { row.embedding = vectors.at(0); },
        .insert = insertQuestionRow,
    };
    return quora;
}

const CurriculaDataSet& curriculaDataSet()
{
    // Preparing a record reads and parses a PDF, hence prepareOnWorker; the lambda touches only
    // its arguments and its own locals, so it needs no lock there.
    static const CurriculaDataSet curricula{
        .type = DemoType::curricula,
        .table = {.tableName = QStringLiteral("curriculums2"),
                  .columns = QStringLiteral("name TEXT,\n"
                                            "profession TEXT,\n"
                                            "email TEXT,\n"
                                            "summarizedText TEXT,\n"
                                            "invitationMail TEXT,\n"
                                            "jsonCVData JSON,\n"
                                            "vector VECTOR(768,F32),\n"
                                            "file MEDIUMBLOB"),
                  .identity = QStringLiteral("email")},
        .repairLeadingZeros = false,
        .progress = {.afterDecoding = true, .afterPreparing = true, .afterEmbedding = true},
        // The vector is that of the PDF's text, not of a record field; the
        // PDF's bytes are stored too. The file is read twice, as bytes here
        // and by the text extraction.
        .prepare =
            [](CurriculaRecord record, const ResourceBundle& resources) {
                // The path is worked out while the record is still whole, because the record is
                // moved into the row below. A missing or unreadable PDF throws, which in the
                // batched upload ends the batch at that record's line.
                const QString pdfPath = locateCurriculumPDF(resources, record.filename);
                QByteArray pdfData = readPdfBytes(pdfPath);
                const QString pdfText = extractTextFromPDF(pdfPath);
                // The empty braces hold the place of the embedding until attachVectors fills it.
                // One text goes out, so exactly one vector is expected back, at index 0.
                return PendingRow<ExtendedCurriculaRecord>{
                    {std::move(record), {}, std::move(pdfData)}, {pdfText}};
            },
        .prepareOnWorker = true,
        .attachVectors = [](ExtendedCurriculaRecord& row,
                            QList<Embedding> vectors) { row.embedding = vectors.at(0); },
        .insert = insertCurriculaRow,
    };
    return curricula;
}

const RAGDataSet& ragDataSet()
{
    // The dashes in the identity keep different rows apart: chapter 1, chunk 12, schunk 3 gives
    // "1-12-3" and chapter 11, chunk 2, schunk 3 gives "11-2-3", while without them both would be
    // "1123". A NULL in one of the columns makes the whole CONCAT NULL.
    static const RAGDataSet rag{
        .type = DemoType::rag,
        .table = {.tableName = QStringLiteral("rag2"),
                  .columns = QStringLiteral("chapter INT,\n"
                                            "chunk INT,\n"
                                            "schunk INT,\n"
                                            "language INT,\n"
                                            "chunkText TEXT,\n"
                                            "vector VECTOR(768,F32),\n"
                                            "schunkText TEXT,\n"
                                            "vector2 VECTOR(768,F32)"),
                  .identity = QStringLiteral("CONCAT(chapter, '-', chunk, '-', schunk)")},
        .repairLeadingZeros = true,
        .progress = {.afterDecoding = true, .afterEmbedding = true},
        .prepare =
            [](RAGRecord record, const ResourceBundle&) {
                // Copied before the record is moved into the row on the next line; afterwards its
                // strings could no longer be relied on.
                QStringList texts{record.chunkText, record.schunkText};
                return PendingRow<ExtendedRAGRecord>{{std::move(record), {}, {}}, std::move(texts)};
            },
        .attachVectors =
            [](ExtendedRAGRecord& row, QList<Embedding> vectors) {
                // Index 0 belongs to chunkText and index 1 to schunkText, the order in which
                // prepare lists them. Swapping one side alone would store each vector beside the
                // wrong text without an error.
                row.chunkEmbedding = vectors.at(0);
                row.schunkEmbedding = vectors.at(1);
            },
        .insert = insertRAGRow,
    };
    return rag;
}

DataSetTable dataSetTable(DemoType type)
{
    // Generic because the three descriptions are different types. The plain auto return type
    // copies the table, so the caller owns its result.
    auto table = [](const auto& dataSet) { return dataSet.table; };
    return visitDataSet(type, table);
}

} // namespace talvessa
