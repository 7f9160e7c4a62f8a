#include "scan/channel_readback.h"

#include <QByteArray>
#include <algorithm>

#include "instrument/transport.h"
#include "instrument/visa_library.h"

namespace quillon {

using namespace visa;

namespace {

constexpr int kTableColumns = 10;

// The slot's channel count, or 0 for a slot outside the table or without a card.
int slot_channel_count(const InstrumentTables& instruments, int slot) {
    if (slot < 0 || slot >= kSlotTableSize) {
        return 0;
    }
    const int count = instruments.slot_table[slot].channel_count;
    return std::clamp(count, 0, kMaxChannels);
}

// A time of day with seconds in the locale's own order and separators, without the
// time zone that the locale's long form carries.
QString time_format_with_seconds(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (const QChar ch : format) {
        if (ch == QChar(u'\'')) {
            quoted = !quoted;
        }
        if (!quoted && ch == QChar(u't')) {
            continue;
        }
        result += ch;
    }
    return result.trimmed();
}

QString date_time_text(const QDateTime& when, const QLocale& locale) {
    return locale.toString(when.date(), QLocale::ShortFormat) + QChar(u' ') +
           locale.toString(when.time(), time_format_with_seconds(locale));
}

// When the slot's run ends: after its count ("After 100 scans", "After 25 readings"),
// at its stop time, whichever comes first, or when the operator stops it ("user").
QString stop_text(const ScanSetup& setup, const QLocale& locale) {
    QString count;
    if (setup.count_mode == 0 || setup.count_mode == 1) {
        const QString value = trim_blanks(setup.count_value);
        count = QStringLiteral("After %1 %2%3")
                    .arg(value,
                         setup.count_mode == 1 ? QStringLiteral("scan") : QStringLiteral("reading"),
                         value == u"1" ? QString() : QStringLiteral("s"));
    }
    if (setup.stop_time_enabled == 0) {
        return count.isEmpty() ? QStringLiteral("user") : count;
    }
    const QString time = date_time_text(setup.stop_time, locale);
    return count.isEmpty() ? time : count + QStringLiteral(" or ") + time;
}

}  // namespace

ViStatus meter_scan_func(ScanTables& scan, const InstrumentTables& instruments,
                         Transport& transport, int slot) {
    const int count = slot_channel_count(instruments, slot);
    if (count == 0) {
        return VI_SUCCESS;
    }
    auto& channels = scan.channels[slot];
    const int card_type = instruments.slot_table[slot].slot_card_type;
    const bool relay_card = card_type == kRelayCardType;
    // Distance from a 4-wire channel to the channel the instrument takes as its second
    // pair: half the card, except on the relay card, whose ten measuring channels pair
    // 1-5 with 6-10.
    const int partner_offset =
        card_info(card_type).partner_offset > 0 ? card_info(card_type).partner_offset : count / 2;
    // Channels read in this pass whose function occupies their partner.
    std::array<bool, kChannelTableSize> occupies_partner{};

    // The relay card tells the state of every relay at once: one digit per channel,
    // separated by single characters. Its status is not acted upon.
    QString relay_states;
    if (relay_card) {
        relay_states = transport.send_command(QStringLiteral("rout:clos?"), slot).text;
    }

    for (int c = 0; c < count; ++c) {
        QString& function = channels[c].channel_function;

        // The instrument reports a current channel as a voltage function, so the
        // function the setup gave it stays.
        if (function.contains(QStringLiteral("ACI")) || function.contains(QStringLiteral("DCI"))) {
            continue;
        }
        if (is_relay_channel(card_type, c)) {
            function = relay_function(relay_states, c);
            continue;
        }

        const Reply answer =
            transport.send_command(QStringLiteral("rout:scan:func? %1").arg(c + 1), slot);
        if (!answer.ok()) {
            return answer.status;
        }
        const QString& reply = answer.text;
        function = translate_function(reply);

        bool four_wire = function.contains(QStringLiteral("4W"));

        // A temperature channel: only the transducer tells a 4-wire RTD apart. The
        // 3- and 4-wire transducers also take the partner channel.
        if (reply.contains(QStringLiteral("TEMP"))) {
            const QString query = QStringLiteral("TEMPerature:TRANsducer? ") +
                                  transport.meter(slot).channel_list(c + 1);
            const QString transducer = transport.send_command(query, slot).text;
            if (transducer.contains(QStringLiteral("FRTD"))) {
                function = QStringLiteral("FRTD");
            }
            four_wire = four_wire || transducer.contains(QStringLiteral("FRTD")) ||
                        transducer.contains(QStringLiteral("TRTD")) ||
                        transducer.contains(QStringLiteral("FTH"));
        }

        // The second pair of a 4-wire channel takes no reading of its own, whatever the
        // instrument reports for it.
        if (c >= partner_offset && occupies_partner[c - partner_offset]) {
            function = QStringLiteral("NONE");
            four_wire = false;
        }
        occupies_partner[c] = four_wire;
    }
    return VI_SUCCESS;
}

QString relay_function(const QString& relay_states, int channel) {
    const qsizetype position = 2 * static_cast<qsizetype>(channel);
    const QString digit =
        position < relay_states.size() ? relay_states.mid(position, 1) : QString();
    return leading_number(digit) != 0.0 ? QStringLiteral("NC") : QStringLiteral("NO");
}

int channel_caption_row(int channel) {
    return channel < kTableColumns ? 0 : 2;
}

int channel_column(int channel) {
    return channel % kTableColumns;
}

ChannelTableLayout channel_table_layout(const ScanTables& scan, const InstrumentTables& instruments,
                                        int slot) {
    ChannelTableLayout layout;
    const int count = slot_channel_count(instruments, slot);
    layout.rows = count == 10 ? 2 : 4;
    layout.cells.reserve(static_cast<std::size_t>(count));
    for (int c = 0; c < count; ++c) {
        const ChannelSetting& channel = scan.channels[slot][c];
        ChannelTableCell cell;
        cell.row = channel_caption_row(c);
        cell.column = channel_column(c);
        cell.caption =
            QStringLiteral("CH %1(%2)").arg(c + 1).arg(trim_blanks(channel.channel_function));
        cell.value_color = channel.channel_color;
        layout.cells.push_back(cell);
    }
    return layout;
}

ChannelPlan make_channel_plan(const ScanTables& scan, const InstrumentTables& instruments,
                              int slot) {
    ChannelPlan plan;
    if (slot < 0 || slot >= kSlotTableSize) {
        return plan;
    }
    const InstrumentSlot& bound = instruments.slot_table[slot];
    plan.channel_count = std::clamp(static_cast<int>(bound.channel_count), 0, kMaxChannels);
    for (int c = 0; c < plan.channel_count; ++c) {
        plan.measuring[c] = !is_relay_channel(bound.slot_card_type, c) &&
                            !scan.channels[slot][c].channel_function.contains(u"NONE");
    }
    return plan;
}

double count_measuring_channels(const ScanTables& scan, const InstrumentTables& instruments,
                                int slot) {
    const ChannelPlan plan = make_channel_plan(scan, instruments, slot);
    return static_cast<double>(
        std::count(plan.measuring.begin(), plan.measuring.begin() + plan.channel_count, true));
}

std::array<QString, 6> summary_row(const ScanTables& scan, const InstrumentTables& instruments,
                                   int slot, const QLocale& locale) {
    std::array<QString, 6> row;
    if (slot < 0 || slot >= kSlotTableSize) {
        return row;
    }
    const ScanSetup& setup = scan.setups[slot];
    const QStringList& devices = instruments.connect_scan_device;
    row[0] = slot < devices.size() ? devices.at(slot) : QString();
    row[1] = setup.scan_type.right(4);
    row[2] = (setup.count_mode == 0 || setup.count_mode == 1) ? setup.count_value
                                                              : QStringLiteral("Default");
    row[3] = setup.scan_interval;
    row[4] = setup.start_time_enabled != 0 ? date_time_text(setup.start_time, locale)
                                           : QStringLiteral("Immediately");
    row[5] = stop_text(setup, locale);
    return row;
}

}  // namespace quillon
