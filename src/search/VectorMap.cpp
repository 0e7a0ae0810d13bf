/*
 * Fits a plane to the sampled vectors and projects them, the query and the results onto it, so
 * that all share one coordinate system; bounds() then gives the extent for drawing.
 */
#include "search/VectorMap.h"

#include "search/PrincipalPlane.h"

namespace talvessa {

QRectF VectorMap::bounds() const
{
    // Starts from the query, not a default rectangle, which would pull the origin into the box;
    // with no points the result is the query's position with zero size.
    QRectF box(query, QSizeF(0, 0));
    const auto include = [&](QPointF at) {
        box.setLeft(std::min(box.left(), at.x()));
        box.setRight(std::max(box.right(), at.x()));
        box.setTop(std::min(box.top(), at.y()));
        box.setBottom(std::max(box.bottom(), at.y()));
    };
    for (const Point& point : points)
        include(point.at);
    for (const Point& point : results)
        include(point.at);
    return box;
}

VectorMap buildVectorMap(const std::vector<SampledVector>& sampled, const std::vector<float>& query,
                         const QString& queryText, const std::vector<Match>& matches,
                         const SearchLayout& layout, qint64 tableRows)
{
    std::vector<const std::vector<float>*> vectors;
    vectors.reserve(sampled.size());
    for (const SampledVector& vector : sampled)
        vectors.push_back(&vector.values);
    const PrincipalPlane plane = PrincipalPlane::of(vectors);

    VectorMap map;
    map.tableRows = tableRows;
    map.queryText = queryText;
    // The query may be longer or shorter than the table's vectors only when
    // the search already refused it; project what there is.
    map.query = plane.project(unitLength(query));
    map.points.reserve(qsizetype(sampled.size()));
    for (const SampledVector& vector : sampled)
        map.points.append({plane.project(vector.values), vector.identity, 0});
    int rank = 0;
    for (const Match& match : matches) {
        // Counted before the skip so that ranks match the search results: if the second of three
        // has no stored vector, the map shows 1 and 3.
        ++rank;
        if (match.storedVector.empty())
            continue;
        map.results.append(
            {plane.project(match.storedVector), layout.identify(match.values, match.vector), rank});
    }
    return map;
}

} // namespace talvessa
