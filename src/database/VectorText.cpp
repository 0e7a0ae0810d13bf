#include "database/VectorText.h"

#include <QtGlobal>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace talvessa {

namespace {

void appendElement(QByteArray& out, float value)
{
    if (std::isnan(value)) {
        out.append("NaN");
        return;
    }
    if (std::isinf(value)) {
        out.append(value < 0 ? "-Infinity" : "Infinity");
        return;
    }
    // The longest shortest form of a float is 15 characters ("-1.1754944e-38").
    std::array<char, 32> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    Q_ASSERT(error == std::errc());
    const qsizetype length = end - buffer.data();
    out.append(buffer.data(), length);
    // Whole numbers come out as "1" or "-0"; the float form needs a point.
    if (std::memchr(buffer.data(), '.', length) == nullptr
        && std::memchr(buffer.data(), 'e', length) == nullptr)
        out.append(".0");
}

} // namespace

QString vectorText(const Embedding& embedding)
{
    QByteArray out;
    out.reserve(embedding.size() * 14 + 2);
    out.append('[');
    bool first = true;
    for (float value : embedding) {
        if (!first)
            out.append(", ");
        first = false;
        appendElement(out, value);
    }
    out.append(']');
    return QString::fromLatin1(out);
}

} // namespace talvessa
