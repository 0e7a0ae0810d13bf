/*
 * Turns a VectorMap into SVG text: the map's bounds are fitted into a fixed drawing area, which
 * yields one scale and offset, and the elements are then written through place(). SVG paints in
 * document order, so dots come first, results over them and the query on top.
 */
#include "search/VectorMapSvg.h"

namespace talvessa {

namespace {

constexpr double width = 720;
constexpr double height = 540;
constexpr double margin = 36;
constexpr double top = 56;    // room for the title
constexpr double bottom = 54; // room for the legend

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

QString number(double value)
{
    return QString::number(value, 'f', 1);
}

} // namespace

QString vectorMapSvg(const VectorMap& map, const QString& title)
{
    QRectF bounds = map.bounds();
    // A single point or a line still gets an area to sit in.
    const double spread = std::max({bounds.width(), bounds.height(), 1e-6});
    // The 4% border is taken from the larger side, so a flat box gains height too: 2 by 0 becomes
    // 2.16 by 0.16.
    bounds.adjust(-spread * 0.04, -spread * 0.04, spread * 0.04, spread * 0.04);
    const QRectF area(margin, top, width - 2 * margin, height - top - bottom);
    // The smaller ratio serves both axes, so distances keep their proportions. The area is 648 by
    // 430; a padded box of 2.16 by 1.16 allows 300 across and about 370 down, so 300 is used.
    const double scale = std::min(area.width() / std::max(bounds.width(), 1e-9),
                                  area.height() / std::max(bounds.height(), 1e-9));
    // Chosen so that place() maps the centre of the bounds to the centre of the area; y is added
    // here because place() subtracts it.
    const QPointF offset(area.center().x() - bounds.center().x() * scale,
                         area.center().y() + bounds.center().y() * scale);
    // The plane's second axis points up, as on paper.
    const auto place = [&](QPointF at) {
        return QPointF(offset.x() + at.x() * scale, offset.y() - at.y() * scale);
    };

    QString svg;
    svg.reserve(200 + map.points.size() * 120);
    svg += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" "
                          "viewBox=\"0 0 %1 %2\" font-family=\"DejaVu Sans, sans-serif\">\n")
               .arg(width)
               .arg(height);
    svg += QStringLiteral("<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n");
    svg += QStringLiteral("<text x=\"%1\" y=\"28\" font-size=\"16\" fill=\"#1f2328\">%2</text>\n")
               .arg(margin)
               .arg(escaped(title));
    svg +=
        QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"none\" "
                       "stroke=\"#d0d7de\"/>\n")
            .arg(number(area.x()), number(area.y()), number(area.width()), number(area.height()));
    svg += QStringLiteral("<g fill=\"#6e7781\" fill-opacity=\"0.55\">\n");
    for (const VectorMap::Point& point : map.points) {
        const QPointF at = place(point.at);
        // One arg() call with all the strings substitutes in a single pass, so a point text
        // containing "%1" stays as it is.
        svg += QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"2.5\"><title>%3</title></circle>\n")
                   .arg(number(at.x()), number(at.y()), escaped(point.text));
    }
    svg += QStringLiteral("</g>\n<g font-size=\"11\" text-anchor=\"middle\">\n");
    // The best result is drawn last, on top.
    for (auto result = map.results.crbegin(); result != map.results.crend(); ++result) {
        const VectorMap::Point& point = *result;
        const QPointF at = place(point.at);
        // The text goes in with the last arg() call, so a place marker inside it is not replaced
        // by a later value. The extra 4 units lower the baseline to centre the number in its
        // circle.
        svg += QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"8\" fill=\"#d97706\" "
                              "stroke=\"#ffffff\"><title>%3. %4</title></circle>"
                              "<text x=\"%1\" y=\"%5\" fill=\"#ffffff\" "
                              "font-weight=\"bold\">%3</text>\n")
                   .arg(number(at.x()), number(at.y()))
                   .arg(point.rank)
                   .arg(escaped(point.text), number(at.y() + 4));
    }
    const QPointF query = place(map.query);
    // The path starts 9 above the query and runs through the right, bottom and left corners, which
    // centres the diamond on it.
    svg += QStringLiteral("</g>\n<path d=\"M %1 %2 l 9 9 l -9 9 l -9 -9 z\" fill=\"#0969da\" "
                          "stroke=\"#ffffff\"><title>Query: %3</title></path>\n")
               .arg(number(query.x()), number(query.y() - 9), escaped(map.queryText));
    const QString legend[] = {
        QStringLiteral("Grey dots: %1 stored vectors of the table's %2 rows, taken evenly.")
            .arg(map.points.size())
            .arg(map.tableRows),
        QStringLiteral("Orange: the results by rank. Blue diamond: the query. Axes: the first two "
                       "principal components.")};
    // The baselines fall at 512 and 527, below the drawing area, which ends at 486.
    for (int line = 0; line < 2; ++line)
        svg +=
            QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"11\" fill=\"#57606a\">%3</text>\n")
                .arg(margin)
                .arg(height - 28 + line * 15)
                .arg(escaped(legend[line]));
    svg += QStringLiteral("</svg>\n");
    return svg;
}

} // namespace talvessa
