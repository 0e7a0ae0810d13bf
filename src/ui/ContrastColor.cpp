#include "ui/ContrastColor.h"

#include <algorithm>
#include <cmath>

namespace talvessa {

namespace {

double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF())
           + 0.0722 * linear(rgb.blueF());
}

// What a painter draws: eight bits a channel, fully opaque.
QColor drawable(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return QColor(rgb.red(), rgb.green(), rgb.blue());
}

} // namespace

double contrastRatio(const QColor& first, const QColor& second)
{
    const double a = luminance(first);
    const double b = luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor readableOn(const QColor& wanted, const QColor& background, double minRatio)
{
    const QColor start = drawable(wanted);
    if (contrastRatio(start, background) >= minRatio)
        return start;

    // Go the way that can reach further: towards white on dark backgrounds,
    // towards black on light ones.
    const QColor white(255, 255, 255);
    const QColor black(0, 0, 0);
    const bool lighter = contrastRatio(white, background) >= contrastRatio(black, background);
    const QColor extreme = lighter ? white : black;
    if (contrastRatio(extreme, background) < minRatio)
        return extreme;

    // Lightness moves every channel the same way for a fixed hue and
    // saturation, so the contrast changes monotonically along it.
    const QColor hsl = start.toHsl();
    const float hue = std::max(0.0f, hsl.hslHueF());
    const float saturation = hsl.hslSaturationF();
    float failing = hsl.lightnessF();
    float passing = lighter ? 1.0f : 0.0f;
    for (int step = 0; step < 24; ++step) {
        const float middle = (failing + passing) / 2;
        if (contrastRatio(drawable(QColor::fromHslF(hue, saturation, middle)), background)
            >= minRatio)
            passing = middle;
        else
            failing = middle;
    }
    // Rounding to eight bits may land just short of the ratio: a little further.
    const float nudge = lighter ? 1.0f / 255 : -1.0f / 255;
    QColor found = drawable(QColor::fromHslF(hue, saturation, passing));
    while (contrastRatio(found, background) < minRatio) {
        passing = std::clamp(passing + nudge, 0.0f, 1.0f);
        found = drawable(QColor::fromHslF(hue, saturation, passing));
    }
    return found;
}

} // namespace talvessa
