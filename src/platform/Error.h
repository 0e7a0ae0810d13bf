#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace talvessa {

// Base of every error the application raises. Errors travel as exceptions
// through co_await and are turned into text at the edges.
class Error : public std::exception {
public:
    Error() = default;
    Error(const Error&) = default;
    Error& operator=(const Error&) = default;
    ~Error() override = default;

    // The text shown to the user.
    virtual QString errorDescription() const = 0;

    const char* what() const noexcept override;

private:
    mutable QByteArray m_what;
};

// The user-facing text of any exception: errorDescription() for our own
// errors, what() for anything else.
QString describeError(const std::exception& error);
QString describeError(std::exception_ptr error);

} // namespace talvessa
