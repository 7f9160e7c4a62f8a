#include "scan/setup_readback.h"

#include <QStringList>
#include <algorithm>
#include <optional>

#include "instrument/card_info.h"
#include "instrument/transport.h"
#include "platform/number_text.h"
#include "scan/channel_readback.h"

namespace quillon {

namespace {

bool holds_any(const QString& text, std::initializer_list<const char16_t*> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const char16_t* word) { return text.contains(QStringView(word)); });
}

// One channel's answers, kept apart until every query of the channel has succeeded.
struct ChannelAnswer {
    QString function;
    QString temp_type = QStringLiteral("None");
    int type_index = 0;
};

// The temperature questions of one channel in the meter's dialect.
class TemperatureQueries {
  public:
    TemperatureQueries(Transport& transport, int slot, const BoundMeter& meter, int channel)
        : transport_(transport),
          slot_(slot),
          meter_(meter),
          channel_list_(meter.channel_list(channel + 1)) {}

    // The trimmed reply to `header` followed by the channel list; nothing when the
    // exchange failed (its status is in status()).
    std::optional<QString> ask(const QString& header) {
        command_ = header + QChar(u' ') + channel_list_;
        const Reply reply = transport_.send_command(command_, slot_);
        status_ = reply.status;
        if (!reply.ok()) {
            return std::nullopt;
        }
        return reply.text;
    }

    // The type reply becomes the channel's type; its position in `list` (when there)
    // becomes the type index.
    bool ask_type(const QString& header, const QStringList& list, ChannelAnswer& answer) {
        const std::optional<QString> type = ask(header);
        if (!type) {
            return false;
        }
        answer.temp_type = *type;
        const qsizetype index = list.indexOf(*type);
        if (index >= 0) {
            answer.type_index = static_cast<int>(index);
        }
        return true;
    }

    const BoundMeter& meter() const { return meter_; }
    visa::ViStatus status() const { return status_; }
    // The last command asked.
    const QString& command() const { return command_; }

  private:
    Transport& transport_;
    int slot_;
    const BoundMeter& meter_;
    QString channel_list_;
    visa::ViStatus status_ = visa::VI_SUCCESS;
    QString command_;
};

// Resolves "TEMP" and "TCO" channels; false when an exchange failed.
bool resolve_temperature(TemperatureQueries& queries, const QString& first_reply, bool first_bank,
                         ChannelAnswer& answer) {
    const BoundMeter& meter = queries.meter();
    if (first_reply.contains(u"TEMP")) {
        const std::optional<QString> transducer =
            queries.ask(QStringLiteral("TEMPerature:TRANsducer?"));
        if (!transducer) {
            return false;
        }
        const QString& r = *transducer;
        bool ok = true;
        if (meter.has_transducer(QStringLiteral("TRTD")) && r.contains(u"TRTD")) {
            answer.function = QStringLiteral("TRTD");
            ok = queries.ask_type(QStringLiteral("TEMPerature:TRTD:TYPE?"), rtd_types(), answer);
        } else if (r.contains(u"FRTD")) {
            ok = queries.ask_type(QStringLiteral("TEMPerature:FRTD:TYPE?"), rtd_types(), answer);
            answer.function = QStringLiteral("FRTD");
            if (!first_bank) {
                answer.temp_type = QStringLiteral("None");
            }
        } else if (r.contains(u"RTD")) {
            answer.function = QStringLiteral("RTD");
            ok = queries.ask_type(QStringLiteral("TEMPerature:RTD:TYPE?"), rtd_types(), answer);
        } else if (meter.has_transducer(QStringLiteral("FTH")) && r.contains(u"FTH")) {
            answer.function = QStringLiteral("FTH");
            ok = queries.ask_type(QStringLiteral("TEMPerature:TRAN:FTH:TYPE?"), thermistor_types(),
                                  answer);
        } else if (meter.has_transducer(QStringLiteral("THER")) && r.contains(u"THER")) {
            answer.function = QStringLiteral("THER");
            ok = queries.ask_type(QStringLiteral("TEMPerature:TRAN:THER:TYPE?"), thermistor_types(),
                                  answer);
        }
        return ok;  // no transducer word: the function stays "TEMP"
    }
    if (first_reply.contains(u"TCO")) {
        return queries.ask_type(QStringLiteral("TCOuple:TYPE?"),
                                thermocouple_types(meter.dialect()), answer);
    }
    return true;
}

}  // namespace

