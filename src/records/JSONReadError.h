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
    static JSONReadError invalidEncoding() { return JSONReadError(Kind::invalidEncoding); }
    static JSONReadError noRecords() { return JSONReadError(Kind::noRecords); }

    // For parseError: the 1-based position among the kept lines.
    qint64 line() const { return payload().line; }
    // For parseError: the failing step's own description.
    QString message() const { return payload().message; }

    QString errorDescription() const override;

private:
    using ComponentError::ComponentError;
};

} // namespace talvessa
