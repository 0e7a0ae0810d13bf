/*
 * Finds a CV's PDF among the resources and turns PDFs into cleaned text. The entry points for a
 * path and for bytes differ only in how Poppler loads the document; one shared routine then
 * collects the pages.
 */
#include "records/CurriculumPDF.h"

#include "records/ExtractedText.h"
#include "records/PDFExtractionError.h"

#include <poppler-qt6.h>

namespace talvessa {

QString locateCurriculumPDF(const ResourceBundle& resources, const QString& filename)
{
    if (const auto path = resources.locate(filename))
        return *path;
    // Only the last dot counts: "a.b.docx" is looked up as "a.b.pdf", and a name without a dot
    // simply gains ".pdf".
    const qsizetype dot = filename.lastIndexOf(u'.');
    const QString baseName = dot >= 0 ? filename.left(dot) : filename;
    if (const auto path = resources.locate(baseName, QStringLiteral("pdf")))
        return *path;
    throw PDFExtractionError::fileNotFound(filename);
}

namespace {

QString textOfDocument(const Poppler::Document* document)
{
    if (!document)
        throw PDFExtractionError::unableToOpenPDF();

    QString collected;
    const int pageCount = document->numPages();
    for (int index = 0; index < pageCount; ++index) {
        const std::unique_ptr<Poppler::Page> page = document->page(index);
        // Poppler gives every page it can build a text, empty when it has none.
        if (!page)
            continue;
        collected += expandLigatures(page->text(QRectF()));
        collected += u'\n';
    }
    // Each page that was built added at least its line feed, so this is empty only when no page
    // was built; blank pages get past it.
    if (collected.isEmpty())
        throw PDFExtractionError::noTextFound();
    return cleanExtractedText(collected);
}

} // namespace

QString extractTextFromPDF(const QString& path)
{
    return textOfDocument(Poppler::Document::load(path).get());
}

QString extractTextFromPDFData(const QByteArray& data)
{
    return textOfDocument(Poppler::Document::loadFromData(data).get());
}

} // namespace talvessa