SetupReadback read_channel_setup(ScanTables& scan, PendingSetup& pending,
                                 const InstrumentTables& instruments, Transport& transport,
                                 int slot) {
    SetupReadback result;
    if (slot < 0 || slot >= kSlotTableSize) {
        return result;
    }
    const InstrumentSlot& bound = instruments.slot_table[slot];
    const int count = std::clamp<int>(bound.channel_count, 0, kMaxChannels);
    const int card_type = bound.slot_card_type;
    const int bank_size = count / 2;  // also 10 on the relay card
    // A 4-wire channel's second pair: at or above the partner offset (channels 6-10 on the
    // relay card, the second bank on the others).
    const int partner_offset =
        card_info(card_type).partner_offset > 0 ? card_info(card_type).partner_offset : bank_size;
    const BoundMeter meter = transport.meter(slot);
    result.channel_count = count;
    for (int c = 0; c < count; ++c) {
        result.channels[c].enable_visible = true;
    }
    if (count == 0) {
        return result;
    }

    // All relay states in one reply. Without it the relays would show as open and the
    // next Set would open them, so a failed relay query ends the read-back as well.
    QString relay_states;
    if (card_type == kRelayCardType) {
        const Reply relays = transport.send_command(QStringLiteral("rout:clos?"), slot);
        if (!relays.ok()) {
            result.status = relays.status;
            result.failed_channel = 0;
            result.failed_command = QStringLiteral("rout:clos?");
            return result;
        }
        relay_states = relays.text;
    }

    for (int c = 0; c < count; ++c) {
        ChannelSetting& setting = scan.channels[slot][c];
        PendingChannel& channel = pending.channels[c];
        ChannelReadback& shown = result.channels[c];

        if (is_relay_channel(card_type, c)) {
            setting.channel_function = relay_function(relay_states, c);
            setting.temp_type = QStringLiteral("None");
            channel.function = setting.channel_function;
            channel.temp_type = setting.temp_type;
            channel.enabled = 1;
            shown = {true,
                     true,
                     false,
                     true,
                     true,
                     setting.channel_function,
                     setting.temp_type,
                     setting.temp_type_index};
            continue;
        }

        const QString function_query = QStringLiteral("rout:scan:func? %1").arg(c + 1);
        const Reply first = transport.send_command(function_query, slot);
        if (!first.ok()) {
            result.status = first.status;
            result.failed_channel = c;
            result.failed_command = function_query;
            return result;
        }
        // The translated first reply, for the 4-wire partner test below.
        const QString mapped_function = translate_function(first.text);

        // The instrument measures a current channel as the voltage across its shunt. A
        // current channel on any other function is no longer one and is read like the rest.
        const bool current =
            setting.channel_function.contains(u"ACI") || setting.channel_function.contains(u"DCI");
        if (current && (mapped_function == u"DCV" || mapped_function == u"ACV")) {
            setting.channel_function =
                mapped_function == u"DCV" ? QStringLiteral("DCI") : QStringLiteral("ACI");
            channel.function = setting.channel_function;
            channel.temp_type = setting.temp_type;
            shown.reached = true;
            shown.boxes_set = false;
            shown.enable_visible = true;
            shown.function_text = setting.channel_function;
            shown.type_text = setting.temp_type;
            shown.type_index = setting.temp_type_index;
            continue;
        }

        ChannelAnswer answer;
        answer.function = mapped_function;
        answer.type_index = setting.temp_type_index;
        const bool first_bank = c < bank_size;
        TemperatureQueries queries(transport, slot, meter, c);
        if (!resolve_temperature(queries, first.text, first_bank, answer)) {
            result.status = queries.status();
            result.failed_channel = c;
            result.failed_command = queries.command();
            return result;
        }

        bool function_enabled = true;
        const auto four_wire = {u"4W", u"FRTD", u"TRTD", u"FTH"};
        if (c >= partner_offset &&
            (holds_any(mapped_function, four_wire) || holds_any(answer.function, four_wire))) {
            answer.function = QStringLiteral("NONE");
            function_enabled = false;
        }
        const bool enabled = answer.function != u"NONE";

        setting.channel_function = answer.function;
        setting.temp_type = answer.temp_type;
        setting.temp_type_index = answer.type_index;
        channel.function = answer.function;
        channel.temp_type = answer.temp_type;
        channel.enabled = enabled ? 1 : 0;
        shown = {true,
                 true,
                 true,
                 enabled,
                 function_enabled,
                 answer.function,
                 answer.temp_type,
                 answer.type_index};
    }
    return result;
}

}  // namespace quillon
