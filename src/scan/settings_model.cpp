/*
 * Holds the settings model's stateless helpers. They convert between ColorValue and QColor, give
 * the default channel palette, and reset the scan setup and a channel's scaling. They also provide
 * the two-way function-name table between the window and the instrument, the transducer type lists
 * and their classification, pair locking, the functions each card and channel offer, the division
 * prefixes and two function tests. Each reads only its arguments and fixed tables.
 */
#include "scan/settings_model.h"

#include <cmath>

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

namespace quillon {

QColor to_qcolor(ColorValue value) {
    // ColorValue holds red in the low byte, then green, then blue, so 0x0000FF is pure red.
    return QColor(static_cast<int>(value & 0xFFu), static_cast<int>((value >> 8) & 0xFFu),
                  static_cast<int>((value >> 16) & 0xFFu));
}

ColorValue from_qcolor(const QColor& color) {
    // This is the inverse of to_qcolor through rgb_value; the alpha channel is dropped.
    return rgb_value(color.red(), color.green(), color.blue());
}

ChannelPalette default_channel_palette() {
    // Twenty colours, in channel order.
    return {
        rgb_value(60, 179, 113),  rgb_value(24, 116, 205),  rgb_value(205, 92, 92),
        rgb_value(209, 95, 238),  rgb_value(255, 215, 0),   rgb_value(0, 139, 139),
        rgb_value(128, 128, 128), rgb_value(0, 255, 0),     rgb_value(0, 255, 255),
        rgb_value(255, 0, 0),     rgb_value(255, 0, 255),   rgb_value(255, 255, 0),
        rgb_value(196, 136, 136), rgb_value(255, 128, 128), rgb_value(102, 205, 170),
        rgb_value(96, 175, 255),  rgb_value(128, 128, 255), rgb_value(255, 128, 192),
        rgb_value(255, 128, 255), rgb_value(255, 255, 128),
    };
}

void reset_scan_setup(ScanSetup& setup, const QDateTime& now, const QLocale& locale) {
    setup.scan_type = QStringLiteral("SCAN");
    setup.count_mode = 2;
    // A never-set slot holds count "0" and a channel timer in the locale's format, such as "0,5"
    // where the decimal separator is a comma.
    setup.count_value = QStringLiteral("0");
    setup.timer_mode = 0;
    setup.timer_value = locale.toString(0.5);
    setup.interval_mode = 0;
    setup.scan_interval = QStringLiteral("0.5");
    setup.start_time_enabled = 0;
    setup.start_time = now;
    setup.stop_time_enabled = 0;
    setup.stop_time = now;
}

void reset_channel_scaling(ChannelSetting& channel) {
    channel.division = QStringLiteral("1");
    channel.offset = QStringLiteral("0");
    channel.shunt_ohms = 1.0;
    channel.current_offset = 0.0;
    channel.temp_type = QStringLiteral("None");
}

QString translate_function(const QString& name, QString* mapped_function) {
    // Window names to instrument names first, then the instrument's replies back to
    // window names. "\"PERIOD\"" has no way back and passes through as it is.
    static const std::pair<const char*, const char*> kTable[] = {
        {"DCV", "\"VOLT\""},     {"ACV", "\"VOLT:AC\""},   {"DCI", "\"VOLT\""},
        {"ACI", "\"VOLT:AC\""},  {"2W", "\"RES\""},        {"4W", "\"FRES\""},
        {"FREQ", "\"FREQ\""},    {"PERIOD", "\"PERIOD\""}, {"NONE", "\"NONE\""},
        {"TCOUPL", "\"TCO\""},   {"TCO", "\"TCO\""},       {"PER", "\"PER\""},
        {"4W,TEMP", "\"TEMP\""}, {"TEMP", "\"TEMP\""},     {"TRTD", "\"TEMP\""},
        {"RTD", "\"TEMP\""},     {"FRTD", "\"TEMP\""},     {"FTH", "\"TEMP\""},
        {"THER", "\"TEMP\""},    {"\"VOLT:AC\"", "ACV"},   {"\"VOLT\"", "DCV"},
        {"\"FRES\"", "4W"},      {"\"RES\"", "2W"},        {"\"FREQ\"", "FREQ"},
        {"\"PER\"", "PER"},      {"\"TCO\"", "TCOUPL"},    {"\"TEMP\"", "TEMP"},
        {"\"NONE\"", "NONE"},
    };
    // An unknown name is returned unchanged. When mapped_function is given, it receives the same
    // result.
    QString result = name;
    // The search takes the first exact, case-sensitive match. "DCI" therefore goes out as
    // "\"VOLT\"", and a reply of "\"VOLT\"" comes back as "DCV", not "DCI".
    for (const auto& [from, to] : kTable) {
        if (name == QLatin1String(from)) {
            result = QString::fromLatin1(to);
            break;
        }
    }
    if (mapped_function != nullptr) {
        *mapped_function = result;
    }
    return result;
}

QStringList rtd_types() {
    return {QStringLiteral("PT100"), QStringLiteral("D100"),   QStringLiteral("F100"),
            QStringLiteral("PT385"), QStringLiteral("PT3916"), QStringLiteral("USER"),
            QStringLiteral("SPRTD")};
}

QStringList thermocouple_types(Dialect dialect) {
    QStringList types{QStringLiteral("E"), QStringLiteral("J"), QStringLiteral("K"),
                      QStringLiteral("N"), QStringLiteral("R"), QStringLiteral("S"),
                      QStringLiteral("T")};
    // The parenthesised dialect adds B and C in front, so its list starts B, C, E; the other
    // dialect starts at E.
    if (dialect == Dialect::Parenthesised) {
        types.prepend(QStringLiteral("C"));
        types.prepend(QStringLiteral("B"));
    }
    return types;
}

QStringList thermistor_types() {
    return {QStringLiteral("2252"), QStringLiteral("5000"), QStringLiteral("10000"),
            QStringLiteral("USER")};
}

QStringList transducer_types(const QString& function, Dialect dialect) {
    // Only the RTD, thermocouple and thermistor functions have transducer types; every other
    // function gets an empty list.
    if (function == u"RTD" || function == u"TRTD" || function == u"FRTD") {
        return rtd_types();
    }
    if (function == u"TCOUPL") {
        return thermocouple_types(dialect);
    }
    if (function == u"THER" || function == u"FTH") {
        return thermistor_types();
    }
    return {};
}

int classify_temp_type(Dialect dialect, const QString& type_name) {
    // The RTD list is searched first, so "USER" (also a thermistor type) is an RTD.
    if (rtd_types().contains(type_name)) {
        return 0;
    }
    if (thermocouple_types(dialect).contains(type_name)) {
        return 1;
    }
    // Thermistor types count only in the parenthesised dialect; in the other, "2252" gives -1.
    // "USER" never gets here because the RTD test catches it first.
    if (dialect == Dialect::Parenthesised && thermistor_types().contains(type_name)) {
        return 2;
    }
    return -1;
}

void compute_pair_locks(PendingSetup& pending, int channel_count) {
    const int count = std::clamp(channel_count, 0, kChannelTableSize);
    // bank_size uses the unclamped count. With 20 channels, a "NONE" channel from index 10 up is
    // locked, while one below 10 is unlocked.
    const int bank_size = channel_count / 2;
    // Channels at or past the clamped count are not written and keep their previous pair_locked.
    for (int c = 0; c < count; ++c) {
        PendingChannel& channel = pending.channels[c];
        channel.pair_locked = (channel.function == u"NONE" && c >= bank_size) ? 1 : 0;
    }
}

QStringList channel_function_list(int card_type, Dialect dialect, int channel, int channel_count) {
    // A channel outside 0 to channel_count - 1 offers no functions.
    if (channel < 0 || channel >= channel_count) {
        return {};
    }
    // Card 5 splits at channel 5 whatever the count; other cards split at half the count. With 20
    // channels, only channels 0-9 offer "4W" and the four-wire temperature functions.
    const bool first_half = card_type == 5 ? channel < 5 : channel < channel_count / 2;
    switch (card_type) {
        case 1:
        case 2:
            if (first_half) {
                return {"DCV", "ACV", "DCI", "ACI", "2W", "4W", "FREQ", "PER", "NONE"};
            }
            return {"DCV", "ACV", "DCI", "ACI", "2W", "FREQ", "PER", "NONE"};
        case 3:
            // The parenthesised dialect adds the thermistor and four-wire temperature functions on
            // card 3; the other dialect offers only "FRTD" in the first half.
            if (dialect == Dialect::Parenthesised) {
                if (first_half) {
                    return {"DCV",    "ACV", "DCI",  "ACI",  "2W",  "4W",   "FREQ", "PER",
                            "TCOUPL", "RTD", "TRTD", "FRTD", "FTH", "THER", "NONE"};
                }
                return {"DCV", "ACV",    "DCI", "ACI",  "2W",  "FREQ",
                        "PER", "TCOUPL", "RTD", "THER", "NONE"};
            }
            if (first_half) {
                return {"DCV",  "ACV", "DCI",    "ACI", "2W",   "4W",
                        "FREQ", "PER", "TCOUPL", "RTD", "FRTD", "NONE"};
            }
            return {"DCV", "ACV", "DCI", "ACI", "2W", "FREQ", "PER", "TCOUPL", "RTD", "NONE"};
        case 4:
            return {"DCV", "ACV", "DCI", "ACI", "FREQ", "PER", "NONE"};
        case 5:
            if (first_half) {
                return {"DCV", "ACV", "DCI", "ACI", "2W", "4W", "FREQ", "PER", "NONE"};
            }
            // On card 5, channels 5-9 offer the second-half list, and channels 10 and up offer
            // only "NO" and "NC".
            if (channel < 10) {
                return {"DCV", "ACV", "DCI", "ACI", "2W", "FREQ", "PER", "NONE"};
            }
            return {"NO", "NC"};
        // An unknown card type offers no functions.
        default:
            return {};
    }
}

// The prefixes run from smallest to largest, with "(none)" as the unscaled step between "m" and
// "K".
QStringList division_prefixes() {
    return {QStringLiteral("p"), QStringLiteral("n"),      QStringLiteral("u"),
            QStringLiteral("m"), QStringLiteral("(none)"), QStringLiteral("K"),
            QStringLiteral("M"), QStringLiteral("G")};
}

// Exactly four names count as four-wire. "RTD", "THER" and "4W,TEMP" do not.
bool is_four_wire_function(QStringView function) {
    return function == u"4W" || function == u"FRTD" || function == u"TRTD" || function == u"FTH";
}

// Only "DCI" and "ACI" count. translate_function sends both to the instrument as voltage
// functions.
bool is_current_function(QStringView function) {
    return function == u"DCI" || function == u"ACI";
}

}  // namespace quillon
