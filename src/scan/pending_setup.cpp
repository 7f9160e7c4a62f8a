/*
 * Builds the settings window's working copy of a slot, either from fixed defaults or from the
 * slot's applied setup. pending_from_applied first runs reset_pending_setup, so every per-channel
 * field it does not overwrite keeps its default. It then copies the applied scan fields over,
 * normalises the fields that Set would rewrite, and brings back each channel's applied division
 * and offset text.
 */
#include "scan/pending_setup.h"

#include <algorithm>

namespace quillon {

void reset_pending_setup(PendingSetup& pending,
                         const std::array<ChannelSetting, kChannelTableSize>& channels,
                         const InstrumentSlot& slot, const QDateTime& now) {
    pending.scan_type = QStringLiteral("SCAN");
    pending.count_mode = 2;
    pending.count_value = QString::number(slot.channel_count);
    pending.timer_mode = 0;
    pending.timer_value = QStringLiteral("0.5");
    pending.interval_mode = 0;
    pending.scan_interval = QStringLiteral("10");
    pending.start_time_enabled = 0;
    pending.start_time = now;
    pending.stop_time_enabled = 0;
    pending.stop_time = now;
    // Each PendingChannel is reset to its defaults before it takes the slot's function, transducer
    // type and colour, so nothing from an earlier binding survives.
    for (int c = 0; c < kChannelTableSize; ++c) {
        PendingChannel& channel = pending.channels[c];
        channel = PendingChannel{};
        channel.function = channels[c].channel_function;
        channel.temp_type = channels[c].temp_type;
        channel.color = channels[c].channel_color;
    }
    // The clamp keeps a bad channel count from reaching past kMaxChannels. Channels at or beyond
    // the count keep the pair_locked value of PendingChannel{}.
    compute_pair_locks(pending, std::clamp<int>(slot.channel_count, 0, kMaxChannels));
}

PendingSetup pending_from_applied(const ScanSetup& setup,
                                  const std::array<ChannelSetting, kChannelTableSize>& channels,
                                  const InstrumentSlot& slot, const QDateTime& now) {
    PendingSetup pending;
    reset_pending_setup(pending, channels, slot, now);
    // This assignment slices: only the ScanSetup base is overwritten, so the per-channel fields
    // and pair locks from the reset stay.
    static_cast<ScanSetup&>(pending) = setup;
    // What Set would make of it anyway: never-set slots hold "0" and the locale's "0,5".
    if (pending.count_mode == 2) {
        pending.count_value = QString::number(slot.channel_count);
    }
    if (pending.timer_mode == 0) {
        pending.timer_value = QStringLiteral("0.5");
    }
    if (pending.start_time_enabled == 0) {
        pending.start_time = now;
    }
    if (pending.stop_time_enabled == 0) {
        pending.stop_time = now;
    }
    // Division and offset come back as the applied text; the division prefix keeps its reset
    // value.
    for (int c = 0; c < kChannelTableSize; ++c) {
        pending.channels[c].division_text = channels[c].division;
        pending.channels[c].offset_text = channels[c].offset;
    }
    return pending;
}

}  // namespace quillon
