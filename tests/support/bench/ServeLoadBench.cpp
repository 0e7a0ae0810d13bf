// Times ordinary requests to `talvessa serve` with and without a crowd of
// idle, slow and greedy clients, and prints the figures as a Markdown table.
//
//   talvessa-bench-serve TALVESSA
#include "support/ServeLoad.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

using namespace talvessa::test;
using namespace std::chrono_literals;

namespace {

// The defaults of -1 mark figures that were never measured: if no probe is answered, both times
// stay -1 and the table prints them as -1.0.
struct Figures {
    double medianMs = -1;
    double maxMs = -1;
    int unanswered = 0;
    qint64 peakBytes = -1;
    qint64 sentBytes = 0;
    // Keyed by HTTP status, with 0 for a connection that closed without one.
    QMap<int, int> senderAnswers;
};

Figures measure(const QString& app, ServeLoad::Plan plan)
{
    Figures figures;
    QProcess server;
    // Runs in the child before it becomes the server, so the limit of 1024 binds the server alone.
    // Without it the server would inherit the higher limit main() sets for this process.
    server.setChildProcessModifier([] {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 1024);
        setrlimit(RLIMIT_NOFILE, &limit);
    });
    server.start(app, {QStringLiteral("serve"), QStringLiteral("--port"), QStringLiteral("0")});
    if (!server.waitForReadyRead(30'000))
        qFatal("talvessa serve did not start: %s", qPrintable(server.errorString()));
    // Port 0 lets the system choose, so the real port is taken from the server's first output
    // line, as the text after its last colon.
    const quint16 port =
        QString::fromUtf8(server.readLine()).trimmed().section(u':', -1).toUShort();
    {
        // The inner block destroys the load before the server is told to stop.
        ServeLoad load(port, plan);
        load.start();
        // Probing waits until more than three bodies' worth of bytes has gone out, 90 MB for 30 MB
        // bodies. The result is dropped, so after 60 s the probes start regardless.
        if (plan.senders > 0)
            (void)QTest::qWaitFor([&] { return load.bytesSent() > 3 * plan.bodyBytes; }, 60'000);
        std::vector<qint64> times;
        for (int probe = 0; probe < 20; ++probe) {
            if (const auto took = load.normalRequest(10s))
                times.push_back(took->count());
            else
                ++figures.unanswered;
            QTest::qWait(250);
        }
        std::sort(times.begin(), times.end());
        if (!times.empty()) {
            // Times are in microseconds. With 20 answers this takes index 10, the upper of the two
            // middle values; 2500 becomes 2.5 ms.
            figures.medianMs = times[times.size() / 2] / 1000.0;
            figures.maxMs = times.back() / 1000.0;
        }
        // Must be read while the server still runs, as its process ID is gone afterwards.
        figures.peakBytes = peakResidentBytes(server.processId());
        figures.sentBytes = load.bytesSent();
        figures.senderAnswers = load.senderAnswers();
    }
    server.terminate();
    server.waitForFinished(60'000);
    return figures;
}

// Lists the counts in ascending order of status: {0: 3, 413: 40} gives "3× closed, 40× 413".
QString answers(const QMap<int, int>& byStatus)
{
    QStringList parts;
    for (auto it = byStatus.begin(); it != byStatus.end(); ++it)
        parts.append(
            QStringLiteral("%1× %2")
                .arg(it.value())
                .arg(it.key() == 0 ? QStringLiteral("closed") : QString::number(it.key())));
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", "));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: talvessa-bench-serve TALVESSA\n");
        return 2;
    }
    // The crowd alone needs 1,040 sockets here, more than a common soft limit of 1024. The hard
    // limit still caps the request.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
    setrlimit(RLIMIT_NOFILE, &files);

    const QString talvessa = QString::fromLocal8Bit(argv[1]);
    ServeLoad::Plan quiet{0, 0, 0, 0};
    ServeLoad::Plan crowd; // 500 idle, 500 slow, 40 senders of 30 MB
    // Each call starts its own server, so the crowd's peak memory can't show up in the quiet row.
    const Figures alone = measure(talvessa, quiet);
    const Figures pressed = measure(talvessa, crowd);

    std::printf(
        "\n`talvessa serve` under a 1 024-file limit: 20 ordinary `/api/embed` requests (one "
        "short text,\na new connection each, 250 ms apart), alone and beside %d idle "
        "connections, %d that send\na head one byte a second, and %d clients sending "
        "%lld MB bodies again and again.\n\n",
        crowd.idleConnections, crowd.slowConnections, crowd.senders, crowd.bodyBytes / 1'000'000);
    std::printf("| clients | median ms | slowest ms | unanswered | server peak MB | bodies "
                "sent MB | the senders' answers |\n|---|---|---|---|---|---|---|\n");
    const auto row = [](const char* name, const Figures& f) {
        // Both sizes in a row are in units of 1,048,576 bytes, while the heading above counts
        // bodies in millions.
        std::printf("| %s | %.1f | %.1f | %d | %.1f | %lld | %s |\n", name, f.medianMs, f.maxMs,
                    f.unanswered, double(f.peakBytes) / (1024 * 1024), f.sentBytes >> 20,
                    qPrintable(answers(f.senderAnswers)));
    };
    row("ordinary only", alone);
    row("beside the crowd", pressed);
    return 0;
}
