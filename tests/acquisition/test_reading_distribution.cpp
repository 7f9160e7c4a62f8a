/*
 * Tests three functions: distribute_reply, which splits one instrument reply of comma-separated
 * readings into scans over a ChannelPlan's measuring channels; make_channel_plan, which builds
 * that plan from a slot's card type and channel functions; and convert_current, which turns a
 * shunt reading into a current text. The helpers build plans and distinct numbered readings, and
 * they compute the full row expected of a scan, with " " on any channel that does not measure or
 * got no reading. Parameterised tables cover well-formed replies, replies that must be refused
 * whole with a fault text, and current conversions under several default locales.
 */
#include "acquisition/reading_distribution.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QStringList>
#include <initializer_list>
#include <vector>

#include "acquisition/program_state.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quillon {
namespace {

// The text a channel holds when it has no reading is this single blank, not an empty string.
const QString kBlank = QStringLiteral(" ");

// A plan of channel_count channels whose measuring channels are given by number (1-based).
ChannelPlan plan_of(int channel_count, std::initializer_list<int> measuring_numbers) {
    // Numbers are 1-based, so {1, 3} marks indexes 0 and 2; each number must lie from 1 to the
    // size of measuring.
    ChannelPlan plan;
    plan.channel_count = channel_count;
    for (const int number : measuring_numbers) {
        plan.measuring[number - 1] = true;
    }
    return plan;
}

ChannelPlan first_measuring(int channel_count, int measuring_count) {
    ChannelPlan plan;
    plan.channel_count = channel_count;
    // Marks indexes 0 to measuring_count - 1; for example, (10, 3) makes channels 1-3 measure out
    // of 10.
    for (int c = 0; c < measuring_count; ++c) {
        plan.measuring[c] = true;
    }
    return plan;
}

// Distinct readings "+1.5E-03", "+2.5E-03", ... so every assignment can be checked.
QStringList numbered(int count) {
    QStringList list;
    for (int i = 1; i <= count; ++i) {
        // For i = 2 this gives "+2.5E-03". Each text is unique, so a reading placed on the wrong
        // channel or in the wrong scan shows up.
        list << QStringLiteral("+%1.5E-03").arg(i);
    }
    return list;
}

// Channel numbers (1-based) of the plan's measuring channels, in order.
std::vector<int> measuring_numbers(const ChannelPlan& plan) {
    std::vector<int> numbers;
    // Only indexes below channel_count are looked at, so a flag set past the plan's channels is
    // not reported.
    for (int c = 0; c < plan.channel_count; ++c) {
        if (plan.measuring[c]) {
            numbers.push_back(c + 1);
        }
    }
    return numbers;
}

// Checks that scan holds exactly `readings` on the plan's measuring channels in order
// (missing ones " ") and " " on every other channel.
void expect_scan(const std::array<QString, kMaxChannels>& scan, const ChannelPlan& plan,
                 const QStringList& readings) {
    std::array<QString, kMaxChannels> expected;
    // All channels start blank, and then the i-th reading goes onto the i-th measuring channel.
    // For plan_of(10, {1, 3}) and {"a"}, channel 1 gets "a" and channel 3 stays " ".
    expected.fill(kBlank);
    const std::vector<int> numbers = measuring_numbers(plan);
    for (qsizetype i = 0; i < readings.size(); ++i) {
        // numbers.at throws when the readings outnumber the measuring channels, so a wrongly sized
        // expectation stops the test.
        expected[numbers.at(static_cast<size_t>(i)) - 1] = readings[i];
    }
    // All kMaxChannels entries are compared, not just the first channel_count, so a reading placed
    // beyond the plan's channels also fails.
    for (int c = 0; c < kMaxChannels; ++c) {
        EXPECT_EQ(scan[c], expected[c]) << "channel " << c + 1;
    }
}

std::vector<DistributedScan> scans_of(const QString& reply, const ChannelPlan& plan,
                                      int count_value = 0, const QStringList& times = {}) {
    // A reported fault fails the test, yet the scans are still returned. A count_value of 0 is
    // used for replies of whole scans, and a positive one for a run of exactly that many readings.
    const Distribution distribution = distribute_reply(reply, plan, count_value, times);
    EXPECT_TRUE(distribution.fault.isEmpty()) << distribution.fault.toStdString();
    return distribution.scans;
}

TEST(DistributeReply, TenMeasuringChannelsOfTwentyGiveOneScan) {
    // Ten of the 20 channels measure, so 10 readings fill exactly one scan and channels 11-20 stay
    // blank.
    const ChannelPlan plan = first_measuring(20, 10);
    const QStringList readings = numbered(10);
    const auto scans =
        scans_of(readings.join(u','), plan, 0, {QStringLiteral("2024/05/01 10:00:00")});
    ASSERT_EQ(scans.size(), 1u);
    expect_scan(scans[0].readings, plan, readings);
    EXPECT_EQ(scans[0].time_text, QStringLiteral("2024/05/01 10:00:00"));
}

TEST(DistributeReply, NoneChannelBetweenMeasuringChannelsIsSkipped) {
    // Channel 2 does not measure, so the second reading goes to channel 3; the final line end adds
    // no entry.
    const ChannelPlan plan = plan_of(10, {1, 3});
    const auto scans = scans_of(QStringLiteral("+1.0E+00,+3.0E+00\n"), plan);
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].readings[0], QStringLiteral("+1.0E+00"));
    EXPECT_EQ(scans[0].readings[1], kBlank);
    EXPECT_EQ(scans[0].readings[2], QStringLiteral("+3.0E+00"));
    EXPECT_EQ(scans[0].time_text, QString());  // no time text given
}

