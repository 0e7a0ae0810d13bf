#pragma once

#include <QtGlobal>

#include <memory>

class QProcess;

namespace talvessa {

// Ends a child and everything it starts when this process ends, however it
// ends (a SIGKILL included). The kernel's parent-death signal reaches a
// direct child only; a script's own children outlive it. So the guard is a
// small shell that leads a process group of its own and waits on a pipe from
// this process: when the pipe closes without a word, because this process is
// gone, the shell sends its whole group SIGTERM, and SIGKILL ten seconds
// later. Children started with adopt() join that group, and so does all
// they start.
//
//   ProcessTreeGuard guard;          // throws nothing; check isActive()
//   QProcess installer;
//   guard.adopt(installer);
//   installer.start();
//   ...                              // installer finished
//   guard.release();                 // or killTree() to end it at once
//
// Main thread only. Destroying a guard that was not released kills the tree.
class ProcessTreeGuard {
public:
    ProcessTreeGuard();
    ~ProcessTreeGuard();
    ProcessTreeGuard(const ProcessTreeGuard&) = delete;
    ProcessTreeGuard& operator=(const ProcessTreeGuard&) = delete;

    // False when the shell could not be started; adopt() then makes its
    // child fail to start rather than run unguarded.
    bool isActive() const;

    // Makes `process` join the guarded group when it starts, and get SIGTERM
    // should this process die before the guard notices. Call before start().
    void adopt(QProcess& process) const;

    // SIGKILL to every process of the group, the shell included.
    void killTree();
    // The shell leaves without killing anything; later deaths of this
    // process no longer touch what it adopted.
    void release();

private:
    std::unique_ptr<QProcess> m_shell;
    qint64 m_group = 0;
};

} // namespace talvessa
