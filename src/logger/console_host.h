#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdio>
#include <functional>

#include "acquisition/connection_controller.h"
#include "acquisition/run_interfaces.h"
#include "platform/telling_dialogs.h"

namespace quillon {

class ConsoleReport;

// The fields of the CSV header: Instrument, Record, NUM, Time, Ch1 .. Ch20.
QStringList csv_header_fields();

// One stored scan as --csv writes it: the instrument as the command line named it, the
// record name ("NONE" when nothing is stored), NUM as the record file holds it, the time
// given, and the 20 channel fields as stored.
QStringList csv_scan_fields(const QString& instrument, const QString& record, const QString& num,
                            const QString& time, const std::array<QString, kMaxChannels>& readings);

// Time with milliseconds and the offset from UTC, ISO 8601 ("2026-12-17T05:21:07.123+01:00").
QString iso_time_with_ms(const QDateTime& time);

// What the bench shows, for a console: the run's scans go to the progress and, with
// --csv, to standard output; messages go to standard error. It remembers whether the run
// ended as asked or a failure (an instrument, a record file) ended or stopped it.
class ConsoleHost final : public RunHost, public ConnectionView, public TellingDialogs {
  public:
    struct Csv {
        std::FILE* out = nullptr;  // none: no CSV
        // The names per slot: instrument as given, record name.
        std::array<QString, kSlotCount> instruments{};
        std::array<QString, kSlotCount> records{};
        // NUM of a stored scan: the file's base count plus the scan number.
        std::function<QString(int slot, double scan_number)> num;
        // The time to write for a scan handed over now.
        std::function<QString()> time;
    };

    ConsoleHost(ConsoleReport& report, Csv csv) : report_(report), csv_(std::move(csv)) {}

    // The names a slot's CSV lines carry: the instrument as given, the record name.
    void name_slot(int slot, const QString& instrument, const QString& record);
    void write_csv_header();

    // The run ended as asked: it said "End of Job." and no failure came before.
    bool ended_as_asked() const { return end_of_job_ && !failed_; }
    bool failed() const { return failed_; }

    // RunHost
    void contral_enable() override {}
    void contral_disable() override {}
    void enter_run_state() override {}
    void enter_idle_state() override {}
    void enable_recovery_controls() override;
    void show_slot_tab(int) override {}
    void select_channel_tab(int) override {}
    void show_data(int) override {}
    void show_scan(const Scan& scan) override;
    void show_run_notice(const QString& text) override;
    void show_slot_reconnecting(int slot, bool reconnecting) override;

    // ConnectionView
    void unload_settings_window() override {}
    void unload_binding_windows() override {}
    void show_bound_slot(int) override {}
    void finish_bound_slots(int) override {}
    void show_nothing_bound() override {}
    void stop_run() override { failed_ = true; }

    // Dialogs: messages go to standard error; nothing is asked.
    MessageAnswer message(const QString& text, const QString& title, MessageIcon icon,
                          MessageButtons buttons) override;

  private:
    void write_csv(const QStringList& fields);

    ConsoleReport& report_;
    Csv csv_;
    bool end_of_job_ = false;
    bool failed_ = false;
};

}  // namespace quillon
