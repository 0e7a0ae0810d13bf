#pragma once

#include "platform/Error.h"

namespace talvessa {

enum class PlatformErrorKind { file, transport, database };

struct PlatformErrorPayload {
    QString description;
    int code = 0;
};

// A failure reported by the platform (file system, network transport,
// database client), carrying the platform's own description unchanged.
class PlatformError : public ComponentError<PlatformErrorKind, PlatformErrorPayload> {
public:
    PlatformError(Kind kind, QString description, int code = 0)
        : ComponentError(kind, {std::move(description), code})
    {}

    // The platform's own error number, 0 when it gave none.
    int code() const { return payload().code; }
    QString errorDescription() const override { return payload().description; }
};

} // namespace talvessa
