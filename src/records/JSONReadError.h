#pragma once

#include "platform/Error.h"

namespace talvessa {

// The errors of reading a data set.
class JSONReadError : public Error {
public:
    enum class Kind { parseError, invalidEncoding, noRecords };

    static JSONReadError parseError(qint64 line, QString message);
    static JSONReadError invalidEncoding();
    static JSONReadError noRecords();

    Kind kind() const { return m_kind; }
    // For parseError: the 1-based position among the kept lines.
    qint64 line() const { return m_line; }
    // For parseError: the failing step's own description.
    QString message() const { return m_message; }

    QString errorDescription() const override;

private:
    JSONReadError(Kind kind, qint64 line, QString message);

    Kind m_kind;
    qint64 m_line;
    QString m_message;
};

} // namespace talvessa
