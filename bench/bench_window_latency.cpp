// How live the main window stays while one of two meters stops answering mid-run: the
// real window (offscreen) with its run on the worker thread, the real clock and two
// simulated 20-channel meters, one of which goes silent a few scans in. A 1 ms timer on
// the window's thread notes the gaps between turns of its event loop for a fixed time
// well inside the silent meter's VISA timeout, while the graph and the tables repaint
// as they would for the operator; then the window is closed with the silent exchange
// still in flight.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/connection_controller.h"
#include "acquisition/program_state.h"
#include "instrument/builtin_visa.h"
#include "instrument/discovery.h"
#include "instrument/transport.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "run_bench_support.h"
#include "support/qt_application.h"
#include "windows/app_services.h"
#include "windows/bench_assembly.h"
#include "windows/main_form.h"

namespace quillon {
namespace {

using bench::SilentDialogs;

const std::string kHealthy = "USB0::1::HEALTHY::INSTR";
const std::string kSilent = "USB0::2::SILENT::INSTR";

// Well inside the silent meter's 30 s VISA timeout, so the measurement ends with the
// outage's exchange still in flight.
constexpr std::chrono::milliseconds kMeasured{12000};
// Queries the silent meter still answers after binding: the read-back at Start and
// three scans of about eight queries (its start, the state polls and the fetch), so the
// outage begins some 6 s into the measurement.
constexpr int kAnsweredQueries = 40;

// The window thread's event loop as a 1 ms timer sees it: every gap between two of its
// turns, and when each slot's scans reached the window's tables (ms after start).
class LoopProbe {
  public:
    explicit LoopProbe(const ProgramState& state) : state_(state) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }

    void start() {
        since_start_.start();
        last_tick_ms_ = 0;
        timer_.start();
    }
    void stop() {
        tick();
        timer_.stop();
    }

    // The gaps that ended after from_ms.
    std::vector<double> gaps_after(double from_ms) const {
        std::vector<double> gaps;
        for (const Gap& gap : gaps_) {
            if (gap.end_ms > from_ms) {
                gaps.push_back(gap.length_ms);
            }
        }
        return gaps;
    }
    // When the longest gap ended (ms after start).
    double longest_gap_end_ms() const {
        const auto gap = std::max_element(gaps_.begin(), gaps_.end(),
                                          [](Gap a, Gap b) { return a.length_ms < b.length_ms; });
        return gap == gaps_.end() ? 0.0 : gap->end_ms;
    }
    // The slot's scans that reached the window after from_ms and up to to_ms.
    int scans_shown(int slot, double from_ms, double to_ms) const {
        const std::vector<double>& shown = shown_ms_[slot];
        return static_cast<int>(std::count_if(
            shown.begin(), shown.end(), [&](double at) { return at > from_ms && at <= to_ms; }));
    }

  private:
    struct Gap {
        double end_ms;
        double length_ms;
    };

    void tick() {
        const double now_ms = static_cast<double>(since_start_.nsecsElapsed()) / 1e6;
        gaps_.push_back({now_ms, now_ms - last_tick_ms_});
        last_tick_ms_ = now_ms;
        for (int slot = 0; slot < kSlotCount; ++slot) {
            const auto scans = static_cast<std::size_t>(state_.scan_number[slot]);
            shown_ms_[slot].resize(std::max(scans, shown_ms_[slot].size()), now_ms);
        }
    }

    const ProgramState& state_;
    QTimer timer_;
    QElapsedTimer since_start_;
    double last_tick_ms_ = 0;
    std::vector<Gap> gaps_;
    std::array<std::vector<double>, kSlotCount> shown_ms_;
};

double longest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

// The value that fraction of the values do not exceed (nearest rank).
double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * values.size()));
    return values[std::max<std::size_t>(rank, 1) - 1];
}

// The slot the instrument with this serial number is bound to, or -1.
int slot_of(const InstrumentTables& tables, const QString& serial) {
    for (int slot = 0; slot < tables.found_count; ++slot) {
        if (tables.found[tables.slot_table[slot].slot_found_index].found_serial == serial) {
            return slot;
        }
    }
    return -1;
}

