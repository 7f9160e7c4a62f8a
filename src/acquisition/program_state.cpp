/*
 * Writes the start-up and per-binding defaults into every slot and channel. It also copies
 * settings and per-slot figures from one ProgramState to another, which the connection controller
 * uses to give a worker its own tables and take the results back.
 */
#include "acquisition/program_state.h"

namespace quillon {

void ProgramState::apply_startup_defaults(const QDateTime& now, const QLocale& locale) {
    channel_palette = default_channel_palette();
    for (int slot = 0; slot < kSlotCount; ++slot) {
        scan_number[slot] = 0;
        db_name[slot] = QStringLiteral("0");
        reset_scan_setup(scan.setups[slot], now, locale);
        for (int channel = 0; channel < kMaxChannels; ++channel) {
            ChannelSetting& setting = scan.channels[slot][channel];
            reset_channel_scaling(setting);
            // Colours come from the palette assigned at the top, so the palette must be set before
            // this loop.
            setting.channel_color = channel_palette[channel];
        }
    }
}

void ProgramState::apply_binding_defaults(bool record_saving, const QDateTime& now,
                                          const QLocale& locale) {
    for (int slot = 0; slot < kSlotCount; ++slot) {
        db_name[slot] =
            record_saving ? QStringLiteral("Record%1").arg(slot + 1) : QStringLiteral("0");
        reset_scan_setup(scan.setups[slot], now, locale);
        scan_number[slot] = 0;
        for (int channel = 0; channel < kMaxChannels; ++channel) {
            reset_channel_scaling(scan.channels[slot][channel]);
        }
    }
}

void ProgramState::copy_settings_from(const ProgramState& other) {
    // value_grid is not copied, so each object keeps its own scan rows.
    instruments = other.instruments;
    scan = other.scan;
    channel_palette = other.channel_palette;
    db_name = other.db_name;
    scan_number = other.scan_number;
    channels_per_scan = other.channels_per_scan;
    scan_hold = other.scan_hold;
}

}  // namespace quillon
