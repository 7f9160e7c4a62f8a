#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/event_pump.h"

namespace quillon {

// The run's waits on its own thread: there are no events to handle there (requests
// from the window arrive as flags), so a yield returns at once and a wait sleeps until
// its timeout or until wake() is called from any thread.
class WorkerPump final : public EventPump {
  public:
    void yield() override {}
    void wait_for_events(std::chrono::milliseconds timeout) override;
    void wake() override;

  private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool wake_pending_ = false;
};

}  // namespace quillon
