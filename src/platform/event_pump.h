#pragma once

#include <functional>

namespace quillon {

// Passing control to the event loop from inside a long handler (the run loop, long
// redraws), so buttons and other windows stay usable. Tests replace it to act at
// exactly those points (press Stop after the third pass, say).
class EventPump {
  public:
    virtual ~EventPump() = default;
    virtual void yield() = 0;
};

class QtEventPump final : public EventPump {
  public:
    void yield() override;
};

// Runs a test's hook at every yield and counts them.
class ScriptedEventPump final : public EventPump {
  public:
    void yield() override;
    void set_hook(std::function<void()> hook) { hook_ = std::move(hook); }
    int yields() const { return yields_; }

  private:
    std::function<void()> hook_;
    int yields_ = 0;
};

}  // namespace quillon
