/*
 * Runs a program as a child process and collects its exit code and output. start() must succeed
 * before finish() is called; run() does both in one step for tests that need nothing in between.
 */
#include "support/TestProcess.h"

#include <QTest>

#include <csignal>

namespace talvessa::test {

TestProcess::TestProcess(const QString& program, const QProcessEnvironment& environment)
    : m_program(program)
{
    m_process.setProcessEnvironment(environment);
}

bool TestProcess::start(const QStringList& arguments, const QByteArray& input)
{
    m_process.start(m_program, arguments);
    if (!m_process.waitForStarted())
        return false;
    // Closing the channel after any input gives the program an end of file, so one that reads
    // standard input does not wait forever.
    if (!input.isNull())
        m_process.write(input);
    m_process.closeWriteChannel();
    return true;
}

TestProcess::Outcome TestProcess::finish(std::chrono::milliseconds limit)
{
    // qWaitFor keeps the test's event loop running, so a server inside the test process can answer
    // the child meanwhile.
    if (!QTest::qWaitFor([this] { return !isRunning(); }, int(limit.count()))) {
        m_process.kill();
        m_process.waitForFinished();
    }
    Outcome outcome;
    // A crash gives -1, and so does a program killed above for exceeding the limit.
    outcome.exitCode = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    outcome.out = QString::fromUtf8(m_process.readAllStandardOutput());
    outcome.err = QString::fromUtf8(m_process.readAllStandardError());
    return outcome;
}

void TestProcess::sendSignal(int signalNumber)
{
    ::kill(pid_t(m_process.processId()), signalNumber);
}

TestProcess::Outcome TestProcess::run(const QString& program, const QStringList& arguments,
                                      const QProcessEnvironment& environment,
                                      const QByteArray& input, std::chrono::milliseconds limit)
{
    TestProcess process(program, environment);
    if (!process.start(arguments, input)) {
        const QString problem =
            QStringLiteral("cannot start %1: %2").arg(program, process.errorString());
        // qFail marks the test as failed but does not leave the test function, so the caller still
        // gets an outcome, with the reason in err.
        QTest::qFail(qPrintable(problem), __FILE__, __LINE__);
        return {-1, QString(), problem};
    }
    return process.finish(limit);
}

} // namespace talvessa::test
