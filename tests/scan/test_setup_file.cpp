/*
 * Exercises the setup-file round trip: setup_file_text renders a pending setup plus the applied
 * shunt values as CR LF text for a slot's card, check_setup_text parses and validates that text
 * against a slot, and load_setup puts an accepted LoadedSetup back into a pending copy through a
 * per-channel function callback. Helpers build realistic inputs. configure drives the grid rules
 * the way an operator would, and other_setup gives a target that differs in every field.
 * valid_file and with_line then spoil one line at a time. Both fixtures set a German default
 * locale, so numbers written with a decimal point prove the writer ignores the locale. TearDown
 * restores the C locale.
 */
#include "scan/setup_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "instrument/card_info.h"
#include "scan/channel_grid_rules.h"
#include "scan/pending_setup.h"

namespace quillon {
namespace {

using Applied = std::array<ChannelSetting, kChannelTableSize>;
// Shorthand for the two dialects; PrintTo below shows Parenthesised as "known model" and Bare as
// "other model".
constexpr Dialect kParen = Dialect::Parenthesised;
constexpr Dialect kBare = Dialect::Bare;

// Ends every line, the last included, with CR LF, so the result has the same form the writer
// produces; an empty list gives an empty string.
std::string crlf(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

// Splits only on CR LF, so a lone LF stays inside a line. A trailing CR LF yields no empty last
// element: "a\r\nb" gives {"a","b"}, "a\r\n" gives {"a"}, and "\r\n\r\n" gives {"",""}.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        // Skips both characters of the separator.
        start = end + 2;
    }
    return lines;
}

// Compares whole lines, so "ChannelCount=10" does not match a line "ChannelCount=100".
bool has_line(const std::string& text, const std::string& line) {
    const auto lines = lines_of(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The text with the line that starts with `prefix` replaced (or removed when
// `replacement` is null).
std::string with_line(const std::string& text, const std::string& prefix, const char* replacement) {
    // Only the first line with the prefix is changed and later duplicates are kept. The rebuilt
    // text always ends in CR LF. A replacement may itself hold CR LF to insert several lines, as
    // the duplicate-entry case below does.
    std::string result;
    bool found = false;
    for (const std::string& line : lines_of(text)) {
        // rfind at position 0 is a starts-with test; prefixes end in "=" or "]" so "Ohm(3)="
        // cannot match "Ohm(30)=".
        if (!found && line.rfind(prefix, 0) == 0) {
            found = true;
            if (replacement) {
                result += std::string(replacement) + "\r\n";
            }
            continue;
        }
        result += line + "\r\n";
    }
    // A prefix that matches nothing fails the calling test but still returns the unchanged text,
    // so the case runs on and its own checks show what happened.
    EXPECT_TRUE(found) << prefix;
    return result;
}

// Each test runs under a German default locale; TearDown puts the C locale back so suites run
// afterwards are not affected.
class SetupFileTest : public ::testing::Test {
  protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::German)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

// Pins the whole file for a thermocouple card byte for byte, including section order, key spelling
// and how doubles and texts are rendered.
TEST_F(SetupFileTest, ThermocoupleCardFileHasEveryLineInOrder) {
    PendingSetup pending;
    pending.scan_type = QStringLiteral("STEP");
    // The three modes reappear as scanCount_Status, ChannelInterval and ScanInterval, each written
    // as the bare integer 1.
    pending.count_mode = 1;
    pending.count_value = QStringLiteral("25");
    pending.timer_mode = 1;
    pending.timer_value = QStringLiteral("1.25");
    pending.interval_mode = 1;
    pending.scan_interval = QStringLiteral("60");
    const char* functions[] = {"TCOUPL", "RTD",  "4W",   "DCI", "NONE",
                               "FREQ",   "THER", "NONE", "PER", "ACV"};
    for (int c = 0; c < 10; ++c) {
        pending.channels[c].function = QString::fromLatin1(functions[c]);
        pending.channels[c].temp_type = QStringLiteral("None");
    }
    // Channel 7 is both unticked and pair-locked, yet the expected file holds only
    // EnableChannel(7)=0: pair locks are not written.
    pending.channels[4].enabled = 0;
    pending.channels[7].enabled = 0;
    pending.channels[7].pair_locked = 1;
    pending.channels[0].temp_type = QStringLiteral("K");
    pending.channels[1].temp_type = QStringLiteral("PT100");
    pending.channels[6].temp_type = QStringLiteral("2252");
    pending.channels[1].division_text = QStringLiteral("2");
    pending.channels[1].division_prefix = QStringLiteral("m");
    pending.channels[1].offset_text = QStringLiteral("-0.5");
    pending.channels[9].division_text = QStringLiteral("1.5");
    pending.channels[9].division_prefix = QStringLiteral("K");
    pending.channels[9].offset_text = QStringLiteral("0,5");  // as typed, left alone
    // Only channels 3 and 9 get shunt values; every other channel is expected as Ohm=1 and
    // Current=0.
    Applied applied{};
    applied[3].shunt_ohms = 0.1;
    applied[3].current_offset = 0.002;
    // Expected as 0.3333333333333333 and -1e-07: doubles are written with enough digits to read
    // back exactly, with a point even under the German locale.
    applied[9].shunt_ohms = 1.0 / 3.0;
    applied[9].current_offset = -1e-7;

    // Channels without division or offset text are expected as Division 1, Unit (none) and Offset
    // 0; channel 9's "0,5" shows typed text is copied, not reparsed.
    const std::string expected = crlf({
        "[Scaner Card]",      "ScanerCard=3",
        "[Channel Count]",    "ChannelCount=10",
        "[Scan Type]",        "ScanType=STEP",
        "[Scan Count]",       "scanCount_Status=1",
        "ScanCount=25",       "[Scan Interval]",
        "ChannelInterval=1",  "ChannelTime=1.25",
        "ScanInterval=1",     "ScanTime=60",
        "[Enable Channel]",   "EnableChannel(0)=1",
        "EnableChannel(1)=1", "EnableChannel(2)=1",
        "EnableChannel(3)=1", "EnableChannel(4)=0",
        "EnableChannel(5)=1", "EnableChannel(6)=1",
        "EnableChannel(7)=0", "EnableChannel(8)=1",
        "EnableChannel(9)=1", "[Function]",
        "Function(0)=TCOUPL", "Function(1)=RTD",
        "Function(2)=4W",     "Function(3)=DCI",
        "Function(4)=NONE",   "Function(5)=FREQ",
        "Function(6)=THER",   "Function(7)=NONE",
        "Function(8)=PER",    "Function(9)=ACV",
        "[DCI_ACI]",          "Ohm(0)=1",
        "Current(0)=0",       "Ohm(1)=1",
        "Current(1)=0",       "Ohm(2)=1",
        "Current(2)=0",       "Ohm(3)=0.1",
        "Current(3)=0.002",   "Ohm(4)=1",
        "Current(4)=0",       "Ohm(5)=1",
        "Current(5)=0",       "Ohm(6)=1",
        "Current(6)=0",       "Ohm(7)=1",
        "Current(7)=0",       "Ohm(8)=1",
        "Current(8)=0",       "Ohm(9)=0.3333333333333333",
        "Current(9)=-1e-07",  "[TEMP Type/ TCO Type]",
        "TEMP_TCO(0)=K",      "TEMP_TCO(1)=PT100",
        "TEMP_TCO(2)=None",   "TEMP_TCO(3)=None",
        "TEMP_TCO(4)=None",   "TEMP_TCO(5)=None",
        "TEMP_TCO(6)=2252",   "TEMP_TCO(7)=None",
        "TEMP_TCO(8)=None",   "TEMP_TCO(9)=None",
        "[Division]",         "Division(0)=1",
        "Unit(0)=(none)",     "Division(1)=2",
        "Unit(1)=m",          "Division(2)=1",
        "Unit(2)=(none)",     "Division(3)=1",
        "Unit(3)=(none)",     "Division(4)=1",
        "Unit(4)=(none)",     "Division(5)=1",
        "Unit(5)=(none)",     "Division(6)=1",
        "Unit(6)=(none)",     "Division(7)=1",
        "Unit(7)=(none)",     "Division(8)=1",
        "Unit(8)=(none)",     "Division(9)=1.5",
        "Unit(9)=K",          "[Offset]",
        "Offset(0)=0",        "Offset(1)=-0.5",
        "Offset(2)=0",        "Offset(3)=0",
        "Offset(4)=0",        "Offset(5)=0",
        "Offset(6)=0",        "Offset(7)=0",
        "Offset(8)=0",        "Offset(9)=0,5",
    });
    // The slot is card type 3 with 10 channels; "ScanerCard=3" and "ChannelCount=10" come from it,
    // not from the pending copy.
    EXPECT_EQ(setup_file_text(pending, applied, {3, 10}), expected);
}

// For every card the same ten sections appear in the same order; only card 3 adds the
// transducer-type section, and per-channel keys cover exactly the slot's channel count.
TEST_F(SetupFileTest, SectionsAndPerChannelKeysFollowTheCard) {
    struct Case {
        int card_type;
        int channels;
    };
    // Cards 2 and 5 have 20 channels, the others 10.
    const Case cases[] = {{1, 10}, {2, 20}, {3, 10}, {4, 10}, {5, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card_type);
        const std::string text =
            setup_file_text(PendingSetup{}, Applied{}, {c.card_type, c.channels});

        std::vector<std::string> sections;
        for (const std::string& line : lines_of(text)) {
            if (!line.empty() && line.front() == '[') {
                sections.push_back(line);
            }
        }
        std::vector<std::string> expected = {
            "[Scaner Card]",    "[Channel Count]", "[Scan Type]", "[Scan Count]", "[Scan Interval]",
            "[Enable Channel]", "[Function]",      "[DCI_ACI]",   "[Division]",   "[Offset]"};
        if (c.card_type == 3) {
            // Index 8 places the transducer section right after "[DCI_ACI]" (index 7) and before
            // "[Division]".
            expected.insert(expected.begin() + 8, "[TEMP Type/ TCO Type]");
        }
        EXPECT_EQ(sections, expected);

        // Channel keys run from 0 to the channel count - 1.
        const std::string last = std::to_string(c.channels - 1);
        // With 10 channels this checks that "Function(9)=" exists and "Function(10)=" does not;
        // the closing ")=" keeps "Function(1)=" from matching "Function(10)=".
        const std::string beyond = std::to_string(c.channels);
        for (const char* key :
             {"EnableChannel(", "Function(", "Ohm(", "Current(", "Division(", "Unit(", "Offset("}) {
            EXPECT_TRUE(text.find(std::string(key) + "0)=") != std::string::npos) << key;
            EXPECT_TRUE(text.find(std::string(key) + last + ")=") != std::string::npos) << key;
            EXPECT_EQ(text.find(std::string(key) + beyond + ")="), std::string::npos) << key;
        }
        EXPECT_TRUE(has_line(text, "ChannelCount=" + std::to_string(c.channels)));
        // For card 3 the first "TEMP_TCO(" must be channel 0's key; for other cards there must be
        // none at all.
        EXPECT_EQ(text.find("TEMP_TCO("),
                  c.card_type == 3 ? text.find("TEMP_TCO(0)=") : std::string::npos);

        // Every line ends in CR LF; no line is blank or a bare line feed.
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        // Every LF must follow a CR; ASSERT_GT stops before reading text[-1] if the text ever
        // began with LF.
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                ASSERT_GT(i, 0u);
                EXPECT_EQ(text[i - 1], '\r');
            }
        }
        // A doubled CR LF would be a blank line, for example between sections.
        EXPECT_EQ(text.find("\r\n\r\n"), std::string::npos);
    }
}

// Offsets are free text: non-ASCII must come out as UTF-8, and a CR LF inside a value must not
// start a new line that could pass for a section header.
TEST_F(SetupFileTest, TextsAreWrittenAsUtf8OnOneLine) {
    PendingSetup pending;
    pending.channels[0].offset_text = QStringLiteral("5 \u00B5V");
    pending.channels[1].offset_text = QStringLiteral("1\r\n[Scaner Card]");
    const std::string text = setup_file_text(pending, Applied{}, {1, 10});
    EXPECT_TRUE(has_line(text, "Offset(0)=5 \xC2\xB5V"));
    // The CR LF pair in the value shows up as two blanks, so "[Scaner Card]" stays inside the
    // Offset(1) value.
    EXPECT_TRUE(has_line(text, "Offset(1)=1  [Scaner Card]"));
    // An equal line count with the default file shows that no line was injected.
    EXPECT_EQ(lines_of(text).size(),
              lines_of(setup_file_text(PendingSetup{}, Applied{}, {1, 10})).size());
}

// The settings window's grid as an operator uses it: functions chosen from each channel's
// list (a 4-wire partner's drop-down is disabled and left alone), transducer types chosen,
// some channels unticked, one current channel left by a read-back.
struct ConfiguredSlot {
    // The pending copy the settings window edits.
    PendingSetup pending;
    // Per-channel values in force, which hold the shunt ohms, current offset and function.
    Applied applied{};
};

// Builds a pending copy through the same grid calls the window uses, so only combinations the
// window allows end up in the file. The seed rotates functions, types, modes and prefixes across
// the four round-trip runs.
ConfiguredSlot configure(int card_type, int channel_count, Dialect dialect, int seed) {
    ConfiguredSlot slot;
    PendingSetup& pending = slot.pending;
    InstrumentSlot bound;
    bound.slot_card_type = static_cast<std::int16_t>(card_type);
    bound.channel_count = static_cast<std::int16_t>(channel_count);
    // Seeds the applied functions as a read-back would leave them: NO on relay channels, DCV on
    // the rest. reset_pending_setup then starts the pending functions from these.
    for (int c = 0; c < channel_count; ++c) {
        slot.applied[c].channel_function =
            is_relay_channel(card_type, c) ? QStringLiteral("NO") : QStringLiteral("DCV");
    }
    // A fixed date and time keeps every run's pending copy identical.
    reset_pending_setup(pending, slot.applied, bound, QDateTime(QDate(2026, 5, 4), QTime(9, 0)));

    GridBoxes boxes{};
    for (int c = 0; c < channel_count; ++c) {
        boxes[c].function_text = pending.channels[c].function;
        // (c + seed) % 4 gives each channel a different preselection index.
        preselect_types(boxes[c], (c + seed) % 4, dialect);
    }
    for (int c = 0; c < channel_count; ++c) {
        // A disabled drop-down belongs to a 4-wire partner, which the operator cannot touch, so it
        // keeps what the pairing gave it.
        if (!boxes[c].function_enabled) {
            continue;
        }
        const QStringList functions = channel_function_list(card_type, dialect, c, channel_count);
        // (3c + seed) % size spreads the choices. With seed 1, channel 2 and a five-entry list,
        // the index is 7 % 5 = 2.
        const QString function = functions.at((3 * c + seed) % functions.size());
        choose_function(pending, boxes, card_type, channel_count, c, function, false);
        const QStringList types = transducer_types(function, dialect);
        // Functions with no transducer list give an empty list and keep the preselected type.
        if (!types.isEmpty()) {
            choose_type(pending, boxes, c, types.at((c + seed) % types.size()));
        }
    }
    // Unticks channels 3, 7, 11, … wherever the operator could reach the box.
    for (int c = 3; c < channel_count; c += 4) {
        if (boxes[c].function_enabled) {
            set_channel_enabled(pending, boxes, card_type, c, false);
        }
    }
    const auto four_wire = [](const QString& f) {
        return f == u"4W" || f == u"FRTD" || f == u"TRTD" || f == u"FTH";
    };
    // Walking down from the last channel, the first one with an enabled drop-down that is neither
    // a relay nor on a 4-wire function is set straight to DCI and ticked. This makes the current
    // channel left by a read-back without going through choose_function.
    for (int c = channel_count - 1; c >= 0; --c) {
        if (boxes[c].function_enabled && !is_relay_channel(card_type, c) &&
            !four_wire(pending.channels[c].function)) {
            pending.channels[c].function = QStringLiteral("DCI");
            pending.channels[c].enabled = 1;
            break;
        }
    }
    // Pair locks depend on the final functions and enables, so they are computed once all of those
    // are settled.
    compute_pair_locks(pending, channel_count);

    // Over seeds 0 to 3 this covers both scan types, count modes 0, 1, 2 and 0 again, and both
    // interval modes.
    pending.scan_type = seed % 2 ? QStringLiteral("STEP") : QStringLiteral("SCAN");
    pending.count_mode = seed % 3;
    pending.count_value = QString::number(7 + seed);
    pending.timer_mode = 1;
    pending.timer_value = QStringLiteral("0.25");
    pending.interval_mode = seed % 2;
    // Just under the 3600-second limit that the range cases enforce.
    pending.scan_interval = QStringLiteral("3599.5");
    const QStringList prefixes = division_prefixes();
    for (int c = 0; c < channel_count; ++c) {
        PendingChannel& channel = pending.channels[c];
        // Division texts such as "2" for channel 0 with seed 1; prefixes cycle through the full
        // prefix list.
        channel.division_text = QString::number(c + seed + 1);
        channel.division_prefix = prefixes.at((c + seed) % prefixes.size());
        // Gives "-0.5", "-1.5", … so each channel's offset text is distinct.
        channel.offset_text = QStringLiteral("-%1.5").arg(c);
        slot.applied[c].shunt_ohms = 0.1 * (c + 1);  // 0.30000000000000004 among them
        // Channel 0 gets -0.001 and channel 1 gets -0.0009999; these values are not short
        // decimals, so they test exact read-back.
        slot.applied[c].current_offset = 1e-7 * c - 0.001;
    }
    // Carries a non-ASCII character through the round trip.
    pending.channels[1].offset_text = QStringLiteral("2 \u00B5V");
    return slot;
}

// A pending copy and shunt values that differ from `configure` in every field.
ConfiguredSlot other_setup(int channel_count) {
    ConfiguredSlot slot;
    PendingSetup& pending = slot.pending;
    pending.scan_type = QStringLiteral("SCAN");
    pending.count_mode = 2;
    pending.count_value = QStringLiteral("999");
    pending.timer_mode = 0;
    pending.timer_value = QStringLiteral("9");
    pending.interval_mode = 0;
    pending.scan_interval = QStringLiteral("1");
    // Start time and colours are not in the file; giving them distinct values lets the round trip
    // prove they are left untouched.
    pending.start_time_enabled = 1;
    pending.start_time = QDateTime(QDate(2027, 1, 2), QTime(3, 4));
    for (int c = 0; c < channel_count; ++c) {
        PendingChannel& channel = pending.channels[c];
        channel.function = QStringLiteral("PER");
        channel.enabled = 1;
        channel.pair_locked = 0;
        channel.temp_type = QStringLiteral("THEIRS");
        channel.division_text = QStringLiteral("42");
        channel.division_prefix = QStringLiteral("G");
        channel.offset_text = QStringLiteral("17");
        channel.color = rgb_value(1, 2, 3);
        slot.applied[c].shunt_ohms = 55.0;
        slot.applied[c].current_offset = 5.0;
        // Applied functions must survive a load; only shunt values and current offsets are taken
        // from the file.
        slot.applied[c].channel_function = QStringLiteral("FREQ");
    }
    return slot;
}

// Loads `setup` into `target` with the grid's function handling, as the window does.
void load_into(ConfiguredSlot& target, const LoadedSetup& setup, int card_type, int channel_count) {
    // Fresh boxes for each load; the callback passes true where configure passed false to
    // choose_function.
    GridBoxes boxes{};
    load_setup(target.pending, target.applied, setup, [&](int channel, const QString& function) {
        choose_function(target.pending, boxes, card_type, channel_count, channel, function, true);
    });
}

// One round-trip run: card type, its channel count and the dialect.
struct RoundTripCase {
    int card_type;
    int channel_count;
    Dialect dialect;
};

// Lets gtest print a parameter as "card 3, 10 channels, known model" instead of raw bytes.
void PrintTo(const RoundTripCase& c, std::ostream* out) {
    *out << "card " << c.card_type << ", " << c.channel_count << " channels, "
         << (c.dialect == kParen ? "known model" : "other model");
}

// Same German-locale setup as SetupFileTest, for the parameterised suite.
class SetupFileRoundTrip : public ::testing::TestWithParam<RoundTripCase> {
  protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::German)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

// For each seed: write the configured setup, check it, and load it over a target that differs
// everywhere. The loaded pending copy must then match the source in every written field, and
// unwritten fields must keep the target's values. Saving the loaded copy must reproduce the same
// bytes.
TEST_P(SetupFileRoundTrip, SaveThenLoadGivesBackTheSameSetup) {
    const RoundTripCase& p = GetParam();
    const SetupFileSlot slot{p.card_type, p.channel_count, p.dialect};
    for (int seed = 0; seed < 4; ++seed) {
        SCOPED_TRACE(seed);
        const ConfiguredSlot source = configure(p.card_type, p.channel_count, p.dialect, seed);
        const std::string text = setup_file_text(source.pending, source.applied, slot);

        const SetupFileCheck check = check_setup_text(text, slot);
        // The comparisons below need an accepted setup, so a refusal ends this parameter and
        // prints the refusal message.
        ASSERT_TRUE(check.loaded()) << check.message(QStringLiteral("slot.ini")).toStdString();
        ConfiguredSlot target = other_setup(p.channel_count);
        // A snapshot of the target before loading, used to prove which fields a load does not
        // touch.
        const ConfiguredSlot before = target;
        load_into(target, check.setup, p.card_type, p.channel_count);

        const PendingSetup& want = source.pending;
        const PendingSetup& got = target.pending;
        EXPECT_EQ(got.scan_type, want.scan_type);
        EXPECT_EQ(got.count_mode, want.count_mode);
        EXPECT_EQ(got.count_value, want.count_value);
        EXPECT_EQ(got.timer_mode, want.timer_mode);
        EXPECT_EQ(got.timer_value, want.timer_value);
        EXPECT_EQ(got.interval_mode, want.interval_mode);
        EXPECT_EQ(got.scan_interval, want.scan_interval);
        // Times and colours are not in the file.
        EXPECT_EQ(got.start_time_enabled, before.pending.start_time_enabled);
        EXPECT_EQ(got.start_time, before.pending.start_time);
        for (int c = 0; c < p.channel_count; ++c) {
            SCOPED_TRACE(c);
            const PendingChannel& w = want.channels[c];
            const PendingChannel& g = got.channels[c];
            EXPECT_EQ(g.function, w.function);
            EXPECT_EQ(g.enabled, w.enabled);
            EXPECT_EQ(g.pair_locked, w.pair_locked);
            // Transducer types travel only with the thermocouple card.
            EXPECT_EQ(g.temp_type,
                      p.card_type == 3 ? w.temp_type : before.pending.channels[c].temp_type);
            EXPECT_EQ(g.division_text, w.division_text);
            EXPECT_EQ(g.division_prefix, w.division_prefix);
            EXPECT_EQ(g.offset_text, w.offset_text);
            EXPECT_EQ(g.color, before.pending.channels[c].color);
            // Shunt values are in force at once; nothing else applied changes.
            EXPECT_EQ(target.applied[c].shunt_ohms, source.applied[c].shunt_ohms);
            EXPECT_EQ(target.applied[c].current_offset, source.applied[c].current_offset);
            // The target's "FREQ" stays: a load does not change the applied function.
            EXPECT_EQ(target.applied[c].channel_function, before.applied[c].channel_function);
        }
        // Saving what was loaded writes the same file.
        EXPECT_EQ(setup_file_text(got, target.applied, slot), text);
    }
}

// Five cards in both dialects, ten runs in all; each is named like "Card3KnownModel".
INSTANTIATE_TEST_SUITE_P(
    EveryCardBothDialects, SetupFileRoundTrip,
    ::testing::Values(RoundTripCase{1, 10, kParen}, RoundTripCase{1, 10, kBare},
                      RoundTripCase{2, 20, kParen}, RoundTripCase{2, 20, kBare},
                      RoundTripCase{3, 10, kParen}, RoundTripCase{3, 10, kBare},
                      RoundTripCase{4, 10, kParen}, RoundTripCase{4, 10, kBare},
                      RoundTripCase{5, 20, kParen}, RoundTripCase{5, 20, kBare}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) {
        return "Card" + std::to_string(info.param.card_type) +
               (info.param.dialect == kParen ? "KnownModel" : "OtherModel");
    });

// A valid file written for the slot, for the cases below to spoil.
std::string valid_file(SetupFileSlot slot) {
    // Uses seed 1 with all-zero applied values. The file therefore holds STEP, count mode 1,
    // ScanCount=8, ChannelInterval=1 and ScanInterval=1, which the cases below rely on.
    return setup_file_text(configure(slot.card_type, slot.channel_count, slot.dialect, 1).pending,
                           Applied{}, slot);
}

// A channel count that differs from the slot's counts as the wrong card, just like another type.
// So do a missing, empty or non-integer card type, and a slot whose type is 0 even when the file
// says 0.
TEST_F(SetupFileTest, FilesForAnotherCardAreRefused) {
    struct Case {
        const char* name;
        SetupFileSlot written;
        SetupFileSlot slot;
        const char* line_prefix;  // of a line replaced in the written file
        const char* replacement;  // nullptr removes it
    };
    const Case cases[] = {
        {"channel count differs, card type matches",
         {3, 10},
         {3, 10},
         "ChannelCount=",
         "ChannelCount=20"},
        {"card 1 file on a card 3 slot", {1, 10}, {3, 10}, "ScanerCard=", "ScanerCard=1"},
        {"card 2 file on a card 5 slot (both 20 channels)",
         {2, 20},
         {5, 20},
         "ScanerCard=",
         "ScanerCard=2"},
        {"card type missing", {1, 10}, {1, 10}, "ScanerCard=", nullptr},
        {"card type empty", {1, 10}, {1, 10}, "ScanerCard=", "ScanerCard="},
        {"card type not written as a whole number",
         {1, 10},
         {1, 10},
         "ScanerCard=",
         "ScanerCard=1.0"},
        {"slot without a card", {1, 10}, {0, 10}, "ScanerCard=", "ScanerCard=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is written for one slot, spoiled on one line, and then checked against a
        // possibly different slot.
        const std::string text = with_line(valid_file(c.written), c.line_prefix, c.replacement);
        const SetupFileCheck check = check_setup_text(text, c.slot);
        EXPECT_EQ(check.outcome, SetupFileCheck::Outcome::WrongCard);
        EXPECT_TRUE(check.message(QStringLiteral("slot.ini"))
                        .startsWith(u"The setup file slot.ini was not loaded: it was saved for "));
    }
}

// The refusal says which card the file is for and which card the slot's instrument has.
TEST_F(SetupFileTest, AFileForAnotherCardNamesBothCards) {
    // The slot a file was written for, the slot it is checked against, the line to spoil, and the
    // two phrases the message must hold.
    struct Case {
        SetupFileSlot written;
        SetupFileSlot slot;
        const char* line_prefix;
        const char* replacement;
        const char* file_part;  // what the file was saved for
        const char* slot_part;  // what the slot carries
    };
    // Cards are described by name, type number and the channel count from the file. The third case
    // reads 20 channels from the file against the slot's 10, an unknown type is quoted as written,
    // and a missing type reads "no card type".
    const Case cases[] = {
        {{2, 20},
         {1, 10},
         "ScanerCard=",
         "ScanerCard=2",
         "the 20-channel scanner card (type 2) with 20 channels",
         "the 10-channel scanner card (type 1) with 10 channels"},
        {{3, 10},
         {5, 20},
         "ScanerCard=",
         "ScanerCard=3",
         "the thermocouple scanner card (type 3) with 10 channels",
         "the card with 10 channels and 10 relays (type 5) with 20 channels"},
        {{4, 10},
         {4, 10},
         "ChannelCount=",
         "ChannelCount=20",
         "the solid-state relay card (type 4) with 20 channels",
         "the solid-state relay card (type 4) with 10 channels"},
        {{1, 10},
         {1, 10},
         "ScanerCard=",
         "ScanerCard=7",
         "an unknown card type \"7\" with 10 channels",
         "the 10-channel scanner card (type 1) with 10 channels"},
        {{1, 10},
         {1, 10},
         "ScanerCard=",
         nullptr,
         "no card type with 10 channels",
         "the 10-channel scanner card (type 1) with 10 channels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file_part);
        const std::string text = with_line(valid_file(c.written), c.line_prefix, c.replacement);
        const SetupFileCheck check = check_setup_text(text, c.slot);
        ASSERT_EQ(check.outcome, SetupFileCheck::Outcome::WrongCard);
        // The whole refusal text, with the path passed to message() placed after "The setup file".
        EXPECT_EQ(check.message(QStringLiteral("/tmp/slot.ini")),
                  QStringLiteral("The setup file /tmp/slot.ini was not loaded: it was saved for "
                                 "%1, but the instrument of this slot carries %2. Load a file "
                                 "saved for this card, or choose the instrument the file was "
                                 "made for in the Scan Set window.")
                      .arg(QString::fromUtf8(c.file_part), QString::fromUtf8(c.slot_part)));
    }
}

// Each case spoils one line of a valid card-3 file. The check must report BadEntry, name the entry
// as "[Section] Key", and tell a missing entry from an unusable one. Lower-case values,
// out-of-range numbers, non-positive shunts, NaN and trailing text after a valid value are all
// refused.
TEST_F(SetupFileTest, AnEntryMissingOrUnusableLoadsNothingAndIsNamed) {
    struct Case {
        const char* line_prefix;
        const char* replacement;  // nullptr removes the line
        const char* entry;
        bool missing;
    };
    const Case cases[] = {
        {"ChannelCount=", nullptr, "[Channel Count] ChannelCount", true},
        {"ChannelCount=", "ChannelCount=ten", "[Channel Count] ChannelCount", false},
        {"ScanType=", nullptr, "[Scan Type] ScanType", true},
        {"ScanType=", "ScanType=scan", "[Scan Type] ScanType", false},
        {"ScanType=", "ScanType=SCAN;*RST", "[Scan Type] ScanType", false},
        {"scanCount_Status=", "scanCount_Status=3", "[Scan Count] scanCount_Status", false},
        {"scanCount_Status=", "scanCount_Status=1.5", "[Scan Count] scanCount_Status", false},
        {"ScanCount=", "ScanCount=", "[Scan Count] ScanCount", false},
        {"ScanCount=", "ScanCount=5;*RST", "[Scan Count] ScanCount", false},
        {"ChannelInterval=", nullptr, "[Scan Interval] ChannelInterval", true},
        {"ChannelTime=", "ChannelTime=3600.5", "[Scan Interval] ChannelTime", false},
        {"ChannelTime=", "ChannelTime=0.5\t;*RST", "[Scan Interval] ChannelTime", false},
        {"ScanInterval=", "ScanInterval=-1", "[Scan Interval] ScanInterval", false},
        {"ScanTime=", "ScanTime=", "[Scan Interval] ScanTime", false},
        {"EnableChannel(9)=", "EnableChannel(9)=2", "[Enable Channel] EnableChannel(9)", false},
        {"EnableChannel(0)=", "EnableChannel(0)=yes", "[Enable Channel] EnableChannel(0)", false},
        {"Function(2)=", "Function(2)=DCV;*RST", "[Function] Function(2)", false},
        {"[DCI_ACI]", "[Missing DCI_ACI]", "[DCI_ACI] Ohm(0)", true},
        {"Ohm(3)=", nullptr, "[DCI_ACI] Ohm(3)", true},
        {"Ohm(3)=", "Ohm(3)=abc", "[DCI_ACI] Ohm(3)", false},
        {"Ohm(3)=", "Ohm(3)=0", "[DCI_ACI] Ohm(3)", false},
        {"Ohm(3)=", "Ohm(3)=-2", "[DCI_ACI] Ohm(3)", false},
        {"Current(9)=", "Current(9)=1e", "[DCI_ACI] Current(9)", false},
        {"Current(9)=", "Current(9)=nan", "[DCI_ACI] Current(9)", false},
        {"TEMP_TCO(4)=", "TEMP_TCO(4)=K;*RST", "[TEMP Type/ TCO Type] TEMP_TCO(4)", false},
        {"Function(6)=", nullptr, "[Function] Function(6)", true},
        {"TEMP_TCO(0)=", nullptr, "[TEMP Type/ TCO Type] TEMP_TCO(0)", true},
        {"Unit(9)=", nullptr, "[Division] Unit(9)", true},
    };
    // A card-3 slot, so the TEMP_TCO entries exist to be spoiled.
    const SetupFileSlot slot{3, 10};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line_prefix) + " -> " +
                     (c.replacement ? c.replacement : "gone"));
        // Renaming "[DCI_ACI]" leaves its keys under an unknown section, so Ohm(0), the first key
        // read there, is reported missing.
        const std::string text = with_line(valid_file(slot), c.line_prefix, c.replacement);
        const SetupFileCheck check = check_setup_text(text, slot);
        EXPECT_EQ(check.outcome, SetupFileCheck::Outcome::BadEntry);
        EXPECT_EQ(check.entry, QString::fromLatin1(c.entry));
        EXPECT_EQ(check.entry_missing, c.missing);
        const QString message = check.message(QStringLiteral("/setups/slot.ini"));
        EXPECT_TRUE(message.contains(QString::fromLatin1(c.entry))) << message.toStdString();
        EXPECT_TRUE(message.contains(u"/setups/slot.ini")) << message.toStdString();
    }
    // The first of several problems, in loading order, is the one named.
    std::string text = with_line(valid_file(slot), "Offset(0)=", nullptr);
    text = with_line(text, "Current(5)=", "Current(5)=x");
    text = with_line(text, "EnableChannel(7)=", nullptr);
    EXPECT_EQ(check_setup_text(text, slot).entry, u"[Enable Channel] EnableChannel(7)");
}

// One file edited by hand: the lines that start with each prefix replaced, for a slot.
struct EditedEntry {
    const char* name;
    SetupFileSlot slot;
    std::vector<std::pair<const char*, const char*>> edits;  // line prefix, new line
    const char* entry;    // the entry named when refused, nullptr when it loads
    const char* allowed;  // part of what the message says the entry may hold
};

// Prints the case name, card and dialect for gtest's failure output.
void PrintTo(const EditedEntry& c, std::ostream* out) {
    *out << c.name << " (card " << c.slot.card_type << ", "
         << (c.slot.dialect == kParen ? "known" : "other") << " model)";
}

// Applies the edits in order to a valid file for the slot; every prefix must match, or with_line
// fails the test.
std::string edited_file(const EditedEntry& c) {
    std::string text = valid_file(c.slot);
    for (const auto& [prefix, line] : c.edits) {
        text = with_line(text, prefix, line);
    }
    return text;
}

// Parameterised over kRefusedEntries.
class SetupFileEntryRange : public ::testing::TestWithParam<EditedEntry> {};

// Every entry is held to what its box or drop-down in the settings window allows: a file
// with anything else loads nothing and the message names the file, the entry, its value
// and what it may hold.
TEST_P(SetupFileEntryRange, AnEntryTheWindowDoesNotAllowLoadsNothing) {
    const EditedEntry& c = GetParam();
    const SetupFileCheck check = check_setup_text(edited_file(c), c.slot);
    ASSERT_EQ(check.outcome, SetupFileCheck::Outcome::BadEntry);
    EXPECT_EQ(check.entry, QString::fromLatin1(c.entry));
    EXPECT_FALSE(check.entry_missing);
    EXPECT_EQ(check.setup.channel_count, 0);  // nothing of it is handed on
    const QString message = check.message(QStringLiteral("C:/setups/bench 3.ini"));
    EXPECT_TRUE(message.contains(u"C:/setups/bench 3.ini")) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromLatin1(c.entry))) << message.toStdString();
    // check.value is the rejected value as found in the file, which the message must quote.
    EXPECT_TRUE(message.contains(check.value)) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromLatin1(c.allowed))) << message.toStdString();
}

