#pragma once

#include "platform/Error.h"

namespace talvessa {

// The errors of finding a CV's PDF and taking its text.
class PDFExtractionError : public Error {
public:
    enum class Kind { fileNotFound, unableToOpenPDF, noTextFound };

    // `fileName` as the record gives it, extension included.
    static PDFExtractionError fileNotFound(QString fileName);
    static PDFExtractionError unableToOpenPDF();
    static PDFExtractionError noTextFound();

    Kind kind() const { return m_kind; }
    // For fileNotFound: the record's file name; empty otherwise.
    QString fileName() const { return m_fileName; }

    QString errorDescription() const override;

private:
    PDFExtractionError(Kind kind, QString fileName);

    Kind m_kind;
    QString m_fileName;
};

} // namespace talvessa
