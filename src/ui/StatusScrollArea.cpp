#include "ui/StatusScrollArea.h"

#include <QLayout>
#include <QResizeEvent>
#include <QScrollBar>

namespace talvessa {

StatusScrollArea::StatusScrollArea(QWidget* content, int maxLines, QWidget* parent)
    : QScrollArea(parent)
    , m_maxLines(maxLines)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    setWidget(content);
    // The text inside takes the focus; the area itself would be a stop
    // that shows nothing.
    setFocusPolicy(Qt::NoFocus);
    // The window's colour shows through, as behind a plain label.
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
}

int StatusScrollArea::neededHeight(int width) const
{
    const QWidget* content = widget();
    if (!content)
        return 0;
    // A word longer than the line (a path, say) widens the content beyond
    // the area: it then scrolls sideways, and the bar takes room too.
    const int contentWidth = qMax(width, content->minimumSizeHint().width());
    const int sideways = contentWidth > width ? horizontalScrollBar()->sizeHint().height() : 0;
    const int contentHeight = content->hasHeightForWidth() ? content->heightForWidth(contentWidth)
                                                           : content->sizeHint().height();
    const int cap = fontMetrics().lineSpacing() * m_maxLines;
    return qMin(contentHeight, cap) + sideways;
}

QSize StatusScrollArea::sizeHint() const
{
    const QWidget* content = widget();
    const int width = content ? content->sizeHint().width() : 0;
    const int viewportWidth = viewport()->width() > 0 ? viewport()->width() : width;
    return {width, neededHeight(viewportWidth)};
}

QSize StatusScrollArea::minimumSizeHint() const
{
    // Never squeezed below what the text needs (up to the cap): the window
    // grows instead.
    const int viewportWidth = viewport()->width() > 0 ? viewport()->width() : 200;
    return {80, neededHeight(viewportWidth)};
}

void StatusScrollArea::contentChanged()
{
    updateGeometry();
}

void StatusScrollArea::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    if (event->size().width() != m_lastWidth) {
        m_lastWidth = event->size().width();
        // A new width wraps the text anew: the height follows.
        updateGeometry();
    }
}

} // namespace talvessa
