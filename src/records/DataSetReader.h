#pragma once

#include <QString>
#include <QStringList>

namespace talvessa {

// Reads a JSON Lines data-set file and returns its non-blank lines in file
// order. Throws PlatformError when the file cannot be read and
// JSONReadError::invalidEncoding when it is not UTF-8. With `repair` the
// leading-zero repair runs on the whole text before it is split.
// Holds every line at once: a pass over a large file reads it line by line
// with DataSetLineReader instead.
QStringList loadDataSetLines(const QString& filePath, bool repair);

// Splits at U+000A, U+000B, U+000C and U+000D and keeps the lines that hold
// more than spaces (category Zs) and tabs. Kept lines are untrimmed.
QStringList splitDataSetLines(const QString& text);

// Rewrites integers written with leading zeros after a colon (": 007" to
// ": 7") outside JSON string literals; text inside strings is never touched.
QString repairLeadingZeros(const QString& text);

} // namespace talvessa
