#include "acquisition/bench.h"

#include <QMetaObject>
#include <atomic>
#include <utility>

#include "acquisition/acquisition_run.h"
#include "acquisition/off_thread.h"
#include "acquisition/program_state.h"
#include "acquisition/worker_pump.h"
#include "instrument/transport.h"
#include "platform/telling_dialogs.h"

namespace quillon {

template <typename Fn>
void Bench::post(Fn&& fn) {
    QMetaObject::invokeMethod(this, std::forward<Fn>(fn), Qt::QueuedConnection);
}

template <typename Fn>
void Bench::tell_host(Fn fn) {
    post([this, fn] {
        if (host_ != nullptr) {
            fn(*host_);
        }
    });
}

template <typename Fn>
void Bench::tell_graph(Fn fn) {
    post([this, fn] {
        if (graph_ != nullptr) {
            fn(*graph_);
        }
    });
}

// What the run shows, carried to the window's thread. Each call takes from the run's
// copy what the window will need (read-back channels, scan numbers, holds) at the
// moment of the call, so the window sees the run's state as it was, in order.
class Bench::PostedHost final : public RunHost {
  public:
    PostedHost(Bench& bench, const ProgramState& run_state) : bench_(bench), run_(run_state) {}

    void contral_enable() override {
        bench_.tell_host([](RunHost& host) { host.contral_enable(); });
    }
    void contral_disable() override {
        bench_.tell_host([](RunHost& host) { host.contral_disable(); });
    }
    void enter_run_state() override {
        bench_.tell_host([](RunHost& host) { host.enter_run_state(); });
    }
    void enter_idle_state() override {
        bench_.tell_host([](RunHost& host) { host.enter_idle_state(); });
    }
    void enable_recovery_controls() override {
        bench_.tell_host([](RunHost& host) { host.enable_recovery_controls(); });
    }
    void show_slot_tab(int slot) override {
        bench_.tell_host([slot](RunHost& host) { host.show_slot_tab(slot); });
    }
    void select_channel_tab(int index) override {
        bench_.tell_host([index](RunHost& host) { host.select_channel_tab(index); });
    }
    void show_data(int slot) override {
        // The run has read the slot's channels back: the window's tables take them.
        bench_.post([b = &bench_, slot, channels = run_.scan.channels[slot],
                     per_scan = run_.channels_per_scan[slot]] {
            b->parts_.state.scan.channels[slot] = channels;
            b->parts_.state.channels_per_scan[slot] = per_scan;
            if (b->host_ != nullptr) {
                b->host_->show_data(slot);
            }
        });
    }
    void show_scan(const Scan& scan) override {
        bench_.post([b = &bench_, scan] {
            ProgramState& state = b->parts_.state;
            state.scan_number[scan.slot] = scan.scan_number;
            ScanRow row;
            row.scan_number = scan.scan_number;
            row.time_text = scan.time_text;
            row.readings = scan.readings;
            state.value_grid[scan.slot].append(row);
            if (b->host_ != nullptr) {
                b->host_->show_scan(scan);
            }
        });
    }
    void show_slot_reconnecting(int slot, bool reconnecting) override {
        // A reconnection opened a new session: the window's tables take its handle.
        bench_.post([b = &bench_, slot, reconnecting, sessions = run_.instruments.instr_sessions] {
            b->parts_.state.instruments.instr_sessions = sessions;
            if (b->host_ != nullptr) {
                b->host_->show_slot_reconnecting(slot, reconnecting);
            }
        });
    }
    void show_run_notice(const QString& text) override {
        bench_.tell_host([text](RunHost& host) { host.show_run_notice(text); });
    }

  private:
    Bench& bench_;
    const ProgramState& run_;
};

class Bench::PostedGraph final : public GraphOperations {
  public:
    PostedGraph(Bench& bench, const ProgramState& run_state) : bench_(bench), run_(run_state) {}

    void prepare_for_run() override {
        bench_.tell_graph([](GraphOperations& graph) { graph.prepare_for_run(); });
    }
    void reset_trace_origin(int slot) override {
        bench_.tell_graph([slot](GraphOperations& graph) { graph.reset_trace_origin(slot); });
    }
    void take_scan(const Scan& scan) override {
        bench_.tell_graph([scan](GraphOperations& graph) { graph.take_scan(scan); });
    }
    void refresh_graph() override {
        // A held slot's traces stand still: the graph reads the holds of this moment.
        bench_.post([b = &bench_, holds = run_.scan_hold] {
            b->parts_.state.scan_hold = holds;
            if (b->graph_ != nullptr) {
                b->graph_->refresh_graph();
            }
        });
    }
    void clear_and_rebuild() override {
        bench_.tell_graph([](GraphOperations& graph) { graph.clear_and_rebuild(); });
    }
    void update_axis_labels() override {
        // The run asks at every pass; one relabelling waiting on the window's thread
        // covers every ask made before it runs.
        if (bench_.labels_pending_.exchange(true)) {
            return;
        }
        bench_.post([b = &bench_] {
            b->labels_pending_.store(false);
            if (b->graph_ != nullptr) {
                b->graph_->update_axis_labels();
            }
        });
    }
    void mark_gap(int slot) override {
        bench_.tell_graph([slot](GraphOperations& graph) { graph.mark_gap(slot); });
    }

  private:
    Bench& bench_;
    const ProgramState& run_;
};

// The run only tells (every message it shows has one OK button): the text goes to the
// window's thread and the run goes on.
class Bench::PostedDialogs final : public TellingDialogs {
  public:
    explicit PostedDialogs(Bench& bench) : bench_(bench) {}

    MessageAnswer message(const QString& text, const QString& title, MessageIcon icon,
                          MessageButtons) override {
        bench_.post([b = &bench_, text, title, icon] { b->show_message(text, title, icon); });
        return MessageAnswer::Ok;
    }

