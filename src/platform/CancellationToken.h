#pragma once

#include "platform/Error.h"

#include <functional>
#include <map>
#include <memory>

namespace talvessa {

// Raised where work stops because its cancellation was requested.
class CancelledError : public Error {
public:
    QString errorDescription() const override
    {
        return QStringLiteral("The upload was cancelled.");
    }
};

// Cooperative cancellation of one unit of work, shared between the one who
// requests it and the work that checks it. Copies share one state. Main
// thread only.
class CancellationToken {
public:
    // Keeps a callback registered for as long as it lives.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        ~Registration();

    private:
        friend class CancellationToken;
        struct State;
        Registration(std::shared_ptr<State> state, int id);

        std::shared_ptr<State> m_state;
        int m_id = 0;
    };

    CancellationToken();

    // Marks the work as cancelled and runs the registered callbacks once.
    void cancel() const;
    bool isCancelled() const;
    // Throws CancelledError when cancellation was requested.
    void throwIfCancelled() const;

    // Runs `onCancel` when cancellation is requested while the registration
    // lives (at once when it already was).
    [[nodiscard]] Registration whenCancelled(std::function<void()> onCancel) const;

private:
    std::shared_ptr<Registration::State> m_state;
};

} // namespace talvessa
