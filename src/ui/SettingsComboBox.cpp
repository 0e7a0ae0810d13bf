#include "ui/SettingsComboBox.h"

#include <QWheelEvent>

namespace talvessa {

SettingsComboBox::SettingsComboBox(QWidget* parent)
    : QComboBox(parent)
{
    // QComboBox takes the focus from the wheel, which would then turn it.
    setFocusPolicy(Qt::StrongFocus);
}

void SettingsComboBox::wheelEvent(QWheelEvent* event)
{
    if (!hasFocus()) {
        // Ignored, the event goes on to the parents and the scroll area.
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}

} // namespace talvessa
