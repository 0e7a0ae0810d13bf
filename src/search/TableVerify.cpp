/*
 * Checks an uploaded table against its data set file and its embedding model. verifyTable compares
 * the row count with the file, reads sampled rows whole in a first pass, embeds their texts again
 * and compares the new vectors with the stored ones. Those new vectors become the queries of a
 * second pass, which tests the stored vectors and shows whether each sampled text finds its own
 * row. The passes must run in this order, because the second takes its queries and expected length
 * from the first. A failed check is recorded in the report, while database and embedding errors
 * end the run.
 */
#include "search/TableVerify.h"

#include "database/MySQLUploader.h"
#include "records/CurriculumPDF.h"
#include "records/DataSetLineReader.h"
#include "search/SearchError.h"
#include "search/TableScan.h"
#include "search/TableSearch.h"
#include "workflow/DataSetDescription.h"
#include "workflow/UploadPreflight.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <limits>

namespace talvessa {

bool VerifyReport::passed() const
{
    return failedChecks() == 0;
}

int VerifyReport::failedChecks() const
{
    return int(std::count_if(checks.begin(), checks.end(),
                             [](const VerifyCheck& check) { return !check.passed; }));
}

namespace {

// Named failures beyond this are counted in one line.
constexpr int namedFailures = 10;

// Lists the first 10 failures, then one closing line that each further call rewrites with the new
// total. With 12 failures the list ends up with 11 entries, the last saying 12 in all. The caller
// passes the running count, because the list alone no longer tells it.
void addFailure(VerifyCheck& check, qint64 failed, const QString& failure)
{
    if (check.failures.size() < namedFailures)
        check.failures << failure;
    else if (check.failures.size() == namedFailures)
        check.failures << QStringLiteral("(more rows failed; %1 in all)").arg(failed);
    else
        check.failures.last() = QStringLiteral("(more rows failed; %1 in all)").arg(failed);
}

// The number of records in the data set's file, counted off the calling thread.
QCoro::Task<VerifyCheck> checkRowCount(DemoType type, const ResourceBundle& resources,
                                       qint64 tableRows)
{
    VerifyCheck check{QStringLiteral("rows"), false, {}, {}};
    const QString fileName = dataSetResourceName(type) + u'.' + dataSetExtension;
    const std::optional<QString> path =
        resources.locate(dataSetResourceName(type), dataSetExtension);
    // Without the file there is nothing to compare, so the check fails with this reason instead of
    // throwing.
    if (!path) {
        check.summary = QStringLiteral("the table holds %1 rows; the data set file %2 is not in "
                                       "%3, so its records cannot be counted")
                            .arg(tableRows)
                            .arg(fileName, resources.rootPath());
        co_return check;
    }
    const bool repair = visitDataSet(type, [](const auto& set) { return set.repairLeadingZeros; });
    // The path and the flag are captured by value because the count runs on another thread.
    auto count = [file = *path, repair] { return DataSetLineReader(file, repair).count(); };
    const qint64 records = co_await QtConcurrent::run(std::move(count));
    check.passed = records == tableRows;
    check.summary = QStringLiteral("the table holds %1 rows for the %2 records of %3")
                        .arg(tableRows)
                        .arg(records)
                        .arg(*path);
    co_return check;
}

// Rows 0..rows-1 spread evenly, at most `sample` of them.
std::vector<qint64> spreadRows(qint64 rows, int sample)
{
    std::vector<qint64> chosen;
    const qint64 count = std::min<qint64>(rows, std::max(0, sample));
    // Ten rows and a sample of 4 give i * 10 / 4, that is rows 0, 2, 5 and 7. As count is never
    // above rows, no row is chosen twice, and with a count of 0 the division is not reached.
    for (qint64 i = 0; i < count; ++i)
        chosen.push_back(i * rows / count);
    return chosen;
}

double cosine(const std::vector<float>& a, const std::vector<float>& b)
{
    // NaN stands for "cannot be compared". An all-zero vector gives it too, through 0 / 0 below,
    // and NaN fails every >= test.
    if (a.size() != b.size() || a.empty())
        return std::numeric_limits<double>::quiet_NaN();
    double dot = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        dot += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return dot / std::sqrt(aa * bb);
}

// A sampled row's text for each of its vectors, as the upload embedded it.
QCoro::Task<QStringList> textsOf(const SearchLayout& layout, const KeptRow& row)
{
    QStringList texts;
    for (const SearchLayout::Vector& vector : layout.vectors) {
        // The list gets one text per vector, in layout order, which lets verifyTable index it by
        // vector number.
        if (vector.textColumn >= 0) {
            texts << row.values.value(vector.textColumn);
            continue;
        }
        // The CV's text comes from the PDF the row stores.
        auto extract = [file = row.file]() -> QString {
            // A PDF that cannot be read gives an empty text, so it becomes one failure in the
            // report and the other rows are still checked.
            try {
                return extractTextFromPDFData(file);
            } catch (...) {
                return {};
            }
        };
        texts << co_await QtConcurrent::run(std::move(extract));
    }
    co_return texts;
}

} // namespace

QCoro::Task<VerifyReport> verifyTable(std::shared_ptr<MySQLUploader> uploader,
                                      EmbeddingService embeddings, VerifyRequest request)
{
    const SearchLayout& layout = searchLayout(request.type);
    VerifyReport report;
    report.tableName = layout.tableName;
    report.model = embeddings.model();

    const qint64 tableRows = co_await countTableRows(uploader, request.type);
    report.checks << co_await checkRowCount(request.type, request.resources, tableRows);

    // First pass: the sampled rows, whole.
    TableScan::Plan keep;
    keep.keptRows = spreadRows(tableRows, request.sample);
    const bool withFiles = !layout.fileColumn.isEmpty();
    keep.keepFiles = withFiles;
    // This plan has no queries and no expected length, so the scan skips all rows but the sampled
    // ones and keeps their readable vectors whatever their length.
    const auto sampled = std::make_shared<TableScan>(layout, std::move(keep));
    MySQLUploader::RowVisitor keepRows = [sampled](const RowView& row) {
        return sampled->visit(row);
    };
    co_await uploader->streamRows(layout.selectStatement(withFiles), std::move(keepRows));

    // Each sampled text embedded now; its vector must be the stored one.
    VerifyCheck model{QStringLiteral("model"), false, {}, {}};
    TableScan::Plan search;
    std::vector<int> queryVectors; // which vector of its row each query searches with
    qint64 compared = 0, same = 0;
    for (const auto& [row, kept] : sampled->keptRows()) {
        if (kept.values.isEmpty())
            continue; // the table lost rows since it was counted
        const QStringList texts = co_await textsOf(layout, kept);
        for (int vector = 0; vector < layout.vectors.size(); ++vector) {
            const QString identity = layout.identify(kept.values, vector);
            const QString& label = layout.vectors.at(vector).label;
            // Counted before any test, so that compared - same is the number of failures so far,
            // this one included.
            ++compared;
            if (texts.at(vector).trimmed().isEmpty()) {
                addFailure(model, compared - same,
                           QStringLiteral("%1: its %2 text is empty or cannot be read")
                               .arg(identity, label));
                // A text without a vector adds no query, so there can be fewer queries than
                // vectors compared.
                continue;
            }
            const Embedding now = co_await embedNamingTheServer(
                embeddings, texts.at(vector), QStringLiteral("a sampled row's text"));
            std::vector<float> vectorNow(now.begin(), now.end());
            // A stored vector that did not read was left empty, so the lengths differ and this
            // gives NaN.
            const double similarity = cosine(vectorNow, kept.vectors.at(size_t(vector)));
            if (similarity >= sameModelSimilarity) {
                ++same;
            } else {
                addFailure(model, compared - same,
                           std::isnan(similarity)
                               ? QStringLiteral("%1: its stored %2 vector cannot be compared "
                                                "with the text's vector now (%3 values)")
                                     .arg(identity, label)
                                     .arg(vectorNow.size())
                               : QStringLiteral("%1: its %2 text embedded now has similarity "
                                                "%3 with the stored vector")
                                     .arg(identity, label, similarityText(similarity)));
            }
            // Added even when the comparison failed, so the search check covers this text too.
            // queryVectors grows in step, which keeps both lists on the same index; one best match
            // is enough to see what came first.
            search.queries << ScanQuery{std::move(vectorNow), 1, row};
            queryVectors.push_back(vector);
        }
    }
    model.passed = compared > 0 && same == compared;
    model.summary =
        QStringLiteral("%1 of %2 sampled vectors equal their text embedded now with \"%3\" "
                       "(cosine similarity at least %4)")
            .arg(same)
            .arg(compared)
            .arg(embeddings.model())
            .arg(sameModelSimilarity);
    if (compared == 0)
        model.summary = QStringLiteral("no rows to sample");

    // Second pass: every vector checked, each sample searched for.
    const qsizetype length = search.queries.isEmpty() ? 0 : search.queries.front().vector.size();
    // All queries come from the same model, so the first one's length is what each stored vector
    // must have.
    search.expectedLength = length;
    // The plan is copied, not moved, because its queries are read again below.
    const auto scan = std::make_shared<TableScan>(layout, search);
    MySQLUploader::RowVisitor scanRows = [scan](const RowView& row) { return scan->visit(row); };
    co_await uploader->streamRows(layout.selectStatement(), std::move(scanRows));

    VerifyCheck vectors{QStringLiteral("vectors"), false, {}, {}};
    vectors.passed = scan->problemCount() == 0 && scan->vectorsRead() > 0;
    vectors.summary =
        QStringLiteral("%1 of %2 stored vectors read, have %3 values, are finite and not all zeros")
            .arg(scan->vectorsRead() - scan->problemCount())
            .arg(scan->vectorsRead())
            .arg(length);
    // The scan names at most 20 problems by default but counts all. With 25 of them, 10 are listed
    // and the closing line says 25 in all.
    for (const VectorProblem& problem : scan->problems())
        addFailure(vectors, scan->problemCount(),
                   QStringLiteral("%1: %2").arg(problem.identity, problem.problem));

    VerifyCheck found{QStringLiteral("search"), false, {}, {}};
    qint64 first = 0;
    for (int query = 0; query < search.queries.size(); ++query) {
        const std::vector<Match> best = scan->best(query);
        const double own = scan->ownSimilarity(query);
        const qint64 ownRow = search.queries.at(query).ownRow;
        const KeptRow& kept = sampled->keptRows().at(ownRow);
        const int vector = queryVectors.at(size_t(query));
        const QString identity = layout.identify(kept.values, vector);
        // A tie with another row counts as found first.
        if (!best.empty() && !std::isnan(own) && own >= best.front().similarity - 1e-6) {
            // An own score of 0.9999995 against a best of 1.0 is within the margin of 1e-6 and
            // counts.
            ++first;
            continue;
        }
        const QString ahead =
            best.empty() ? QString() : layout.identify(best.front().values, best.front().vector);
        // By now query + 1 texts have been tried and first of them succeeded, so the difference is
        // the number of failures so far, this one included.
        addFailure(found, query + 1 - first,
                   std::isnan(own)
                       ? QStringLiteral("%1: searched with its own %2 text, it is not found")
                             .arg(identity, layout.vectors.at(vector).label)
                       : QStringLiteral("%1: searched with its own %2 text, it comes after "
                                        "\"%3\" (%4 against %5)")
                             .arg(identity, layout.vectors.at(vector).label, ahead,
                                  similarityText(own), similarityText(best.front().similarity)));
    }
    found.passed = !search.queries.isEmpty() && first == search.queries.size();
    found.summary = QStringLiteral("%1 of %2 sampled texts find their own row first")
                        .arg(first)
                        .arg(search.queries.size());

    report.checks << vectors << model << found;
    co_return report;
}

} // namespace talvessa
