/*
 * Draws a vector map scaled to fit the widget and finds the text under the pointer for the
 * tooltip. setMap replaces everything shown and schedules a repaint; paint then serves both the
 * window and the exported image. Painting and hit testing convert map coordinates through the same
 * place(), so tooltips match the drawing at the widget's current size. place() reads the map
 * unchecked, so its callers here return early when there is none.
 */
#include "ui/VectorMapView.h"

#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace talvessa {

namespace {

constexpr qreal margin = 14;
constexpr qreal hoverReach = 7;

// The fixed accents: orange results and a blue query read on light and dark.
const QColor resultColour(0xd9, 0x77, 0x06);
const QColor queryColour(0x21, 0x8b, 0xff);

} // namespace

VectorMapView::VectorMapView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("mapView"));
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Map of the table's vectors"));
}

void VectorMapView::setMap(std::optional<VectorMap> map, QString title, QString placeholder)
{
    m_map = std::move(map);
    m_title = std::move(title);
    m_placeholder = std::move(placeholder);
    setAccessibleDescription(m_map ? QStringLiteral("%1 stored vectors, the query and %2 results")
                                         .arg(m_map->points.size())
                                         .arg(m_map->results.size())
                                   : QString());
    update();
}

// One scale serves both axes, so distances keep their proportions, and y is flipped because the
// widget's grows downwards. Bounds 2 wide and 1 high in a 360 by 300 widget are padded to 2.12 by
// 1.12, and the scale is min(332 / 2.12, 272 / 1.12), about 157 pixels per unit.
QPointF VectorMapView::place(QPointF at) const
{
    const QRectF area = QRectF(rect()).adjusted(margin, margin, -margin, -margin);
    QRectF bounds = m_map->bounds();
    // The floor avoids a division by zero when the bounds have no extent. Padding by the larger
    // side also gives a flat map some height.
    const qreal spread = std::max({bounds.width(), bounds.height(), 1e-6});
    bounds.adjust(-spread * 0.03, -spread * 0.03, spread * 0.03, spread * 0.03);
    const qreal scale = std::min(area.width() / bounds.width(), area.height() / bounds.height());
    return {area.center().x() + (at.x() - bounds.center().x()) * scale,
            area.center().y() - (at.y() - bounds.center().y()) * scale};
}

// `area` places only the background, frame and placeholder; the points go through place(), which
// uses rect(), so callers must pass rect().
void VectorMapView::paint(QPainter& painter, QRectF area) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(area, palette().base());
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(area.adjusted(0.5, 0.5, -0.5, -0.5));
    if (!m_map) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(area.adjusted(margin, margin, -margin, -margin),
                         Qt::AlignCenter | Qt::TextWordWrap,
                         !m_placeholder.isEmpty()
                             ? m_placeholder
                             : QStringLiteral("The table's vectors, the query and its results "
                                              "will be drawn here on their first two principal "
                                              "components."));
        return;
    }
    QColor dots = palette().color(QPalette::Text);
    // Translucent, so that crowded regions look denser where dots overlap.
    dots.setAlphaF(0.35);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dots);
    for (const VectorMap::Point& point : m_map->points)
        painter.drawEllipse(place(point.at), 2.2, 2.2);

    QFont numbers = painter.font();
    numbers.setBold(true);
    numbers.setPointSizeF(numbers.pointSizeF() * 0.8);
    painter.setFont(numbers);
    // The best result is drawn last, on top.
    for (auto point = m_map->results.crbegin(); point != m_map->results.crend(); ++point) {
        const QPointF at = place(point->at);
        painter.setPen(QPen(palette().color(QPalette::Base), 1.5));
        painter.setBrush(resultColour);
        painter.drawEllipse(at, 8, 8);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(at.x() - 8, at.y() - 8, 16, 16), Qt::AlignCenter,
                         QString::number(point->rank));
    }
    const QPointF query = place(m_map->query);
    QPainterPath diamond;
    diamond.moveTo(query + QPointF(0, -9));
    diamond.lineTo(query + QPointF(9, 0));
    diamond.lineTo(query + QPointF(0, 9));
    diamond.lineTo(query + QPointF(-9, 0));
    diamond.closeSubpath();
    painter.setPen(QPen(palette().color(QPalette::Base), 1.5));
    painter.setBrush(queryColour);
    painter.drawPath(diamond);
}

void VectorMapView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect());
}

QImage VectorMapView::image(qreal scale) const
{
    QImage picture((QSizeF(size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    // Lets paint() keep using widget coordinates: at scale 2, a 360 by 300 widget fills 720 by 600
    // pixels. It must be set before the painter is opened.
    picture.setDevicePixelRatio(scale);
    picture.fill(palette().color(QPalette::Base));
    QPainter painter(&picture);
    paint(painter, rect());
    return picture;
}

// Tests in the reverse of the painting order, so the marker on top wins: the query, then the
// results from the first on, then the dots.
QString VectorMapView::textAt(QPointF position) const
{
    if (!m_map)
        return {};
    // Squared distances are compared, which needs no square root. The reaches used below, 9 and 8,
    // match the sizes of the drawn diamond and discs.
    const auto near = [&](QPointF at, qreal reach) {
        const QPointF offset = place(at) - position;
        return QPointF::dotProduct(offset, offset) <= reach * reach;
    };
    if (near(m_map->query, hoverReach + 2))
        return QStringLiteral("Query: ") + m_map->queryText;
    for (const VectorMap::Point& point : m_map->results)
        if (near(point.at, hoverReach + 1))
            return QStringLiteral("%1. %2").arg(point.rank).arg(point.text);
    QString nearest;
    qreal best = hoverReach * hoverReach;
    for (const VectorMap::Point& point : m_map->points) {
        const QPointF offset = place(point.at) - position;
        const qreal distance = QPointF::dotProduct(offset, offset);
        // Each hit narrows the reach: an offset of (3, 6) gives 45, within 49, and later dots must
        // then be at most 45 away. On a tie the later dot wins, the one painted on top.
        if (distance <= best) {
            best = distance;
            nearest = point.text;
        }
    }
    return nearest;
}

bool VectorMapView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString text = textAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

} // namespace talvessa
