/*
 * Paints a list entry in two passes: the base class draws the item, then the secondary text goes
 * to the right of the name. paint() and sizeHint() read that text from the same role. Without it
 * both leave the base class's result unchanged.
 */
#include "ui/ModelEntryDelegate.h"

#include <QApplication>
#include <QPainter>

namespace talvessa {

namespace {

QString secondaryText(const QModelIndex& index)
{
    return index.data(ModelEntryDelegate::secondaryTextRole).toString();
}

} // namespace

void ModelEntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    const QString secondary = secondaryText(index);
    if (secondary.isEmpty())
        return;

    QStyleOptionViewItem opt(option);
    // Fills opt.text, font and palette from the index; option alone need not carry the name
    // measured below.
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // With left 4, margin 3, a name 80 wide and a space of 4, the secondary text starts at 4 + 3 +
    // 80 + 4 = 91.
    textRect.setLeft(textRect.left() + margin + opt.fontMetrics.horizontalAdvance(opt.text)
                     + opt.fontMetrics.horizontalAdvance(QLatin1Char(' ')));

    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(QPalette::PlaceholderText));
    painter->drawText(textRect, int(Qt::AlignVCenter | Qt::AlignLeft), secondary);
    painter->restore();
}

QSize ModelEntryDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QString secondary = secondaryText(index);
    if (!secondary.isEmpty())
        size.rwidth() += option.fontMetrics.horizontalAdvance(QLatin1Char(' ') + secondary);
    return size;
}

} // namespace talvessa
