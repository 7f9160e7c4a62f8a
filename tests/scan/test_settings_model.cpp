/*
 * Tests for the helpers behind the scan settings window. They cover mapping function names between
 * window and instrument text, reading numbers from replies and boxes, SI-prefix scaling,
 * transducer type lists per dialect, card layouts and the functions each channel offers, pair
 * locks, default values and colour packing. Most tests are table-driven: every case is checked and
 * each failure is tagged with its input, so one run reports every mismatch. The helpers take plain
 * values, so no instrument or window is needed. One test changes the process-wide default QLocale
 * and puts it back before it returns.
 */
#include "scan/settings_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillon {
namespace {

// ---------------------------------------------------------------- translate_function

struct TranslateCase {
    // The text handed to translate_function.
    const char* name;
    // The exact text translate_function must return for it, quotes included.
    const char* expected;
};

// Lookup is exact. A different case, a trailing blank or a missing quote makes the text unknown,
// and unknown text comes back unchanged. DCI and ACI go out as the voltage functions, so no
// instrument reply maps back to a current name. "PERIOD" gains quotes going out, but the quoted
// form has no reverse entry.
TEST(TranslateFunction, MapsBothDirectionsAndPassesUnknownTextThrough) {
    const TranslateCase cases[] = {
        // window name -> instrument name
        {"DCV", "\"VOLT\""},
        {"ACV", "\"VOLT:AC\""},
        {"DCI", "\"VOLT\""},
        {"ACI", "\"VOLT:AC\""},
        {"2W", "\"RES\""},
        {"4W", "\"FRES\""},
        {"FREQ", "\"FREQ\""},
        {"PER", "\"PER\""},
        {"PERIOD", "\"PERIOD\""},
        {"NONE", "\"NONE\""},
        {"TCOUPL", "\"TCO\""},
        {"TCO", "\"TCO\""},
        {"RTD", "\"TEMP\""},
        {"TRTD", "\"TEMP\""},
        {"FRTD", "\"TEMP\""},
        {"THER", "\"TEMP\""},
        {"FTH", "\"TEMP\""},
        {"TEMP", "\"TEMP\""},
        {"4W,TEMP", "\"TEMP\""},
        // instrument reply -> window name
        {"\"VOLT\"", "DCV"},
        {"\"VOLT:AC\"", "ACV"},
        {"\"RES\"", "2W"},
        {"\"FRES\"", "4W"},
        {"\"FREQ\"", "FREQ"},
        {"\"PER\"", "PER"},
        {"\"TCO\"", "TCOUPL"},
        {"\"TEMP\"", "TEMP"},
        {"\"NONE\"", "NONE"},
        // no entry: unchanged, quotes and case kept
        {"\"PERIOD\"", "\"PERIOD\""},
        {"dcv", "dcv"},
        {"Dcv", "Dcv"},
        {"DCV ", "DCV "},
        {"\"volt\"", "\"volt\""},
        {"NC", "NC"},
        {"NO", "NO"},
        {"", ""},
    };
    // Latin-1 is enough because every case is ASCII. The streamed name identifies the failing row.
    for (const auto& c : cases) {
        EXPECT_EQ(translate_function(QString::fromLatin1(c.name)), QString::fromLatin1(c.expected))
            << "name: " << c.name;
    }
}

// Example: "DCI" goes out as "\"VOLT\"", which comes back as "DCV". "RTD" goes out as "\"TEMP\"",
// which comes back as "TEMP". "PERIOD" becomes "\"PERIOD\"", which has no reverse entry and so
// stays quoted.
TEST(TranslateFunction, WindowNamesSurviveARoundTripExceptCurrentAndTemperature) {
    // Current channels come back as voltage; every temperature function as "TEMP".
    const std::pair<const char*, const char*> round_trips[] = {
        {"DCV", "DCV"},           {"ACV", "ACV"},  {"DCI", "DCV"},
        {"ACI", "ACV"},           {"2W", "2W"},    {"4W", "4W"},
        {"FREQ", "FREQ"},         {"PER", "PER"},  {"NONE", "NONE"},
        {"TCOUPL", "TCOUPL"},     {"RTD", "TEMP"}, {"FTH", "TEMP"},
        {"PERIOD", "\"PERIOD\""},
    };
    // Each name is translated twice: first to instrument text, then back to a window name.
    for (const auto& [name, back] : round_trips) {
        EXPECT_EQ(translate_function(translate_function(QString::fromLatin1(name))),
                  QString::fromLatin1(back))
            << "name: " << name;
    }
}

// The optional second argument receives the same text that is returned.
TEST(TranslateFunction, StoresTheResultWhenAsked) {
    // The variable is pre-filled so the test can see it being overwritten, not merely left alone.
    QString mapped = QStringLiteral("stale");
    EXPECT_EQ(translate_function(QStringLiteral("\"FRES\""), &mapped), QStringLiteral("4W"));
    EXPECT_EQ(mapped, QStringLiteral("4W"));

    // An unknown text is stored unchanged too, replacing the previous result.
    translate_function(QStringLiteral("whatever"), &mapped);
    EXPECT_EQ(mapped, QStringLiteral("whatever"));
}

// ---------------------------------------------------------------- leading_number

struct NumberCase {
    // Input as read from a reply or a box.
    QString text;
    // The value leading_number must yield. Zero means no number was found at the start.
    double expected;
};

// A number is an optional single sign, then digits with at most one point, then an optional
// exponent that counts only if digits follow it. Blanks, tabs and line feeds are skipped wherever
// they occur, but a carriage return is not skipped. So "\r5" gives 0, and "4\r\n" stops at the CR
// and gives 4. "1e+" keeps 1 because the exponent has no digits. "+-5" gives 0 because only one
// sign is allowed.
TEST(LeadingNumber, ReadsTheNumberAtTheStartLikeVal) {
    const NumberCase cases[] = {
        {QStringLiteral("+1.234567E+00"), 1.234567},
        {QStringLiteral("-4.5E-03"), -4.5e-3},
        {QStringLiteral("1e3"), 1000.0},
        {QStringLiteral("2.5e+2"), 250.0},
        {QStringLiteral("1.e2"), 100.0},
        {QStringLiteral(".5"), 0.5},
        {QStringLiteral("-.5"), -0.5},
        {QStringLiteral("42"), 42.0},
        {QStringLiteral("007"), 7.0},
        // blanks, tabs and line feeds are ignored anywhere
        {QStringLiteral(" 12 34"), 1234.0},
        {QStringLiteral("\t5\n"), 5.0},
        {QStringLiteral("- 5"), -5.0},
        {QStringLiteral("1 . 5 e 2"), 150.0},
        {QStringLiteral("3\n"), 3.0},
        {QStringLiteral("\n\n7"), 7.0},
        {QStringLiteral("1\n2\t3"), 123.0},
        {QStringLiteral("-\n2.5\nE\n1"), -25.0},
        // reading stops at the first character that cannot belong to the number
        {QStringLiteral("1.5.3"), 1.5},
        {QStringLiteral("1e"), 1.0},
        {QStringLiteral("1e+"), 1.0},
        {QStringLiteral("1E-x"), 1.0},
        {QStringLiteral("2,5"), 2.0},
        {QStringLiteral("12abc"), 12.0},
        {QStringLiteral("5-3"), 5.0},
        {QStringLiteral("1.5K"), 1.5},
        {QStringLiteral("2(none)"), 2.0},
        {QStringLiteral("+1.0E+00,+2.0E+00"), 1.0},
        {QStringLiteral("4\r\n"), 4.0},
        // no number at the start
        {QStringLiteral("abc"), 0.0},
        {QStringLiteral("-"), 0.0},
        {QStringLiteral("+"), 0.0},
        {QStringLiteral("."), 0.0},
        {QStringLiteral("e5"), 0.0},
        {QStringLiteral(".e5"), 0.0},
        {QStringLiteral("+-5"), 0.0},
        {QStringLiteral("\r5"), 0.0},
        {QStringLiteral(""), 0.0},
        {QStringLiteral("   "), 0.0},
        {QStringLiteral("(none)"), 0.0},
        // digits of other scripts are no number
        {QString::fromUtf8("\xd9\xa3"), 0.0},
    };
    // EXPECT_DOUBLE_EQ allows a few ULPs, so a decimal text such as "1.234567" can be compared
    // with a literal.
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(leading_number(c.text), c.expected)
            << "text: \"" << c.text.toStdString() << "\"";
    }
}

