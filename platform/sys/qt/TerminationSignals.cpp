/*
 * Carries a signal number from the handler to the event loop: onSignal writes it as one byte into
 * a pipe, the notifier wakes the main thread, and the lambda drains the pipe, emitting once per
 * byte.
 */
#include "TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>

namespace {
int pipeFds[2] = {-1, -1};  // written by the handler, read on the main thread

void onSignal(int number) {
    const unsigned char byte = static_cast<unsigned char>(number);
    // Async-signal-safe; a full pipe only drops a repeat of a request already pending.
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &byte, 1);
}
}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    // Non-blocking, because the handler must not hang on a full pipe and the read loop must end on
    // an empty one. On failure no handler is installed.
    if (pipeFds[0] < 0 && ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(pipeFds[0], &byte, 1) == 1) emit terminationRequested(byte);
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);
}
