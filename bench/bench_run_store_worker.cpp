// Host processor time per stored scan of a 20-channel meter with its durable record
// row (and without, for what the row costs), the run on its worker thread posting what
// it shows to the window's thread against the same run inline on the window's thread.
// The worker needs a clock it may share, so this is the real clock with a simulated
// meter; the figure is the process's processor time (every thread, the simulated meter
// included) over a whole run, start and read-back included, divided by the scans. The
// steady figure is the same from the first scan shown to the last, without the start.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QEventLoop>
#include <chrono>

#include "acquisition/bench.h"
#include "acquisition/program_state.h"
#include "instrument/builtin_visa.h"
#include "instrument/transport.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "records/record_channel_reader.h"
#include "records/record_files.h"
#include "run_bench_support.h"
#include "support/qt_application.h"

namespace quillon {
namespace {

using bench::SilentDialogs;
using bench::TableHost;

// A 20-channel scan takes the simulated meter about 0.4 s of real time.
constexpr int kScansPerRun = 25;

// range(0): 1 = the run on its worker thread, 0 = inline on the window's thread.
// range(1): 1 = each scan stored as a durable record row, 0 = no record saving (what the
// row costs is the difference).
void BM_StoredScanCpu(benchmark::State& bench) {
    const RunThreading threading =
        bench.range(0) != 0 ? RunThreading::Worker : RunThreading::Inline;
    const bool record = bench.range(1) != 0;
    testing::application();
    bench::ProcessCpu cpu_total;
    bench::ProcessCpu cpu_steady;
    for (auto _ : bench) {
        bench::TemporaryProgramFolder folder;
        SystemClock clock;
        QtEventPump events;
        SilentDialogs dialogs;
        ProgramState state;
        visa::BuiltinVisa visa(
            {visa::ResourceEntry::simulated_instrument("USB0::1::W::INSTR", "DM-3058E", "W", 2)},
            clock);
        Transport transport(state.instruments, visa, clock);
        RecordFiles records(folder);
        TableHost host;
        NoGraph graph;
        Bench run({state, transport, clock, events, dialogs, records}, threading);
        NoConnectionView view;
        run.observe(host, view, graph);
        bench::ProcessCpu first_shown;
        bench::ProcessCpu last_shown;
        host.set_scan_hook([&first_shown, &last_shown](const Scan& scan) {
            last_shown = bench::process_cpu();
            if (scan.scan_number == 1) {
                first_shown = last_shown;
            }
        });

        bench::bind_first_meter(state, transport, clock, record);
        state.scan.setups[0].scan_interval = QStringLiteral("0.05");
        state.scan.setups[0].count_mode = 1;
        state.scan.setups[0].count_value = QString::number(kScansPerRun);

        QEventLoop window_thread;
        QObject::connect(&run, &Bench::run_finished, &window_thread, &QEventLoop::quit);
        const auto wall_start = std::chrono::steady_clock::now();
        const bench::ProcessCpu cpu_start = bench::process_cpu();
        run.start_run();
        if (run.running()) {
            window_thread.exec();  // the worker's posts, until its run has finished
        }
        const bench::ProcessCpu cpu = bench::process_cpu() - cpu_start;
        bench.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count());
        cpu_total += cpu;
        cpu_steady += last_shown - first_shown;

        const QString file = QDir(folder.db_folder()).filePath(QStringLiteral("Record1.mdb"));
        const DbResult<std::int64_t> stored = count_record_rows(file);
        const std::int64_t rows = record ? kScansPerRun : 0;
        if (state.scan_number[0] != kScansPerRun || (stored.ok() ? stored.value() : 0) != rows) {
            bench.SkipWithError("the run did not store and show every scan");
            break;
        }
    }
    const double scans = static_cast<double>(bench.iterations()) * kScansPerRun;
    bench.SetItemsProcessed(static_cast<std::int64_t>(scans));
    bench.counters["cpu_us_per_scan"] = cpu_total.total() * 1e6 / scans;
    bench.counters["system_us_per_scan"] = cpu_total.system * 1e6 / scans;
    bench.counters["steady_us_per_scan"] =
        cpu_steady.total() * 1e6 / (static_cast<double>(bench.iterations()) * (kScansPerRun - 1));
}

BENCHMARK(BM_StoredScanCpu)
    ->ArgNames({"worker", "record"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillon
