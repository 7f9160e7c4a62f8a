#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <chrono>

#include "acquisition/program_state.h"
#include "acquisition/reading_distribution.h"
#include "acquisition/run_interfaces.h"
#include "acquisition/slot_exchanges.h"

namespace quillon {

class Clock;
class Dialogs;
class EventPump;
struct Reply;
class Transport;

// What the run shows when a storing slot has no usable record file (the run then does
// not start): which record, where, why, and what to do.
QString record_file_problem(const QString& record_name, const QString& path,
                            const QString& problem);

// The acquisition run: start_run prepares every bound slot and runs the run loop inside
// the same call until the stop flag is raised; each pass starts scans, polls running
// scans, fetches and stores completed ones, and passes control to the event loop so
// the windows stay usable. While no scan is running it sleeps until the next start,
// stop time or event instead of spinning.
class AcquisitionRun {
  public:
    AcquisitionRun(ProgramState& state, Transport& transport, Clock& clock, EventPump& events,
                   Dialogs& dialogs, RecordStore& records, RunHost& host, GraphOperations& graph);

    void start_run();
    void stop_run();
    // The window is closing: stop without further instrument traffic or messages.
    void abandon();
    // From another thread than the run's: Stop, or the window closing, taken at the
    // run's next pass of control (at once when it waits); the exchange in flight ends
    // first.
    void request_stop();
    void request_abandon();
    // "Keep Logging When an Instrument Fails": an instrument that fails during the run
    // is taken out of it and reconnected while the others go on, instead of ending it.
    void set_keep_going(bool keep_going) { keep_going_ = keep_going; }
    // Each slot's exchanges of the run loop go on a thread of the slot's own, so a
    // silent instrument holds up nobody else (taken at Start). Only for a run whose
    // waits are real (its own thread, the system clock).
    void set_slot_threads(bool on) { slot_threads_ = on; }
    // Time between a lost instrument's reconnection tries: doubling from the first,
    // at most the longest.
    static constexpr std::chrono::milliseconds kFirstRetry{1000};
    static constexpr std::chrono::milliseconds kLongestRetry{60000};
    // How long a reconnection try waits for the instrument to say who it is.
    static constexpr visa::ViUInt32 kReconnectTimeoutMs = 1000;
    // With Keep Logging, how long an exchange of the run waits for its reply: a silent
    // instrument holds the others up for this long, not for the 30 s of discovery's
    // traffic timeout. Replies of a meter that answers come in milliseconds.
    static constexpr visa::ViUInt32 kKeepGoingTimeoutMs = 3000;
    bool running() const { return running_; }
    // Stop has been taken (or the run ended): the loop ends after its pass.
    bool stopping() const { return stopping_; }

    // Per-slot run state, for the graph and tests.
    struct SlotRun {
        int scan_target = 0;
        int fetch_threshold = 0;
        int scan_running = 0;  // -1 from a scan's start command until its fetch
        int slot_finished = 0;
        double scan_start_seconds = 0;
        double fetch_seconds = 0;
        QString scan_start_text;
        QDateTime scan_start_time;
        QString fetch_time_text;
        QStringList fetch_times;         // ListFetchTime: time texts of the next fetch's scans
        QList<QDateTime> fetch_moments;  // the same times, with milliseconds
        double first_number = 1;         // the number of the slot's first scan this run
        bool lost = false;               // out of the run, being reconnected
        std::chrono::milliseconds next_try{0};  // monotonic time of the next try
        std::chrono::milliseconds retry_delay = kFirstRetry;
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
    // The slot's applied setup as a setup file holds it, noted with the run in its file.
    QString applied_setup_text(int s) const;
    void run_loop();
    void start_pass();
    void poll_pass();
    void stop_time_pass();
    void wait_or_yield();
    void end_sequence();

    // Passes control to the event loop and takes any request from another thread.
    void yield();
    void take_requests();
    // A poll of a running scan: its exchanges (the state query, and the fetch once the
    // scan is complete) as a slot job, then what the run makes of them.
    struct PollOutcome;
    void poll_slot(int slot);
    PollOutcome poll_exchanges(int slot, double fetch_at, qsizetype reply_limit);
    void take_poll(int slot, const PollOutcome& polled);
    void settle_poll(int slot, const PollOutcome& polled);
    // Reads the whole fetch reply, its pieces joined, into polled; the instrument
    // failing or sending more than reply_limit shows there too.
    void read_fetch_reply(int slot, qsizetype reply_limit, PollOutcome& polled);
    qsizetype fetch_reply_limit(int slot) const;
    // Between the pieces of a long reply: false when the run is ending.
    bool go_on_reading();
    void start_scan(int slot);
    // The slot may start an exchange now: its last one is done, and the run goes on.
    bool may_exchange(int slot) const;
    void distribute(int slot, const QString& reply);
    void store_scan(const Scan& scan);
    // A failed store ends the run; a held one is reported once, and again when the held
    // scans are stored.
    void store_failed(int slot, const QString& error);
    void store_held_pass();
    void finish_slot(int slot);
    bool all_finished() const;
    // An instrument failed: the run stops before the operator is told, so no further
    // command goes to an instrument that has stopped answering or lost step. The
    // message names the instrument and what it did.
    void instrument_failed(int slot, const QString& what);
    // The failure policy's side: the slot leaves the run and is reconnected.
    void lose_slot(int slot, const QString& what);
    void reconnect_pass();
    void reconnect(int slot);
    // "rout:scan:count" for the slot's count mode, and the scan and fetch counts from it.
    struct ScanCount {
        QString command;
        int scan_target = 0;
        int fetch_threshold = 0;
    };
    ScanCount scan_count(int slot) const;
    // A reconnection try's exchanges, on the slot's own session only.
    bool reconnect_exchanges(int slot, int row, int position, PendingSetup& pending,
                             ScanTables& scan, const ScanCount& count);
    bool send_scan_count(int slot);
    void set_exchange_timeout(int slot, visa::ViUInt32 milliseconds);
    void note_event(int slot, const QString& event);
    void exchange_failed(int slot, const QString& command, const Reply& reply);
    QString describe_slot(int slot) const;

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
    RecordStore& records_;
    RunHost& host_;
    GraphOperations& graph_;

    std::array<SlotRun, kSlotTableSize> slots_{};
    std::array<bool, kSlotTableSize> slot_active_{};
    bool with_milliseconds_ = false;
    bool running_ = false;
    bool instrument_failed_ = false;
    bool abandoned_ = false;
    bool stopping_ = false;
    std::atomic<bool> keep_going_{false};
    bool in_loop_ = false;  // the run loop is going: failures from here on may be mended
    static constexpr int kNoRequest = 0;
    static constexpr int kStopRequest = 1;
    static constexpr int kAbandonRequest = 2;
    std::atomic<int> request_{kNoRequest};
    bool store_failed_ = false;
    std::array<bool, kSlotTableSize> lock_reported_{};
    bool slot_threads_ = false;
    // Last: its jobs use everything above, and it waits for them when it goes.
    SlotExchanges exchanges_;
};

}  // namespace quillon
