#pragma once

#include "platform/Error.h"

namespace talvessa {

// A failure reported by the platform (file system, network transport,
// database client), carrying the platform's own description unchanged.
class PlatformError : public Error {
public:
    enum class Kind { file, transport, database };

    PlatformError(Kind kind, QString description, int code = 0);

    Kind kind() const { return m_kind; }
    // The platform's own error number, 0 when it gave none.
    int code() const { return m_code; }
    QString errorDescription() const override { return m_description; }

private:
    Kind m_kind;
    QString m_description;
    int m_code;
};

} // namespace talvessa
