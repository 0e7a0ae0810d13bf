#pragma once

#include "ui/ContrastColor.h"

#include <QColor>
#include <QWidget>

namespace talvessa::test {

// The colour a widget's text is drawn in, and the background under it.
inline QColor textColour(const QWidget* widget)
{
    return widget->palette().color(widget->foregroundRole());
}

inline QColor backgroundColour(const QWidget* widget)
{
    return widget->palette().color(QPalette::Window);
}

enum class Hue { red, orange, green };

// Whether `colour` is a clearly coloured shade of `hue`, not a grey.
inline bool hasHue(const QColor& colour, Hue hue)
{
    const QColor hsv = colour.toHsv();
    if (hsv.hsvSaturationF() < 0.4f)
        return false;
    const int h = hsv.hsvHue();
    switch (hue) {
    case Hue::red:
        return h >= 340 || (h >= 0 && h <= 12);
    case Hue::orange:
        return h >= 15 && h <= 45;
    case Hue::green:
        return h >= 80 && h <= 170;
    }
    return false;
}

// A status text in that hue that can be read on its background (4.5:1).
inline bool readsIn(const QWidget* widget, Hue hue)
{
    return hasHue(textColour(widget), hue)
           && contrastRatio(textColour(widget), backgroundColour(widget)) >= 4.5;
}

} // namespace talvessa::test
