#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <utility>
#include <variant>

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

// The one shape of a component's errors: which case it is (its Kind) and
// that case's payload (one value, a small struct, or nothing). A component's
// error derives from it and adds its factories, names for the payload and
// errorDescription().
template <typename KindType, typename PayloadType = std::monostate>
class ComponentError : public Error {
public:
    using Kind = KindType;
    using Payload = PayloadType;

    Kind kind() const { return m_kind; }

protected:
    // Protected, so that errors are made through their factories.
    explicit ComponentError(Kind kind, Payload payload = {})
        : m_kind(kind)
        , m_payload(std::move(payload))
    {}

    const Payload& payload() const { return m_payload; }

private:
    Kind m_kind;
    Payload m_payload;
};

// The user-facing text of any exception: errorDescription() for our own
// errors, what() for anything else.
QString describeError(const std::exception& error);
QString describeError(const std::exception_ptr& error);

} // namespace talvessa
