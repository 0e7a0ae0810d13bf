#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace talvessa {

// How an upload talks to the servers.
enum class UploadMode {
    exact, // one request per text, one statement per record, strictly in order
    fast,  // texts in batches with requests overlapping, rows in one transaction per batch
};

// The name stored under the preference key upload_mode: "exact" or "fast".
QString uploadModeName(UploadMode mode);
// The mode of a stored name; nothing for any other text (exact match).
std::optional<UploadMode> uploadModeFromName(const QString& name);
// Every stored name, in enumeration order.
QStringList uploadModeNames();

} // namespace talvessa
