#pragma once

#include "platform/Error.h"

#include <QString>

namespace talvessa {

// Failures of the database upload that are not the database client's own.
class UploadError : public Error {
public:
    enum class Kind {
        connectionFailed, // opening a connection failed; reason() says why
        noRecordsFound,   // the data-set file is missing
    };

    static UploadError connectionFailed(QString reason);
    static UploadError noRecordsFound();

    Kind kind() const { return m_kind; }
    QString reason() const { return m_reason; }
    QString errorDescription() const override;

private:
    UploadError(Kind kind, QString reason);

    Kind m_kind;
    QString m_reason;
};

} // namespace talvessa
