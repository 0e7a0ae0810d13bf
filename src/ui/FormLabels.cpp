/*
 * Small helpers that settings pages share: one lines up form labels across pages, two derive fonts
 * from the one a widget already has, and one recognises a plain Enter.
 */
#include "ui/FormLabels.h"

#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QWidget>

namespace talvessa {

void alignFormLabels(const QList<QWidget*>& pages)
{
    QList<QWidget*> labels;
    for (QWidget* page : pages) {
        for (QFormLayout* form : page->findChildren<QFormLayout*>()) {
            for (int row = 0; row < form->rowCount(); ++row) {
                // A row without a label, such as one whose field spans both columns, has no item
                // here; an item may also hold a layout instead of a widget.
                if (QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole);
                    item && item->widget())
                    labels.append(item->widget());
            }
        }
    }
    int widest = 0;
    for (QWidget* label : labels) {
        // A minimum set by a former call is cleared before measuring, so the column can narrow
        // again. Hints of 80, 120 and 95 give all three labels 120.
        label->setMinimumWidth(0);
        widest = std::max(widest, label->sizeHint().width());
    }
    for (QWidget* label : labels)
        label->setMinimumWidth(widest);
}

QLabel* pageTitle(const QString& text, QWidget* parent)
{
    auto* title = new QLabel(text, parent);
    title->setObjectName(QStringLiteral("pageTitle"));
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    title->setFont(font);
    title->setAccessibleName(text);
    return title;
}

bool isEnterKey(const QKeyEvent* event)
{
    // Only the modifiers a person holds count: a keyboard layout group or
    // the keypad flag may come along with a plain Enter.
    const Qt::KeyboardModifiers held =
        event->modifiers()
        & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
           && held == Qt::NoModifier;
}

// Works from the present font, so calling it twice shrinks twice: 10 points become 8.5, then about
// 7.2.
void useCaptionFont(QWidget* widget)
{
    QFont caption = widget->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    widget->setFont(caption);
}

} // namespace talvessa
