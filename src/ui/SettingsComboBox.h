#pragma once

#include <QComboBox>

namespace talvessa {

// A combo box of the settings pages: its value changes only on purpose. The
// mouse wheel turns it only while it has the keyboard focus; otherwise the
// wheel scrolls the page under it. Pointing at it with the wheel does not give
// it the focus either.
class SettingsComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit SettingsComboBox(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace talvessa