// The scan-count limit follows scanCount_Status: 2000 with status 0, 1000 with status 1, and still
// 2000 with status 2. 40000 would be -25536 in 16 bits, and it is still refused with the 2000
// range. Function lists depend on card, dialect and channel: no 4W on channel 5 of card 1 or
// channel 6 of card 5, only NO and NC on relay channels. Type lists depend on function and
// dialect, and prefixes are case-sensitive.
const EditedEntry kRefusedEntries[] = {
    {"scan count above the channel box",
     {1, 10, kParen},
     {{"scanCount_Status=", "scanCount_Status=0"}, {"ScanCount=", "ScanCount=99999"}},
     "[Scan Count] ScanCount",
     "from 1 to 2000"},
    {"scan count that wraps to 16 bits as a negative",
     {1, 10, kParen},
     {{"scanCount_Status=", "scanCount_Status=0"}, {"ScanCount=", "ScanCount=40000"}},
     "[Scan Count] ScanCount",
     "from 1 to 2000"},
    {"scan count one above the channel box",
     {2, 20, kParen},
     {{"scanCount_Status=", "scanCount_Status=0"}, {"ScanCount=", "ScanCount=2001"}},
     "[Scan Count] ScanCount",
     "from 1 to 2000"},
    {"scan count of 0",
     {1, 10, kParen},
     {{"scanCount_Status=", "scanCount_Status=0"}, {"ScanCount=", "ScanCount=0"}},
     "[Scan Count] ScanCount",
     "from 1 to 2000"},
    {"scan count one above the scan box",
     {1, 10, kParen},
     {{"scanCount_Status=", "scanCount_Status=1"}, {"ScanCount=", "ScanCount=1001"}},
     "[Scan Count] ScanCount",
     "from 1 to 1000"},
    {"scan count with a fraction",
     {1, 10, kParen},
     {{"scanCount_Status=", "scanCount_Status=1"}, {"ScanCount=", "ScanCount=2.5"}},
     "[Scan Count] ScanCount",
     "whole number"},
    {"scan count beyond both boxes while counting until Stop",
     {1, 10, kParen},
     {{"scanCount_Status=", "scanCount_Status=2"}, {"ScanCount=", "ScanCount=2001"}},
     "[Scan Count] ScanCount",
     "from 1 to 2000"},
    {"channel time finer than a millisecond",
     {1, 10, kParen},
     {{"ChannelTime=", "ChannelTime=0.0005"}},
     "[Scan Interval] ChannelTime",
     "milliseconds"},
    {"scan time a millisecond above an hour",
     {1, 10, kParen},
     {{"ScanTime=", "ScanTime=3600.001"}},
     "[Scan Interval] ScanTime",
     "0 to 3600"},
    {"function that is no function",
     {1, 10, kParen},
     {{"Function(0)=", "Function(0)=BOGUS FUNC,(@1:10)"}},
     "[Function] Function(0)",
     "DCV"},
    {"function in lower case",
     {1, 10, kParen},
     {{"Function(3)=", "Function(3)=dcv"}},
     "[Function] Function(3)",
     "DCV"},
    {"function the read-back could not resolve",
     {3, 10, kParen},
     {{"Function(1)=", "Function(1)=TEMP"}},
     "[Function] Function(1)",
     "TCOUPL"},
    {"4-wire function on a second-bank channel",
     {1, 10, kParen},
     {{"Function(5)=", "Function(5)=4W"}},
     "[Function] Function(5)",
     "PER"},
    {"4-wire function on channel 7 of the relay card",
     {5, 20, kParen},
     {{"Function(6)=", "Function(6)=4W"}},
     "[Function] Function(6)",
     "PER"},
    {"measuring function on a relay",
     {5, 20, kParen},
     {{"Function(12)=", "Function(12)=DCI"}},
     "[Function] Function(12)",
     "NO, NC"},
    {"resistance on the SSR card",
     {4, 10, kParen},
     {{"Function(2)=", "Function(2)=2W"}},
     "[Function] Function(2)",
     "FREQ"},
    {"thermistor on another model",
     {3, 10, kBare},
     {{"Function(2)=", "Function(2)=THER"}},
     "[Function] Function(2)",
     "FRTD"},
    {"temperature on a card without temperature",
     {2, 20, kParen},
     {{"Function(2)=", "Function(2)=TCOUPL"}},
     "[Function] Function(2)",
     "PER"},
    {"thermocouple type on an RTD channel",
     {3, 10, kParen},
     {{"Function(0)=", "Function(0)=RTD"}, {"TEMP_TCO(0)=", "TEMP_TCO(0)=K"}},
     "[TEMP Type/ TCO Type] TEMP_TCO(0)",
     "PT100"},
    {"thermocouple type only known models have",
     {3, 10, kBare},
     {{"Function(0)=", "Function(0)=TCOUPL"}, {"TEMP_TCO(0)=", "TEMP_TCO(0)=B"}},
     "[TEMP Type/ TCO Type] TEMP_TCO(0)",
     "E, J, K"},
    {"type of no list on a voltage channel",
     {3, 10, kParen},
     {{"Function(0)=", "Function(0)=DCV"}, {"TEMP_TCO(0)=", "TEMP_TCO(0)=PT101"}},
     "[TEMP Type/ TCO Type] TEMP_TCO(0)",
     "None"},
    {"division prefix in the wrong case",
     {1, 10, kParen},
     {{"Unit(4)=", "Unit(4)=k"}},
     "[Division] Unit(4)",
     "(none)"},
};

