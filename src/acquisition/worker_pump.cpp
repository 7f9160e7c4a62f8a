#include "acquisition/worker_pump.h"

namespace quillon {

void WorkerPump::wait_for_events(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // A wake that came before the wait began still ends it: Stop pressed between the
    // run's last look at its requests and this wait is not lost.
    woken_.wait_for(lock, timeout, [this] { return wake_pending_; });
    wake_pending_ = false;
}

void WorkerPump::wake() {
    {
        const std::lock_guard lock(mutex_);
        wake_pending_ = true;
    }
    woken_.notify_all();
}

}  // namespace quillon
