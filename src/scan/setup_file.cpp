/*
 * Saves and loads a slot's scan setup as sectioned key=value text, and checks a file against the
 * connected card before anything from it is used. setup_file_text writes the pending setup and the
 * applied shunt values through TextWriter, and write_setup_file stores the text with QSaveFile,
 * which replaces the target only on commit. check_setup_file and check_setup_text parse the text
 * into a PrivateProfile. check_profile then matches the card type and channel count and reads
 * every entry through Checker in loading order, stopping at the first unusable one and recording
 * it in a SetupFileCheck. load_setup copies a checked LoadedSetup into the pending copy and the
 * applied shunt values, and SetupFileCheck::message turns each outcome into the operator's text.
 */
#include "scan/setup_file.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "instrument/card_info.h"
#include "platform/private_profile.h"
#include "scan/decimal_text.h"
#include "scan/number_boxes.h"

namespace quillon {

namespace {

// Sections and keys, as every file has them.
constexpr std::string_view kCardSection = "Scaner Card";
// Section and key names are written and read with these exact spellings; changing one makes
// existing files fail the check as missing entries.
constexpr std::string_view kCardKey = "ScanerCard";
constexpr std::string_view kCountSection = "Channel Count";
constexpr std::string_view kCountKey = "ChannelCount";
constexpr std::string_view kScanTypeSection = "Scan Type";
constexpr std::string_view kScanTypeKey = "ScanType";
constexpr std::string_view kScanCountSection = "Scan Count";
constexpr std::string_view kCountModeKey = "scanCount_Status";
constexpr std::string_view kCountValueKey = "ScanCount";
constexpr std::string_view kIntervalSection = "Scan Interval";
constexpr std::string_view kTimerModeKey = "ChannelInterval";
constexpr std::string_view kTimerValueKey = "ChannelTime";
constexpr std::string_view kIntervalModeKey = "ScanInterval";
constexpr std::string_view kIntervalValueKey = "ScanTime";
constexpr std::string_view kEnableSection = "Enable Channel";
constexpr std::string_view kEnableKey = "EnableChannel";
constexpr std::string_view kFunctionSection = "Function";
constexpr std::string_view kFunctionKey = "Function";
constexpr std::string_view kShuntSection = "DCI_ACI";
constexpr std::string_view kOhmsKey = "Ohm";
constexpr std::string_view kCurrentKey = "Current";
constexpr std::string_view kTypeSection = "TEMP Type/ TCO Type";
constexpr std::string_view kTypeKey = "TEMP_TCO";
constexpr std::string_view kDivisionSection = "Division";
constexpr std::string_view kDivisionKey = "Division";
constexpr std::string_view kPrefixKey = "Unit";
constexpr std::string_view kOffsetSection = "Offset";
constexpr std::string_view kOffsetKey = "Offset";

// The thermocouple card, the only one whose files carry transducer types.
constexpr int kThermocoupleCardType = 3;

// "Function(3)".
std::string indexed(std::string_view key, int channel) {
    // The index is 0-based as the loops pass it, so the first channel's function key is
    // "Function(0)".
    return std::string(key) + '(' + std::to_string(channel) + ')';
}

int channels_of(SetupFileSlot slot) {
    // The clamp keeps every per-channel loop inside the channel arrays, even for a slot reporting
    // too many channels.
    return std::clamp(slot.channel_count, 0, kMaxChannels);
}

bool has_temp_types(SetupFileSlot slot) {
    // Files of every other card have no type section; writing and checking both skip it.
    return slot.card_type == kThermocoupleCardType;
}

class TextWriter {
  public:
    void section(std::string_view name) { line('[' + std::string(name) + ']'); }
    void entry(std::string_view key, const QString& value) {
        // Every value passes through one_line, including numbers converted to text.
        line(std::string(key) + '=' + one_line(value).toStdString());
    }
    void entry(std::string_view key, int value) { entry(key, QString::number(value)); }
    void entry(std::string_view key, double value) {
        // The ternary turns -0.0 into 0.0, so the file gets "0" rather than "-0"; the shortest
        // form that reads back as the same double is written, so 0.1 gives "0.1".
        entry(key,
              QString::number(value == 0.0 ? 0.0 : value, 'g', QLocale::FloatingPointShortest));
    }
    // The text is moved out, which leaves the writer with no text.
    std::string take() { return std::move(text_); }

