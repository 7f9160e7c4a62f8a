/*
 * Turns SIGINT and SIGTERM into Qt signals on the main thread. Both are blocked and then read from
 * a non-blocking signalfd whose readiness a QSocketNotifier reports, and take reads each pending
 * signal so that it can be emitted as received.
 */
#include "logger/stop_signals.h"

#include <sys/signalfd.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace quillon {

namespace {

sigset_t stop_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void block_stop_signals() {
    const sigset_t set = stop_signal_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::StopSignals() {
    const sigset_t set = stop_signal_set();
    // If blocking fails, fd_ stays -1, active() is false and the signals keep their default
    // action.
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) {
        return;
    }
    fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0) {
        // Without a signalfd the signals are unblocked again, so they can still end the program
        // instead of staying pending.
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        // Drains every queued signal in one activation; take returns nothing once the non-blocking
        // read finds none left.
        while (const std::optional<int> signal_number = take()) {
            emit received(*signal_number);
        }
    });
}

StopSignals::~StopSignals() {
    if (fd_ >= 0) {
        delete notifier_;
        ::close(fd_);
    }
}

std::optional<int> StopSignals::take() {
    if (fd_ < 0) {
        return std::nullopt;
    }
    signalfd_siginfo info{};
    ssize_t n = 0;
    do {
        n = ::read(fd_, &info, sizeof info);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(sizeof info)) {
        return std::nullopt;
    }
    return static_cast<int>(info.ssi_signo);
}

}  // namespace quillon
