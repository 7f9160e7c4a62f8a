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
    return QColor(static_cast<int>(value & 0xFFu), static_cast<int>((value >> 8) & 0xFFu),
                  static_cast<int>((value >> 16) & 0xFFu));
}

ColorValue from_qcolor(const QColor& color) {
    return rgb_value(color.red(), color.green(), color.blue());
}

ChannelPalette default_channel_palette() {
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

CardInfo card_info(int card_type) {
    switch (card_type) {
        case 1:
        case 3:
        case 4:
            return {10, 5, 5};
        case 2:
            return {20, 10, 10};
        case 5:
            // Ten measuring channels (1-5 pair with 6-10) and ten relays.
            return {20, 10, 5};
        default:
            return {};
    }
}

bool is_relay_channel(int card_type, int channel) {
    return card_type == kRelayCardType && channel >= 10;
}

std::int16_t to_int16(double value) {
    const double nearest = std::nearbyint(value);
    if (!(nearest >= std::numeric_limits<std::int16_t>::min() &&
          nearest <= std::numeric_limits<std::int16_t>::max())) {
        return 0;
    }
    return static_cast<std::int16_t>(nearest);
}

QString trim_blanks(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == QChar(u' ')) {
        ++first;
    }
    while (last > first && text.at(last - 1) == QChar(u' ')) {
        --last;
    }
    return text.mid(first, last - first);
}