  private:
    // A line break would end the entry and start a line of its own.
    static QString one_line(QString text) {
        // CR and LF become spaces and NULs are dropped, so the value stays on its own key=value
        // line.
        text.replace(QChar(u'\r'), QChar(u' '));
        text.replace(QChar(u'\n'), QChar(u' '));
        text.remove(QChar(u'\0'));
        return text;
    }
    void line(const std::string& text) {
        text_ += text;
        // Every line ends in CR LF, the last one included.
        text_ += "\r\n";
    }
    std::string text_;
};

// "one of: SCAN, STEP".
QString one_of(const QStringList& allowed) {
    return QStringLiteral("one of: ") + allowed.join(QStringLiteral(", "));
}

// The transducer types a file may give a channel with `function`: the function's type
// list; for a function without one, "None" or any type of the model (a channel keeps
// its type when its function changes, and it is never sent then).
QStringList file_types(const QString& function, Dialect dialect) {
    // A function with its own list allows only that list; any other allows "None" plus every known
    // type, with duplicates removed.
    QStringList types = transducer_types(function, dialect);
    if (!types.isEmpty()) {
        return types;
    }
    types << QStringLiteral("None") << rtd_types() << thermocouple_types(dialect)
          << thermistor_types();
    types.removeDuplicates();
    return types;
}

}  // namespace

SetupFileSlot setup_file_slot(const BoundMeter& meter) {
    return {meter.card_type(), meter.channel_count(), meter.dialect()};
}

namespace {

// Reads the entries in loading order and stops at the first one that cannot be used.
class Checker {
  public:
    // ok_ latches: after the first failure every reader returns a placeholder and fail records
    // nothing more, so the result names only the first bad entry.
    Checker(const PrivateProfile& profile, SetupFileCheck& result)
        : profile_(profile), result_(result) {}

    bool ok() const { return ok_; }

