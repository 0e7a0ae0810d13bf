#include "search/PrincipalPlane.h"

#include "search/TopMatches.h"

#include <QTest>

#include <cmath>

using namespace talvessa;

// The map's geometry and the ranking it draws from.
class PrincipalPlaneTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findsTheDirectionsOfMostSpread()
    {
        // Spread 10 along (1, 1, 0, 0)/sqrt 2, 3 along the third axis, and a
        // little along the fourth: the plane is that of the first two.
        std::vector<std::vector<float>> vectors;
        for (int i = 0; i < 40; ++i) {
            const float t = float(i % 8) - 3.5f;
            const float s = float((i * 3) % 5) - 2.0f;
            const float n = float((i * 7) % 3) - 1.0f;
            vectors.push_back(
                {10 * t / std::sqrt(2.0f) + 5, 10 * t / std::sqrt(2.0f), 3 * s, 0.1f * n});
        }
        std::vector<const std::vector<float>*> pointers;
        for (const auto& vector : vectors)
            pointers.push_back(&vector);
        const PrincipalPlane plane = PrincipalPlane::of(pointers);
        const auto along = [](const std::vector<double>& axis, std::vector<double> direction) {
            double dot = 0;
            for (size_t i = 0; i < axis.size(); ++i)
                dot += axis[i] * direction[i];
            return std::abs(dot);
        };
        QVERIFY(along(plane.first(), {M_SQRT1_2, M_SQRT1_2, 0, 0}) > 0.9999);
        QVERIFY(along(plane.second(), {0, 0, 1, 0}) > 0.9999);
        // The mean lies at the origin of the plane.
        const QPointF mean = plane.project({5, 0, 0, 0});
        QVERIFY(std::abs(mean.x()) < 1e-3 && std::abs(mean.y()) < 1e-3);
        // The same rows always give the same map.
        QCOMPARE(PrincipalPlane::of(pointers).project(vectors[3]), plane.project(vectors[3]));
    }

    void fewVectorsStillGiveAPlane()
    {
        const std::vector<float> one{1, 2, 3};
        const PrincipalPlane plane = PrincipalPlane::of({&one});
        QCOMPARE(plane.project(one), QPointF(0, 0));
        const PrincipalPlane none = PrincipalPlane::of({});
        QCOMPARE(none.project(one), QPointF(0, 0));
    }

    void keepsTheBestAndTheEarlierOfATie()
    {
        TopMatches top(2);
        const auto offer = [&](double similarity, qint64 row) {
            if (top.wouldKeep(similarity))
                top.offer({similarity, row, 0, {}, {}});
        };
        offer(0.5, 0);
        offer(0.9, 1);
        offer(0.7, 2);
        offer(0.7, 3); // a tie with row 2, and later: not kept
        offer(0.1, 4);
        const std::vector<Match> best = top.best();
        QCOMPARE(best.size(), size_t(2));
        QCOMPARE(best[0].row, qint64(1));
        QCOMPARE(best[1].row, qint64(2));
    }
};

QTEST_GUILESS_MAIN(PrincipalPlaneTest)
#include "PrincipalPlaneTest.moc"
