#pragma once

#include "platform/Error.h"

namespace talvessa {

enum class JSONReadErrorKind { parseError, invalidEncoding, noRecords };

struct JSONReadErrorPayload {
    qint64 line = 0;
    QString message;
};

// The errors of reading a data set.
class JSONReadError : public ComponentError<JSONReadErrorKind, JSONReadErrorPayload> {
public:
    static JSONReadError parseError(qint64 line, QString message)
    {
        return JSONReadError(Kind::parseError, {line, std::move(message)});
    }
    // `fileLine`: the 1-based line of the file holding the first byte that
    // is not UTF-8, when known.
    static JSONReadError invalidEncoding(qint64 fileLine = 0)
    {
        return JSONReadError(Kind::invalidEncoding, {fileLine, {}});
    }
    static JSONReadError noRecords() { return JSONReadError(Kind::noRecords); }

    // For parseError: the 1-based position among the kept lines; for
    // invalidEncoding: the file's line, or 0.
    qint64 line() const { return payload().line; }
    // For parseError: the failing step's own description.
    QString message() const { return payload().message; }

    QString errorDescription() const override;

private:
    using ComponentError::ComponentError;
};

} // namespace talvessa
