#pragma once

#include <QString>

namespace talvessa {

// The outcome of a settings page's connection test: success, or the
// failure's text to show.
struct ConnectionTestResult {
    enum class Kind { success, failure };

    Kind kind = Kind::success;
    QString text; // failure only

    static ConnectionTestResult success() { return {}; }
    static ConnectionTestResult failure(QString text) { return {Kind::failure, std::move(text)}; }
};

} // namespace talvessa