    // A text that may be missing (then empty).
    QString text(std::string_view section, const std::string& key) {
        // Goes around required, so a missing entry gives empty text and never fails the check.
        return profile_.value(section, key);
    }
    // A text that must be one of `allowed`.
    QString choice(std::string_view section, const std::string& key, const QStringList& allowed) {
        const QString value = required(section, key);
        if (ok_ && !allowed.contains(value)) {
            fail(section, key, value, one_of(allowed));
        }
        return value;
    }
    // A whole number from `low` to `high`.
    int whole(std::string_view section, const std::string& key, int low, int high) {
        const QString value = required(section, key);
        if (!ok_) {
            // low is only a placeholder; check_profile discards the whole setup when the check has
            // failed.
            return low;
        }
        const double number = decimal_value(value);
        // The floor test turns away fractions, so a count mode of "2.5" fails as well as "3".
        if (!is_decimal_number(value) || number != std::floor(number) || number < low ||
            number > high) {
            fail(section, key, value, whole_range(low, high));
            return low;
        }
        return static_cast<int>(number);
    }
    // The count value of `count_mode`, as its box would hold it ("08" -> "8").
    QString count(std::string_view section, const std::string& key, int count_mode) {
        const QString value = required(section, key);
        if (!ok_) {
            return {};
        }
        if (!is_count_value(value, count_mode)) {
            const SpinnerRange range = count_value_range(count_mode);
            fail(section, key, value, whole_range(range.minimum, range.maximum));
            return {};
        }
        return QString::number(static_cast<int>(decimal_value(value)));
    }
    // Seconds the interval boxes can show, as text with "." as the decimal point.
    QString seconds(std::string_view section, const std::string& key) {
        QString value = required(section, key);
        if (ok_ && !is_interval_seconds(value)) {
            fail(section, key, value,
                 QStringLiteral("seconds from 0 to %1 in whole milliseconds")
                     .arg(kIntervalLimitSeconds));
        }
        // A value given with a decimal comma is stored with a point, and only once it has passed
        // the check.
        return ok_ ? value.replace(QChar(u','), QChar(u'.')) : QString();
    }
    // A decimal number above `above` when given.
    double decimal(std::string_view section, const std::string& key,
                   std::optional<double> above = std::nullopt) {
        // The wording is built first, so number reports the same allowed text when the entry is
        // not a number at all.
        const QString allowed = above
                                    ? QStringLiteral("a number above %1").arg(decimal_text(*above))
                                    : QStringLiteral("a number");
        const std::optional<double> value = number(section, key, allowed);
        if (!value) {
            return 0.0;
        }
        // The bound is strict: with `above` 0.0 an ohms entry of "0" fails and "0.5" passes.
        if (above && !(*value > *above)) {
            // The raw text is read again because number returned only the parsed value.
            fail(section, key, profile_.value(section, key), allowed);
        }
        return *value;
    }
    // Any number, nothing when it is missing or not one (the check has failed then).
    std::optional<double> number(std::string_view section, const std::string& key,
                                 const QString& allowed = QStringLiteral("a number")) {
        const QString value = required(section, key);
        if (!ok_) {
            return std::nullopt;
        }
        const double parsed = decimal_value(value);
        // A text that parses to infinity or NaN is refused like any non-number.
        if (!is_decimal_number(value) || !std::isfinite(parsed)) {
            fail(section, key, value, allowed);
            return std::nullopt;
        }
        return parsed;
    }

  private:
    static QString whole_range(int low, int high) {
        return QStringLiteral("a whole number from %1 to %2").arg(low).arg(high);
    }
    QString required(std::string_view section, const std::string& key) {
        // A missing entry is recorded with no value, which sets entry_missing for the message.
        if (ok_ && !profile_.contains(section, key)) {
            fail(section, key, std::nullopt, {});
        }
        return ok_ ? profile_.value(section, key) : QString();
    }
    // `value` is nothing when the entry is missing.
    void fail(std::string_view section, const std::string& key, const std::optional<QString>& value,
              const QString& allowed) {
        if (!ok_) {
            return;
        }
        ok_ = false;
        result_.outcome = SetupFileCheck::Outcome::BadEntry;
        // The failed entry is named as "[Section] key", for example "[Function] Function(3)".
        result_.entry = QStringLiteral("[%1] %2").arg(
            QString::fromUtf8(section.data(), static_cast<qsizetype>(section.size())),
            QString::fromStdString(key));
        result_.entry_missing = !value.has_value();
        result_.value = value.value_or(QString());
        result_.allowed = allowed;
    }

