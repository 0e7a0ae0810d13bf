#pragma once

#include <QByteArrayView>

#include <vector>

namespace talvessa {

// Reads a vector as a table stores it: JSON-array text ("[0.1, -2e-3]", as
// the uploader writes it, NaN and Infinity included) or the raw 32-bit
// little-endian floats of a binary VECTOR column. `values` is replaced.
// False when the bytes are neither.
bool readStoredVector(QByteArrayView bytes, bool binary, std::vector<float>& values);

// What makes a stored vector useless for search, in the order it is looked for.
enum class VectorFault { none, nonFinite, allZeros };
VectorFault vectorFault(const std::vector<float>& values);

} // namespace talvessa
