#pragma once

#include "platform/Error.h"

namespace talvessa {

enum class UploadErrorKind {
    connectionFailed, // opening a connection failed; reason() says why
    noRecordsFound,   // the data-set file is missing
};

// Failures of the database upload that are not the database client's own.
class UploadError : public ComponentError<UploadErrorKind, QString> {
public:
    static UploadError connectionFailed(QString reason)
    {
        return UploadError(Kind::connectionFailed, std::move(reason));
    }
    static UploadError noRecordsFound() { return UploadError(Kind::noRecordsFound); }

    QString reason() const { return payload(); }
    QString errorDescription() const override;

private:
    using ComponentError::ComponentError;
};

} // namespace talvessa
