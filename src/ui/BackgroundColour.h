#pragma once

#include <QColor>

class QWidget;

namespace talvessa {

// The colour painted behind `widget`'s text: the fill of the group box it
// sits in, as its style draws it (a shade off the window's), or else the
// window colour. Text colours are chosen for contrast against it.
QColor backgroundBehind(const QWidget* widget);

} // namespace talvessa
