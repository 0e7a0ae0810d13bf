/*
 * Estimates speed and time left from a sliding window of progress samples. report() adds a sample
 * when the record number changes and drops old ones, estimate() compares the oldest with the
 * newest, and describe() turns the result into text. The clock is read only in report(), so an
 * estimate stays the same between reports.
 */
#include "workflow/UploadRate.h"

#include <cmath>

namespace talvessa {

UploadRate::UploadRate(Clock clock, std::chrono::milliseconds window)
    : m_clock(std::move(clock))
    , m_window(window)
{}

void UploadRate::restart()
{
    m_samples.clear();
    m_current = 0;
    m_total = 0;
}

void UploadRate::report(qint64 current, qint64 total)
{
    const auto now = m_clock();
    m_current = current;
    m_total = total;
    // The same record reported again (after each slow step) is no progress.
    if (!m_samples.empty() && m_samples.back().second == current)
        return;
    m_samples.emplace_back(now, current);
    // Keep one sample older than the window, so the span covers all of it.
    while (m_samples.size() > 2 && now - m_samples[1].first >= m_window)
        m_samples.pop_front();
}

UploadRate::Estimate UploadRate::estimate() const
{
    Estimate estimate;
    if (m_total > 0) {
        const double fraction = qBound(0.0, double(m_current) / double(m_total), 1.0);
        // Rounding down keeps 100% for the real end: 999 of 1000 gives 99.
        estimate.percent = int(std::floor(fraction * 100.0));
    }
    if (m_samples.size() < 2)
        return estimate;
    const auto& [firstTime, firstRecord] = m_samples.front();
    const auto& [lastTime, lastRecord] = m_samples.back();
    const double seconds = std::chrono::duration<double>(lastTime - firstTime).count();
    const qint64 records = lastRecord - firstRecord;
    // Also covers a record number that went backwards. Past this point the rate is positive, so
    // the division below is defined.
    if (seconds <= 0.0 || records <= 0)
        return estimate;
    const double rate = double(records) / seconds;
    estimate.recordsPerSecond = rate;
    if (m_total > 0) {
        const qint64 left = qMax<qint64>(0, m_total - m_current);
        // Rounded up: 50 records in 4 s is 12.5 a second, so 1000 left take 80 s.
        estimate.timeLeft = std::chrono::seconds(qint64(std::ceil(double(left) / rate)));
    }
    return estimate;
}

QString UploadRate::describeDuration(std::chrono::seconds duration)
{
    const qint64 total = qMax<qint64>(0, duration.count());
    if (total < 60)
        return QStringLiteral("%1 s").arg(total);
    if (total < 3600)
        return QStringLiteral("%1 min %2 s").arg(total / 60).arg(total % 60);
    // Seconds are dropped from an hour on: 7559 s reads "2 h 5 min".
    return QStringLiteral("%1 h %2 min").arg(total / 3600).arg((total % 3600) / 60);
}

QString UploadRate::describe(const Estimate& estimate)
{
    static const QString separator = QStringLiteral(" \u00b7 ");
    QString text = QStringLiteral("%1%").arg(estimate.percent);
    if (!estimate.recordsPerSecond)
        return text;
    const double rate = *estimate.recordsPerSecond;
    // Plain digits, as the status line writes its numbers.
    const QString rateText =
        rate < 10.0 ? QString::number(rate, 'f', 1) : QString::number(qint64(std::llround(rate)));
    text += separator + rateText + QStringLiteral(" records/s");
    if (estimate.timeLeft)
        text += separator + describeDuration(*estimate.timeLeft) + QStringLiteral(" left");
    return text;
}

} // namespace talvessa
