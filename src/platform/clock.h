#pragma once

#include <QDateTime>
#include <chrono>

namespace quillon {

// The program's view of time: the local wall clock (for time texts and start/stop
// times), a monotonic clock (for intervals and instrument timing) and blocking waits.
// The run loop, the transport's 50 ms wait and the simulated instruments all go
// through one Clock, so a VirtualClock lets tests run hours of scanning in milliseconds.
class Clock {
  public:
    virtual ~Clock() = default;
    // Local date and time with milliseconds.
    virtual QDateTime now() const = 0;
    // Milliseconds on a clock that never jumps; only differences mean anything.
    virtual std::chrono::milliseconds monotonic() const = 0;
    // Blocks for the given time (no event processing).
    virtual void wait(std::chrono::milliseconds duration) = 0;
};

class SystemClock final : public Clock {
  public:
    QDateTime now() const override;
    std::chrono::milliseconds monotonic() const override;
    void wait(std::chrono::milliseconds duration) override;
};

}  // namespace quillon
