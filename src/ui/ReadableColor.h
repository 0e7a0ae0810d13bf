#pragma once

#include <QColor>

namespace talvessa {

// Text colours that stay readable on the window's background, light or
// dark: WCAG relative luminance and contrast ratio, and a colour's nearest
// shade of the same hue that reaches a ratio.
namespace ReadableColor {

inline constexpr double textContrast = 4.5;

// 0 (black) to 1 (white), from the sRGB components.
double relativeLuminance(const QColor& color);
// 1 to 21, the same whichever colour is given first.
double contrastRatio(const QColor& first, const QColor& second);

// `wanted` itself when it reaches `minimum` on `background`; otherwise the
// shade of its hue, darker on a light background and lighter on a dark one,
// closest to it that does. Black or white when no shade does. Opaque.
QColor on(const QColor& wanted, const QColor& background, double minimum = textContrast);

} // namespace ReadableColor

} // namespace talvessa