TEST(DistributeReply, RunOfNReadingsEndsWithPartialScan) {
    const ChannelPlan plan = first_measuring(10, 10);
    // Twenty-five readings over 10 measuring channels make scans of 10, 10 and 5, and scan k takes
    // times[k].
    const QStringList times = {QStringLiteral("t10"), QStringLiteral("t20"), QStringLiteral("t25")};
    const QStringList readings = numbered(25);
    const auto scans = scans_of(readings.join(u','), plan, 25, times);
    ASSERT_EQ(scans.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(scans[k].time_text, times[k]);
    }
    expect_scan(scans[0].readings, plan, readings.mid(0, 10));
    expect_scan(scans[1].readings, plan, readings.mid(10, 10));
    // The last scan holds readings 21-25 on channels 1-5 and blanks on channels 6-10, because a
    // count of 25 allows a partial final scan.
    expect_scan(scans[2].readings, plan, readings.mid(20, 5));
}

TEST(DistributeReply, MissingTimeTextsGiveEmptyTimes) {
    const ChannelPlan plan = first_measuring(10, 2);
    // Four readings on 2 measuring channels make 2 scans, but only one time text is given, so the
    // second scan gets an empty time.
    const auto scans = scans_of(QStringLiteral("1,2,3,4"), plan, 0, {QStringLiteral("first")});
    ASSERT_EQ(scans.size(), 2u);
    EXPECT_EQ(scans[0].time_text, QStringLiteral("first"));
    EXPECT_EQ(scans[1].time_text, QString());
}

// A reply of 100 readings (well over the 1024 bytes of one read) on a slot whose
// measuring channels are every other channel: each reading lands on its own channel.
TEST(DistributeReply, LongReplyAssignsEveryReadingToItsChannel) {
    // Every odd channel measures, so reading 10k + j of the reply lands on channel 2j + 1 of scan
    // k.
    const ChannelPlan plan = plan_of(20, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19});
    QStringList readings;
    for (int i = 0; i < 100; ++i) {
        readings << QStringLiteral("+1.2345%1E+00").arg(i, 2, 10, QChar(u'0'));
    }
    const QString reply = readings.join(u',');
    // Guards the premise: if the reply were no longer than 1024 bytes, the test would stop here
    // instead of passing without covering a long reply.
    ASSERT_GT(reply.toLatin1().size(), 1024);
    const auto scans = scans_of(reply, plan, 100);
    ASSERT_EQ(scans.size(), 10u);
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        expect_scan(scans[k].readings, plan, readings.mid(k * 10, 10));
    }
}

TEST(DistributeReply, AnEmptyScanKeepsItsTimeSoLaterScansKeepTheirs) {
    const ChannelPlan plan = first_measuring(10, 2);
    // The first scan's entries are both empty, so that scan is dropped. Time texts still go by
    // scan position, so the stored scan keeps "t2", not "t1".
    const auto scans =
        scans_of(QStringLiteral(",,5,6"), plan, 0, {QStringLiteral("t1"), QStringLiteral("t2")});
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].time_text, QStringLiteral("t2"));
}

