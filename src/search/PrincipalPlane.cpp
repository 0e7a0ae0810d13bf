#include "search/PrincipalPlane.h"

#include <algorithm>
#include <cmath>

namespace talvessa {

namespace {

// A picture needs no more: the axes then move by less than a pixel.
constexpr int maxRounds = 60;
constexpr double settled = 1e-7;

double dot(const std::vector<double>& a, const std::vector<double>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += a[i] * b[i];
    return sum;
}

void normalise(std::vector<double>& v)
{
    const double length = std::sqrt(dot(v, v));
    if (length > 0)
        for (double& x : v)
            x /= length;
}

// Removes from v its part along `axis` (a unit vector).
void removeAlong(std::vector<double>& v, const std::vector<double>& axis)
{
    const double along = dot(v, axis);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] -= along * axis[i];
}

} // namespace

PrincipalPlane PrincipalPlane::of(const std::vector<const std::vector<float>*>& vectors)
{
    PrincipalPlane plane;
    const size_t length = vectors.empty() ? 0 : vectors.front()->size();
    plane.m_mean.assign(length, 0);
    for (const std::vector<float>* vector : vectors)
        for (size_t i = 0; i < length; ++i)
            plane.m_mean[i] += (*vector)[i];
    for (double& x : plane.m_mean)
        x /= double(std::max<size_t>(1, vectors.size()));

    // Both axes at once (orthogonal iteration): each round multiplies them
    // by the covariance, as the sum over the vectors of
    // (x - mean) * ((x - mean) . axis), then makes them orthonormal again.
    std::vector<double>(&axes)[2] = plane.m_axes;
    for (int axis = 0; axis < 2; ++axis) {
        axes[axis].resize(length);
        // A fixed start, so the same rows always draw the same map.
        for (size_t i = 0; i < length; ++i)
            axes[axis][i] = 1.0 + double((i * 7 + size_t(axis) * 5) % 11) / 10.0 * (axis ? -1 : 1);
    }
    const auto orthonormalise = [&] {
        normalise(axes[0]);
        removeAlong(axes[1], axes[0]);
        normalise(axes[1]);
    };
    orthonormalise();
    for (int round = 0; round < maxRounds && vectors.size() >= 2; ++round) {
        std::vector<double> next[2] = {std::vector<double>(length, 0),
                                       std::vector<double>(length, 0)};
        const double meanAlong[2] = {dot(plane.m_mean, axes[0]), dot(plane.m_mean, axes[1])};
        for (const std::vector<float>* vector : vectors) {
            const float* x = vector->data();
            double along[2] = {-meanAlong[0], -meanAlong[1]};
            for (size_t i = 0; i < length; ++i) {
                along[0] += x[i] * axes[0][i];
                along[1] += x[i] * axes[1][i];
            }
            for (size_t i = 0; i < length; ++i) {
                const double centred = x[i] - plane.m_mean[i];
                next[0][i] += centred * along[0];
                next[1][i] += centred * along[1];
            }
        }
        const std::vector<double> previous[2] = {axes[0], axes[1]};
        axes[0] = std::move(next[0]);
        axes[1] = std::move(next[1]);
        orthonormalise();
        if (dot(axes[0], axes[0]) == 0 || dot(axes[1], axes[1]) == 0) {
            axes[0] = previous[0];
            axes[1] = previous[1];
            break;
        }
        const double change =
            2 - std::abs(dot(axes[0], previous[0])) - std::abs(dot(axes[1], previous[1]));
        if (change < settled)
            break;
    }
    for (std::vector<double>& v : axes) {
        // The sign of an axis is arbitrary; fix it by its largest entry.
        size_t largest = 0;
        for (size_t i = 0; i < length; ++i)
            if (std::abs(v[i]) > std::abs(v[largest]))
                largest = i;
        if (length > 0 && v[largest] < 0)
            for (double& x : v)
                x = -x;
    }
    return plane;
}

QPointF PrincipalPlane::project(const std::vector<float>& vector) const
{
    double x = 0;
    double y = 0;
    const size_t length = std::min(vector.size(), m_mean.size());
    for (size_t i = 0; i < length; ++i) {
        const double centred = vector[i] - m_mean[i];
        x += centred * m_axes[0][i];
        y += centred * m_axes[1][i];
    }
    return {x, y};
}

} // namespace talvessa
