#pragma once

#include <QString>
#include <array>

#include "instrument/instrument_tables.h"
#include "instrument/visa_types.h"
#include "scan/settings_model.h"

namespace quillon {

class Transport;

// What the settings window shows for one channel after the read-back. The window
// applies it to the channel's "Enable" box and function box; the type boxes are
// preselected from type_index.
struct ChannelReadback {
    // The read-back got to this channel and finished it; channels it did not reach
    // (after a failed exchange) keep everything they showed.
    bool reached = false;
    // The boxes below are to be set. False for a current channel ("DCI"/"ACI") whose
    // instrument reported a voltage: its boxes and enabled flag stay as they were.
    bool boxes_set = false;
    bool enable_visible = true;    // hidden for the relays of the relay card
    bool enable_ticked = false;    // the "Enable" box (also the pending enabled flag)
    bool function_enabled = true;  // false for the second pair of a 4-wire channel
    QString function_text;         // what the function box shows
    QString type_text;             // the channel's transducer type, "None" for others
    int type_index = 0;            // temp_type_index after the read-back
};

// The read-back of one slot: the status that ended it and what each channel shows.
struct SetupReadback {
    // VI_SUCCESS, or the status of the exchange that failed. On a failure the caller
    // stops any run and runs the connection recovery (CheckDev),
    // which closes the settings window; no window is touched here.
    visa::ViStatus status = visa::VI_SUCCESS;
    int failed_channel = -1;  // the channel whose exchange failed, -1 when none did
    QString failed_command;   // the command of that exchange, empty when none failed
    int channel_count = 0;    // channels of the slot (0 for a slot without a card)
    std::array<ChannelReadback, kMaxChannels> channels{};

    bool ok() const { return visa::read_succeeded(status); }
};

// Asks the slot's instrument which function each scanner channel has, the transducer
// and type of each temperature channel (in the slot's dialect: "(@N)" for known models,
// "@N" for others) and, on the relay card, which relays are closed ("rout:clos?",
// character 2N - 1 of the reply: not 0 = "NC", else "NO"). Every exchange goes through
// Transport::send_command, so replies are cleaned by clean_reply.
//
// Writes the slot's channel_function, temp_type and temp_type_index and the pending
// function, temp_type and enabled of every channel it finishes. A current channel
// ("DCI"/"ACI") stays a current channel while its instrument reports DC or AC voltage
// ("DCI" on "\"VOLT\"", "ACI" on "\"VOLT:AC\""); on any other reply it takes the
// reported function like any channel. A channel at or above the partner offset (the
// second bank; channels 6-10 on the relay card) whose reported or resolved function
// holds "4W", "FRTD", "TRTD" or "FTH" is the second pair of a 4-wire channel: "NONE",
// function box disabled, not enabled; so Set never sends it as a 4-wire channel.
//
// A failed exchange ends the read-back at once; the failing channel and those after it
// keep their previous values (a failed relay query: every channel does).
SetupReadback read_channel_setup(ScanTables& scan, PendingSetup& pending,
                                 const InstrumentTables& instruments, Transport& transport,
                                 int slot);

}  // namespace quillon
