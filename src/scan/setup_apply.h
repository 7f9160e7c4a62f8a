#pragma once

#include <QDateTime>
#include <QString>

#include "instrument/instrument_tables.h"
#include "instrument/visa_types.h"
#include "scan/settings_model.h"

namespace quillon {

class Transport;

// The texts of the settings window's two count boxes, which Set reads at the moment it
// runs ("After N Channel" box N_Channel_SCAN, "After N Scan" box N_SCAN).
struct CountBoxTexts {
    QString n_channel = QStringLiteral("1");
    QString n_scan = QStringLiteral("1");
};

// What Set did and what the window is to show.
struct ApplyResult {
    // True when the setup was applied: the window refreshes the main window's channel
    // table (show_data), shows `message` ("Setting Complete") and hides itself. False
    // when the time check failed: `message` is "ERROR Time Set!." with an error icon and
    // the title "Warning", and the window stays open; or when an instrument failed
    // (failed_command below).
    bool applied = false;
    QString message;
    // The scan-mode picture of the main window's scan-control panel: setscan_pic(1)
    // for "After N Channel", else setscan_pic(0). Set in both cases.
    int scan_picture = 0;
    // Status of the last command written.
    visa::ViStatus status = visa::VI_SUCCESS;
    // The command the instrument did not take (`status` says how), empty when none
    // failed. Set stopped there: the applied settings of the channels whose commands
    // went through are in place, nothing after it was sent or applied. The window then
    // reports it (set_failed_message) and runs the recovery (CheckDev).
    QString failed_command;

    bool instrument_failed() const { return !failed_command.isEmpty(); }
};

// The heading of the main window's summary column that shows the count, as Set's
// scan-mode picture has it: readings for "After N Channel" (picture 1), else scans.
QString count_heading(int scan_picture);

// The message for a Set that an instrument failed: the instrument as the connect window
// lists it (model and description), the command, how it failed, and what to do.
QString set_failed_message(const InstrumentTables& instruments, int slot,
                           const ApplyResult& result);

// The message for a read-back of the settings window that an instrument did not answer:
// "Timeout", the instrument, the command and how it failed, and what to do.
QString readback_failed_message(const InstrumentTables& instruments, int slot,
                                const QString& command, visa::ViStatus status);
// The same for the channel-function read-back of binding, which goes on with the other
// instruments: the channels not read keep the functions shown before.
QString binding_readback_message(const InstrumentTables& instruments, int slot,
                                 visa::ViStatus status);

// The Set action for one slot: copies the pending setup into the slot's ScanSetup and
// ChannelSetting entries and writes the instrument's channel timer, every channel's scan
// function, the transducer commands of temperature channels and, on the relay card, the
// relay states, in this order:
//   ROUTe:SCAN:TIMER <timer>            (0.5 while "Per Channel Interval" is off)
//   per channel N: rout:scan:func N,"NONE" when unticked and not pair-locked, else
//     rout:scan:func N,<instrument name> unless pair-locked "NONE" or a relay, then its
//     transducer commands (SENSe:TEMP:TRAN ... / SENSe:...:TYPE ...)
//   ROUT:OPEN, then ROUT:CLOS (@101,...) for the relays showing "NC" (relay card only).
// The relay states are the pending functions of channels 11 to 20 ("NC"/"NO"), which
// the window keeps equal to what their function boxes show.
//
// A channel at or above the partner offset (the second pair of a 4-wire channel) is
// never sent as a 4-wire channel: one left holding a 4-wire function gets "NONE".
//
// The pending copy changes as the window sees it: count_value from the count box of the
// chosen mode, held to the box's range (the channel count in mode 2), timer_value "0.5"
// while the channel timer is off, and a start or stop time that is not enabled set to
// `now` (the window shows it in its picker). A stop time before the start time, both enabled, ends
// the action after the scan-type, count, timer and interval fields are copied and the timer command
// is sent; nothing else is written or sent. Division is stored as
// decimal_text(parse_si_value(division_text + division_prefix)).
//
// Every command's status is checked; the first that fails ends the action at once (see
// ApplyResult::failed_command). A channel's applied settings change only once all its
// commands went through.
ApplyResult apply_scan_setup(PendingSetup& pending, const CountBoxTexts& boxes, ScanTables& scan,
                             const InstrumentTables& instruments, Transport& transport, int slot,
                             const QDateTime& now);

}  // namespace quillon
