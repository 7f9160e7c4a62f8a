// Host time of reading a scan setup back: two thermocouple cards of a known model (20
// channels) whose channels are all temperature channels, so most need a transducer and
// a type query besides the function query. The meters are simulated and the clock is
// virtual, so the 50 ms per query the transport waits cost nothing here: what is left
// is the program's own work per channel, which must stay far below 1 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "instrument/builtin_visa.h"
#include "instrument/instrument_tables.h"
#include "instrument/transport.h"
#include "scan/pending_setup.h"
#include "scan/setup_readback.h"
#include "support/bound_slot.h"
#include "support/virtual_clock.h"

namespace quillon {
namespace {

// Every channel a temperature channel: 2- and 3-wire RTDs, a 4-wire thermistor and its
// partner, thermistors and thermocouples.
const std::vector<std::string> kTemperatureSetup = {
    "rout:scan:func 1,\"TEMP\"",  "SENSe:TEMP:TRAN RTD ,(@1)",   "rout:scan:func 2,\"TEMP\"",
    "SENSe:TEMP:TRAN TRTD ,(@2)", "rout:scan:func 3,\"TEMP\"",   "SENSe:TEMP:TRAN FTH ,(@3)",
    "rout:scan:func 4,\"TEMP\"",  "SENSe:TEMP:TRAN THER ,(@4)",  "rout:scan:func 5,\"TCO\"",
    "rout:scan:func 6,\"TCO\"",   "rout:scan:func 9,\"TEMP\"",   "SENSe:TEMP:TRAN RTD ,(@9)",
    "rout:scan:func 10,\"TEMP\"", "SENSe:TEMP:TRAN THER ,(@10)",
};

void BM_ReadBackTwentyTemperatureChannels(benchmark::State& state) {
    VirtualClock clock;
    const std::vector<std::string> names = {"USB0::0x1AB1::TC1::INSTR", "USB0::0x1AB1::TC2::INSTR"};
    visa::BuiltinVisa visa(
        {visa::ResourceEntry::simulated_instrument(names[0], "TM-620A", "SN1", 3),
         visa::ResourceEntry::simulated_instrument(names[1], "TM-620A", "SN2", 3)},
        clock);
    InstrumentTables instruments;
    ScanTables scan;
    Transport transport(instruments, visa, clock);
    for (int slot = 0; slot < 2; ++slot) {
        testing::bind_slot(instruments, visa, slot, names[slot], QStringLiteral("TM-620A"), 3);
        for (const std::string& command : kTemperatureSetup) {
            visa.simulated(names[slot])->write(command);
        }
    }
    std::array<PendingSetup, 2> pending;
    for (int slot = 0; slot < 2; ++slot) {
        reset_pending_setup(pending[slot], scan.channels[slot], instruments.slot_table[slot],
                            clock.now());
    }

    // The meters answer as set up: a 3-wire RTD and its partner, a thermistor.
    read_channel_setup(scan, pending[0], instruments, transport, 0);
    if (scan.channels[0][1].channel_function != u"TRTD" ||
        scan.channels[0][6].channel_function != u"NONE" ||
        scan.channels[0][9].channel_function != u"THER") {
        state.SkipWithError("the meters do not report the temperature setup");
        return;
    }
    const auto before = clock.elapsed();

    int channels = 0;
    for (auto _ : state) {
        for (int slot = 0; slot < 2; ++slot) {
            const SetupReadback result =
                read_channel_setup(scan, pending[slot], instruments, transport, slot);
            if (!result.ok()) {
                state.SkipWithError("read-back failed");
                return;
            }
            channels += result.channel_count;
        }
    }
    // Host time per channel (the counter is the inverse of a rate).
    state.counters["host_per_channel"] =
        benchmark::Counter(channels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The instrument's time per channel, the 50 ms waits included, for comparison.
    state.counters["instrument_ms_per_channel"] =
        channels > 0 ? static_cast<double>((clock.elapsed() - before).count()) / channels : 0.0;
}
BENCHMARK(BM_ReadBackTwentyTemperatureChannels)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillon
