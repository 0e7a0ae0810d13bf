#pragma once

#include "search/VectorMap.h"

#include <QString>

namespace talvessa {

// The map as a standalone SVG document: the sampled rows as small dots
// (each with its text as a tooltip), the results numbered by rank, the
// query as a diamond, and a one-line legend. `title` heads it.
QString vectorMapSvg(const VectorMap& map, const QString& title);

} // namespace talvessa
