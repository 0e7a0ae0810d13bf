#pragma once

#include <QScrollArea>

namespace talvessa {

// A frameless scroll area as tall as its content needs, up to `maxLines`
// lines of text; beyond that the content scrolls. So a long text is shown
// whole, or can be scrolled to, and never cut off by the layout.
class StatusScrollArea : public QScrollArea {
    Q_OBJECT

public:
    StatusScrollArea(QWidget* content, int maxLines, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The content's height at the current width; call after it changed.
    void contentChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int neededHeight(int width) const;

    int m_maxLines;
    int m_lastWidth = -1;
};

} // namespace talvessa
