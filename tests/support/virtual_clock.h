#pragma once

#include <QDateTime>

#include "platform/clock.h"

namespace quillon {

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
