// CPU use of the run loop while every slot waits for its start time: a real event loop,
// the real clock and a simulated meter, measured with getrusage over seconds of waiting.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>

#include "acquisition/acquisition_run.h"
#include "acquisition/program_state.h"
#include "instrument/binding.h"
#include "instrument/builtin_visa.h"
#include "instrument/discovery.h"
#include "instrument/transport.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/event_pump.h"
#include "platform/program_folder.h"
#include "records/record_files.h"
#include "run_bench_support.h"
#include "scan/channel_readback.h"
#include "support/fixed_folder.h"

namespace quillon {
namespace {

using bench::SilentDialogs;
using QuietHost = bench::TableHost;

// Adds the process's user and system processor time from getrusage, each timeval turned into
// seconds; for example, 1 s and 250000 µs of user time with 0.5 s of system time gives 1.75.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Builds a whole run with a simulated meter whose first setup starts an hour ahead, so start_run
// only waits; the processor seconds spent inside start_run, divided by its wall seconds, give the
// share of one core.
void BM_RunLoopWaitingForStartTime(benchmark::State& bench) {
    static int argc = 1;
    static char name[] = "bench_run_loop_idle";
    static char* argv[] = {name, nullptr};
    // The offscreen platform must be set before the QApplication is built; the application and its
    // argc and argv are static, so they are built once and outlive every iteration.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);

    const auto waiting = std::chrono::milliseconds(bench.range(0));
    double cpu_fraction = 0;
    for (auto _ : bench) {
        SystemClock clock;
        QtEventPump events;
        SilentDialogs dialogs;
        ProgramState state;
        visa::BuiltinVisa visa({visa::ResourceEntry::simulated_instrument("USB0::1::IDLE::INSTR",
                                                                          "TM-620A", "IDLE", 2)},
                               clock);
        Transport transport(state.instruments, visa, clock);
        QTemporaryDir dir;
        FixedFolder folder(dir.path());
        RecordFiles records(folder);
        QuietHost host;
        NoGraph graph;
        AcquisitionRun run(state, transport, clock, events, dialogs, records, host, graph);

        bench::bind_first_meter(state, transport, clock, false);
        state.scan.setups[0].start_time_enabled = 1;
        state.scan.setups[0].start_time = clock.now().addSecs(3600);

        // The single-shot timer can only fire from the event loop run while waiting, and it is
        // what ends the run, so start_run should return after about `waiting` rather than the
        // hour.
        QTimer::singleShot(waiting, [&run] { run.stop_run(); });
        const auto wall_start = std::chrono::steady_clock::now();
        const double cpu_start = cpu_seconds();
        run.start_run();
        const double cpu = cpu_seconds() - cpu_start;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
        bench.SetIterationTime(wall);
        // For example, 0.03 s of processor time over 3 s of wall time gives 0.01, shown as 1
        // percent.
        cpu_fraction = cpu / wall;
    }
    bench.counters["cpu_percent_of_one_core"] = cpu_fraction * 100.0;
}

// One three-second wait, timed by the wall time measured above.
BENCHMARK(BM_RunLoopWaitingForStartTime)
    ->Arg(3000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillon
