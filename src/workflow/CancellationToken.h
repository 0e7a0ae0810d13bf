#pragma once

#include "platform/Error.h"

#include <memory>

namespace talvessa {

// Raised at a cancellation point of a run whose cancellation was requested.
class CancelledError : public Error {
public:
    QString errorDescription() const override { return QStringLiteral("The upload was cancelled."); }
};

// Cooperative cancellation of one upload run, shared between the model that
// requests it and the run that checks it at its cancellation points.
class CancellationToken {
public:
    CancellationToken();

    void cancel() const { *m_cancelled = true; }
    bool isCancelled() const { return *m_cancelled; }
    // Throws CancelledError when cancellation was requested.
    void throwIfCancelled() const;

private:
    std::shared_ptr<bool> m_cancelled;
};

} // namespace talvessa
