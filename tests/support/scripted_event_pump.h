#pragma once

#include <functional>

#include "platform/event_pump.h"

namespace quillon {

// Runs a test's hook at every yield and counts them; a wait runs the wait hook (a
// test advances its virtual clock there), then the yield hook.
class ScriptedEventPump final : public EventPump {
  public:
    void yield() override;
    void wait_for_events(std::chrono::milliseconds timeout) override;
    void wake() override { ++wakes_; }
    void set_hook(std::function<void()> hook) { hook_ = std::move(hook); }
    void set_wait_hook(std::function<void(std::chrono::milliseconds)> hook) {
        wait_hook_ = std::move(hook);
    }
    int yields() const { return yields_; }
    int waits() const { return waits_; }
    int wakes() const { return wakes_; }

  private:
    std::function<void()> hook_;
    std::function<void(std::chrono::milliseconds)> wait_hook_;
    int waits_ = 0;
    int wakes_ = 0;
    int yields_ = 0;
};

}  // namespace quillon
