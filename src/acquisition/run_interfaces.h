#pragma once

#include <QDateTime>
#include <QString>
#include <array>

#include "instrument/instrument_tables.h"

namespace quillon {

// One completed scan of one slot, as the run hands it to the channel table, the scan
// rows, the record file and the trend graph. Current channels hold the current already
// converted from the shunt voltage.
struct Scan {
    int slot = 0;
    // The scan's number: in a slot that stores, its NUM in the record file, so runs into
    // one file number on from each other; else 1 for the run's first scan.
    double scan_number = 0;
    double run_scans = 0;  // scans of the slot in this run, this one included
    QString time_text;
    QDateTime time;  // when the scan was taken, with milliseconds, from the run's clock
    std::array<QString, kMaxChannels> readings;  // " " where a channel took no reading
    std::array<double, kMaxChannels> values{};   // the number each reading starts with
};

// The trend graph as the run drives it. NoGraph does nothing: the run calls it where
// the graph has its part.
class GraphOperations {
  public:
    virtual ~GraphOperations() = default;
    // Start of a run: paging off, hover marker hidden, plot cleared, paging back to the
    // newest readings.
    virtual void prepare_for_run() = 0;
    virtual void reset_trace_origin(int slot) = 0;
    // A scan has been stored: its values become the slot's newest readings.
    virtual void take_scan(const Scan& scan) = 0;
    virtual void refresh_graph() = 0;
    // Clears the plot and draws every trace again from the stored readings.
    virtual void clear_and_rebuild() = 0;
    virtual void update_axis_labels() = 0;
    // The slot's instrument was out of the run for a while: its traces show a gap
    // between the last point before and the first point after, not a line across it.
    virtual void mark_gap(int /*slot*/) {}
};

class NoGraph final : public GraphOperations {
  public:
    void prepare_for_run() override {}
    void reset_trace_origin(int) override {}
    void take_scan(const Scan&) override {}
    void refresh_graph() override {}
    void clear_and_rebuild() override {}
    void update_axis_labels() override {}
};

// The run's record files, one per slot. Operations that can fail return the text of the
// failure, empty on success. A slot whose record name is "0" stores nothing.
class RecordStore {
  public:
    virtual ~RecordStore() = default;
    virtual QString create_record_file(int slot, const QString& db_name) = 0;
    virtual bool record_file_exists(int slot) const = 0;
    virtual QString open_record_file(int slot) = 0;
    // The number the slot's first scan of the run takes: one above the rows the file held
    // when opened.
    virtual double next_scan_number(int /*slot*/) const { return 1; }
    // The run begins storing in the slot's opened file: it is noted there with its start
    // and the setup applied (setup-file text), and the scans stored until end_run carry
    // its number.
    virtual QString begin_run(int /*slot*/, const QDateTime& /*start*/,
                              const QString& /*setup_text*/) {
        return {};
    }
    // Notes the end of the run in the slot's file (before close_record_file).
    virtual void end_run(int /*slot*/, const QDateTime& /*end*/) {}
    // Stores one scan as number scan_number. While another program holds the file's
    // write lock, the scan is held and stored, in order, by a later append or
    // store_held_scans: that is no failure, and held_scans tells how many wait.
    virtual QString append_scan(int slot, double scan_number, const QString& time_text,
                                const std::array<QString, kMaxChannels>& readings,
                                const QDateTime& time = QDateTime()) = 0;
    virtual int held_scans(int slot) const = 0;
    // Notes what happened to the slot's instrument during the run ("lost: ...", "back")
    // beside its scans; the text of a failure, empty on success.
    virtual QString append_event(int slot, const QString& time_text, const QString& event) = 0;
    virtual QString store_held_scans(int slot) = 0;
    // Stores what is held (waiting as long as a record window would for the lock) and
    // closes the file; the text says what could not be stored.
    virtual QString close_record_file(int slot) = 0;
    virtual QString db_path(int slot) const = 0;
};

// What the run needs the main window to show.
class RunHost {
  public:
    virtual ~RunHost() = default;
    virtual void contral_enable() = 0;
    virtual void contral_disable() = 0;
    virtual void enter_run_state() = 0;
    virtual void enter_idle_state() = 0;
    // After an instrument failure: "Connect to Instrument", "Exit", the "Set Scan
    // Control" menu item and "Add / Remove Instruments" on again.
    virtual void enable_recovery_controls() = 0;
    // Shows, selects and captions the slot's channel tab.
    virtual void show_slot_tab(int slot) = 0;
    virtual void select_channel_tab(int index) = 0;
    // The slot's channel table and every bound slot's summary row, from the tables.
    virtual void show_data(int slot) = 0;
    // A stored scan: the channel table's value cells, and the summary's start time
    // for the run's first scan.
    virtual void show_scan(const Scan& scan) = 0;
    // Something the operator should know while the run goes on (no answer needed).
    virtual void show_run_notice(const QString& text) = 0;
    // The slot's instrument is out of the run and being reconnected (reconnecting true),
    // or back in it.
    virtual void show_slot_reconnecting(int /*slot*/, bool /*reconnecting*/) {}
};

}  // namespace quillon
