/*
 * Gives each kind of PDF error its text for the user; only the missing file case adds a detail,
 * the file name.
 */
#include "records/PDFExtractionError.h"

namespace talvessa {

QString PDFExtractionError::errorDescription() const
{
    switch (kind()) {
    case Kind::fileNotFound:
        return QStringLiteral("PDF file not found: ") + fileName();
    case Kind::unableToOpenPDF:
        return QStringLiteral("Unable to open the PDF file.");
    case Kind::noTextFound:
        return QStringLiteral("No text content found in the PDF.");
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace talvessa
