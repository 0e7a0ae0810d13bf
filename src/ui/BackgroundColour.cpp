/*
 * Finds the colour a widget's text sits on by letting the style draw a group box frame into a
 * small off-screen image and reading its middle pixel. Without a framed group box around the
 * widget, the palette's window colour is used directly.
 */
#include "ui/BackgroundColour.h"

#include <QGroupBox>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QWidget>

namespace talvessa {

namespace {

const QGroupBox* enclosingGroupBox(const QWidget* widget)
{
    // The search starts at the widget itself and ends before its window. The nearest group box
    // decides: a flat one ends the search even if a framed one lies further out.
    for (const QWidget* above = widget; above && !above->isWindow();
         above = above->parentWidget()) {
        if (const auto* box = qobject_cast<const QGroupBox*>(above))
            return box->isFlat() ? nullptr : box;
    }
    return nullptr;
}

} // namespace

QColor backgroundBehind(const QWidget* widget)
{
    const QColor window = widget->palette().color(QPalette::Window);
    const QGroupBox* box = enclosingGroupBox(widget);
    if (!box)
        return window;
    // The frame drawn on the window's colour, alone; its middle is the fill.
    constexpr int side = 48;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(window);
    QPainter painter(&image);
    QStyleOptionFrame frame;
    frame.initFrom(box);
    frame.rect = image.rect();
    frame.lineWidth = 1;
    box->style()->drawPrimitive(QStyle::PE_FrameGroupBox, &frame, &painter, box);
    // Painting must be finished before the image is read. The pixel at (24, 24) lies well away
    // from the border lines.
    painter.end();
    return image.pixelColor(side / 2, side / 2);
}

} // namespace talvessa
