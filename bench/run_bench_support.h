#pragma once

// What the run benchmarks share: dialogs that answer without showing anything, the
// main window's part of a run reduced to the channel read-back and the table content,
// a temporary program folder, binding one meter, and the processor time the process
// has used.
#include <sys/resource.h>

#include <QDir>
#include <QLocale>
#include <QString>
#include <QTemporaryDir>
#include <array>
#include <functional>
#include <optional>
#include <utility>

#include "acquisition/acquisition_run.h"
#include "acquisition/program_state.h"
#include "instrument/binding.h"
#include "instrument/discovery.h"
#include "instrument/transport.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/program_folder.h"
#include "scan/channel_readback.h"

namespace quillon::bench {

class SilentDialogs final : public Dialogs {
  public:
    MessageAnswer message(const QString&, const QString&, MessageIcon, MessageButtons) override {
        return MessageAnswer::Ok;
    }
    std::optional<QString> open_file(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> save_file(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<QColor> choose_color(const QColor&) override { return std::nullopt; }
};

// Channel values go to a table as the window would hold them.
class TableHost final : public RunHost {
  public:
    TableHost() = default;
    // Called with every scan shown, after the table has taken it.
    void set_scan_hook(std::function<void(const Scan&)> hook) { scan_hook_ = std::move(hook); }
    void contral_enable() override {}
    void contral_disable() override {}
    void enter_run_state() override {}
    void enter_idle_state() override {}
    void enable_recovery_controls() override {}
    void show_slot_tab(int) override {}
    void select_channel_tab(int) override {}
    void show_data(int) override {}
    void show_scan(const Scan& scan) override {
        cells_[scan.slot] = scan.readings;
        if (scan_hook_) {
            scan_hook_(scan);
        }
    }
    void show_run_notice(const QString&) override {}

  private:
    std::array<std::array<QString, kMaxChannels>, kSlotTableSize> cells_{};
    std::function<void(const Scan&)> scan_hook_;
};

// A program folder in a temporary directory, with the "db" folder of the record files.
class TemporaryProgramFolder final : public ProgramFolder {
  public:
    TemporaryProgramFolder() { QDir(dir_.path()).mkdir(QStringLiteral("db")); }
    QString path() const override { return dir_.path(); }

  private:
    QTemporaryDir dir_;
};

// The connect window's OK with the first meter found ticked, record saving on or off,
// and its channels read back into slot 0.
inline void bind_first_meter(ProgramState& state, Transport& transport, const Clock& clock,
                             bool record_saving) {
    state.apply_startup_defaults(clock.now(), QLocale::c());
    discover_instruments(state.instruments, transport);
    bind_ticked_rows(state.instruments, state.instruments.found_count, RowTicks{true});
    state.apply_binding_defaults(record_saving, clock.now(), QLocale::c());
    meter_scan_func(state.scan, state.instruments, transport, 0);
    state.channels_per_scan[0] = count_measuring_channels(state.scan, state.instruments, 0);
}

// Processor time of every thread of this process so far, in seconds.
struct ProcessCpu {
    double user = 0;
    double system = 0;
    double total() const { return user + system; }
    ProcessCpu operator-(const ProcessCpu& before) const {
        return {user - before.user, system - before.system};
    }
    ProcessCpu& operator+=(const ProcessCpu& more) {
        user += more.user;
        system += more.system;
        return *this;
    }
};

inline ProcessCpu process_cpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

}  // namespace quillon::bench