// Replies that hold whole scans, with empty entries, blanks, line ends and trailing
// commas, on a 3-channel plan.
struct EntryCase {
    // The name becomes the test name through the lambda given to INSTANTIATE_TEST_SUITE_P, so it
    // must be made of letters, digits and underscores only.
    const char* name;
    const char* reply;
    std::vector<std::vector<const char*>> scans;  // readings of channels 1-3 per scan
};

// Prints just the name, so gtest reports a failing case by its name.
void PrintTo(const EntryCase& c, std::ostream* out) {
    *out << c.name;
}

class EntryCases : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryCases, Distributes) {
    const EntryCase& c = GetParam();
    // Every case uses 3 measuring channels out of 10, so each scan takes three entries.
    const ChannelPlan plan = first_measuring(10, 3);
    const auto scans = scans_of(QString::fromLatin1(c.reply), plan);
    ASSERT_EQ(scans.size(), c.scans.size());
    for (size_t k = 0; k < scans.size(); ++k) {
        QStringList expected;
        for (const char* reading : c.scans[k]) {
            expected << QString::fromLatin1(reading);
        }
        expect_scan(scans[k].readings, plan, expected);
    }
}

// The rules shown here: an empty or blank entry becomes " "; blanks, tabs and a final line end are
// trimmed; a trailing comma is an entry only while a scan is unfinished; a scan whose entries are
// all empty is left out; and overload values and numbers that start with a point count as
// readings.
INSTANTIATE_TEST_SUITE_P(
    DistributeReply, EntryCases,
    ::testing::Values(
        EntryCase{"EmptyEntryKeepsBlankAndScanIsStored", "1,,3", {{"1", " ", "3"}}},
        EntryCase{"BlanksAndLineEndTrimmed", " 1 ,2\t, 3\r\n", {{"1", "2", "3"}}},
        EntryCase{"BlankOnlyEntryIsEmpty", "1,   ,3", {{"1", " ", "3"}}},
        EntryCase{"TrailingCommaAfterCompleteScanIsNoEntry", "1,2,3,", {{"1", "2", "3"}}},
        EntryCase{"TrailingCommaIsTheLastChannelsTurn", "1,2,", {{"1", "2", " "}}},
        EntryCase{"SecondScanDoesNotShowTheFirstsReadings",
                  "1,2,3,4,,",
                  {{"1", "2", "3"}, {"4", " ", " "}}},
        EntryCase{"ScanOfOnlyEmptyEntriesIsNotStored", ",,", {}},
        EntryCase{
            "EmptyScanBetweenTwoIsLeftOut", "1,2,3,,,,4,5,6", {{"1", "2", "3"}, {"4", "5", "6"}}},
        EntryCase{"OverloadIsAReading", "+9.9E+37,-9.9E+37,.5", {{"+9.9E+37", "-9.9E+37", ".5"}}}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return info.param.name; });

// Replies that are not whole scans of readings: taking any of them would put readings on
// other channels than the ones that measured them, so none is taken and the fault says
// what was wrong.
struct FaultCase {
    const char* name;
    const char* reply;
    // A count_value of 0 asks for whole scans, and a positive value asks for exactly that many
    // readings.
    int count_value;
    // The fault text is compared whole, so any change to its wording fails these cases.
    const char* fault;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

class FaultCases : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultCases, NothingIsTaken) {
    const FaultCase& c = GetParam();
    const ChannelPlan plan = first_measuring(10, 3);
    // A time text is given, so an empty result comes from the reply alone. Scans must be empty
    // even when part of the reply was well formed, as with "garbage\n1,2,3\n".
    const Distribution distribution =
        distribute_reply(QString::fromLatin1(c.reply), plan, c.count_value, {QStringLiteral("t")});
    EXPECT_TRUE(distribution.scans.empty());
    EXPECT_EQ(distribution.fault, QString::fromLatin1(c.fault));
}

