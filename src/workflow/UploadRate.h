#pragma once

#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

namespace talvessa {

// How fast a run moves and how long it still needs, from its progress
// reports. The rate is taken over the reports of the last `window`, so a
// slow start or a pause long past does not colour the estimate for ever.
class UploadRate {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Estimate {
        int percent = 0; // 0..100, rounded down; 0 without a positive total
        std::optional<double> recordsPerSecond;
        std::optional<std::chrono::seconds> timeLeft;
    };

    explicit UploadRate(Clock clock = &std::chrono::steady_clock::now,
                        std::chrono::milliseconds window = std::chrono::seconds(30));

    // Forgets every report: a new run begins.
    void restart();
    // Record `current` of `total` has been reached now.
    void report(qint64 current, qint64 total);

    Estimate estimate() const;

    // "42%", then the rate and time left when known:
    // "42% · 12.5 records/s · 1 min 20 s left".
    static QString describe(const Estimate& estimate);
    // "45 s", "1 min 20 s", "2 h 5 min".
    static QString describeDuration(std::chrono::seconds duration);

private:
    using Sample = std::pair<std::chrono::steady_clock::time_point, qint64>;

    Clock m_clock;
    std::chrono::milliseconds m_window;
    std::deque<Sample> m_samples;
    qint64 m_current = 0;
    qint64 m_total = 0;
};

} // namespace talvessa
