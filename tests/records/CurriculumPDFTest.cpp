/*
 * Exercises two steps on CV files: finding a PDF in a resource folder from the file name in a
 * record, and turning that PDF into clean one-line text. Small PDFs are generated first, the
 * lookup rows search them by name, and the extraction rows write their own files into a second
 * folder while their table is built. In both tables an empty column decides whether a row expects
 * a result or an error. The last test chains the two steps, passing the path found by the lookup
 * to the extraction.
 */
#include "records/CurriculumPDF.h"

#include "platform/ResourceBundle.h"
#include "records/PDFExtractionError.h"
#include "support/PdfFixtures.h"
#include "support/TestFiles.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <optional>

using namespace talvessa;
using namespace talvessa::test;

namespace {

// Runs `call` and returns the PDFExtractionError it throws, or nothing.
template <typename Call>
std::optional<PDFExtractionError> pdfErrorOf(Call call)
{
    // Only PDFExtractionError is caught. Any other exception leaves the helper, so a wrong error
    // type is never mistaken for "nothing was thrown".
    try {
        call();
    } catch (const PDFExtractionError& error) {
        // Returned by value, because the caught object does not outlive the handler while the
        // caller still inspects kind, name and description.
        return error;
    }
    return std::nullopt;
}

} // namespace

class CurriculumPDFTest : public QObject {
    Q_OBJECT

private:
    // Declared before the two paths, which point to folders inside it and are useless once it is
    // gone.
    TestFolder m_dir;
    QString m_resources;
    QString m_files;

private Q_SLOTS:
    // Qt Test runs this before any _data function, so m_files is already set when extract_data
    // writes into it.
    void initTestCase()
    {
        m_resources = m_dir.folder(QStringLiteral("resources"));
        m_files = m_dir.folder(QStringLiteral("files"));

        // "dual" exists under two extensions so that the lookup has a real choice. Its .docx holds
        // PDF content too, which does not matter because only the path is compared.
        for (const char* name :
             {"ana.pdf", "bruno.pdf", "carla.pdf", "dual.pdf", "dual.docx", "report.final.pdf"})
            writeOnePagePdf(m_resources, QString::fromLatin1(name), QStringLiteral("CV"));
        // Beside the resource folder, reachable only by a path that leaves it.
        writeOnePagePdf(m_dir.path(), QStringLiteral("outside.pdf"), QStringLiteral("secret"));
    }

    // The rows fix the order of attempts: the name as given, then the name without its last
    // extension plus ".pdf". For example, "carla.docx" does not exist, so "carla" becomes
    // "carla.pdf", which does.
    void locate_data()
    {
        QTest::addColumn<QString>("filename");
        QTest::addColumn<QString>("found"); // file name inside the resources; empty: not found

        QTest::newRow("name with .pdf as is") << "ana.pdf"
                                              << "ana.pdf";
        QTest::newRow("name without extension") << "bruno"
                                                << "bruno.pdf";
        QTest::newRow("other extension through base name") << "carla.docx"
                                                           << "carla.pdf";
        QTest::newRow("exact name wins over base name") << "dual.docx"
                                                        << "dual.docx";
        QTest::newRow("only the last extension is removed") << "report.final.doc"
                                                            << "report.final.pdf";
        QTest::newRow("missing with .pdf") << "nobody.pdf"
                                           << "";
        QTest::newRow("missing with other extension") << "nobody.docx"
                                                      << "";
        QTest::newRow("missing without extension") << "nobody"
                                                   << "";
        // Without ".bak" the name is "ana.pdf", and adding ".pdf" to that gives "ana.pdf.pdf". The
        // existing ana.pdf must therefore not be found.
        QTest::newRow("extension is not stacked") << "ana.pdf.bak"
                                                  << "";
        // The target of these rows exists on disk, so "not found" has to come from refusing the
        // path, for the exact name as well as for the base name.
        QTest::newRow("leaves the folder") << "../outside.pdf"
                                           << "";
        QTest::newRow("leaves the folder, no extension") << "../outside"
                                                         << "";
        QTest::newRow("leaves the folder, other extension") << "../outside.docx"
                                                            << "";
        QTest::newRow("absolute path") << QDir(m_dir.path()).filePath("outside.pdf") << "";
        // An empty name must not resolve to the resource folder itself.
        QTest::newRow("empty") << ""
                               << "";
    }

