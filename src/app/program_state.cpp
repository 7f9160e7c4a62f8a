/*
 * Gives every slot below kSlotCount its start-up values: scan counter 0, record name "0" so
 * nothing is stored, a reset scan setup, and for each channel reset scaling plus the palette
 * colour with the channel's index.
 */
#include "app/program_state.h"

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
            setting.channel_color = channel_palette[channel];
        }
    }
}

}  // namespace quillon
