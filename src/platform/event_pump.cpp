#include "platform/event_pump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace quillon {

void QtEventPump::yield() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtEventPump::wait_for_events(std::chrono::milliseconds timeout) {
    // A local event loop sleeps between events and ends at the deadline or on wake().
    QEventLoop loop;
    QEventLoop* outer = waiting_;
    waiting_ = &loop;
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    loop.exec();
    waiting_ = outer;
}

void QtEventPump::wake() {
    if (waiting_ != nullptr) {
        waiting_->quit();
    }
}

}  // namespace quillon
