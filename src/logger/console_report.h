#pragma once

#include <QString>
#include <array>
#include <chrono>
#include <cstdio>

#include "instrument/instrument_tables.h"

namespace quillon {

// What an instrument of the run is doing, as the progress shows it.
enum class SlotActivity { Waiting, Logging, Reconnecting, Stopping, Ended };

// The progress of a run and the messages for the operator, on standard error. On a
// terminal the progress is one status line rewritten in place; otherwise (a log file, a
// journal) one line a minute, so a week-long run does not fill the disk; quiet shows none.
// Messages always show, each on lines of its own, the status line drawn again below.
class ConsoleReport {
  public:
    enum class Progress { InPlace, PerMinute, None };
    static constexpr std::chrono::seconds kLineInterval{60};

    ConsoleReport(std::FILE* out, Progress progress);

    // The instruments of the run, by the names the command line gave them.
    void set_instruments(const QStringList& names);
    void run_started(std::chrono::milliseconds now);
    void scan_stored(int slot, const QString& time_text);
    void set_activity(int slot, SlotActivity activity);
    void set_all(SlotActivity activity);
    // A message for the operator.
    void message(const QString& text);
    // Called every second: the status line in place, or one line a minute.
    void tick(std::chrono::milliseconds now);
    // The run has ended: the status line is finished with a line end.
    void finish(std::chrono::milliseconds now);

    // "DM1 120 scans logging, DM2 118 scans reconnecting | 0:02:00 | last 12:00:01":
    // scans and activity per instrument, time since the start, time of the newest scan.
    QString status_text(std::chrono::milliseconds now) const;

  private:
    struct Slot {
        QString name;
        long long scans = 0;
        SlotActivity activity = SlotActivity::Waiting;
    };

    void draw(std::chrono::milliseconds now);
    void clear_line();
    void write(const QString& text);

    std::FILE* out_;
    Progress progress_;
    int count_ = 0;
    std::array<Slot, kSlotCount> slots_{};
    QString last_time_;
    std::chrono::milliseconds started_{0};
    std::chrono::milliseconds last_line_{0};
    bool line_shown_ = false;  // a status line stands unfinished on the terminal
    std::chrono::milliseconds last_now_{0};
};

}  // namespace quillon
