#pragma once

#include "platform/Error.h"

namespace talvessa {

enum class PDFExtractionErrorKind { fileNotFound, unableToOpenPDF, noTextFound };

// The errors of finding a CV's PDF and taking its text.
class PDFExtractionError : public ComponentError<PDFExtractionErrorKind, QString> {
public:
    // `fileName` as the record gives it, extension included.
    static PDFExtractionError fileNotFound(QString fileName)
    {
        return PDFExtractionError(Kind::fileNotFound, std::move(fileName));
    }
    static PDFExtractionError unableToOpenPDF()
    {
        return PDFExtractionError(Kind::unableToOpenPDF);
    }
    static PDFExtractionError noTextFound() { return PDFExtractionError(Kind::noTextFound); }

    // For fileNotFound: the record's file name; empty otherwise.
    QString fileName() const { return payload(); }

    QString errorDescription() const override;

private:
    using ComponentError::ComponentError;
};

} // namespace talvessa
