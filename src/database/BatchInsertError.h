#pragma once

#include "platform/Error.h"

namespace talvessa {

enum class BatchInsertErrorKind { rowFailed };

struct BatchInsertErrorPayload {
    qsizetype row = 0;
    QString description;
};

// A batch of rows that was stored only up to one of its rows: the rows
// before it are in the table, that row and the rows after it are not. The
// text is the failure's own, the database client's for a refused row.
class BatchInsertError : public ComponentError<BatchInsertErrorKind, BatchInsertErrorPayload> {
public:
    static BatchInsertError rowFailed(qsizetype row, QString description)
    {
        return BatchInsertError(Kind::rowFailed, {row, std::move(description)});
    }

    // The 0-based position of the first row not stored.
    qsizetype row() const { return payload().row; }
    QString errorDescription() const override { return payload().description; }

private:
    using ComponentError::ComponentError;
};

} // namespace talvessa
