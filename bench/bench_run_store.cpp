// Host time per stored scan of a 20-channel meter: a whole run on a virtual clock, so
// the time is the program's own work (start, polls, fetch, distribution, channel table,
// data table row and, with a record name, the durable record row), not waiting.
#include <benchmark/benchmark.h>

#include <chrono>

#include "acquisition/acquisition_run.h"
#include "acquisition/program_state.h"
#include "instrument/builtin_visa.h"
#include "instrument/transport.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/event_pump.h"
#include "records/record_files.h"
#include "run_bench_support.h"
#include "support/scripted_event_pump.h"
#include "support/virtual_clock.h"

namespace quillon {
namespace {

using bench::SilentDialogs;
using bench::TableHost;

constexpr int kScansPerRun = 200;

// range(0): 1 = store in a record file, 0 = no record saving.
void BM_StoredScanOf20Channels(benchmark::State& bench) {
    const bool record = bench.range(0) != 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        VirtualClock clock;
        ScriptedEventPump events;
        events.set_wait_hook(
            [&clock](std::chrono::milliseconds timeout) { clock.advance(timeout); });
        SilentDialogs dialogs;
        auto state = std::make_unique<ProgramState>();
        visa::BuiltinVisa visa(
            {visa::ResourceEntry::simulated_instrument("USB0::1::B::INSTR", "DM-3058E", "B", 2)},
            clock);
        Transport transport(state->instruments, visa, clock);
        bench::TemporaryProgramFolder folder;
        RecordFiles records(folder);
        TableHost host;
        NoGraph graph;
        AcquisitionRun run(*state, transport, clock, events, dialogs, records, host, graph);
        bench::bind_first_meter(*state, transport, clock, record);
        state->scan.setups[0].count_mode = 1;
        state->scan.setups[0].count_value = QString::number(kScansPerRun);
        bench.ResumeTiming();

        run.start_run();

        bench.PauseTiming();
        if (state->scan_number[0] != kScansPerRun) {
            bench.SkipWithError("the run did not store every scan");
        }
        bench.ResumeTiming();
    }
    bench.SetItemsProcessed(bench.iterations() * kScansPerRun);
    bench.counters["per_scan_us"] =
        benchmark::Counter(static_cast<double>(bench.iterations() * kScansPerRun),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_StoredScanOf20Channels)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace quillon
