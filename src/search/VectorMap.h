#pragma once

#include "search/SearchLayout.h"
#include "search/TableScan.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <vector>

namespace talvessa {

// A table's vectors drawn in two dimensions: the sampled vectors on the
// plane of their first two principal components, the query and its results
// on the same plane.
struct VectorMap {
    struct Point {
        QPointF at;
        QString text;
        int rank = 0; // a result's rank from 1; 0 for a sampled vector
    };
    QList<Point> points;
    QList<Point> results;
    QPointF query;
    QString queryText;
    qint64 tableRows = 0;

    // The smallest rectangle holding every point, the query included.
    QRectF bounds() const;
};

// Every vector is taken at unit length, as the scan keeps them. Computes the plane over `sampled`
// (a few seconds for 20 000 vectors of 768 values: run it off the window's thread).
VectorMap buildVectorMap(const std::vector<SampledVector>& sampled, const std::vector<float>& query,
                         const QString& queryText, const std::vector<Match>& matches,
                         const SearchLayout& layout, qint64 tableRows);

} // namespace talvessa