    void locate()
    {
        QFETCH(QString, filename);
        QFETCH(QString, found);
        const ResourceBundle resources(m_resources);

        if (!found.isEmpty()) {
            const QString path = locateCurriculumPDF(resources, filename);
            // The lookup has to return an absolute path, so the expected name is made absolute
            // against the same folder before comparing.
            QCOMPARE(path, QFileInfo(QDir(m_resources), found).absoluteFilePath());
            return;
        }
        const auto error = pdfErrorOf([&] { locateCurriculumPDF(resources, filename); });
        QVERIFY(error);
        QCOMPARE(error->kind(), PDFExtractionError::Kind::fileNotFound);
        // The error carries the name that was asked for, not the last one tried: "nobody.docx" is
        // reported as such and not as "nobody.pdf".
        QCOMPARE(error->fileName(), filename);
        QCOMPARE(error->errorDescription(), QStringLiteral("PDF file not found: ") + filename);
    }

    // The files are written while the table is built, which is before the first row runs. Each row
    // therefore needs a file name of its own, or a later row would overwrite the file of an
    // earlier one.
    void extract_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("error"); // empty: no error expected

        // A PDF without pages is an error, whereas pages that hold no text give an empty string
        // without one. The "empty page" and "no pages" rows keep the two apart.
        const QString noText = QStringLiteral("No text content found in the PDF.");
        const QString unable = QStringLiteral("Unable to open the PDF file.");
        const QString& d = m_files;

        QTest::newRow("one page") << writeOnePagePdf(d, "one.pdf", "Hello world") << "Hello world"
                                  << "";
        QTest::newRow("two pages joined by one space")
            << writePdf(d, "two.pdf", {"first", "second"}) << "first second"
            << "";
        QTest::newRow("line breaks within a page")
            << writeOnePagePdf(d, "lines.pdf", "line one\nline two") << "line one line two"
            << "";
        QTest::newRow("ligature characters read as letters")
            << writeOnePagePdf(d, "ligatures.pdf", u"an o\uFB03ce \uFB02oor, \uFB01ne"_qs)
            << "an office floor, fine"
            << "";
        QTest::newRow("empty page") << writeEmptyPagePdf(d, "empty.pdf") << ""
                                    << "";
        QTest::newRow("white-space page") << writeWhiteSpacePagePdf(d, "blank.pdf") << ""
                                          << "";
        // Joining the three pages with spaces alone would give " middle ", so blank pages must
        // leave no space at the ends.
        QTest::newRow("empty pages around text")
            << writePdf(d, "around.pdf", {"", "middle", ""}) << "middle"
            << "";
        QTest::newRow("no pages") << writePagelessPdf(d, "pageless.pdf") << "" << noText;
        QTest::newRow("missing file") << QDir(d).filePath("missing.pdf") << "" << unable;
        QTest::newRow("not a PDF")
            << writeFile(d, "text.pdf", "Just some words, no PDF at all.\n") << "" << unable;
        QTest::newRow("truncated PDF") << writeTruncatedPdf(d, "truncated.pdf") << "" << unable;
        QTest::newRow("empty file") << writeFile(d, "zero.pdf", {}) << "" << unable;
        QTest::newRow("a folder") << d << "" << unable;
    }

    void extract()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QFETCH(QString, error);

        if (error.isEmpty()) {
            const QString text = extractTextFromPDF(path);
            QCOMPARE(text, expected);
            return;
        }
        const auto thrown = pdfErrorOf([&] { extractTextFromPDF(path); });
        QVERIFY(thrown);
        QCOMPARE(thrown->errorDescription(), error);
        // Extraction errors name no file; only the lookup fills in the file name.
        QVERIFY(thrown->fileName().isEmpty());
    }

    // The whole road of one record: lookup by the record's name, then text.
    void locatedFileYieldsItsText()
    {
        // The tab and the line break each have to come out as one space, and the accented letter
        // has to survive. The file is asked for as "elena.odt" to go through the base-name
        // attempt.
        writeOnePagePdf(m_resources, QStringLiteral("elena.pdf"),
                        QStringLiteral("Elena\tMárquez,\nfield biologist"));
        const QString path =
            locateCurriculumPDF(ResourceBundle(m_resources), QStringLiteral("elena.odt"));
        QCOMPARE(extractTextFromPDF(path), QStringLiteral("Elena Márquez, field biologist"));
    }
};

// Creates a GUI application when the test is built with Qt Gui, unlike the guiless main used by
// the other record tests.
QTEST_MAIN(CurriculumPDFTest)
#include "CurriculumPDFTest.moc"
