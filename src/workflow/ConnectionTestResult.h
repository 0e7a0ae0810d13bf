#pragma once

#include <QString>

namespace talvessa {

// The outcome of a connection test, as a settings page and `talvessa check`
// show it: success, a warning (connected, with something to look at), or a
// failure with its text.
class ConnectionTestResult {
public:
    enum class Kind { success, warning, failure };

    // `note` adds what the test found out, for example the column type an
    // automatic choice came to.
    static ConnectionTestResult success(QString note = {})
    {
        return {Kind::success, std::move(note)};
    }
    static ConnectionTestResult warning(QString text) { return {Kind::warning, std::move(text)}; }
    static ConnectionTestResult failure(QString text) { return {Kind::failure, std::move(text)}; }

    Kind kind() const { return m_kind; }
    // Whether a connection was made; a warning still connected.
    bool connected() const { return m_kind != Kind::failure; }
    // The success text, or the warning's or the failure's own text.
    QString text() const;

private:
    ConnectionTestResult(Kind kind, QString text)
        : m_kind(kind)
        , m_text(std::move(text))
    {}

    Kind m_kind;
    QString m_text;
};

} // namespace talvessa