// Every refused entry runs as its own test.
INSTANTIATE_TEST_SUITE_P(OutsideTheWindow, SetupFileEntryRange,
                         ::testing::ValuesIn(kRefusedEntries));

// Parameterised over kEdgeEntries; the entry and allowed fields stay null because these files must
// load.
class SetupFileEntryEdge : public ::testing::TestWithParam<EditedEntry> {};

// The edges of what the window allows load.
TEST_P(SetupFileEntryEdge, AnEntryAtTheEdgeOfWhatTheWindowAllowsLoads) {
    const EditedEntry& c = GetParam();
    const SetupFileCheck check = check_setup_text(edited_file(c), c.slot);
    EXPECT_TRUE(check.loaded()) << check.message(QStringLiteral("slot.ini")).toStdString();
}

const EditedEntry kEdgeEntries[] = {
    {"the channel box's largest count",
     {1, 10, kParen},
     {{"scanCount_Status=", "scanCount_Status=0"}, {"ScanCount=", "ScanCount=2000"}},
     nullptr,
     nullptr},
    {"the scan box's largest count",
     {1, 10, kParen},
     {{"scanCount_Status=", "scanCount_Status=1"}, {"ScanCount=", "ScanCount=1000"}},
     nullptr,
     nullptr},
    {"the smallest count",
     {1, 10, kParen},
     {{"scanCount_Status=", "scanCount_Status=0"}, {"ScanCount=", "ScanCount=1"}},
     nullptr,
     nullptr},
    {"a channel box count kept while counting until Stop",
     {1, 10, kParen},
     {{"scanCount_Status=", "scanCount_Status=2"}, {"ScanCount=", "ScanCount=2000"}},
     nullptr,
     nullptr},
    {"an interval of an hour", {1, 10, kParen}, {{"ScanTime=", "ScanTime=3600"}}, nullptr, nullptr},
    {"an interval of nothing",
     {1, 10, kParen},
     {{"ChannelTime=", "ChannelTime=0"}},
     nullptr,
     nullptr},
    {"an interval of a millisecond",
     {1, 10, kParen},
     {{"ChannelTime=", "ChannelTime=0,001"}},
     nullptr,
     nullptr},
    {"just under an hour", {1, 10, kParen}, {{"ScanTime=", "ScanTime=3599.999"}}, nullptr, nullptr},
    {"current on the SSR card",
     {4, 10, kParen},
     {{"Function(0)=", "Function(0)=DCI"}, {"Function(1)=", "Function(1)=ACI"}},
     nullptr,
     nullptr},
    {"a closed relay", {5, 20, kBare}, {{"Function(19)=", "Function(19)=NC"}}, nullptr, nullptr},
    {"a type kept on a voltage channel",
     {3, 10, kParen},
     {{"Function(0)=", "Function(0)=DCV"}, {"TEMP_TCO(0)=", "TEMP_TCO(0)=PT100"}},
     nullptr,
     nullptr},
    {"a thermistor type on a 4-wire thermistor",
     {3, 10, kParen},
     {{"Function(0)=", "Function(0)=FTH"}, {"TEMP_TCO(0)=", "TEMP_TCO(0)=USER"}},
     nullptr,
     nullptr},
    {"the largest division prefix", {1, 10, kParen}, {{"Unit(4)=", "Unit(4)=G"}}, nullptr, nullptr},
};

