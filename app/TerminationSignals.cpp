#include "TerminationSignals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
int signalSockets[2] = { -1, -1 }; // [0] written by the handler, [1] read here
// Stored by the handler, loaded by isRequested; lock-free, so safe in a
// handler. Release and acquire pair them, though nothing else is handed over.
std::atomic<bool> requested{ false };
static_assert(std::atomic<bool>::is_always_lock_free);

void onSignal(int)
{
    requested.store(true, std::memory_order_release);
    const char byte = 1;
    // Async-signal-safe; a full socket already holds a pending request.
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[0], &byte, 1);
}
#endif

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
#ifdef Q_OS_UNIX
    requested.store(false, std::memory_order_relaxed); // before the handler exists
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSockets) != 0)
        return;
    ::fcntl(signalSockets[0], F_SETFL, O_NONBLOCK);
    notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminationSignals::onReadable);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // The mask is inherited: a launcher that blocked them would leave the
    // program deaf to them. One that came meanwhile arrives now.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    ::pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
#endif
}

TerminationSignals::~TerminationSignals()
{
#ifdef Q_OS_UNIX
    if (!notifier)
        return;
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    delete notifier;
    ::close(signalSockets[0]);
    ::close(signalSockets[1]);
    signalSockets[0] = signalSockets[1] = -1;
#endif
}

bool TerminationSignals::isRequested() const
{
#ifdef Q_OS_UNIX
    return requested.load(std::memory_order_acquire);
#else
    return false;
#endif
}

void TerminationSignals::onReadable()
{
#ifdef Q_OS_UNIX
    char bytes[16];
    [[maybe_unused]] const ssize_t read = ::read(signalSockets[1], bytes, sizeof bytes);
#endif
    emit terminationRequested();
}
