#pragma once

#include <QLabel>

namespace talvessa {

// A plain-text label that acts as a link: underlined, a pointing hand, in
// the focus chain, and activated by a click or by Enter or Space. text()
// stays the plain text.
class LinkLabel : public QLabel {
    Q_OBJECT

public:
    explicit LinkLabel(const QString& text, QWidget* parent = nullptr);

Q_SIGNALS:
    void activated();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace talvessa
