#pragma once

#include "records/Embedding.h"

#include <QString>

namespace talvessa {

// The text form in which an embedding goes to the database: "[" + elements
// joined by ", " + "]", "[]" when empty. Each element is the shortest text
// that reads back as the same 32-bit float, with ".0" added to whole numbers
// (1.0, -0.0, 100.0) and exponent form for very small and very large
// magnitudes (1e-10, 1e+20); every finite element is a valid JSON number.
//
// NaN and the infinities have no JSON form. They are written "NaN",
// "Infinity" and "-Infinity" (which strtof reads back), nothing is dropped or
// replaced, and the server decides: a JSON or vector column refuses them
// with its own error.
QString vectorText(const Embedding& embedding);

} // namespace talvessa
