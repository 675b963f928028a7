/*
 * Turns SIGTERM, SIGINT and SIGHUP into the received() signal on the main thread. The handler
 * writes the signal number as one byte into one end of a process-wide socket pair, and a socket
 * notifier on the other end reads it and emits the signal. Only one object can hold the pair at a
 * time; its destructor restores default handling and closes both ends.
 */
#include "platform/termination_signals.h"

#include "platform/log.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace dayloom {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pair of sockets from the handler to the main thread: a handler may do little more than
// write(), which is safe in one.
int pipeEnds[2] = {-1, -1};

void handleSignal(int signalNumber)
{
    // write() can change errno, and the interrupted code may be about to read it.
    const int savedErrno = errno;
    const char number = char(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[0], &number, 1);
    errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    // A second object finds the ends already open, logs and stays inactive.
    if (pipeEnds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0) {
        logLine(QStringLiteral("Termination signals are not caught: no pipe to the main thread"));
        return;
    }
    notifier_ = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char number = 0;
        // The socket is non-blocking, so this drains every queued byte and stops once none is
        // left.
        while (::read(pipeEnds[1], &number, 1) == 1)
            emit received(int(number));
    });
    struct sigaction action = {};
    action.sa_handler = handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : kSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (!notifier_)
        return;
    for (const int signalNumber : kSignals)
        std::signal(signalNumber, SIG_DFL);
    delete notifier_;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

}  // namespace dayloom
