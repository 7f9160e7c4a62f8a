#pragma once

#include <chrono>
#include <functional>

class QEventLoop;

namespace quillon {

// Passing control to the event loop from inside a long handler (the run loop, long
// redraws), so buttons and other windows stay usable. Tests replace it to act at
// exactly those points (press Stop after the third pass, say).
class EventPump {
  public:
    virtual ~EventPump() = default;
    // Handles the events that are waiting, then returns.
    virtual void yield() = 0;
    // Handles events as they arrive until the timeout passes or wake() is called: the
    // run loop's wait while every instrument waits for its next start.
    virtual void wait_for_events(std::chrono::milliseconds timeout) = 0;
    // Ends a wait in progress early (Stop was pressed); harmless when none is.
    virtual void wake() = 0;
};

class QtEventPump final : public EventPump {
  public:
    void yield() override;
    void wait_for_events(std::chrono::milliseconds timeout) override;
    void wake() override;

  private:
    QEventLoop* waiting_ = nullptr;
};

}  // namespace quillon
