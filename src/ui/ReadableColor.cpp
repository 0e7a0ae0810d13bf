/*
 * Measures the contrast of two colours by WCAG and, where it is too low, shifts the first towards
 * black or white until it suffices. Luminance feeds the ratio, and the ratio steers the search in
 * on().
 */
#include "ui/ReadableColor.h"

#include <cmath>

namespace talvessa::ReadableColor {

namespace {

double linear(double channel)
{
    // Undoes the sRGB curve, which is a straight line near black and a power above it.
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

double relativeLuminance(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF())
           + 0.0722 * linear(rgb.blueF());
}

double contrastRatio(const QColor& first, const QColor& second)
{
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    // The 0.05 keeps the divisor above zero; white on black gives 1.05 / 0.05 = 21.
    return (qMax(a, b) + 0.05) / (qMin(a, b) + 0.05);
}

QColor on(const QColor& wanted, const QColor& background, double minimum)
{
    QColor colour = wanted.toRgb();
    colour.setAlphaF(1.0);
    if (contrastRatio(colour, background) >= minimum)
        return colour;

    // Towards black on a light background, towards white on a dark one;
    // contrast grows steadily along the way, so halving finds the nearest.
    const bool darken = relativeLuminance(background) >= 0.18;
    // The two ends are about equal at the 0.18 limit: black gives 0.23 / 0.05 = 4.6, white 1.05 /
    // 0.23 = 4.57.
    const QColor end = darken ? QColor(Qt::black) : QColor(Qt::white);
    if (contrastRatio(end, background) < minimum)
        return end;
    auto mix = [&](double amount) {
        return QColor::fromRgbF(float(colour.redF() + (end.redF() - colour.redF()) * amount),
                                float(colour.greenF() + (end.greenF() - colour.greenF()) * amount),
                                float(colour.blueF() + (end.blueF() - colour.blueF()) * amount));
    };
    double low = 0.0;
    double high = 1.0;
    // `high` reaches the minimum throughout, since the end colour passed above, so mix(high) is
    // the answer whenever the loop stops.
    for (int step = 0; step < 24; ++step) {
        const double middle = (low + high) / 2.0;
        if (contrastRatio(mix(middle), background) >= minimum)
            high = middle;
        else
            low = middle;
    }
    // Rounded to 8-bit channels the mix may fall just short: step on.
    QColor result = mix(high).toRgb();
    result = QColor(result.red(), result.green(), result.blue());
    for (int i = 0; i < 256 && contrastRatio(result, background) < minimum; ++i)
        result = darken ? result.darker(101)
                        : QColor(qMin(255, result.red() + 1), qMin(255, result.green() + 1),
                                 qMin(255, result.blue() + 1));
    return result;
}

} // namespace talvessa::ReadableColor
