#pragma once

#include <QColor>

namespace talvessa {

// The WCAG contrast ratio of two colours, from 1 (equal luminance) to 21
// (black on white); alpha is ignored.
double contrastRatio(const QColor& first, const QColor& second);

// `wanted` itself when it reads well enough on `background`; otherwise the
// nearest colour of the same hue and saturation, lighter or darker, whose
// contrast reaches `minRatio` (black or white when none does).
QColor readableOn(const QColor& wanted, const QColor& background, double minRatio = 4.5);

} // namespace talvessa