void BM_WindowWhileAMeterIsSilent(benchmark::State& bench) {
    testing::application();
    for (auto _ : bench) {
        bench::TemporaryProgramFolder folder;
        SystemClock clock;
        SilentDialogs dialogs;
        QtEventPump events;
        // The tables and the trend graph's history are megabytes: not on the stack.
        auto state_owner = std::make_unique<ProgramState>();
        ProgramState& state = *state_owner;
        visa::BuiltinVisa visa(
            {visa::ResourceEntry::simulated_instrument(kHealthy, "DM-3058E", "HEALTHY", 2),
             visa::ResourceEntry::simulated_instrument(kSilent, "DM-3058E", "SILENT", 2)},
            clock);
        Transport transport(state.instruments, visa, clock);
        const AppServices services{.state = state,
                                   .transport = transport,
                                   .clock = clock,
                                   .dialogs = dialogs,
                                   .events = events,
                                   .folder = folder,
                                   .run_threading = RunThreading::Worker};
        auto assembly = std::make_unique<BenchAssembly>(services);
        auto form = std::make_unique<MainForm>(services, *assembly);
        form->set_exit_handler([] {});
        form->show();

        // The connect window's OK with both meters ticked.
        ConnectionController& connection = form->connection();
        connection.discover();
        for (int row = 0; row < connection.listed_rows(); ++row) {
            connection.set_ticked(row, true);
        }
        connection.confirm();
        const int healthy_slot = slot_of(state.instruments, QStringLiteral("HEALTHY"));
        const int silent_slot = slot_of(state.instruments, QStringLiteral("SILENT"));
        if (healthy_slot < 0 || silent_slot < 0) {
            bench.SkipWithError("the two simulated meters were not both bound");
            break;
        }
        // Set before Start: the meter belongs to the run's thread once it runs.
        visa::SimulatedInstrument& silent = *visa.simulated(kSilent);
        silent.faults().silent_from_query = silent.query_count() + kAnsweredQueries;

        LoopProbe probe(state);
        auto* start = form->findChild<QToolButton*>(QStringLiteral("StartReading"));
        QEventLoop loop;
        QTimer::singleShot(0, start, &QToolButton::click);
        QTimer::singleShot(kMeasured, &loop, &QEventLoop::quit);
        probe.start();
        loop.exec();
        probe.stop();
        const bool still_running = form->run_active();

        // The close box while the silent meter's exchange is in flight.
        QElapsedTimer closing;
        closing.start();
        form->close();
        const double close_ms = static_cast<double>(closing.nsecsElapsed()) / 1e6;
        form.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // Closing waits for the silent exchange, which ends with its VISA timeout: it
        // began that long before the close returned.
        const double measured_ms = std::chrono::duration<double, std::milli>(kMeasured).count();
        const double outage_from_ms = measured_ms + close_ms - kTrafficTimeoutMs;
        if (!still_running) {
            bench.SkipWithError("the run had ended before the measurement did");
            break;
        }
        if (silent.query_count() < silent.faults().silent_from_query ||
            outage_from_ms >= measured_ms) {
            bench.SkipWithError("the silent meter did not go silent during the measurement");
            break;
        }
        bench.SetIterationTime(measured_ms / 1000.0);
        const std::vector<double> gaps = probe.gaps_after(0);
        bench.counters["longest_stall_ms"] = longest(gaps);
        bench.counters["p99_stall_ms"] = percentile(gaps, 0.99);
        bench.counters["longest_stall_at_ms"] = probe.longest_gap_end_ms();
        bench.counters["outage_stall_ms"] = longest(probe.gaps_after(outage_from_ms));
        bench.counters["outage_from_ms"] = outage_from_ms;
        bench.counters["scans_before"] = probe.scans_shown(healthy_slot, 0, outage_from_ms) +
                                         probe.scans_shown(silent_slot, 0, outage_from_ms);
        bench.counters["scans_shown"] =
            probe.scans_shown(healthy_slot, outage_from_ms, measured_ms + 1);
        bench.counters["close_ms"] = close_ms;
    }
}

BENCHMARK(BM_WindowWhileAMeterIsSilent)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillon
