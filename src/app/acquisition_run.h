#pragma once

#include <QString>
#include <QStringList>
#include <array>

#include "app/program_state.h"
#include "app/reading_distribution.h"

namespace quillon {

class Clock;
class Dialogs;
class EventPump;
class RecordFiles;
class Transport;

// The trend graph as the run drives it. NoGraph does nothing: the run calls it where
// the graph has its part.
class GraphOperations {
  public:
    virtual ~GraphOperations() = default;
    // Start of a run: paging off, hover marker hidden, plot cleared, paging back to the
    // newest readings.
    virtual void prepare_for_run() = 0;
    virtual void reset_trace_origin(int slot) = 0;
    virtual void refresh_graph() = 0;
    // Clears the plot and draws every trace again from the stored readings.
    virtual void clear_and_rebuild() = 0;
    virtual void update_axis_labels() = 0;
};

class NoGraph final : public GraphOperations {
  public:
    void prepare_for_run() override {}
    void reset_trace_origin(int) override {}
    void refresh_graph() override {}
    void clear_and_rebuild() override {}
    void update_axis_labels() override {}
};

// What the run needs of the main window.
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
    virtual void meter_scan_func(int slot) = 0;
    virtual void show_data(int slot) = 0;
    // The value cell of a channel in the slot's channel table.
    virtual void show_channel_value(int slot, int channel, const QString& text) = 0;
    // The time of the run's first scan, in the slot's summary row.
    virtual void show_first_scan_time(int slot, const QString& time_text) = 0;
};

// The acquisition run: start_run prepares every bound slot and runs the run loop inside
// the same call until the stop flag is raised; each pass starts scans, polls running
// scans, fetches and stores completed ones, and passes control to the event loop so
// the windows stay usable. While no scan is running it sleeps until the next start,
// stop time or event instead of spinning.
class AcquisitionRun {
  public:
    AcquisitionRun(ProgramState& state, Transport& transport, Clock& clock, EventPump& events,
                   Dialogs& dialogs, RecordFiles& records, RunHost& host, GraphOperations& graph);

    void start_run();
    void stop_run();
    // The window is closing: stop without further instrument traffic or messages.
    void abandon();
    bool running() const { return running_; }

    // Per-slot run state, for the graph and tests.
    struct SlotRun {
        int scan_target = 0;
        int fetch_threshold = 0;
        int scan_running = 0;  // -1 from a scan's start command until its fetch
        int slot_finished = 0;
        double scan_start_seconds = 0;
        double fetch_seconds = 0;
        QString scan_start_text;
        QString fetch_time_text;
        QStringList fetch_times;  // ListFetchTime: time texts of the next fetch's scans
    };
    const SlotRun& slot_run(int slot) const { return slots_[slot]; }
    bool with_milliseconds() const { return with_milliseconds_; }

    // Longest a wait may last, so a changed wall clock is noticed.
    static constexpr std::chrono::milliseconds kLongestWait{1000};

  private:
    // What follows the preparation: the run loop and end sequence, the end sequence
    // alone (an instrument failed the read-back), or nothing (no scan function, no
    // record file).
    enum class Prepared { Run, EndOnly, Abort };
    Prepared prepare();
    bool open_records();
    void run_loop();
    void start_pass();
    void poll_pass();
    void stop_time_pass();
    void wait_or_yield();
    void end_sequence();

    void poll_slot(int slot);
    void fetch_and_distribute(int slot);
    void store_scan(int slot);
    void append_table_row(int slot);

    bool failed() const;
    QDateTime now() const;
    double seconds_now() const;
    QString time_text() const;
    int bound() const;

    ProgramState& state_;
    Transport& transport_;
    Clock& clock_;
    EventPump& events_;
    Dialogs& dialogs_;
    RecordFiles& records_;
    RunHost& host_;
    GraphOperations& graph_;

    std::array<SlotRun, kSlotTableSize> slots_{};
    std::array<bool, kSlotTableSize> slot_active_{};
    std::array<ReadingDistributor, kSlotTableSize> distributors_{};
    int finished_count_ = 0;
    bool with_milliseconds_ = false;
    QString row_time_text_;
    bool running_ = false;
    bool abandoned_ = false;
    bool store_failed_ = false;
};

}  // namespace quillon
