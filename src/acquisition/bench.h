#pragma once

#include <QObject>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "acquisition/connection_controller.h"
#include "acquisition/run_interfaces.h"
#include "instrument/transport.h"
#include "platform/dialogs.h"

namespace quillon {

class AcquisitionRun;
class Clock;
class EventPump;
class Transport;
struct ProgramState;

// Where the run's instrument exchanges take place.
enum class RunThreading {
    // On a worker thread of its own: the windows stay live whatever an instrument does,
    // and what the run shows reaches them as queued calls, in order.
    Worker,
    // Inside Start's handler on the window's thread, passing control to the event loop
    // at fixed points: tests drive it step by step with a virtual clock.
    Inline,
};

// The running bench: connecting the instruments (the connection controller), the
// acquisition run over the bound ones, its record files and what it hands to the
// windows (the main window through RunHost and ConnectionView, the trend graph through
// GraphOperations). Commands are plain calls from the window's thread.
//
// With a worker, the run works on its own copy of the settings taken at Start, so the
// windows never share a table with it while it runs; what the run reports is applied
// to the program's tables on the window's thread (channel read-backs, scan numbers,
// scan rows) before the window is told. Messages are shown one after the other.
class Bench final : public QObject {
    Q_OBJECT

  public:
    struct Parts {
        ProgramState& state;
        Transport& transport;  // the window thread's transport over state's instruments
        Clock& clock;
        EventPump& events;  // the window thread's pump (inline runs)
        Dialogs& dialogs;
        RecordStore& records;
    };

    Bench(Parts parts, RunThreading threading);
    ~Bench() override;
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // The window and graph that show the bench; set before the first command.
    void observe(RunHost& host, ConnectionView& view, GraphOperations& graph);
    ConnectionController& connection() { return connection_; }
    // An instrument exchange of a window (the settings window's read-back and Set): with
    // a worker, work runs on a thread of its own while the windows stay live, and this
    // returns when it is done; inline, it runs here. The work takes copies of what it
    // needs and must not touch the windows or the program's tables.
    void exchange(const std::function<void()>& work);
    // An exchange of a window or of connecting is in progress (Start waits for it).
    bool exchanging() const { return exchanging_ > 0; }

    // Start: inline, returns when the run has ended; with a worker, at once.
    void start_run();
    // Stop: the run ends after the exchange in flight; the controls show it at once.
    void stop_run();
    // The window is closing: the run ends without further instrument traffic or
    // messages, every fetched scan stored, and this returns once it has.
    void abandon_run();
    bool running() const { return running_; }
    // Stop has been asked for (or the last run ended) and no run has started since.
    bool stopping() const;
    // "Keep Logging When an Instrument Fails", for the run in progress and those after.
    void set_keep_logging(bool keep_logging);
    // Work the next run does before its first scan, on the run's thread and from its copy
    // of the tables (record-file work stays off the window's thread); what it returns is
    // shown as a run notice.
    using RunPreparation = std::function<QStringList(const ProgramState&)>;
    void set_run_preparation(RunPreparation preparation) { preparation_ = std::move(preparation); }
    bool keep_logging() const { return keep_logging_; }

    // The inline run, for tests that look at its per-slot state.
    AcquisitionRun* inline_run() { return inline_run_.get(); }

  signals:
    void run_finished();

  private:
    struct Worker;
    class PostedHost;
    class PostedGraph;
    class PostedDialogs;

    // Runs fn on the window's thread after what was posted before it.
    template <typename Fn>
    void post(Fn&& fn);
    // Calls fn with the window or the graph there, while they still observe.
    template <typename Fn>
    void tell_host(Fn fn);
    template <typename Fn>
    void tell_graph(Fn fn);
    void show_message(const QString& text, const QString& title, MessageIcon icon);
    void worker_finished();
    void show_preparation_problems(const QStringList& problems);

    Parts parts_;
    RunThreading threading_;
    RunHost* host_ = nullptr;
    GraphOperations* graph_ = nullptr;
    bool running_ = false;
    bool keep_logging_ = false;
    RunPreparation preparation_;
    bool stop_asked_ = false;
    int exchanging_ = 0;
    // A relabelling of the graph's axes is posted and has not run yet.
    std::atomic<bool> labels_pending_{false};

    ConnectionController connection_;
    std::unique_ptr<AcquisitionRun> inline_run_;
    std::unique_ptr<Worker> worker_;
    std::thread thread_;
    // Exchanges of the window's thread and the worker's with one instrument never
    // interleave.
    Transport::SlotLocks bus_;

    struct Message {
        QString text;
        QString title;
        MessageIcon icon;
    };
    std::deque<Message> messages_;
    bool showing_message_ = false;
};

}  // namespace quillon
