#include "platform/clock.h"

#include <thread>

namespace quillon {

QDateTime SystemClock::now() const {
    return QDateTime::currentDateTime();
}

std::chrono::milliseconds SystemClock::monotonic() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

void SystemClock::wait(std::chrono::milliseconds duration) {
    if (duration.count() > 0) {
        std::this_thread::sleep_for(duration);
    }
}

VirtualClock::VirtualClock(QDateTime start) : start_(std::move(start)) {}

QDateTime VirtualClock::now() const {
    return start_.addMSecs((elapsed_ + wall_offset_).count());
}

void VirtualClock::advance(std::chrono::milliseconds duration) {
    if (duration.count() > 0) {
        elapsed_ += duration;
    }
}

void VirtualClock::set_now(const QDateTime& now) {
    wall_offset_ = std::chrono::milliseconds(start_.msecsTo(now)) - elapsed_;
}

}  // namespace quillon
