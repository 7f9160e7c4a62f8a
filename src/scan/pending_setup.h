#pragma once

#include <QDateTime>
#include <array>

#include "instrument/instrument_tables.h"
#include "scan/settings_model.h"

namespace quillon {

// The settings window's working copy of a bound slot as every creation of the window
// starts it: "SCAN", count mode 2 with the slot's channel count as the count value,
// channel timer off at "0.5", "Per Scan Interval" of "10" seconds, start and stop
// times off and set to now; per channel: enabled, function, transducer type and colour
// of the slot's applied channel settings, division "1" with prefix "(none)", offset
// "0", and the pair locks of compute_pair_locks. Channels beyond the slot's channel
// count get the same per-channel defaults and are never pair-locked. The applied
// ScanSetup is deliberately not the starting point: the window edits a fresh copy.
void reset_pending_setup(PendingSetup& pending,
                         const std::array<ChannelSetting, kChannelTableSize>& channels,
                         const InstrumentSlot& slot, const QDateTime& now);

// What Set would need to give an instrument the slot's applied setup again (after it
// lost it, say, by being switched off): the applied scan fields and channels as a
// working copy, pair locks included.
PendingSetup pending_from_applied(const ScanSetup& setup,
                                  const std::array<ChannelSetting, kChannelTableSize>& channels,
                                  const InstrumentSlot& slot, const QDateTime& now);

}  // namespace quillon
