/*
 * Derives wall time as start plus elapsed time plus a wall offset; set_now picks the offset so
 * now() jumps while monotonic elapsed time stays unchanged.
 */
#include "support/virtual_clock.h"

namespace quillon {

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
