#pragma once

#include "platform/ResourceBundle.h"

#include <QByteArray>
#include <QString>

namespace talvessa {

// The absolute path of a CV's PDF among the resources: `filename` as it
// stands, else its base name (last extension removed) with extension "pdf".
// Throws PDFExtractionError::fileNotFound(filename) when neither exists.
QString locateCurriculumPDF(const ResourceBundle& resources, const QString& filename);

// The cleaned plain text of every page of the PDF at `path`, pages joined by
// line feeds before cleaning; possibly empty. Throws
// PDFExtractionError::unableToOpenPDF when the file is no readable PDF and
// PDFExtractionError::noTextFound when no page yields any text.
QString extractTextFromPDF(const QString& path);
// The same text of a PDF held in memory, such as the bytes a table stores.
QString extractTextFromPDFData(const QByteArray& data);

} // namespace talvessa
