/*
 * Implements Clock with the real clocks: local wall time, steady_clock milliseconds and a blocking
 * sleep.
 */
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
    // A zero or negative duration returns at once.
    if (duration.count() > 0) {
        std::this_thread::sleep_for(duration);
    }
}

}  // namespace quillon