  private:
    Bench& bench_;
};

// Everything a run on the worker thread uses; the window's thread touches none of it
// while the run lasts.
struct Bench::Worker {
    Worker(Bench& bench, const Parts& parts)
        : transport(state.instruments, parts.transport.visa(), parts.clock),
          host(bench, state),
          graph(bench, state),
          dialogs(bench),
          run(state, transport, parts.clock, events, dialogs, parts.records, host, graph) {
        // The settings as they are at Start: the run works from its own copy.
        state.copy_settings_from(parts.state);
        transport.share_bus(&bench.bus_);
    }

    ProgramState state;
    Transport transport;
    WorkerPump events;
    PostedHost host;
    PostedGraph graph;
    PostedDialogs dialogs;
    AcquisitionRun run;
};

Bench::Bench(Parts parts, RunThreading threading)
    : parts_(parts),
      threading_(threading),
      connection_(parts.state, parts.transport, parts.clock, parts.dialogs) {
    parts_.transport.share_bus(&bus_);
    if (threading_ == RunThreading::Worker) {
        connection_.set_offload([this](const std::function<void()>& work) { exchange(work); });
    }
}

void Bench::exchange(const std::function<void()>& work) {
    ++exchanging_;
    struct Done {
        int& count;
        ~Done() { --count; }
    } done{exchanging_};
    if (threading_ == RunThreading::Worker) {
        run_off_thread(work);
    } else {
        work();
    }
}

Bench::~Bench() {
    abandon_run();
    parts_.transport.share_bus(nullptr);
}

void Bench::observe(RunHost& host, ConnectionView& view, GraphOperations& graph) {
    host_ = &host;
    graph_ = &graph;
    connection_.set_view(view);
    if (threading_ == RunThreading::Inline) {
        inline_run_ = std::make_unique<AcquisitionRun>(parts_.state, parts_.transport, parts_.clock,
                                                       parts_.events, parts_.dialogs,
                                                       parts_.records, host, graph);
        inline_run_->set_keep_going(keep_logging_);
    }
}

bool Bench::stopping() const {
    if (threading_ == RunThreading::Inline) {
        return inline_run_ == nullptr || inline_run_->stopping();
    }
    return !running_ || stop_asked_;
}

void Bench::set_keep_logging(bool keep_logging) {
    keep_logging_ = keep_logging;
    if (inline_run_) {
        inline_run_->set_keep_going(keep_logging);
    }
    if (worker_) {
        worker_->run.set_keep_going(keep_logging);
    }
}

void Bench::start_run() {
    // An exchange in progress (binding, Set) is still changing what the run would copy.
    if (running_ || host_ == nullptr || exchanging()) {
        return;
    }
    running_ = true;
    RunPreparation preparation = std::exchange(preparation_, {});
    if (threading_ == RunThreading::Inline) {
        if (preparation) {
            show_preparation_problems(preparation(parts_.state));
        }
        inline_run_->start_run();
        running_ = false;
        emit run_finished();
        return;
    }
    // What the window shows of this run starts from nothing, as the run's copy does.
    ProgramState& state = parts_.state;
    for (int slot = 0; slot < kSlotTableSize; ++slot) {
        state.scan_number[slot] = 0;
        state.value_grid[slot].reset(state.instruments.slot_table[slot].channel_count);
    }
    stop_asked_ = false;
    labels_pending_ = false;
    worker_ = std::make_unique<Worker>(*this, parts_);
    worker_->run.set_keep_going(keep_logging_);
    // The worker's waits are real: a silent instrument holds up its own slot only.
    worker_->run.set_slot_threads(true);
    thread_ = std::thread([this, worker = worker_.get(), preparation] {
        if (preparation) {
            const QStringList problems = preparation(worker->state);
            post([this, problems] { show_preparation_problems(problems); });
        }
        worker->run.start_run();
        post([this] { worker_finished(); });
    });
}

void Bench::show_preparation_problems(const QStringList& problems) {
    if (!problems.isEmpty() && host_ != nullptr) {
        host_->show_run_notice(problems.join(QLatin1Char('\n')));
    }
}

void Bench::stop_run() {
    if (threading_ == RunThreading::Inline) {
        if (inline_run_) {
            inline_run_->stop_run();
        }
        return;
    }
    if (worker_ == nullptr) {
        return;
    }
    stop_asked_ = true;
    worker_->run.request_stop();
    // The controls show the stop at once; the run follows after its exchange in flight.
    host_->contral_enable();
    host_->enter_idle_state();
}

void Bench::abandon_run() {
    if (threading_ == RunThreading::Inline) {
        if (inline_run_ && inline_run_->running()) {
            inline_run_->abandon();
        }
        return;
    }
    if (!thread_.joinable()) {
        return;
    }
    worker_->run.request_abandon();
    thread_.join();  // its record files are closed, every stored scan committed
    worker_.reset();
    running_ = false;
    // What the ended run posted is not shown any more: the window is going.
    host_ = nullptr;
    graph_ = nullptr;
}

void Bench::worker_finished() {
    if (thread_.joinable()) {
        thread_.join();  // it has posted this as its last act
    }
    worker_.reset();
    running_ = false;
    emit run_finished();
}

void Bench::show_message(const QString& text, const QString& title, MessageIcon icon) {
    messages_.push_back({text, title, icon});
    if (showing_message_) {
        return;  // the box open now shows this one when it closes
    }
    showing_message_ = true;
    while (!messages_.empty()) {
        const Message next = messages_.front();
        messages_.pop_front();
        parts_.dialogs.message(next.text, next.title, next.icon);
    }
    showing_message_ = false;
}

}  // namespace quillon
