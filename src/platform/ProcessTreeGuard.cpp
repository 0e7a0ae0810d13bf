#include "platform/ProcessTreeGuard.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <signal.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace talvessa {

namespace {

// One word from this process; anything else, the end of input included,
// asks the shell's whole group to stop and kills what still runs after the
// grace period. The shell ignores the request itself.
const char* const guardScript = "read -r word; [ \"$word\" = release ] && exit 0; "
                                "trap '' TERM; kill -TERM 0; sleep 10; kill -9 0";
constexpr int shellWaitMs = 5000;

} // namespace

ProcessTreeGuard::ProcessTreeGuard()
    : m_shell(std::make_unique<QProcess>())
{
    m_shell->setProgram(QStringLiteral("/bin/sh"));
    m_shell->setArguments({QStringLiteral("-c"), QString::fromLatin1(guardScript)});
    m_shell->setStandardOutputFile(QProcess::nullDevice());
    m_shell->setStandardErrorFile(QProcess::nullDevice());
    // Its own group, which the adopted children join: the terminal's Ctrl+C
    // reaches the application only, and the group outlives none of them.
    m_shell->setChildProcessModifier([] { ::setpgid(0, 0); });
    m_shell->start();
    // Started means the group exists, so adopted children can join it.
    if (m_shell->waitForStarted(shellWaitMs) && m_shell->processId() > 0)
        m_group = m_shell->processId();
}

ProcessTreeGuard::~ProcessTreeGuard()
{
    if (m_group != 0)
        killTree();
}

bool ProcessTreeGuard::isActive() const
{
    return m_group != 0;
}

void ProcessTreeGuard::adopt(QProcess& process) const
{
    const pid_t group = static_cast<pid_t>(m_group);
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([group, parent] {
        // Unguarded it must not run at all.
        if (group == 0 || ::setpgid(0, group) != 0)
            ::_exit(127);
#ifdef Q_OS_LINUX
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
        // The parent may have died before the request was made.
        if (::getppid() != parent)
            ::_exit(127);
    });
}

void ProcessTreeGuard::killTree()
{
    if (m_group == 0)
        return;
    ::kill(-static_cast<pid_t>(m_group), SIGKILL);
    m_group = 0;
    m_shell->waitForFinished(shellWaitMs);
}

void ProcessTreeGuard::release()
{
    if (m_group == 0)
        return;
    m_group = 0;
    m_shell->write("release\n");
    m_shell->closeWriteChannel();
    m_shell->waitForFinished(shellWaitMs);
}

} // namespace talvessa