// German uses a comma as its decimal separator. The point is still read as the separator, and
// "0,5" stops at the comma after the 0, giving 0.
TEST(LeadingNumber, IgnoresTheLocaleDecimalSeparator) {
    // The default is captured first. EXPECT does not abort the test, so the restore below always
    // runs.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_DOUBLE_EQ(leading_number(QStringLiteral("0.5")), 0.5);
    EXPECT_DOUBLE_EQ(leading_number(QStringLiteral("0,5")), 0.0);
    QLocale::setDefault(previous);
}

// Overflow saturates to plus or minus the largest double, and underflow gives 0 instead of an
// infinity or an error. An exponent with more digits than any integer can hold is absorbed in the
// same way. Example: "0.5e309" is 5e308, which is above the maximum of about 1.8e308, so the
// result is the maximum.
TEST(LeadingNumber, KeepsOutOfRangeValuesFinite) {
    const double max = std::numeric_limits<double>::max();
    EXPECT_EQ(leading_number(QStringLiteral("1e400")), max);
    EXPECT_EQ(leading_number(QStringLiteral("-1e400")), -max);
    EXPECT_EQ(leading_number(QStringLiteral("0.5e309")), max);
    EXPECT_EQ(leading_number(QStringLiteral("1e99999999999999999999")), max);
    EXPECT_EQ(leading_number(QStringLiteral("1e-400")), 0.0);
    EXPECT_EQ(leading_number(QStringLiteral("0.0001e-99999999999999")), 0.0);
    EXPECT_EQ(leading_number(QStringLiteral("0e99999")), 0.0);
    // The instrument's overload marker is an ordinary number.
    EXPECT_DOUBLE_EQ(leading_number(QStringLiteral("+9.90000000E+37")), 9.9e37);
    // A thousand-digit reply is read, not truncated or rejected.
    EXPECT_EQ(leading_number(QString(1000, u'9')), max);
    // The mantissa is 1e-501 and the exponent is e501. Getting exactly 1 shows that the small
    // mantissa is weighed against the exponent before it is rounded, and is not flushed to zero
    // first.
    EXPECT_DOUBLE_EQ(leading_number(QStringLiteral("0.") + QString(500, u'0') + "1e501"), 1.0);
}

