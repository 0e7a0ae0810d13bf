#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

namespace talvessa::test {

// One run of a program, started as a user starts it. Waiting keeps the event
// loop running, so that servers inside the test process answer meanwhile; a
// program still running at the limit is killed.
class TestProcess {
public:
    struct Outcome {
        int exitCode = -1; // -1 when the program crashed or was killed
        QString out;
        QString err;
    };

    TestProcess(const QString& program, const QProcessEnvironment& environment);

    // Starts the program. Its standard input gets `input` unless that is null,
    // and is closed then. False when it did not start (errorString() says why).
    [[nodiscard]] bool start(const QStringList& arguments, const QByteArray& input = {});

    // Waits up to `limit` for the program to end, kills it then, and returns
    // what it left.
    Outcome finish(std::chrono::milliseconds limit);

    // Sends the signal `signalNumber` to the running program.
    void sendSignal(int signalNumber);

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    QString errorString() const { return m_process.errorString(); }
    // For what a test does while the program runs: read a line, kill it.
    QProcess& process() { return m_process; }

    // start() and finish() in one. A program that does not start fails the
    // running test, since the caller sees only the outcome.
    static Outcome run(const QString& program, const QStringList& arguments,
                       const QProcessEnvironment& environment, const QByteArray& input,
                       std::chrono::milliseconds limit);

private:
    QString m_program;
    QProcess m_process;
};

} // namespace talvessa::test
