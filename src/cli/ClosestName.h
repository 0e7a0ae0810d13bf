#pragma once

#include <QString>
#include <QStringList>

namespace talvessa {

// The name among `names` that `typed` most likely misspells (a letter
// missing, extra, wrong or two letters swapped, at most twice), or an empty
// string when none is that close.
QString closestName(const QString& typed, const QStringList& names);

} // namespace talvessa
