#pragma once

#include <QStyledItemDelegate>

namespace talvessa {

// Draws a model entry's name, then its secondary text (the size) dimmed.
class ModelEntryDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // The item role holding the secondary text.
    static constexpr int secondaryTextRole = Qt::UserRole + 1;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace talvessa
