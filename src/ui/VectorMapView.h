#pragma once

#include "search/VectorMap.h"

#include <QWidget>

#include <optional>

namespace talvessa {

// Draws a VectorMap in the palette's colours: the table's sampled vectors
// as small dots, the results numbered by rank, the query as a diamond. The
// text of the point under the pointer shows as a tooltip. Without a map it
// says what will be drawn here.
class VectorMapView : public QWidget {
    Q_OBJECT

public:
    explicit VectorMapView(QWidget* parent = nullptr);

    // Without a map, `placeholder` says what the area waits for.
    void setMap(std::optional<VectorMap> map, QString title, QString placeholder = {});
    const std::optional<VectorMap>& map() const { return m_map; }
    QString title() const { return m_title; }

    // The picture as the window shows it, at `scale` times its size.
    QImage image(qreal scale = 2) const;
    // The text of the point nearest `position` within a few pixels, if any.
    QString textAt(QPointF position) const;
    // Where a point of the map is drawn in the widget; needs a map.
    QPointF place(QPointF at) const;

    QSize sizeHint() const override { return {360, 300}; }
    QSize minimumSizeHint() const override { return {200, 160}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void paint(QPainter& painter, QRectF area) const;

    std::optional<VectorMap> m_map;
    QString m_title;
    QString m_placeholder;
};

} // namespace talvessa