void reset_scan_setup(ScanSetup& setup, const QDateTime& now, const QLocale& locale) {
    setup.scan_type = QStringLiteral("SCAN");
    setup.count_mode = 2;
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
    channel.last_reading = QStringLiteral(" ");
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
    QString result = name;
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

namespace {

bool is_skipped(QChar ch) {
    return ch == u' ' || ch == u'\t' || ch == u'\n';
}

bool is_digit(QChar ch) {
    return ch >= u'0' && ch <= u'9';
}

// Reads text as a sequence of characters with blanks, tabs and line feeds left out.
class NumberReader {
  public:
    explicit NumberReader(const QString& text) : text_(text) { skip(); }
    bool at_end() const { return pos_ >= text_.size(); }
    QChar peek() const { return at_end() ? QChar() : text_[pos_]; }
    void next() {
        ++pos_;
        skip();
    }

  private:
    void skip() {
        while (!at_end() && is_skipped(text_[pos_])) {
            ++pos_;
        }
    }
    const QString& text_;
    qsizetype pos_ = 0;
};

}  // namespace

double leading_number(const QString& text) {
    NumberReader reader(text);

    bool negative = false;
    if (reader.peek() == u'+' || reader.peek() == u'-') {
        negative = reader.peek() == u'-';
        reader.next();
    }

    std::string int_digits;
    std::string frac_digits;
    while (is_digit(reader.peek())) {
        int_digits += static_cast<char>(reader.peek().unicode());
        reader.next();
    }
    if (reader.peek() == u'.') {
        reader.next();
        while (is_digit(reader.peek())) {
            frac_digits += static_cast<char>(reader.peek().unicode());
            reader.next();
        }
    }
    if (int_digits.empty() && frac_digits.empty()) {
        return 0.0;
    }

    // The exponent counts only when at least one digit follows the letter and its sign;
    // "1e" is 1. Its size is capped so that absurd exponents cannot overflow an int.
    constexpr long kExponentCap = 100000;
    long exponent = 0;
    if (reader.peek() == u'E' || reader.peek() == u'e') {
        reader.next();
        bool exponent_negative = false;
        if (reader.peek() == u'+' || reader.peek() == u'-') {
            exponent_negative = reader.peek() == u'-';
            reader.next();
        }
        while (is_digit(reader.peek())) {
            exponent = std::min(kExponentCap, exponent * 10 + (reader.peek().unicode() - u'0'));
            reader.next();
        }
        if (exponent_negative) {
            exponent = -exponent;
        }
    }

    std::string number = int_digits.empty() ? std::string("0") : int_digits;
    if (!frac_digits.empty()) {
        number += '.';
        number += frac_digits;
    }
    number += 'e';
    number += std::to_string(exponent);

    double value = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)end;
    if (error == std::errc::result_out_of_range) {
        // Decide between overflow and underflow from the decimal magnitude of the number.
        const auto first_int = int_digits.find_first_not_of('0');
        long magnitude = 0;
        if (first_int != std::string::npos) {
            magnitude = static_cast<long>(int_digits.size() - first_int) + exponent;
        } else {
            const auto first_frac = frac_digits.find_first_not_of('0');
            magnitude = first_frac == std::string::npos ? std::numeric_limits<long>::min()
                                                        : exponent - static_cast<long>(first_frac);
        }
        value = magnitude > 0 ? std::numeric_limits<double>::max() : 0.0;
    } else if (error != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

double parse_si_value(const QString& text) {
    const double value = leading_number(text);
    if (text.isEmpty()) {
        return value;
    }
    switch (text.back().unicode()) {
        case u'K':
        case u'k':
            return value * 1e3;
        case u'M':
            return value * 1e6;
        case u'G':
            return value * 1e9;
        case u'T':
            return value * 1e12;
        case u'm':
            return value * 1e-3;
        case u'u':
            return value * 1e-6;
        case u'n':
            return value * 1e-9;
        case u'p':
            return value * 1e-12;
        default:
            return value;
    }
}

QStringList rtd_types() {
    return {QStringLiteral("PT100"), QStringLiteral("D100"),   QStringLiteral("F100"),
            QStringLiteral("PT385"), QStringLiteral("PT3916"), QStringLiteral("USER"),
            QStringLiteral("SPRTD")};
}

QStringList thermocouple_types(bool known_model) {
    QStringList types{QStringLiteral("E"), QStringLiteral("J"), QStringLiteral("K"),
                      QStringLiteral("N"), QStringLiteral("R"), QStringLiteral("S"),
                      QStringLiteral("T")};
    if (known_model) {
        types.prepend(QStringLiteral("C"));
        types.prepend(QStringLiteral("B"));
    }
    return types;
}

QStringList thermistor_types() {
    return {QStringLiteral("2252"), QStringLiteral("5000"), QStringLiteral("10000"),
            QStringLiteral("USER")};
}

QStringList transducer_types(const QString& function, bool known_model) {
    if (function == u"RTD" || function == u"TRTD" || function == u"FRTD") {
        return rtd_types();
    }
    if (function == u"TCOUPL") {
        return thermocouple_types(known_model);
    }
    if (function == u"THER" || function == u"FTH") {
        return thermistor_types();
    }
    return {};
}

int classify_temp_type(bool known_model, const QString& type_name) {
    // The RTD list is searched first, so "USER" (also a thermistor type) is an RTD.
    if (rtd_types().contains(type_name)) {
        return 0;
    }
    if (thermocouple_types(known_model).contains(type_name)) {
        return 1;
    }
    if (known_model && thermistor_types().contains(type_name)) {
        return 2;
    }
    return -1;
}

void compute_pair_locks(PendingSetup& pending, int channel_count) {
    const int count = std::clamp(channel_count, 0, kChannelTableSize);
    const int bank_size = channel_count / 2;
    for (int c = 0; c < count; ++c) {
        PendingChannel& channel = pending.channels[c];
        channel.pair_locked = (channel.function == u"NONE" && c >= bank_size) ? 1 : 0;
    }
}

QStringList channel_function_list(int card_type, bool known_model, int channel, int channel_count) {
    if (channel < 0 || channel >= channel_count) {
        return {};
    }
    const bool first_half = card_type == 5 ? channel < 5 : channel < channel_count / 2;
    switch (card_type) {
        case 1:
        case 2:
            if (first_half) {
                return {"DCV", "ACV", "2W", "4W", "FREQ", "PER", "NONE"};
            }
            return {"DCV", "ACV", "2W", "FREQ", "PER", "NONE"};
        case 3:
            if (known_model) {
                if (first_half) {
                    return {"DCV", "ACV",  "2W",   "4W",  "FREQ", "PER", "TCOUPL",
                            "RTD", "TRTD", "FRTD", "FTH", "THER", "NONE"};
                }
                return {"DCV", "ACV", "2W", "FREQ", "PER", "TCOUPL", "RTD", "THER", "NONE"};
            }
            if (first_half) {
                return {"DCV", "ACV", "2W", "4W", "FREQ", "PER", "TCOUPL", "RTD", "FRTD", "NONE"};
            }
            return {"DCV", "ACV", "2W", "FREQ", "PER", "TCOUPL", "RTD", "NONE"};
        case 4:
            return {"DCV", "ACV", "FREQ", "PER", "NONE"};
        case 5:
            if (first_half) {
                return {"DCV", "ACV", "2W", "4W", "FREQ", "PER", "NONE"};
            }
            if (channel < 10) {
                return {"DCV", "ACV", "2W", "FREQ", "PER", "NONE"};
            }
            return {"NO", "NC"};
        default:
            return {};
    }
}

QStringList division_prefixes() {
    return {QStringLiteral("p"), QStringLiteral("n"),      QStringLiteral("u"),
            QStringLiteral("m"), QStringLiteral("(none)"), QStringLiteral("K"),
            QStringLiteral("M"), QStringLiteral("G")};
}

}  // namespace quillon
