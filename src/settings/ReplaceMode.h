#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace talvessa {

// How an upload replaces what the table held.
enum class ReplaceMode {
    clear, // empty the table, then fill it
    swap,  // fill a new table beside it, and put that in its place once whole
};

// The name stored under the preference key upload_replace: "clear" or "swap".
QString replaceModeName(ReplaceMode mode);
// The mode of a stored name; nothing for any other text (exact match).
std::optional<ReplaceMode> replaceModeFromName(const QString& name);
QStringList replaceModeNames();

} // namespace talvessa
