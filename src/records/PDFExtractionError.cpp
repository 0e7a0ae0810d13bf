#include "records/PDFExtractionError.h"

namespace talvessa {

PDFExtractionError::PDFExtractionError(Kind kind, QString fileName)
    : m_kind(kind)
    , m_fileName(std::move(fileName))
{}

PDFExtractionError PDFExtractionError::fileNotFound(QString fileName)
{
    return PDFExtractionError(Kind::fileNotFound, std::move(fileName));
}

PDFExtractionError PDFExtractionError::unableToOpenPDF()
{
    return PDFExtractionError(Kind::unableToOpenPDF, {});
}

PDFExtractionError PDFExtractionError::noTextFound()
{
    return PDFExtractionError(Kind::noTextFound, {});
}

QString PDFExtractionError::errorDescription() const
{
    switch (m_kind) {
    case Kind::fileNotFound:
        return QStringLiteral("PDF file not found: ") + m_fileName;
    case Kind::unableToOpenPDF:
        return QStringLiteral("Unable to open the PDF file.");
    case Kind::noTextFound:
        return QStringLiteral("No text content found in the PDF.");
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace talvessa
