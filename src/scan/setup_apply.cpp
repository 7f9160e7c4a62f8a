/*
 * Turns the settings window's pending setup for one slot into instrument commands and applied
 * table entries, and builds the operator's messages for failed exchanges. apply_scan_setup copies
 * the scan fields into the slot's ScanSetup and sends the channel timer. It then walks the
 * channels, sending each one's scan function and transducer commands through the Transport before
 * writing that channel's ChannelSetting, and ends with the relay open and close commands. Its send
 * lambda records each status and the first failing command in the ApplyResult, so every early
 * return leaves applied false. The three message builders share instrument_name and
 * failure_reason, so every report names the instrument and the failure the same way.
 */
#include "scan/setup_apply.h"

#include <QStringList>
#include <algorithm>

#include "instrument/card_info.h"
#include "instrument/transport.h"
#include "platform/number_text.h"
#include "scan/decimal_text.h"
#include "scan/number_boxes.h"

namespace quillon {

namespace {

// The transducer commands of one temperature channel, in the meter's dialect; none for
// other functions and for transducers the meter does not have.
QStringList transducer_commands(const QString& function, const QString& type, int n,
                                const BoundMeter& meter) {
    // A function the meter has no transducer for yields no commands, so only temperature channels
    // on a meter that supports them get transducer lines.
    if (!meter.has_transducer(function)) {
        return {};
    }
    // The leading comma separates the channel list from the argument before it in both commands
    // built below.
    const QString list = QChar(u',') + meter.channel_list(n);
    const QString type_command =
        meter.type_command_header(function) + QChar(u' ') + type + QChar(u' ') + list;
    // A thermocouple needs only its type command; other transducers are first named with
    // SENSe:TEMP:TRAN, and then their type is set.
    if (function == u"TCOUPL") {
        return {type_command};
    }
    return {QStringLiteral("SENSe:TEMP:TRAN %1 ").arg(function) + list, type_command};
}

// What a failed exchange was, in the operator's words.
QString failure_reason(visa::ViStatus status) {
    // readback_failed_message tests the same status to word the whole sentence differently on a
    // timeout.
    if (status == visa::VI_ERROR_TMO) {
        return QStringLiteral("it timed out");
    }
    if (status == visa::VI_ERROR_CONN_LOST) {
        return QStringLiteral("the connection was lost");
    }
    // Any other status is shown as its numeric VISA code.
    return QStringLiteral("VISA status %1").arg(static_cast<long>(status));
}

// The instrument as the connect window lists it (model and description).
QString instrument_name(const InstrumentTables& instruments, int slot) {
    // An out-of-range slot or found row falls back to a 1-based slot label: slot 2 reads "of slot
    // 3".
    if (slot >= 0 && slot < kSlotTableSize) {
        const int row = instruments.slot_table[slot].slot_found_index;
        if (row >= 0 && row < kMaxFoundRows) {
            const FoundInstrument& found = instruments.found[row];
            // trimmed drops the joining space when the model or the description is empty.
            return (found.found_model + QChar(u' ') + found.found_description).trimmed();
        }
    }
    return QStringLiteral("of slot %1").arg(slot + 1);
}

}  // namespace

QString count_heading(int scan_picture) {
    return scan_picture == 1 ? QStringLiteral("Readings") : QStringLiteral("Scans");
}

QString readback_failed_message(const InstrumentTables& instruments, int slot,
                                const QString& command, visa::ViStatus status) {
    // A timeout says the instrument did not answer; any other failure says it failed and puts
    // failure_reason in parentheses.
    const QString what =
        status == visa::VI_ERROR_TMO
            ? QStringLiteral("did not answer \"%1\"").arg(command)
            : QStringLiteral("failed on \"%1\" (%2)").arg(command, failure_reason(status));
    return QStringLiteral(
               "Timeout: the instrument %1 %2 while its scan setup was read back.\n\nThe "
               "program now looks for the connected instruments again. Check the instrument's "
               "cable or LAN connection and that it is switched on, then use Connect to "
               "Instrument.")
        .arg(instrument_name(instruments, slot), what);
}

QString binding_readback_message(const InstrumentTables& instruments, int slot,
                                 visa::ViStatus status) {
    return QStringLiteral(
               "Timeout: the instrument %1 did not report its channel functions "
               "(\"rout:scan:func?\", %2); the channels it did not report keep the functions "
               "shown before.\n\nCheck the instrument's cable or LAN connection and that it "
               "is switched on, then use Connect to Instrument.")
        .arg(instrument_name(instruments, slot), failure_reason(status));
}

QString set_failed_message(const InstrumentTables& instruments, int slot,
                           const ApplyResult& result) {
    const QString instrument = instrument_name(instruments, slot);
    return QStringLiteral(
               "Set did not reach the end: the instrument %1 did not take the command \"%2\" "
               "(%3). The commands before it were sent, the rest were not.\n\nCheck the "
               "cable or LAN connection, then use Connect to Instrument.")
        .arg(instrument, result.failed_command, failure_reason(result.status));
}

ApplyResult apply_scan_setup(PendingSetup& pending, const CountBoxTexts& boxes, ScanTables& scan,
                             const InstrumentTables& instruments, Transport& transport, int slot,
                             const QDateTime& now) {
    ApplyResult result;
    // An out-of-range slot returns applied false with an empty failed_command, so it is reported
    // neither as success nor as an instrument failure.
    if (slot < 0 || slot >= kSlotTableSize) {
        return result;
    }
    const InstrumentSlot& bound = instruments.slot_table[slot];
    // The clamp keeps the channel loop inside pending.channels and scan.channels.
    const int count = std::clamp<int>(bound.channel_count, 0, kMaxChannels);
    const int card_type = bound.slot_card_type;
    // A card without its own partner offset uses half the channel count: with 20 channels, indices
    // 10 to 19 are second pairs.
    const int partner_offset =
        card_info(card_type).partner_offset > 0 ? card_info(card_type).partner_offset : count / 2;
    ScanSetup& setup = scan.setups[slot];
    // Every command's status is checked: the first one the instrument did not take
    // ends Set there.
    auto send = [&](const QString& command) {
        // The status is overwritten on every send, so it always holds the last command written.
        result.status = transport.send_command(command, slot).status;
        if (!visa::read_succeeded(result.status)) {
            result.failed_command = command;
            return false;
        }
        return true;
    };

    setup.scan_type = pending.scan_type;
    switch (pending.count_mode) {
        // Held to the box's range: a run sends the count as a 16-bit number.
        case 0:
            pending.count_value = clamp_count_text(boxes.n_channel, kChannelCountLimit);
            result.scan_picture = 1;
            break;
        case 1:
            pending.count_value = clamp_count_text(boxes.n_scan, kScanCountLimit);
            break;
        default:
            // Mode 2 stores the slot's unclamped channel count as text, for example 20 as "20".
            pending.count_value = QString::number(bound.channel_count);
            break;
    }
    setup.count_mode = pending.count_mode;
    setup.count_value = pending.count_value;

    if (pending.timer_mode == 0) {
        pending.timer_value = QStringLiteral("0.5");
    }
    // The timer goes out before the time check, so a rejected time range still leaves the new
    // timer on the instrument and the scan fields copied.
    if (!send(QStringLiteral("ROUTe:SCAN:TIMER ") + pending.timer_value)) {
        return result;
    }
    setup.timer_mode = pending.timer_mode;
    setup.timer_value = pending.timer_value;
    setup.interval_mode = pending.interval_mode;
    setup.scan_interval = pending.scan_interval;

    // A time that is not enabled takes `now`, so the comparison below only decides when both times
    // are enabled.
    if (pending.start_time_enabled == 0) {
        pending.start_time = now;
    }
    if (pending.stop_time_enabled == 0) {
        pending.stop_time = now;
    }
    // Only a strictly earlier stop time fails; equal times pass. The failed_command stays empty,
    // so the window shows the time error rather than running the instrument recovery.
    if (pending.start_time_enabled == 1 && pending.stop_time_enabled == 1 &&
        pending.stop_time < pending.start_time) {
        result.message = QStringLiteral("ERROR Time Set!.");
        return result;
    }
    setup.start_time_enabled = pending.start_time_enabled;
    setup.start_time = pending.start_time;
    setup.stop_time_enabled = pending.stop_time_enabled;
    setup.stop_time = pending.stop_time;

    // The meter is fetched once and serves every channel's transducer commands.
    const BoundMeter meter = transport.meter(slot);
    for (int c = 0; c < count; ++c) {
        const int n = c + 1;
        const PendingChannel& channel = pending.channels[c];
        ChannelSetting& setting = scan.channels[slot][c];

        // A second pair cannot carry a 4-wire function of its own (a paste or an old
        // read-back may have left one): it measures nothing.
        const bool second_pair_four_wire = c >= partner_offset && !is_relay_channel(card_type, c) &&
                                           is_four_wire_function(channel.function);
        const bool not_scanned =
            (channel.enabled == 0 && channel.pair_locked == 0) || second_pair_four_wire;
        const QString function = not_scanned ? QStringLiteral("NONE") : channel.function;
        QStringList commands;
        if (not_scanned) {
            commands << QStringLiteral("rout:scan:func %1,\"NONE\"").arg(n);
        } else {
            // A partner held by a 4-wire channel gets nothing; relays get their state below.
            if ((function != u"NONE" || channel.pair_locked != 1) &&
                !is_relay_channel(card_type, c)) {
                // translate_function gives the instrument's name for the window's function; an
                // unknown name is sent unchanged.
                commands << QStringLiteral("rout:scan:func %1,").arg(n) +
                                translate_function(function);
            }
            commands << transducer_commands(function, channel.temp_type, n, meter);
        }
        // The channel's applied settings change once the instrument has taken its commands.
        for (const QString& command : commands) {
            // A failure here returns before the assignments below, so this channel and every later
            // one keep their previous applied settings.
            if (!send(command)) {
                return result;
            }
        }

        // A channel that is not scanned is stored as "NONE", whatever its pending function says.
        setting.channel_function = function;
        setting.temp_type = channel.temp_type;
        setting.channel_color = channel.color;
        // A division typed with a decimal comma reads as typed.
        QString division = channel.division_text + channel.division_prefix;
        // A value typed as "2,5" reaches parse_si_value as "2.5" instead of being cut at the
        // comma.
        division.replace(QChar(u','), QChar(u'.'));
        setting.division = decimal_text(parse_si_value(division));
        setting.offset = channel.offset_text;
    }

    QStringList closed;
    // Only the relay card has relays: indices 10 to 19 whose pending function is "NC" become relay
    // numbers from 101 upward, so index 12 gives 103.
    if (card_type == kRelayCardType) {
        for (int c = 10; c < std::min(count, 20); ++c) {
            if (pending.channels[c].function == u"NC") {
                closed << QString::number(101 + c - 10);
            }
        }
    }
    // ROUT:OPEN goes to every card; ROUT:CLOS is sent only when at least one relay is to be
    // closed.
    if (!send(QStringLiteral("ROUT:OPEN"))) {
        return result;
    }
    if (!closed.isEmpty() &&
        !send(QStringLiteral("ROUT:CLOS (@") + closed.join(QChar(u',')) + QChar(u')'))) {
        return result;
    }

    // Reached only after every command was taken, so applied never stands beside a failed_command.
    result.applied = true;
    result.message = QStringLiteral("Setting Complete");
    return result;
}

}  // namespace quillon
