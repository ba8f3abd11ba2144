/*
 * Turns SIGTERM, SIGINT and SIGHUP into an ordinary exit of the event loop. The handler writes one
 * byte into one end of a socket pair. A notifier on the other end reads that byte on the event
 * loop's thread and calls QCoreApplication::exit(0).
 */
#include "platform/Ending.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace {
int pipeEnds[2] = {-1, -1};

// Only what is safe in a signal handler: one byte for the event loop.
void told(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[0], &byte, 1);
}
}  // namespace

void Ending::onSignals() {
    // A second call finds the pair already made and returns. If socketpair fails, no handler is
    // set and the signals keep their default action.
    if (pipeEnds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeEnds) != 0) return;
    auto* notifier = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(pipeEnds[1], &byte, 1);
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = told;
    ::sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupts, rather than failing them with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}
