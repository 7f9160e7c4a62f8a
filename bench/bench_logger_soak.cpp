// quillon-log's week-long run in little time: the logger's own composition (the bench,
// durable record rows, the console host writing every scan as a CSV line, progress) over
// a simulated 20-channel meter on a virtual clock, so the figures are the program's own
// work. Reports the resident memory's growth after the first 10 000 scans (goal: at most
// 5 MB) and the host processor time per stored scan (goal: at most 1 ms).
//
// The default run stores 30 000 scans; QUILLON_SOAK_SCANS=1000000 runs the full week's
// soak (each durable row waits for the disk, so that takes a while).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "acquisition/bench.h"
#include "acquisition/program_state.h"
#include "instrument/simulated_instrument.h"
#include "instrument/transport.h"
#include "instrument/visa_library.h"
#include "logger/console_host.h"
#include "logger/console_report.h"
#include "records/record_channel_reader.h"
#include "records/record_files.h"
#include "run_bench_support.h"
#include "support/scripted_event_pump.h"
#include "support/virtual_clock.h"

namespace quillon {
namespace {

constexpr long long kWarmUpScans = 10000;

long long soak_scans() {
    if (const char* text = std::getenv("QUILLON_SOAK_SCANS")) {
        const long long scans = std::atoll(text);
        if (scans > kWarmUpScans) {
            return scans;
        }
    }
    return 30000;
}

// Resident memory of this process, in bytes.
long long resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    long long pages = 0;
    long long resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// One simulated 20-channel meter as the whole VISA library, so the bench can reach it:
// the meter keeps every message it receives (for tests), which is the double's memory,
// not the program's, so the bench empties that log as the run goes.
class OneMeterVisa final : public visa::VisaLibrary {
  public:
    explicit OneMeterVisa(Clock& clock) : meter_({"DM-3058E", "S", 2}, clock) {}

    void forget_received() {
        std::vector<std::string>().swap(const_cast<std::vector<std::string>&>(meter_.received()));
    }

    visa::ViStatus viOpenDefaultRM(visa::ViSession* rm) override {
        *rm = kRm;
        return visa::VI_SUCCESS;
    }
    visa::ViStatus viFindRsrc(visa::ViSession, const char*, visa::ViFindList* list,
                              visa::ViUInt32* count, char* desc) override {
        *list = kList;
        *count = 1;
        std::snprintf(desc, visa::VI_FIND_BUFLEN, "%s", kResource);
        return visa::VI_SUCCESS;
    }
    visa::ViStatus viFindNext(visa::ViFindList, char*) override {
        return visa::VI_ERROR_RSRC_NFOUND;
    }
    visa::ViStatus viOpen(visa::ViSession, const char*, visa::ViAccessMode, visa::ViUInt32,
                          visa::ViSession* session) override {
        *session = kSession;
        return visa::VI_SUCCESS;
    }
    visa::ViStatus viSetAttribute(visa::ViObject, visa::ViAttr attribute,
                                  visa::ViAttrState value) override {
        if (attribute == visa::VI_ATTR_TMO_VALUE) {
            timeout_ = std::chrono::milliseconds(value);
        }
        return visa::VI_SUCCESS;
    }
    visa::ViStatus viWrite(visa::ViSession, const visa::ViByte* buffer, visa::ViUInt32 count,
                           visa::ViUInt32* ret_count) override {
        std::string_view message(reinterpret_cast<const char*>(buffer), count);
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
            message.remove_suffix(1);
        }
        *ret_count = count;
        return meter_.write(message);
    }
    visa::ViStatus viRead(visa::ViSession, visa::ViByte* buffer, visa::ViUInt32 count,
                          visa::ViUInt32* ret_count) override {
        return meter_.read(buffer, count, ret_count, timeout_);
    }
    visa::ViStatus viClose(visa::ViObject) override { return visa::VI_SUCCESS; }

  private:
    static constexpr visa::ViSession kRm = 1;
    static constexpr visa::ViFindList kList = 2;
    static constexpr visa::ViSession kSession = 3;
    static constexpr const char* kResource = "USB0::1::S::INSTR";
    visa::SimulatedInstrument meter_;
    std::chrono::milliseconds timeout_{2000};
};

// The console host, with a look at the memory when the warm-up ends and, for the highest
// mark, every thousandth scan after.
class SampledHost final : public RunHost {
  public:
    explicit SampledHost(ConsoleHost& host) : host_(host) {}

