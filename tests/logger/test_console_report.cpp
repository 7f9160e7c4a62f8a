/*
 * Checks the text the console report writes to a stream while a run goes on: a status line with
 * each instrument's scan count and state, the time since the run started and the last stored scan
 * time. Each test writes into a temporary file through `Written` and reads all of it back. There
 * are three progress modes: one line a minute, one line rewritten in place, or no status line at
 * all. Messages are printed in every mode.
 */
#include <gtest/gtest.h>

#include <QString>
#include <cstdio>
#include <string>

#include "logger/console_report.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;

// What a report writes, read back from a temporary file.
class Written {
  public:
    // The file is created by `std::tmpfile` and removed when it is closed, so each test starts
    // from an empty stream.
    Written() : file_(std::tmpfile()) {}
    ~Written() { std::fclose(file_); }
    Written(const Written&) = delete;
    Written& operator=(const Written&) = delete;
    std::FILE* file() { return file_; }
    // Flushes and rewinds before reading, so every byte written so far is returned, from the
    // start. It can be called more than once in a test.
    std::string text() {
        std::fflush(file_);
        std::rewind(file_);
        std::string all;
        char buffer[512];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) {
            all.append(buffer, n);
        }
        return all;
    }

  private:
    std::FILE* file_;
};

// Both instruments start at 0 scans. All elapsed times count from the 1000 ms start, so a tick at
// 61000 ms is 0:01:00.
ConsoleReport two_meters(std::FILE* out, ConsoleReport::Progress progress) {
    ConsoleReport report(out, progress);
    report.set_instruments({QStringLiteral("LX1"), QStringLiteral("LX2")});
    report.run_started(1000ms);
    return report;
}

TEST(ConsoleReport, StatusLineHasScansAndStateOfEachInstrumentTimeAndLastReading) {
    Written out;
    ConsoleReport report = two_meters(out.file(), ConsoleReport::Progress::None);
    report.scan_stored(0, QStringLiteral("2026/12/17 10:00:01"));
    report.scan_stored(1, QStringLiteral("2026/12/17 10:00:02"));
    report.scan_stored(0, QStringLiteral("2026/12/17 10:00:03"));
    report.set_activity(1, SlotActivity::Reconnecting);
    // 3725 s after the start is 1 h 2 min 5 s, shown as 1:02:05. The scan counts are 2 and 1
    // because the slot indexes passed to `scan_stored` were 0, 0 and 1.
    EXPECT_EQ(report.status_text(1000ms + 3725s).toStdString(),
              "LX1 2 scans logging, LX2 1 scans reconnecting | 1:02:05 | last 2026/12/17 10:00:03");
}

TEST(ConsoleReport, AwayFromATerminalOneLineAMinute) {
    Written out;
    ConsoleReport report = two_meters(out.file(), ConsoleReport::Progress::PerMinute);
    for (int second = 1; second < 60; ++second) {
        report.tick(1000ms + std::chrono::seconds(second));
    }
    // Ticks from 1 s to 59 s after the start stay under a minute, so nothing is written yet.
    EXPECT_EQ(out.text(), "");
    report.tick(61000ms);
    report.tick(62000ms);
    // The tick at 61000 ms writes the one-minute line. The tick at 62000 ms is only a second later
    // and adds nothing.
    EXPECT_EQ(out.text(), "LX1 0 scans logging, LX2 0 scans logging | 0:01:00 | last -\n");
    report.message(QStringLiteral("A message"));
    // The last 10 characters are the 9 of "A message" plus its newline, so the message follows the
    // status line as a line of its own.
    EXPECT_EQ(out.text().substr(out.text().size() - 10), "A message\n");
}

TEST(ConsoleReport, OnATerminalTheLineIsRewrittenAndMessagesGoAboveIt) {
    Written out;
    ConsoleReport report = two_meters(out.file(), ConsoleReport::Progress::InPlace);
    report.tick(2000ms);
    report.message(QStringLiteral("Note"));
    report.finish(3000ms);
    const std::string line = "LX1 0 scans logging, LX2 0 scans logging | 0:00:01 | last -";
    const std::string last = "LX1 0 scans logging, LX2 0 scans logging | 0:00:02 | last -";
    // "\r\x1b[K" returns to the start of the line and erases it. A message erases the status line,
    // prints itself with a newline, then redraws the line. `finish` draws the final line and ends
    // it with a newline.
    EXPECT_EQ(out.text(), "\r\x1b[K" + line + "\r\x1b[K" + "Note\n" + "\r\x1b[K" + line +
                              "\r\x1b[K" + last + "\n");
}

TEST(ConsoleReport, QuietShowsMessagesOnly) {
    Written out;
    ConsoleReport report = two_meters(out.file(), ConsoleReport::Progress::None);
    report.tick(70000ms);
    report.message(QStringLiteral("Stopping"));
    report.finish(80000ms);
    // With `Progress::None`, neither `tick` nor `finish` writes anything.
    EXPECT_EQ(out.text(), "Stopping\n");
}

}  // namespace
}  // namespace quillon
