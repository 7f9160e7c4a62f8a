#pragma once

#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

#include "instrument/bound_meter.h"
#include "instrument/card_info.h"
#include "instrument/instrument_tables.h"
#include "platform/number_text.h"

namespace quillon {

// A colour as the program stores it: red + 256 x green + 65536 x blue.
using ColorValue = std::uint32_t;
constexpr ColorValue rgb_value(int red, int green, int blue) {
    return static_cast<ColorValue>(red) + 256u * static_cast<ColorValue>(green) +
           65536u * static_cast<ColorValue>(blue);
}
QColor to_qcolor(ColorValue value);
ColorValue from_qcolor(const QColor& color);

// The default colour of channels 1 to 20 on every slot.
using ChannelPalette = std::array<ColorValue, kMaxChannels>;
ChannelPalette default_channel_palette();

// How one slot's instrument scans (applied settings).
struct ScanSetup {
    QString scan_type = QStringLiteral("SCAN");  // "SCAN" or "STEP"
    int count_mode = 2;  // 0 after N channels, 1 after N scans, 2 until stopped
    QString count_value = QStringLiteral("0");
    int timer_mode = 0;     // 1 = "Per Channel Interval" chosen
    QString timer_value;    // seconds, in the user's number format
    int interval_mode = 0;  // 0 from the previous fetch, 1 from the previous start
    QString scan_interval = QStringLiteral("0.5");
    int start_time_enabled = 0;
    QDateTime start_time;
    int stop_time_enabled = 0;
    QDateTime stop_time;

    friend bool operator==(const ScanSetup&, const ScanSetup&) = default;
};

// One channel of one slot (applied settings and the newest reading).
struct ChannelSetting {
    QString channel_function;  // empty until the first read-back
    QString temp_type = QStringLiteral("None");
    int temp_type_index = 0;
    QString division = QStringLiteral("1");
    QString offset = QStringLiteral("0");
    ColorValue channel_color = 0;
    double shunt_ohms = 1.0;
    double current_offset = 0.0;
};

// The settings window's working copy of one channel.
struct PendingChannel {
    QString function;
    int enabled = 1;
    int pair_locked = 0;
    QString temp_type = QStringLiteral("None");
    QString division_text = QStringLiteral("1");
    QString division_prefix = QStringLiteral("(none)");
    QString offset_text = QStringLiteral("0");
    ColorValue color = 0;
};

// The settings window's working copy of one slot: the ScanSetup fields plus channels.
// It starts with the window's own defaults (channel timer "0.5", scan interval "10");
// the settings window fills it from the slot's applied setup (pending_from_applied).
struct PendingSetup : ScanSetup {
    PendingSetup() {
        timer_value = QStringLiteral("0.5");
        scan_interval = QStringLiteral("10");
    }
    std::array<PendingChannel, kChannelTableSize> channels{};
};

// The scan configuration's program-wide tables, indexed [slot][channel].
struct ScanTables {
    std::array<ScanSetup, kSlotTableSize> setups{};
    std::array<std::array<ChannelSetting, kChannelTableSize>, kSlotTableSize> channels{};
};

// Start-up and binding defaults of a slot's ScanSetup: "SCAN", count mode 2, "0",
// timer 0.5 in the locale's number format, interval "0.5", both times now.
void reset_scan_setup(ScanSetup& setup, const QDateTime& now, const QLocale& locale);
// Binding defaults of a channel: division "1", offset "0", shunt 1 ohm,
// current offset 0, type "None". Function and colour are left alone.
void reset_channel_scaling(ChannelSetting& channel);

// Window function name <-> instrument function name, first match in a fixed order;
// anything unknown comes back unchanged. When mapped_function is given it receives
// the result as well.
QString translate_function(const QString& name, QString* mapped_function = nullptr);

// 0 = RTD list, 1 = thermocouple list, 2 = thermistor list, -1 = none.
int classify_temp_type(Dialect dialect, const QString& type_name);

// For channels 0 to channel_count - 1: pair_locked = 1 when the channel is at or above
// bank_size (channel_count / 2) and its pending function is "NONE", else 0.
void compute_pair_locks(PendingSetup& pending, int channel_count);

// The "Function" drop-down of channel index `channel` (0-based) on a slot with the given
// card type and channel count; empty for an unknown card or a channel outside the card.
// Wherever a channel can measure DC and AC voltage it can measure current through a
// shunt, so "DCI" and "ACI" follow "DCV" and "ACV" on every measuring channel.
QStringList channel_function_list(int card_type, Dialect dialect, int channel, int channel_count);

// Transducer type lists.
QStringList rtd_types();
QStringList thermocouple_types(Dialect dialect);
QStringList thermistor_types();
// The type list that belongs to a function ("RTD" -> RTD list, ...); empty for others.
QStringList transducer_types(const QString& function, Dialect dialect);

// The unit prefixes of the "Division" column, in list order.
QStringList division_prefixes();

// A function that takes the partner channel as its second pair ("4W", "FRTD", "TRTD",
// "FTH").
bool is_four_wire_function(QStringView function);

// A current through a shunt ("DCI", "ACI"): measured as a voltage, converted with the
// channel's shunt_ohms and current_offset.
bool is_current_function(QStringView function);

}  // namespace quillon
