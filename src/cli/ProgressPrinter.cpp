/*
 * Turns upload states into console output in one of two ways: a terminal gets one line redrawn in
 * place, anything else gets a full line per change. Full lines pass through print(), which first
 * closes an open redrawn line and remembers the text so that finish() does not repeat it. Output
 * that is not for a terminal is flushed by a timer, which needs a running event loop; finish() and
 * the destructor flush the rest.
 */
#include "cli/ProgressPrinter.h"

#include <cmath>

namespace talvessa {

namespace {

// Rounds up first, so 59.2 seconds become "1 min 0 s". From an hour on the seconds are dropped:
// 3725 gives "1 h 2 min".
QString durationText(double seconds)
{
    const qint64 whole = qint64(std::ceil(seconds));
    if (whole < 60)
        return QStringLiteral("%1 s").arg(whole);
    if (whole < 3600)
        return QStringLiteral("%1 min %2 s").arg(whole / 60).arg(whole % 60);
    return QStringLiteral("%1 h %2 min").arg(whole / 3600).arg((whole % 3600) / 60);
}

} // namespace

ProgressPrinter::ProgressPrinter(DemoType type, bool terminal, FILE* out, FILE* err)
    : m_type(type)
    , m_terminal(terminal)
    , m_out(out)
    , m_err(err)
{
    m_clock.start();
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(50);
    QObject::connect(&m_flushTimer, &QTimer::timeout, &m_flushTimer,
                     [out = m_out] { std::fflush(out); });
}

ProgressPrinter::~ProgressPrinter()
{
    std::fflush(m_out);
    std::fflush(m_err);
}

// With 3 of 10 done after 1.2 seconds the rate is 2.5, and the 7 left take 2.8 seconds, shown as
// 3. The early return keeps the rate above zero for the division.
QString ProgressPrinter::terminalLine(const UploadState& state, qint64 done, double elapsedSeconds)
{
    QString line = state.statusMessage();
    if (done <= 0 || elapsedSeconds <= 0)
        return line;
    const double rate = double(done) / elapsedSeconds;
    line += QStringLiteral(" | %1 records/s").arg(rate, 0, 'f', 1);
    const qint64 left = std::max<qint64>(0, state.total() - done);
    line += QStringLiteral(" | about %1 left").arg(durationText(double(left) / rate));
    return line;
}

void ProgressPrinter::show(const UploadState& state)
{
    // "Ready to upload data" is the window's resting text; a command reaches
    // it only when stopped, and then says so itself.
    if (state.kind() == UploadState::Kind::idle)
        return;
    if (m_terminal && state.kind() == UploadState::Kind::uploading) {
        // Quora reports a record once it is stored, the others while they work on it.
        const qint64 done = m_type == DemoType::quora ? state.current() : state.current() - 1;
        QString line = terminalLine(state, done, m_clock.elapsed() / 1000.0);
        if (!m_note.isEmpty())
            line += QStringLiteral(" | ") + m_note;
        // Returns to the start of the line and erases it, so a shorter text leaves no remains of a
        // longer one.
        std::fprintf(m_out, "\r\x1b[2K%s", line.toUtf8().constData());
        std::fflush(m_out);
        m_lineOpen = true;
        // A redrawn line does not count as printed, so finish() still writes the final status.
        m_lastPrinted.clear();
        return;
    }
    printLine(state);
}

void ProgressPrinter::finish(const UploadState& state)
{
    if (state.statusMessage() != m_lastPrinted)
        printLine(state);
    std::fflush(m_out);
    std::fflush(m_err);
}

void ProgressPrinter::showLine(const QString& line)
{
    print(m_out, line);
}

void ProgressPrinter::printLine(const UploadState& state)
{
    print(state.kind() == UploadState::Kind::error ? m_err : m_out, state.statusMessage());
}

void ProgressPrinter::print(FILE* stream, const QString& line)
{
    endRedrawnLine();
    if (stream != m_out) {
        // What went to standard output before comes first.
        std::fflush(m_out);
        std::fprintf(stream, "%s\n", line.toUtf8().constData());
        std::fflush(stream);
    } else {
        std::fprintf(stream, "%s\n", line.toUtf8().constData());
        flushSoon();
    }
    m_lastPrinted = line;
}

void ProgressPrinter::flushSoon()
{
    // The timer is not restarted while it runs, so steady output cannot postpone the flush beyond
    // its 50 ms.
    if (m_terminal)
        std::fflush(m_out);
    else if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void ProgressPrinter::endRedrawnLine()
{
    if (!m_lineOpen)
        return;
    std::fputc('\n', m_out);
    m_lineOpen = false;
}

} // namespace talvessa