// Every edge entry runs as its own test.
INSTANTIATE_TEST_SUITE_P(InsideTheWindow, SetupFileEntryEdge, ::testing::ValuesIn(kEdgeEntries));

// Variations that do not change meaning must load. These are key and section names in another
// case, blanks around values, decimal commas, "10.0" for the channel count, blanks around the card
// type, and missing offsets or divisions read as empty text. Leading zeros are also accepted, as
// are bytes that are not UTF-8 and are read as Latin-1, and duplicates, where the first value
// wins.
TEST_F(SetupFileTest, FilesFromElsewhereLoadAsWritten) {
    const SetupFileSlot slot{3, 10};
    struct Case {
        const char* name;
        const char* line_prefix;
        const char* replacement;
        std::function<void(const LoadedSetup&)> expect;
    };
    // "0008" must come back as "8", matching seed 1's count. A comma time "0,75" comes back as
    // "0.75", whereas "ScanerCard=1.0" is refused as shown earlier.
    const Case cases[] = {
        {"status key with a capital S", "scanCount_Status=", "ScanCount_Status=0",
         [](const LoadedSetup& s) { EXPECT_EQ(s.count_mode, 0); }},
        {"section names in another case", "[DCI_ACI]", "[dci_aci]",
         [](const LoadedSetup& s) { EXPECT_EQ(s.channels[0].shunt_ohms, 1.0); }},
        {"blanks around the value", "Ohm(2)=", "Ohm(2)=   2.5  ",
         [](const LoadedSetup& s) { EXPECT_EQ(s.channels[2].shunt_ohms, 2.5); }},
        {"decimal comma in a shunt value", "Ohm(2)=", "Ohm(2)=0,25",
         [](const LoadedSetup& s) { EXPECT_EQ(s.channels[2].shunt_ohms, 0.25); }},
        {"decimal comma in a current offset", "Current(1)=", "Current(1)=-1,5E-3",
         [](const LoadedSetup& s) { EXPECT_EQ(s.channels[1].current_offset, -1.5e-3); }},
        {"decimal comma in the channel time", "ChannelTime=", "ChannelTime=0,75",
         [](const LoadedSetup& s) { EXPECT_EQ(s.timer_value, u"0.75"); }},
        {"channel count written with a fraction", "ChannelCount=", "ChannelCount=10.0",
         [](const LoadedSetup& s) { EXPECT_EQ(s.channel_count, 10); }},
        {"card type with blanks", "ScanerCard=", "ScanerCard= 3 ",
         [](const LoadedSetup& s) { EXPECT_TRUE(s.has_temp_types); }},
        {"missing offset", "Offset(4)=", nullptr,
         [](const LoadedSetup& s) { EXPECT_EQ(s.channels[4].offset_text, u""); }},
        {"missing division", "Division(9)=", nullptr,
         [](const LoadedSetup& s) { EXPECT_EQ(s.channels[9].division_text, u""); }},
        {"count value written with leading zeros", "ScanCount=", "ScanCount=0008",
         [](const LoadedSetup& s) { EXPECT_EQ(s.count_value, u"8"); }},
        {"Latin-1 text", "Offset(1)=", "Offset(1)=2 \xB5V",
         [](const LoadedSetup& s) { EXPECT_EQ(s.channels[1].offset_text, u"2 \u00B5V"); }},
        {"an entry written twice: the first counts",
         "Offset(3)=", "Offset(3)=first\r\nOffset(3)=second",
         [](const LoadedSetup& s) { EXPECT_EQ(s.channels[3].offset_text, u"first"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = with_line(valid_file(slot), c.line_prefix, c.replacement);
        const SetupFileCheck check = check_setup_text(text, slot);
        ASSERT_TRUE(check.loaded()) << check.message(QStringLiteral("slot.ini")).toStdString();
        // Each case checks its own field of the accepted setup.
        c.expect(check.setup);
    }

    // Line feeds alone, as other editors write them.
    std::string text = valid_file(slot);
    // Rewrites every line with LF alone; lines_of splits the original on CR LF, so no CR remains.
    std::string lf;
    for (const std::string& line : lines_of(text)) {
        lf += line + "\n";
    }
    EXPECT_TRUE(check_setup_text(lf, slot).loaded());
}

// Transducer types are read only when the slot is a thermocouple card. For card 3 the whole
// section is required, and for card 1 even an appended section is ignored.
TEST_F(SetupFileTest, TransducerTypesLoadOnlyFromAThermocoupleCardFile) {
    // A card 1 file carries none; a stray section in it is not read either.
    const SetupFileSlot card1{1, 10};
    // The stray section comes after "[Offset]", where a reader that honoured any section would
    // pick it up.
    std::string text = valid_file(card1) + crlf({"[TEMP Type/ TCO Type]", "TEMP_TCO(0)=K"});
    SetupFileCheck check = check_setup_text(text, card1);
    ASSERT_TRUE(check.loaded());
    EXPECT_FALSE(check.setup.has_temp_types);

    ConfiguredSlot target = other_setup(10);
    // After the load every channel keeps the target's "THEIRS".
    load_into(target, check.setup, 1, 10);
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(target.pending.channels[c].temp_type, u"THEIRS");
    }

    // A card 3 file without the section loads nothing: its types are entries with a list.
    const SetupFileSlot card3{3, 10};
    text = valid_file(card3);
    for (int c = 0; c < 10; ++c) {
        // Removes all ten type lines and then the header, so the first key looked for,
        // TEMP_TCO(0), is reported as missing.
        text = with_line(text, "TEMP_TCO(" + std::to_string(c) + ")=", nullptr);
    }
    text = with_line(text, "[TEMP Type/ TCO Type]", nullptr);
    check = check_setup_text(text, card3);
    EXPECT_EQ(check.outcome, SetupFileCheck::Outcome::BadEntry);
    EXPECT_EQ(check.entry, u"[TEMP Type/ TCO Type] TEMP_TCO(0)");
    EXPECT_TRUE(check.entry_missing);
}

// Channel 0 is set to 4W and its partner channel 5 to NONE, and the file ticks channel 5. The test
// records the callback order, what is already loaded at each call, and the final pair state.
TEST_F(SetupFileTest, LoadingRunsTheFunctionHandlingInChannelOrderBeforeTheLaterEntries) {
    const SetupFileSlot slot{1, 10};
    std::string text = valid_file(slot);
    const char* functions[] = {"4W",   "DCV", "2W",  "ACV", "FREQ",
                               "NONE", "DCV", "PER", "DCV", "NONE"};
    for (int c = 0; c < 10; ++c) {
        const std::string key = "Function(" + std::to_string(c) + ")=";
        text = with_line(text, key, (key + functions[c]).c_str());
    }
    // Channel 5's tick is forced on so the test can show that the 4-wire pairing overrides it.
    text = with_line(text, "EnableChannel(5)=", "EnableChannel(5)=1");
    const SetupFileCheck check = check_setup_text(text, slot);
    ASSERT_TRUE(check.loaded());

    ConfiguredSlot target = other_setup(10);
    GridBoxes boxes{};
    std::vector<std::pair<int, QString>> chosen;
    // Inside each call, scan values and enable flags must already be loaded, while shunt values
    // and offsets still hold other_setup's 55 and "17".
    load_setup(target.pending, target.applied, check.setup, [&](int channel, const QString& f) {
        chosen.emplace_back(channel, f);
        // The scan values and enabled flags are in the pending copy before any function;
        // shunt values and offsets come after the functions.
        EXPECT_EQ(target.pending.scan_type, check.setup.scan_type);
        EXPECT_EQ(target.pending.channels[9].enabled, check.setup.channels[9].enabled);
        EXPECT_EQ(target.applied[channel].shunt_ohms, 55.0);
        EXPECT_EQ(target.pending.channels[channel].offset_text, u"17");
        choose_function(target.pending, boxes, 1, 10, channel, f, true);
    });
    // Channel order, then the 4-wire channel once more.
    std::vector<std::pair<int, QString>> expected;
    for (int c = 0; c < 10; ++c) {
        expected.emplace_back(c, QString::fromLatin1(functions[c]));
    }
    // Channel 0's 4W is applied again after the loop, after channel 5's own NONE, and afterwards
    // channel 5 stays unticked and its box locked.
    expected.emplace_back(0, QStringLiteral("4W"));
    EXPECT_EQ(chosen, expected);
    // The 4-wire channel holds its partner although the file ticked it, and the
    // partner's box stays locked; pair locks are recomputed after the functions:
    // second-bank channels on "NONE".
    EXPECT_EQ(target.pending.channels[5].enabled, 0);
    EXPECT_FALSE(boxes[5].function_enabled);
    EXPECT_EQ(target.pending.channels[5].pair_locked, 1);
    // Channel 9 is locked because it is a second-bank channel on NONE; channels 0 and 1 are not.
    EXPECT_EQ(target.pending.channels[9].pair_locked, 1);
    EXPECT_EQ(target.pending.channels[0].pair_locked, 0);
    EXPECT_EQ(target.pending.channels[1].pair_locked, 0);
}

// Writing replaces the whole file, leaves only that file in the folder, and returns a message
// instead of nullopt when it cannot write. A missing file is treated as having no card type.
TEST_F(SetupFileTest, WritesTheFileInOneGoAndReportsWhyItCouldNot) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("slot.ini"));
    const SetupFileSlot slot{4, 10};
    const std::string first = valid_file(slot);
    // Longer old contents first, so any bytes not replaced would show as a tail after the second
    // write.
    ASSERT_EQ(write_setup_file(path, "old contents that are longer than nothing"), std::nullopt);
    ASSERT_EQ(write_setup_file(path, first), std::nullopt);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bytes on disk equal the text passed in, with no extra conversion.
    EXPECT_EQ(file.readAll().toStdString(), first);
    file.close();
    EXPECT_TRUE(check_setup_file(path, slot).loaded());
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("slot.ini")});

    const std::optional<QString> failed =
        write_setup_file(dir.filePath(QStringLiteral("no folder/slot.ini")), first);
    ASSERT_TRUE(failed.has_value());
    EXPECT_FALSE(failed->isEmpty());

    // A file that cannot be read has no card type.
    EXPECT_EQ(check_setup_file(dir.filePath(QStringLiteral("missing.ini")), slot).outcome,
              SetupFileCheck::Outcome::WrongCard);
}

}  // namespace
}  // namespace quillon
