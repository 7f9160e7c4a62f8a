#pragma once

// What the run benchmarks share: dialogs that answer without showing anything, and the
// main window's part of a run reduced to the channel read-back and the table content.
#include <QString>
#include <array>
#include <optional>

#include "acquisition/acquisition_run.h"
#include "acquisition/program_state.h"
#include "instrument/transport.h"
#include "platform/dialogs.h"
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
    void contral_enable() override {}
    void contral_disable() override {}
    void enter_run_state() override {}
    void enter_idle_state() override {}
    void enable_recovery_controls() override {}
    void show_slot_tab(int) override {}
    void select_channel_tab(int) override {}
    void show_data(int) override {}
    void show_scan(const Scan& scan) override { cells_[scan.slot] = scan.readings; }
    void show_run_notice(const QString&) override {}

  private:
    std::array<std::array<QString, kMaxChannels>, kSlotTableSize> cells_{};
};

}  // namespace quillon::bench