// There are five kinds of fault here: an empty or blank reply; more than one line, including a
// carriage return inside; text that is not a number where a reading belongs; a count that is not a
// multiple of the 3 measuring channels; and, with count_value 5, any count other than 5.
INSTANTIATE_TEST_SUITE_P(
    DistributeReply, FaultCases,
    ::testing::Values(
        FaultCase{"OneReadingTooFew", "1,2", 0,
                  "sent 2 readings, which is not a whole number of scans of 3 readings"},
        FaultCase{"OneReadingTooMany", "1,2,3,4", 0,
                  "sent 4 readings, which is not a whole number of scans of 3 readings"},
        FaultCase{"OneTooManyAfterTwoScans", "1,2,3,4,5,6,7\n", 0,
                  "sent 7 readings, which is not a whole number of scans of 3 readings"},
        FaultCase{"EmptyReply", "", 0, "sent an empty reply"},
        FaultCase{"BlankReply", "  \r\n", 0, "sent an empty reply"},
        FaultCase{"StrayLineBeforeTheReply", "garbage\n1,2,3\n", 0,
                  "sent a reply of more than one line"},
        FaultCase{"EmptyLineBeforeTheReply", "\n1,2,3\n", 0, "sent a reply of more than one line"},
        FaultCase{"LineFeedInsideTheReply", "1,2\n,3\n", 0, "sent a reply of more than one line"},
        FaultCase{"CarriageReturnInsideTheReply", "1,2\r,3", 0,
                  "sent a reply of more than one line"},
        FaultCase{"StrayTextWhereAReadingBelongs", "garbage,2,3", 0,
                  "sent \"garbage\" where a reading was due"},
        FaultCase{"StrayLineAloneOnASocket", "*IDN?", 0, "sent \"*IDN?\" where a reading was due"},
        FaultCase{"NReadingsOneShort", "1,2,3,4", 5, "sent 4 readings where 5 readings were due"},
        FaultCase{"NReadingsOneOver", "1,2,3,4,5,6", 5,
                  "sent 6 readings where 5 readings were due"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// On a one-channel slot every line has the right number of entries: a stray line is
// still never a reading.
TEST(DistributeReply, StrayLineOnAOneChannelSlotIsNoReading) {
    // With one measuring channel, any count of entries is a whole number of scans, so only the
    // check that each entry is a number refuses this line.
    const Distribution distribution =
        distribute_reply(QStringLiteral("TM-610A\n"), first_measuring(10, 1), 0, {});
    EXPECT_TRUE(distribution.scans.empty());
    EXPECT_EQ(distribution.fault, QStringLiteral("sent \"TM-610A\" where a reading was due"));
}

TEST(DistributeReply, PlanWithoutMeasuringChannelsStoresNothing) {
    // A plan with no measuring channels is not a fault: nothing is stored and the fault text stays
    // empty, even with a count_value of 5.
    for (const ChannelPlan& plan : {plan_of(20, {}), ChannelPlan{}}) {
        const Distribution distribution =
            distribute_reply(QStringLiteral("1,2,3,4,5"), plan, 5, {QStringLiteral("t")});
        EXPECT_TRUE(distribution.scans.empty());
        EXPECT_TRUE(distribution.fault.isEmpty());
    }
}

// The relay card: channels 1-10 measure, 11-20 are relays and take no reading.
class RelayCardSlot : public ::testing::Test {
  protected:
    void SetUp() override {
        // Slot index 1 is given card type 5 and 20 channels; the relay rule depends on that card
        // type, as the second test shows by changing it.
        state.instruments.slot_table[1].slot_card_type = 5;
        state.instruments.slot_table[1].channel_count = 20;
        for (int c = 0; c < 20; ++c) {
            // Channels 1-10 measure DCV, and channels 11-20 alternate by index parity: index 10
            // gets "NC" and index 11 gets "NO".
            state.scan.channels[1][c].channel_function =
                c < 10 ? QStringLiteral("DCV") : QString::fromLatin1(c % 2 ? "NO" : "NC");
        }
    }
    ProgramState state;
};

TEST_F(RelayCardSlot, RelaysTakeNoReadings) {
    // The channel count comes from the slot table, and the measuring flags come from the slot's
    // channel functions.
    const ChannelPlan plan = make_channel_plan(state.scan, state.instruments, 1);
    EXPECT_EQ(plan.channel_count, 20);
    EXPECT_EQ(measuring_numbers(plan), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    const QStringList readings = numbered(20);
    // Twenty readings with a count_value of 20 over 10 measuring channels give two full scans, and
    // the relays get no readings.
    const auto scans = scans_of(readings.join(u','), plan, 20);
    ASSERT_EQ(scans.size(), 2u);
    expect_scan(scans[0].readings, plan, readings.mid(0, 10));
    expect_scan(scans[1].readings, plan, readings.mid(10, 10));
}

TEST_F(RelayCardSlot, NoneFunctionsAndOtherCardsInThePlan) {
    // Indexes 2 and 4 are channels 3 and 5. "NONE", with or without quotes, drops a channel from
    // the plan, leaving eight of the first ten.
    state.scan.channels[1][2].channel_function = QStringLiteral("NONE");
    state.scan.channels[1][4].channel_function = QStringLiteral("\"NONE\"");
    EXPECT_EQ(measuring_numbers(make_channel_plan(state.scan, state.instruments, 1)),
              (std::vector<int>{1, 2, 4, 6, 7, 8, 9, 10}));

    // On another 20-channel card the same "NC"/"NO" texts are not relays.
    state.instruments.slot_table[1].slot_card_type = 1;
    // Under card type 1 the NO/NC channels measure too: 20 channels minus the two NONE channels
    // gives 18.
    EXPECT_EQ(measuring_numbers(make_channel_plan(state.scan, state.instruments, 1)).size(), 18u);

    // A slot index below zero, or equal to kSlotTableSize, gives a plan of zero channels.
    for (const int slot : {-1, kSlotTableSize}) {
        EXPECT_EQ(make_channel_plan(state.scan, state.instruments, slot).channel_count, 0);
    }
}

struct CurrentCase {
    const char* name;
    const char* reading;
    // The reading is divided by shunt_ohms and then current_offset is added: "0.5" / 10 + 0.001
    // gives "0.051".
    double shunt_ohms;
    double current_offset;
    // The locale is set as the program-wide default during the call, to show that the output does
    // not follow it.
    const char* locale;
    const char* expected;
};

void PrintTo(const CurrentCase& c, std::ostream* out) {
    *out << c.name;
}

class ConvertCurrent : public ::testing::TestWithParam<CurrentCase> {};

// The locale is the program's default one; a comma locale changes nothing, because the
// text is read back by the table, the record file and the graph alike.
TEST_P(ConvertCurrent, Converts) {
    const CurrentCase& c = GetParam();
    // setDefault changes process-wide state, so it is put back to C right after the call, before
    // any check can end the test.
    QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
    const QString converted =
        convert_current(QString::fromLatin1(c.reading), c.shunt_ohms, c.current_offset);
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(converted, QString::fromLatin1(c.expected));
}

// A zero shunt, a text that is not a number, a blank or empty text, and a result that overflows
// all return the reading unchanged. Results show up to 15 significant digits with no grouping, use
// exponent form for very small or very large values, and print negative zero as "0".
INSTANTIATE_TEST_SUITE_P(
    ReadingDistribution, ConvertCurrent,
    ::testing::Values(
        CurrentCase{"ShuntAndOffset", "0.5", 10, 0.001, "en_US", "0.051"},
        CurrentCase{"GermanLocaleKeepsThePoint", "0.5", 10, 0.001, "de_DE", "0.051"},
        CurrentCase{"ShuntWindowExample", "0.05", 0.1, 0.002, "de_DE", "0.502"},
        CurrentCase{"InstrumentFormat", "+5.000000E-01", 10, 0.001, "de_DE", "0.051"},
        CurrentCase{"Negative", "-2.5E-01", 5, 0, "en_US", "-0.05"},
        CurrentCase{"FifteenDigits", "1", 3, 0, "en_US", "0.333333333333333"},
        CurrentCase{"NoGrouping", "12345.5", 1, 0, "de_DE", "12345.5"},
        CurrentCase{"TinyInExponentForm", "+1.0E-12", 1, 0, "en_US", "1E-12"},
        CurrentCase{"HugeInExponentForm", "+9.9E+37", 1, 0, "en_US", "9.9E+37"},
        CurrentCase{"TinyGerman", "+2.5E-09", 1, 0, "de_DE", "2.5E-09"},
        CurrentCase{"ZeroIsNotNegative", "-0.0", 10, -0.0, "en_US", "0"},
        CurrentCase{"ZeroShuntZeroReadingKept", "0", 0, 0, "en_US", "0"},
        CurrentCase{"ZeroShuntNegativeKept", "-1.5E-03", 0, 0.001, "de_DE", "-1.5E-03"},
        CurrentCase{"BlankStaysBlank", " ", 10, 0.001, "en_US", " "},
        CurrentCase{"EmptyStaysEmpty", "", 10, 0.001, "en_US", ""},
        CurrentCase{"NoNumberStays", "OVLD", 10, 0.001, "en_US", "OVLD"},
        CurrentCase{"SignAloneStays", "-", 10, 0.001, "en_US", "-"},
        CurrentCase{"ZeroShuntKeepsReading", "0.5", 0, 0.001, "en_US", "0.5"},
        CurrentCase{"OverflowKeepsReading", "1.7E+308", 1e-10, 0, "en_US", "1.7E+308"}),
    [](const ::testing::TestParamInfo<CurrentCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quillon
