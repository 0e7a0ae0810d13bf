/*
 * Turns the bytes of one stored vector into floats and tells why a readable vector cannot be used
 * for scoring. readStoredVector copies binary floats directly or parses JSON text; its result can
 * then go to vectorFault, since a successful read does not mean that the values are finite or
 * non-zero.
 */
#include "search/StoredVector.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace talvessa {

namespace {

const char* skipSpaces(const char* at, const char* end)
{
    while (at != end && (*at == ' ' || *at == '\n' || *at == '\t' || *at == '\r'))
        ++at;
    return at;
}

bool readJsonArray(const char* at, const char* end, std::vector<float>& values)
{
    at = skipSpaces(at, end);
    if (at == end || *at != '[')
        return false;
    at = skipSpaces(at + 1, end);
    // An empty array is a successful read of no values; the loop below would fail on it because it
    // expects a number first.
    if (at != end && *at == ']')
        return skipSpaces(at + 1, end) == end;
    for (;;) {
        float value = 0;
        // from_chars takes no leading '+'; JSON has none either.
        const auto [next, error] = std::from_chars(at, end, value);
        // The uploader writes only values that read back as floats.
        if (error != std::errc())
            return false;
        values.push_back(value);
        at = skipSpaces(next, end);
        if (at == end)
            return false;
        if (*at == ']')
            return skipSpaces(at + 1, end) == end;
        if (*at != ',')
            return false;
        at = skipSpaces(at + 1, end);
    }
}

} // namespace

bool readStoredVector(QByteArrayView bytes, bool binary, std::vector<float>& values)
{
    values.clear();
    if (binary) {
        // Ten bytes, for instance, leave a remainder of 2 and are refused.
        if (bytes.size() % sizeof(float) != 0)
            return false;
        values.resize(size_t(bytes.size()) / sizeof(float));
        // Little-endian floats, as this machine holds them.
        std::memcpy(values.data(), bytes.data(), size_t(bytes.size()));
        return true;
    }
    return readJsonArray(bytes.data(), bytes.data() + bytes.size(), values);
}

VectorFault vectorFault(const std::vector<float>& values)
{
    // An empty vector keeps this true and so reports allZeros.
    bool allZeros = true;
    for (float value : values) {
        if (!std::isfinite(value))
            return VectorFault::nonFinite;
        allZeros = allZeros && value == 0.0f;
    }
    return allZeros ? VectorFault::allZeros : VectorFault::none;
}

} // namespace talvessa