// ---------------------------------------------------------------- parse_si_value

TEST(ParseSiValue, ScalesByTheLastCharacter) {
    // The result is leading_number of the whole text times a factor chosen by the last character
    // only. K or k gives 1e3, m gives 1e-3, M gives 1e6, G gives 1e9, T gives 1e12, u gives 1e-6,
    // n gives 1e-9 and p gives 1e-12. Any other last character gives 1, including the ")" of
    // "(none)". Example: "-1.5e2m" reads -150 and then scales by 1e-3 to give -0.15. In "1.5K "
    // the last character is a blank, so the factor is 1 and the K only ends the number.
    const NumberCase cases[] = {
        {QStringLiteral("1.5K"), 1500.0},
        {QStringLiteral("1.5k"), 1500.0},
        {QStringLiteral("3m"), 0.003},
        {QStringLiteral("3M"), 3e6},
        {QStringLiteral("2G"), 2e9},
        {QStringLiteral("2T"), 2e12},
        {QStringLiteral("4u"), 4e-6},
        {QStringLiteral("4n"), 4e-9},
        {QStringLiteral("4p"), 4e-12},
        {QStringLiteral("2(none)"), 2.0},
        {QStringLiteral("2"), 2.0},
        {QStringLiteral("-1.5e2m"), -0.15},
        {QStringLiteral("7x"), 7.0},
        // only the very last character counts
        {QStringLiteral("1.5K "), 1.5},
        {QStringLiteral("5mV"), 5.0},
        // no leading number
        {QStringLiteral("K"), 0.0},
        {QStringLiteral("abc"), 0.0},
        {QStringLiteral(""), 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(parse_si_value(c.text), c.expected)
            << "text: \"" << c.text.toStdString() << "\"";
    }
}

// The prefixes run from the smallest factor to the largest, with "(none)" in the middle at index
// 4. T is accepted by parse_si_value but is not offered in this list.
TEST(ParseSiValue, EveryDivisionPrefixScalesByItsPower) {
    const QStringList prefixes = division_prefixes();
    const double factors[] = {1e-12, 1e-9, 1e-6, 1e-3, 1.0, 1e3, 1e6, 1e9};
    ASSERT_EQ(prefixes.size(), 8);
    EXPECT_EQ(prefixes.indexOf(QStringLiteral("(none)")), 4);
    for (int i = 0; i < prefixes.size(); ++i) {
        EXPECT_DOUBLE_EQ(parse_si_value(QStringLiteral("2") + prefixes[i]), 2.0 * factors[i])
            << "prefix: " << prefixes[i].toStdString();
    }
}

// ---------------------------------------------------------------- transducer types

TEST(ClassifyTempType, FindsTheListPerDialect) {
    // known is the result for the Parenthesised dialect, other the result for Bare. The result is
    // 0 for an RTD type, 1 for a thermocouple, 2 for a thermistor and -1 for no match. Matching is
    // exact and case-sensitive. Under Bare, the thermistor types and the thermocouples B and C are
    // not recognised.
    struct Case {
        const char* name;
        int known;
        int other;
    };
    const Case cases[] = {
        {"K", 1, 1},      {"E", 1, 1},        {"T", 1, 1},      {"B", 1, -1},   {"C", 1, -1},
        {"PT100", 0, 0},  {"SPRTD", 0, 0},    {"PT3916", 0, 0}, {"USER", 0, 0}, {"2252", 2, -1},
        {"10000", 2, -1}, {"5000", 2, -1},    {"None", -1, -1}, {"k", -1, -1},  {"pt100", -1, -1},
        {"", -1, -1},     {"PT100 ", -1, -1},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(classify_temp_type(Dialect::Parenthesised, name), c.known)
            << "known model, " << c.name;
        EXPECT_EQ(classify_temp_type(Dialect::Bare, name), c.other) << "other model, " << c.name;
    }
}

// The Bare thermocouple list lacks B and C. Each of the three RTD functions shares one RTD list.
// Any function without transducers, including a lower-case spelling or empty text, gets an empty
// list.
TEST(TransducerTypes, ListsFollowTheFunctionAndDialect) {
    EXPECT_EQ(thermocouple_types(Dialect::Parenthesised),
              QStringList({"B", "C", "E", "J", "K", "N", "R", "S", "T"}));
    EXPECT_EQ(thermocouple_types(Dialect::Bare), QStringList({"E", "J", "K", "N", "R", "S", "T"}));

    for (const char* function : {"RTD", "TRTD", "FRTD"}) {
        EXPECT_EQ(transducer_types(QString::fromLatin1(function), Dialect::Bare), rtd_types())
            << function;
    }
    EXPECT_EQ(transducer_types(QStringLiteral("TCOUPL"), Dialect::Parenthesised),
              thermocouple_types(Dialect::Parenthesised));
    EXPECT_EQ(transducer_types(QStringLiteral("TCOUPL"), Dialect::Bare),
              thermocouple_types(Dialect::Bare));
    EXPECT_EQ(transducer_types(QStringLiteral("THER"), Dialect::Parenthesised), thermistor_types());
    EXPECT_EQ(transducer_types(QStringLiteral("FTH"), Dialect::Parenthesised), thermistor_types());
    for (const char* function : {"DCV", "4W", "TEMP", "NONE", "NC", "rtd", ""}) {
        EXPECT_TRUE(
            transducer_types(QString::fromLatin1(function), Dialect::Parenthesised).isEmpty())
            << function;
    }
    // Every entry of a list classifies back to that list (except "USER", an RTD type).
    for (const QString& type : thermistor_types()) {
        EXPECT_EQ(classify_temp_type(Dialect::Parenthesised, type), type == u"USER" ? 0 : 2)
            << type.toStdString();
    }
}

// ---------------------------------------------------------------- card layout and lists

TEST(CardInfo, ChannelCountsBanksAndPartners) {
    // A CardInfo is written as {channel_count, bank_size, partner_offset}. Card 5 has 20 channels
    // in banks of 10, yet its 4-wire partner is only 5 channels on. Any card number outside 1 to 5
    // gives all zeros.
    struct Case {
        int card;
        CardInfo info;
    };
    const Case cases[] = {
        {1, {10, 5, 5}},  {2, {20, 10, 10}}, {3, {10, 5, 5}}, {4, {10, 5, 5}},
        {5, {20, 10, 5}}, {0, {0, 0, 0}},    {6, {0, 0, 0}},  {-1, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        const CardInfo info = card_info(c.card);
        EXPECT_EQ(info.channel_count, c.info.channel_count) << "card " << c.card;
        EXPECT_EQ(info.bank_size, c.info.bank_size) << "card " << c.card;
        EXPECT_EQ(info.partner_offset, c.info.partner_offset) << "card " << c.card;
    }
}

// Current through a shunt follows the voltages wherever they are offered.
const QStringList kGeneralFirst{"DCV", "ACV", "DCI", "ACI", "2W", "4W", "FREQ", "PER", "NONE"};
// Second-half channels can be the partner of a 4-wire channel, so they never offer 4W themselves.
const QStringList kGeneralSecond{"DCV", "ACV", "DCI", "ACI", "2W", "FREQ", "PER", "NONE"};
const QStringList kTcKnownFirst{"DCV",    "ACV", "DCI",  "ACI",  "2W",  "4W",   "FREQ", "PER",
                                "TCOUPL", "RTD", "TRTD", "FRTD", "FTH", "THER", "NONE"};
// On the thermocouple card the second half also loses the three-wire and four-wire RTD functions
// and FTH.
const QStringList kTcKnownSecond{"DCV", "ACV",    "DCI", "ACI",  "2W",  "FREQ",
                                 "PER", "TCOUPL", "RTD", "THER", "NONE"};
const QStringList kTcOtherFirst{"DCV",  "ACV", "DCI",    "ACI", "2W",   "4W",
                                "FREQ", "PER", "TCOUPL", "RTD", "FRTD", "NONE"};
const QStringList kTcOtherSecond{"DCV",  "ACV", "DCI",    "ACI", "2W",
                                 "FREQ", "PER", "TCOUPL", "RTD", "NONE"};
// These channels offer no resistance or temperature functions.
const QStringList kSsr{"DCV", "ACV", "DCI", "ACI", "FREQ", "PER", "NONE"};
// These are relay states, not measurements: normally open and normally closed.
const QStringList kRelay{"NO", "NC"};
constexpr Dialect kParen = Dialect::Parenthesised;
constexpr Dialect kBare = Dialect::Bare;

// The channel is a zero-based index. The first or second list is chosen by which half of the card
// the index falls in. On card 5, indexes 10 to 19 are relays and get only NO and NC.
TEST(ChannelFunctionList, FollowsCardModelAndHalf) {
    struct Case {
        int card;
        Dialect dialect;
        int channel;  // index
        const QStringList* expected;
    };
    const Case cases[] = {
        {1, kParen, 0, &kGeneralFirst},
        {1, kBare, 4, &kGeneralFirst},
        {1, kParen, 5, &kGeneralSecond},
        {1, kParen, 9, &kGeneralSecond},
        {2, kParen, 9, &kGeneralFirst},
        {2, kBare, 10, &kGeneralSecond},
        {2, kParen, 19, &kGeneralSecond},
        {3, kParen, 0, &kTcKnownFirst},
        {3, kParen, 4, &kTcKnownFirst},
        {3, kParen, 5, &kTcKnownSecond},
        {3, kParen, 9, &kTcKnownSecond},
        {3, kBare, 4, &kTcOtherFirst},
        {3, kBare, 5, &kTcOtherSecond},
        {4, kParen, 0, &kSsr},
        {4, kBare, 9, &kSsr},
        {5, kParen, 0, &kGeneralFirst},
        {5, kBare, 4, &kGeneralFirst},
        {5, kParen, 5, &kGeneralSecond},
        {5, kParen, 9, &kGeneralSecond},
        {5, kParen, 10, &kRelay},
        {5, kBare, 19, &kRelay},
    };
    for (const auto& c : cases) {
        // The count comes from the card, so each call sees the channel count that apply_scan_setup
        // would pass for that card.
        const int count = card_info(c.card).channel_count;
        EXPECT_EQ(channel_function_list(c.card, c.dialect, c.channel, count), *c.expected)
            << "card " << c.card << (c.dialect == kParen ? " known" : " other") << " index "
            << c.channel;
    }
}

TEST(ChannelFunctionList, CardFiveChannelSixHasNoFourWire) {
    // Index 5 is below 20 / 2, yet on this card it is a second-pair channel.
    const QStringList list = channel_function_list(5, Dialect::Parenthesised, 5, 20);
    EXPECT_FALSE(list.contains(QStringLiteral("4W")));
    EXPECT_TRUE(list.contains(QStringLiteral("2W")));
}

// For every valid channel of every card and both dialects, the list is never empty. Voltage and
// current are always offered together except on relay channels, and temperature appears only on
// card 3.
TEST(ChannelFunctionList, OnlyTheTcCardOffersTemperatureAndEveryVoltageChannelCurrent) {
    for (int card = 1; card <= 5; ++card) {
        const int count = card_info(card).channel_count;
        for (Dialect dialect : {kParen, kBare}) {
            for (int channel = 0; channel < count; ++channel) {
                SCOPED_TRACE(::testing::Message()
                             << "card " << card << (dialect == kParen ? " known" : " other")
                             << " CH " << channel + 1);
                const QStringList list = channel_function_list(card, dialect, channel, count);
                EXPECT_FALSE(list.isEmpty());
                const bool relay = card == 5 && channel >= 10;
                EXPECT_EQ(list.contains(QStringLiteral("DCI")), !relay);
                EXPECT_EQ(list.contains(QStringLiteral("ACI")), !relay);
                EXPECT_EQ(list.contains(QStringLiteral("DCV")), !relay);
                if (card != 3) {
                    EXPECT_FALSE(list.contains(QStringLiteral("TCOUPL")));
                }
            }
        }
    }
    // Only the exact upper-case current names count as current.
    EXPECT_TRUE(is_current_function(u"DCI"));
    EXPECT_TRUE(is_current_function(u"ACI"));
    EXPECT_FALSE(is_current_function(u"DCV"));
    EXPECT_FALSE(is_current_function(u"dci"));
}

// An unknown card, an index equal to the count or negative, or a count of zero all give an empty
// list instead of an error.
TEST(ChannelFunctionList, NothingForUnknownCardsOrChannelsOutsideTheCard) {
    EXPECT_TRUE(channel_function_list(0, Dialect::Parenthesised, 0, 10).isEmpty());
    EXPECT_TRUE(channel_function_list(6, Dialect::Parenthesised, 0, 10).isEmpty());
    EXPECT_TRUE(channel_function_list(1, Dialect::Parenthesised, 10, 10).isEmpty());
    EXPECT_TRUE(channel_function_list(1, Dialect::Parenthesised, -1, 10).isEmpty());
    EXPECT_TRUE(channel_function_list(2, Dialect::Parenthesised, 0, 0).isEmpty());
}

// ---------------------------------------------------------------- compute_pair_locks

TEST(ComputePairLocks, LocksSecondBankChannelsThatAreNone) {
    // The table is larger than any card, so entries past the channel count exist and must stay
    // untouched.
    PendingSetup pending;
    for (auto& channel : pending.channels) {
        channel.function = QStringLiteral("DCV");
        channel.pair_locked = 7;  // stale value, must be recomputed
    }
    pending.channels[2].function = QStringLiteral("NONE");   // first bank: not locked
    pending.channels[10].function = QStringLiteral("NONE");  // first of second bank
    pending.channels[19].function = QStringLiteral("NONE");
    pending.channels[15].function = QStringLiteral("none");  // case-sensitive
    pending.channels[20].function = QStringLiteral("NONE");  // beyond the card

    // The bank size follows from the count: 20 channels make banks of 10. Indexes 10 to 19 holding
    // exactly "NONE" are locked to 1, and every other index below 20 is set to 0.
    compute_pair_locks(pending, 20);

    for (int c = 0; c < 20; ++c) {
        const int expected = (c == 10 || c == 19) ? 1 : 0;
        EXPECT_EQ(pending.channels[c].pair_locked, expected) << "channel index " << c;
    }
    EXPECT_EQ(pending.channels[20].pair_locked, 7);
}

// With 10 channels the banks hold 5, so indexes 5 to 9 lock and everything from index 10 up keeps
// its old value.
TEST(ComputePairLocks, BankSizeFollowsTheChannelCount) {
    PendingSetup pending;
    for (auto& channel : pending.channels) {
        channel.function = QStringLiteral("NONE");
        channel.pair_locked = 9;
    }
    compute_pair_locks(pending, 10);
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(pending.channels[c].pair_locked, c >= 5 ? 1 : 0) << "channel index " << c;
    }
    for (int c = 10; c < kChannelTableSize; ++c) {
        EXPECT_EQ(pending.channels[c].pair_locked, 9) << "channel index " << c;
    }
    // Out-of-range counts neither crash nor touch memory beyond the table.
    compute_pair_locks(pending, 1000);
    compute_pair_locks(pending, -3);
}

// ---------------------------------------------------------------- defaults and colours

TEST(ResetScanSetup, WritesTheDefaultsInTheLocaleFormat) {
    // Every field starts off its default, so each change made by the reset is visible.
    ScanSetup setup;
    setup.scan_type = QStringLiteral("STEP");
    setup.count_mode = 0;
    setup.count_value = QStringLiteral("200");
    setup.timer_mode = 1;
    setup.timer_value = QStringLiteral("9");
    setup.interval_mode = 1;
    setup.scan_interval = QStringLiteral("60");
    setup.start_time_enabled = 1;
    setup.stop_time_enabled = 1;
    const QDateTime now(QDate(2024, 3, 5), QTime(14, 7, 9, 250));

    // The timer value is formatted in the given locale ("0,5" here), but the scan interval is
    // always written with a point. Both times become the given moment.
    reset_scan_setup(setup, now, QLocale(QLocale::German, QLocale::Germany));

    EXPECT_EQ(setup.scan_type, QStringLiteral("SCAN"));
    EXPECT_EQ(setup.count_mode, 2);
    EXPECT_EQ(setup.count_value, QStringLiteral("0"));
    EXPECT_EQ(setup.timer_mode, 0);
    EXPECT_EQ(setup.timer_value, QStringLiteral("0,5"));
    EXPECT_EQ(setup.interval_mode, 0);
    EXPECT_EQ(setup.scan_interval, QStringLiteral("0.5"));  // not localised
    EXPECT_EQ(setup.start_time_enabled, 0);
    EXPECT_EQ(setup.stop_time_enabled, 0);
    EXPECT_EQ(setup.start_time, now);
    EXPECT_EQ(setup.stop_time, now);

    // The C locale gives a point, showing that only the passed locale decides the timer text.
    reset_scan_setup(setup, now, QLocale::c());
    EXPECT_EQ(setup.timer_value, QStringLiteral("0.5"));
}

// The reset restores division "1", offset "0", a shunt of 1 ohm, no current offset and type
// "None". temp_type_index is left alone, so afterwards it can disagree with temp_type.
TEST(ResetChannelScaling, ResetsScalingButKeepsFunctionColourAndTypeIndex) {
    ChannelSetting channel;
    channel.channel_function = QStringLiteral("TCOUPL");
    channel.temp_type = QStringLiteral("K");
    channel.temp_type_index = 4;
    channel.division = QStringLiteral("2");
    channel.offset = QStringLiteral("5");
    channel.channel_color = rgb_value(1, 2, 3);
    channel.shunt_ohms = 0.1;
    channel.current_offset = 0.02;

    reset_channel_scaling(channel);

    EXPECT_EQ(channel.division, QStringLiteral("1"));
    EXPECT_EQ(channel.offset, QStringLiteral("0"));
    EXPECT_EQ(channel.shunt_ohms, 1.0);
    EXPECT_EQ(channel.current_offset, 0.0);
    EXPECT_EQ(channel.temp_type, QStringLiteral("None"));
    EXPECT_EQ(channel.channel_function, QStringLiteral("TCOUPL"));
    EXPECT_EQ(channel.channel_color, rgb_value(1, 2, 3));
    EXPECT_EQ(channel.temp_type_index, 4);
}

// Red occupies the low byte. For example, 60, 179, 113 gives 60 + 179 × 256 + 113 × 65536 =
// 7451452. This is also why 0x0000FF is red and 0x00FFFF is yellow.
TEST(ChannelPalette, ColourValuesAreRedPlus256GreenPlus65536Blue) {
    const ChannelPalette palette = default_channel_palette();
    EXPECT_EQ(palette[0], 7451452u);    // CH 1: 60, 179, 113
    EXPECT_EQ(palette[6], 0x808080u);   // CH 7: grey
    EXPECT_EQ(palette[9], 0x0000FFu);   // CH 10: red
    EXPECT_EQ(palette[11], 0x00FFFFu);  // CH 12: yellow
    EXPECT_EQ(palette[19], 8454143u);   // CH 20: 255, 255, 128

    const QColor ch5 = to_qcolor(palette[4]);
    EXPECT_EQ(ch5, QColor(255, 215, 0));
    // to_qcolor and from_qcolor must undo each other for every palette entry.
    for (ColorValue value : palette) {
        EXPECT_EQ(from_qcolor(to_qcolor(value)), value);
    }
    // 24 + 116 × 256 + 205 × 65536 is the second palette entry.
    EXPECT_EQ(from_qcolor(QColor(24, 116, 205)), palette[1]);
}

}  // namespace
}  // namespace quillon
