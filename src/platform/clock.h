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

// A clock that only moves when told to: wait() advances it instead of blocking.
class VirtualClock final : public Clock {
  public:
    explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 1, 5), QTime(9, 0)));

    QDateTime now() const override;
    std::chrono::milliseconds monotonic() const override { return elapsed_; }
    void wait(std::chrono::milliseconds duration) override { advance(duration); }

    void advance(std::chrono::milliseconds duration);
    // Moves the wall clock without touching the monotonic clock (a clock change).
    void set_now(const QDateTime& now);
    // Total time spent in wait() and advance().
    std::chrono::milliseconds elapsed() const { return elapsed_; }

  private:
    QDateTime start_;
    std::chrono::milliseconds wall_offset_{0};
    std::chrono::milliseconds elapsed_{0};
};

}  // namespace quillon
