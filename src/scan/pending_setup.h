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
// count get the same per-channel defaults and are never pair-locked.
void reset_pending_setup(PendingSetup& pending,
                         const std::array<ChannelSetting, kChannelTableSize>& channels,
                         const InstrumentSlot& slot, const QDateTime& now);

// The slot's applied setup as a working copy: what the settings window starts from, so
// it shows what the slot really does (for a slot never set, its binding defaults), and
// what Set needs to give an instrument its setup again (after it lost it, say, by being
// switched off). The applied scan fields and channels (division as applied, prefix
// "(none)"), pair locks included; as Set would make them, count mode 2 counts the
// slot's channels, the channel timer while off is "0.5" and a time not enabled is `now`.
PendingSetup pending_from_applied(const ScanSetup& setup,
                                  const std::array<ChannelSetting, kChannelTableSize>& channels,
                                  const InstrumentSlot& slot, const QDateTime& now);

}  // namespace quillon