    void contral_enable() override { host_.contral_enable(); }
    void contral_disable() override { host_.contral_disable(); }
    void enter_run_state() override { host_.enter_run_state(); }
    void enter_idle_state() override { host_.enter_idle_state(); }
    void enable_recovery_controls() override { host_.enable_recovery_controls(); }
    void show_slot_tab(int slot) override { host_.show_slot_tab(slot); }
    void select_channel_tab(int index) override { host_.select_channel_tab(index); }
    void show_data(int slot) override { host_.show_data(slot); }
    void show_scan(const Scan& scan) override {
        host_.show_scan(scan);
        if (scan.scan_number == kWarmUpScans) {
            warm_rss = resident_bytes();
            warm_cpu = bench::process_cpu();
        }
        // Every thousandth scan: reading /proc costs time the figure should not hold.
        if (static_cast<long long>(scan.scan_number) % 1000 != 0) {
            return;
        }
        every_thousand_();
        if (scan.scan_number > kWarmUpScans) {
            last_rss = std::max(last_rss, resident_bytes());
        }
    }
    void show_run_notice(const QString& text) override { host_.show_run_notice(text); }
    void set_every_thousand(std::function<void()> hook) { every_thousand_ = std::move(hook); }

    long long warm_rss = 0;
    long long last_rss = 0;
    bench::ProcessCpu warm_cpu;

  private:
    ConsoleHost& host_;
    std::function<void()> every_thousand_ = [] {};
};

void BM_LoggerSoak(benchmark::State& bench) {
    const long long scans = soak_scans();
    for (auto _ : bench) {
        VirtualClock clock;
        ScriptedEventPump events;
        events.set_wait_hook(
            [&clock](std::chrono::milliseconds timeout) { clock.advance(timeout); });
        ProgramState state;
        OneMeterVisa visa(clock);
        Transport transport(state.instruments, visa, clock);
        bench::TemporaryProgramFolder folder;
        RecordFiles records(folder);
        std::FILE* null_out = std::fopen("/dev/null", "w");
        ConsoleReport report(null_out, ConsoleReport::Progress::PerMinute);
        ConsoleHost::Csv csv;
        csv.out = null_out;
        csv.num = [&records](int slot, double scan_number) {
            return QString::number(static_cast<qint64>(records.db_base_count(slot) + scan_number));
        };
        csv.time = [&clock] { return iso_time_with_ms(clock.now()); };
        ConsoleHost console(report, csv);
        console.name_slot(0, QStringLiteral("S"), QStringLiteral("Record1"));
        SampledHost host(console);
        NoGraph graph;
        Bench run({state, transport, clock, events, console, records}, RunThreading::Inline);
        run.observe(host, console, graph);
        bench::bind_first_meter(state, transport, clock, true);
        state.scan.setups[0].count_mode = 1;
        state.scan.setups[0].count_value = QString::number(scans);
        events.set_hook([&] { report.tick(clock.monotonic()); });
        host.set_every_thousand([&visa] { visa.forget_received(); });

        console.write_csv_header();
        report.set_instruments({QStringLiteral("S")});
        report.run_started(clock.monotonic());
        run.start_run();
        const bench::ProcessCpu cpu = bench::process_cpu() - host.warm_cpu;
        std::fclose(null_out);

        const DbResult<std::int64_t> stored =
            count_record_rows(QDir(folder.db_folder()).filePath(QStringLiteral("Record1.mdb")));
        if (!console.ended_as_asked() || !stored.ok() || stored.value() != scans) {
            bench.SkipWithError("the run did not store every scan");
            break;
        }
        bench.counters["scans"] = static_cast<double>(scans);
        bench.counters["rss_growth_MB"] =
            static_cast<double>(host.last_rss - host.warm_rss) / (1024.0 * 1024.0);
        bench.counters["rss_MB"] = static_cast<double>(host.last_rss) / (1024.0 * 1024.0);
        bench.counters["cpu_us_per_scan"] =
            cpu.total() * 1e6 / static_cast<double>(scans - kWarmUpScans);
        bench.counters["user_us_per_scan"] =
            cpu.user * 1e6 / static_cast<double>(scans - kWarmUpScans);
    }
}

BENCHMARK(BM_LoggerSoak)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace quillon
