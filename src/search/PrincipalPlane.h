#pragma once

#include <QPointF>

#include <vector>

namespace talvessa {

// The plane of a set of vectors' first two principal components: the
// directions in which they vary most, found by power iteration on their
// covariance, which is never formed (its size is the length squared).
class PrincipalPlane {
public:
    // `vectors` must share one length; fewer than two give a plane through
    // their mean along the first two axes.
    static PrincipalPlane of(const std::vector<const std::vector<float>*>& vectors);

    // Where `vector` lies on the plane, relative to the mean.
    QPointF project(const std::vector<float>& vector) const;

    const std::vector<double>& first() const { return m_axes[0]; }
    const std::vector<double>& second() const { return m_axes[1]; }

private:
    std::vector<double> m_mean;
    std::vector<double> m_axes[2];
};

} // namespace talvessa