    const PrivateProfile& profile_;
    SetupFileCheck& result_;
    bool ok_ = true;
};

SetupFileCheck check_profile(const PrivateProfile& profile, SetupFileSlot slot) {
    SetupFileCheck result;
    // WrongCard is the default, and the file's card and count are recorded before any check, so
    // each early return below carries them for the message.
    result.outcome = SetupFileCheck::Outcome::WrongCard;
    result.slot = slot;
    result.file_card = profile.value(kCardSection, kCardKey);
    result.file_channels = profile.value(kCountSection, kCountKey);
    // A slot with an unsupported card or a channel count outside 1 to kMaxChannels can never load
    // a file.
    if (card_info(slot.card_type).channel_count == 0 || slot.channel_count < 1 ||
        slot.channel_count > kMaxChannels) {
        return result;
    }
    const QString card = profile.value(kCardSection, kCardKey);
    // The card type is compared as text, so "02" does not match type 2 and an empty entry never
    // matches.
    if (card.isEmpty() || card != QString::number(slot.card_type)) {
        return result;
    }

    Checker check(profile, result);
    // A missing or non-numeric count fails as BadEntry through Checker; a valid count that differs
    // falls through to WrongCard.
    const std::optional<double> count = check.number(kCountSection, std::string(kCountKey));
    if (!check.ok()) {
        return result;
    }
    // A file for 10 channels on a 20-channel slot returns here with the outcome still WrongCard.
    if (*count != slot.channel_count) {
        return result;
    }

    LoadedSetup& setup = result.setup;
    const int channels = channels_of(slot);
    setup.channel_count = channels;
    setup.has_temp_types = has_temp_types(slot);
    // The reads follow loading order, so a file with several faults reports the first one
    // load_setup would meet.
    setup.scan_type = check.choice(kScanTypeSection, std::string(kScanTypeKey),
                                   {QStringLiteral("SCAN"), QStringLiteral("STEP")});
    setup.count_mode = check.whole(kScanCountSection, std::string(kCountModeKey), 0, 2);
    // The allowed count range depends on the mode read just before; after a failed mode, count
    // returns empty without another check.
    setup.count_value =
        check.count(kScanCountSection, std::string(kCountValueKey), setup.count_mode);
    setup.timer_mode = check.whole(kIntervalSection, std::string(kTimerModeKey), 0, 1);
    setup.timer_value = check.seconds(kIntervalSection, std::string(kTimerValueKey));
    setup.interval_mode = check.whole(kIntervalSection, std::string(kIntervalModeKey), 0, 1);
    setup.scan_interval = check.seconds(kIntervalSection, std::string(kIntervalValueKey));
    for (int c = 0; c < channels; ++c) {
        setup.channels[c].enabled = check.whole(kEnableSection, indexed(kEnableKey, c), 0, 1);
    }
    for (int c = 0; c < channels; ++c) {
        setup.channels[c].function = check.choice(
            kFunctionSection, indexed(kFunctionKey, c),
            channel_function_list(slot.card_type, slot.dialect, c, slot.channel_count));
    }
    for (int c = 0; c < channels; ++c) {
        // The shunt must be above 0 ohms; the current offset may be any finite number.
        setup.channels[c].shunt_ohms = check.decimal(kShuntSection, indexed(kOhmsKey, c), 0.0);
        setup.channels[c].current_offset = check.decimal(kShuntSection, indexed(kCurrentKey, c));
    }
    if (setup.has_temp_types) {
        for (int c = 0; c < channels; ++c) {
            // The type is checked against the function this same file gives the channel.
            setup.channels[c].temp_type =
                check.choice(kTypeSection, indexed(kTypeKey, c),
                             file_types(setup.channels[c].function, slot.dialect));
        }
    }
    for (int c = 0; c < channels; ++c) {
        // Division and offset texts are not checked: any text passes, and a missing entry reads as
        // empty.
        setup.channels[c].division_text = check.text(kDivisionSection, indexed(kDivisionKey, c));
        setup.channels[c].division_prefix =
            check.choice(kDivisionSection, indexed(kPrefixKey, c), division_prefixes());
    }
    for (int c = 0; c < channels; ++c) {
        setup.channels[c].offset_text = check.text(kOffsetSection, indexed(kOffsetKey, c));
    }
    // A failed check clears the setup, so no partial values leave this function.
    if (check.ok()) {
        result.outcome = SetupFileCheck::Outcome::Loaded;
    } else {
        result.setup = LoadedSetup{};
    }
    return result;
}

}  // namespace

// Sections are written in the order check_profile reads them.
std::string setup_file_text(const PendingSetup& pending,
                            const std::array<ChannelSetting, kChannelTableSize>& applied,
                            SetupFileSlot slot) {
    const int channels = channels_of(slot);
    TextWriter out;
    out.section(kCardSection);
    out.entry(kCardKey, slot.card_type);
    out.section(kCountSection);
    out.entry(kCountKey, slot.channel_count);
    out.section(kScanTypeSection);
    out.entry(kScanTypeKey, pending.scan_type);
    out.section(kScanCountSection);
    out.entry(kCountModeKey, pending.count_mode);
    out.entry(kCountValueKey, pending.count_value);
    out.section(kIntervalSection);
    out.entry(kTimerModeKey, pending.timer_mode);
    out.entry(kTimerValueKey, pending.timer_value);
    out.entry(kIntervalModeKey, pending.interval_mode);
    out.entry(kIntervalValueKey, pending.scan_interval);
    out.section(kEnableSection);
    for (int c = 0; c < channels; ++c) {
        out.entry(indexed(kEnableKey, c), pending.channels[c].enabled);
    }
    out.section(kFunctionSection);
    for (int c = 0; c < channels; ++c) {
        out.entry(indexed(kFunctionKey, c), pending.channels[c].function);
    }
    out.section(kShuntSection);
    for (int c = 0; c < channels; ++c) {
        // The shunt values come from the applied table, as PendingChannel has no shunt fields.
        out.entry(indexed(kOhmsKey, c), applied[c].shunt_ohms);
        out.entry(indexed(kCurrentKey, c), applied[c].current_offset);
    }
    // Only the thermocouple card writes types, which matches the check.
    if (has_temp_types(slot)) {
        out.section(kTypeSection);
        for (int c = 0; c < channels; ++c) {
            out.entry(indexed(kTypeKey, c), pending.channels[c].temp_type);
        }
    }
    out.section(kDivisionSection);
    for (int c = 0; c < channels; ++c) {
        out.entry(indexed(kDivisionKey, c), pending.channels[c].division_text);
        out.entry(indexed(kPrefixKey, c), pending.channels[c].division_prefix);
    }
    out.section(kOffsetSection);
    for (int c = 0; c < channels; ++c) {
        out.entry(indexed(kOffsetKey, c), pending.channels[c].offset_text);
    }
    return out.take();
}

std::optional<QString> write_setup_file(const QString& file, const std::string& text) {
    QSaveFile out(file);
    // Each failure returns the QSaveFile error text; nullopt means the file was written.
    if (!out.open(QIODevice::WriteOnly)) {
        return out.errorString();
    }
    const qint64 size = static_cast<qint64>(text.size());
    if (out.write(text.data(), size) != size) {
        const QString reason = out.errorString();
        // After cancelWriting nothing can commit, so an existing file is left as it was.
        out.cancelWriting();
        return reason;
    }
    // Only commit puts the new text in place of the file.
    if (!out.commit()) {
        return out.errorString();
    }
    return std::nullopt;
}

QString card_name(const QString& card) {
    // The table is indexed by card type; entry 0 is never read because only types above 0 are
    // looked up.
    static const std::array<const char*, 6> kNames = {
        nullptr,
        "the 10-channel scanner card (type 1)",
        "the 20-channel scanner card (type 2)",
        "the thermocouple scanner card (type 3)",
        "the solid-state relay card (type 4)",
        "the card with 10 channels and 10 relays (type 5)",
    };
    bool whole = false;
    const int type = card.toInt(&whole);
    // "3" gives the thermocouple card's text, while "7" or "x" gives the unknown-type text.
    if (whole && type > 0 && type < static_cast<int>(kNames.size())) {
        return QString::fromLatin1(kNames[type]);
    }
    return card.isEmpty() ? QStringLiteral("no card type")
                          : QStringLiteral("an unknown card type \"%1\"").arg(card);
}

QString SetupFileCheck::message(const QString& file) const {
    switch (outcome) {
        case Outcome::Loaded:
            return {};
        case Outcome::WrongCard: {
            // The slot's card is described the same way as the file's card, unless it is
            // unsupported.
            const QString connected = card_info(slot.card_type).channel_count == 0
                                          ? QStringLiteral("no supported card")
                                          : card_name(QString::number(slot.card_type));
            const QString channels = file_channels.isEmpty()
                                         ? QStringLiteral("no channel count")
                                         : QStringLiteral("%1 channels").arg(file_channels);
            return QStringLiteral(
                       "The setup file %1 was not loaded: it was saved for %2 with %3, but the "
                       "instrument of this slot carries %4 with %5 channels. Load a file saved "
                       "for this card, or choose the instrument the file was made for in the "
                       "Scan Set window.")
                .arg(file, card_name(file_card), channels, connected)
                .arg(slot.channel_count);
        }
        case Outcome::BadEntry:
            if (entry_missing) {
                return QStringLiteral(
                           "The setup file %1 was not loaded: its entry %2 is missing. Add "
                           "the entry, or save the setup again from the Scan Set window.")
                    .arg(file, entry);
            }
            return QStringLiteral(
                       "The setup file %1 was not loaded: its entry %2 holds \"%3\", which "
                       "the Scan Set window does not allow; it must be %4. Correct the entry, "
                       "or save the setup again from the Scan Set window.")
                .arg(file, entry, value, allowed);
    }
    // Reached only for an outcome value outside the enum.
    return {};
}

SetupFileCheck check_setup_text(std::string_view bytes, SetupFileSlot slot) {
    return check_profile(PrivateProfile::from_bytes(bytes), slot);
}

SetupFileCheck check_setup_file(const QString& file, SetupFileSlot slot) {
    // encodeName turns the path into the local 8-bit form that PrivateProfile::load takes.
    return check_profile(PrivateProfile::load(QFile::encodeName(file).toStdString()), slot);
}

// Only the scan fields are copied; the start and stop times stay as they were.
void load_scan_fields(ScanSetup& target, const LoadedSetup& setup) {
    target.scan_type = setup.scan_type;
    target.count_mode = setup.count_mode;
    target.count_value = setup.count_value;
    target.timer_mode = setup.timer_mode;
    target.timer_value = setup.timer_value;
    target.interval_mode = setup.interval_mode;
    target.scan_interval = setup.scan_interval;
}

void load_setup(PendingSetup& pending, std::array<ChannelSetting, kChannelTableSize>& applied,
                const LoadedSetup& setup,
                const std::function<void(int channel, const QString& function)>& choose_function) {
    // The clamp keeps a LoadedSetup with a bad count inside the channel arrays.
    const int channels = std::clamp(setup.channel_count, 0, kMaxChannels);
    load_scan_fields(pending, setup);
    for (int c = 0; c < channels; ++c) {
        pending.channels[c].enabled = setup.channels[c].enabled;
    }
    // Functions go through the window's choose_function rather than being set directly here.
    for (int c = 0; c < channels; ++c) {
        choose_function(c, setup.channels[c].function);
    }
    // A 4-wire partner's own "NONE", loaded after its owner, frees its function box
    // again; choosing the owner's function once more holds the partner as after any
    // choice, so the partner cannot be given a function of its own.
    for (int c = 0; c < channels; ++c) {
        if (is_four_wire_function(setup.channels[c].function)) {
            choose_function(c, setup.channels[c].function);
        }
    }
    // Pair locks are computed only after every function has been chosen.
    compute_pair_locks(pending, channels);
    for (int c = 0; c < channels; ++c) {
        // Shunt values go straight into the applied table, not the pending copy.
        applied[c].shunt_ohms = setup.channels[c].shunt_ohms;
        applied[c].current_offset = setup.channels[c].current_offset;
    }
    // A file without types leaves every pending type as it was.
    if (setup.has_temp_types) {
        for (int c = 0; c < channels; ++c) {
            pending.channels[c].temp_type = setup.channels[c].temp_type;
        }
    }
    for (int c = 0; c < channels; ++c) {
        pending.channels[c].division_text = setup.channels[c].division_text;
        pending.channels[c].division_prefix = setup.channels[c].division_prefix;
    }
    for (int c = 0; c < channels; ++c) {
        pending.channels[c].offset_text = setup.channels[c].offset_text;
    }
}

}  // namespace quillon
