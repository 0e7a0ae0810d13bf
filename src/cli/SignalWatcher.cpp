/*
 * Carries a signal from its handler to the event loop: the handler writes the signal number as one
 * byte into a socket pair, a notifier wakes on the other end, and readSignal() emits it as a Qt
 * signal. The socket pair is global because a plain C handler has no object to reach it through.
 */
#include "cli/SignalWatcher.h"

#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

namespace talvessa {

namespace {

// Written by the signal handler, read on the main thread: the only
// async-signal-safe way to reach the event loop.
int signalSockets[2] = {-1, -1};

void handleSignal(int signalNumber)
{
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[0], &byte, 1);
}

void installHandler(int signalNumber, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets many interrupted system calls resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

SignalWatcher::SignalWatcher(QObject* parent)
    : QObject(parent)
{
    // The sockets must exist before the handlers are installed, since a signal may arrive at once.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalSockets) != 0)
        qFatal("cannot create the signal socket pair");
    m_notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::readSignal);
    installHandler(SIGINT, handleSignal);
    installHandler(SIGTERM, handleSignal);
}

SignalWatcher::~SignalWatcher()
{
    // The default actions come back before the sockets close, so a late signal cannot write to a
    // closed descriptor.
    installHandler(SIGINT, SIG_DFL);
    installHandler(SIGTERM, SIG_DFL);
    ::close(signalSockets[0]);
    ::close(signalSockets[1]);
    signalSockets[0] = signalSockets[1] = -1;
}

void SignalWatcher::readSignal()
{
    unsigned char byte = 0;
    if (::read(signalSockets[1], &byte, 1) == 1)
        Q_EMIT interrupted(byte);
}

} // namespace talvessa
