#include "platform/event_pump.h"

#include <QCoreApplication>
#include <QTimer>

namespace quillon {

void QtEventPump::yield() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtEventPump::wait_for_events(std::chrono::milliseconds timeout) {
    // A timer wakes the wait at the deadline when nothing else arrives first.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(timeout);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void ScriptedEventPump::wait_for_events(std::chrono::milliseconds timeout) {
    ++waits_;
    if (wait_hook_) {
        wait_hook_(timeout);
    }
    yield();
}

void ScriptedEventPump::yield() {
    ++yields_;
    if (hook_) {
        hook_();
    }
}

}  // namespace quillon
