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

const QString kBlank = QStringLiteral(" ");

// A plan of channel_count channels whose measuring channels are given by number (1-based).
ChannelPlan plan_of(int channel_count, std::initializer_list<int> measuring_numbers) {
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
    for (int c = 0; c < measuring_count; ++c) {
        plan.measuring[c] = true;
    }
    return plan;
}

// Distinct readings "r1", "r2", ... so every assignment can be checked.
QStringList numbered(int count, const QString& prefix = QStringLiteral("r")) {
    QStringList list;
    for (int i = 1; i <= count; ++i) {
        list << prefix + QString::number(i);
    }
    return list;
}

// Channel numbers (1-based) of the plan's measuring channels, in order.
std::vector<int> measuring_numbers(const ChannelPlan& plan) {
    std::vector<int> numbers;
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
    expected.fill(kBlank);
    const std::vector<int> numbers = measuring_numbers(plan);
    for (qsizetype i = 0; i < readings.size(); ++i) {
        expected[numbers.at(static_cast<size_t>(i)) - 1] = readings[i];
    }
    for (int c = 0; c < kMaxChannels; ++c) {
        EXPECT_EQ(scan[c], expected[c]) << "channel " << c + 1;
    }
}

TEST(ReadingDistributor, TenMeasuringChannelsOfTwentyGiveOneScan) {
    const ChannelPlan plan = first_measuring(20, 10);
    ReadingDistributor distributor;
    const QStringList readings = numbered(10);
    const auto scans = distributor.distribute(readings.join(u','), plan, 0,
                                              {QStringLiteral("2024/05/01 10:00:00")});
    ASSERT_EQ(scans.size(), 1u);
    expect_scan(scans[0].readings, plan, readings);
    EXPECT_EQ(scans[0].time_text, QStringLiteral("2024/05/01 10:00:00"));
    EXPECT_EQ(distributor.next_position(), 0);
    EXPECT_EQ(distributor.total(), 10);
}

TEST(ReadingDistributor, NoneChannelBetweenMeasuringChannelsIsSkipped) {
    const ChannelPlan plan = plan_of(10, {1, 3});
    ReadingDistributor distributor;
    const auto scans = distributor.distribute(QStringLiteral("+1.0E+00,+3.0E+00"), plan, 0, {});
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].readings[0], QStringLiteral("+1.0E+00"));
    EXPECT_EQ(scans[0].readings[1], kBlank);
    EXPECT_EQ(scans[0].readings[2], QStringLiteral("+3.0E+00"));
    EXPECT_EQ(scans[0].time_text, QString());  // no time text given
}

TEST(ReadingDistributor, RunOfNReadingsEndsWithPartialScan) {
    const ChannelPlan plan = first_measuring(10, 10);
    const QStringList times = {QStringLiteral("t10"), QStringLiteral("t20"), QStringLiteral("t25")};
    ReadingDistributor distributor;
    const QStringList readings = numbered(25);
    const auto scans = distributor.distribute(readings.join(u','), plan, 25, times);
    ASSERT_EQ(scans.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(scans[k].time_text, times[k]);
    }
    expect_scan(scans[0].readings, plan, readings.mid(0, 10));
    expect_scan(scans[1].readings, plan, readings.mid(10, 10));
    expect_scan(scans[2].readings, plan, readings.mid(20, 5));
    EXPECT_EQ(distributor.next_position(), 0);
    EXPECT_EQ(distributor.total(), 25);
}

TEST(ReadingDistributor, MissingTimeTextsGiveEmptyTimes) {
    const ChannelPlan plan = first_measuring(10, 2);
    ReadingDistributor distributor;
    const auto scans =
        distributor.distribute(QStringLiteral("1,2,3,4"), plan, 0, {QStringLiteral("first")});
    ASSERT_EQ(scans.size(), 2u);
    EXPECT_EQ(scans[0].time_text, QStringLiteral("first"));
    EXPECT_EQ(scans[1].time_text, QString());
}

// A reply of 100 readings (well over the 1024 bytes of one read) on a slot whose
// measuring channels are every other channel: each reading lands on its own channel.
class LongReply : public ::testing::Test {
  protected:
    void SetUp() override {
        plan = plan_of(20, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19});
        for (int i = 0; i < 100; ++i) {
            readings << QStringLiteral("+1.2345%1E+00").arg(i, 2, 10, QChar(u'0'));
        }
        reply = readings.join(u',');
    }
    ChannelPlan plan;
    QStringList readings;
    QString reply;
};

TEST_F(LongReply, JoinedReplyAssignsEveryReadingToItsChannel) {
    ASSERT_GT(reply.toLatin1().size(), 1024);
    ReadingDistributor distributor;
    const auto scans = distributor.distribute(reply, plan, 100, {});
    ASSERT_EQ(scans.size(), 10u);
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        expect_scan(scans[k].readings, plan, readings.mid(k * 10, 10));
    }
}

// However the readings are split over consecutive replies, the scans are the same as
// from one reply: a reply ending inside a scan continues at the right channel, also
// when the measuring channels are not the first channels of the slot.
TEST_F(LongReply, ContinuationAcrossRepliesMatchesOneReply) {
    for (int cut = 1; cut < readings.size(); ++cut) {
        SCOPED_TRACE(cut);
        ReadingDistributor distributor;
        auto scans = distributor.distribute(readings.mid(0, cut).join(u','), plan, 0, {});
        EXPECT_EQ(scans.size(), static_cast<size_t>(cut / 10));
        EXPECT_EQ(distributor.next_position(), cut % 10);
        const auto rest = distributor.distribute(readings.mid(cut).join(u','), plan, 0, {});
        scans.insert(scans.end(), rest.begin(), rest.end());
        ASSERT_EQ(scans.size(), 10u);
        for (int k = 0; k < 10; ++k) {
            expect_scan(scans[k].readings, plan, readings.mid(k * 10, 10));
        }
    }
}

TEST(ReadingDistributor, AnEmptyScanKeepsItsTimeSoLaterScansKeepTheirs) {
    const ChannelPlan plan = first_measuring(10, 2);
    ReadingDistributor distributor;
    const auto scans = distributor.distribute(QStringLiteral(",,5,6"), plan, 0,
                                              {QStringLiteral("t1"), QStringLiteral("t2")});
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].time_text, QStringLiteral("t2"));
}

TEST(ReadingDistributor, ShortReplyEmitsNothingAndKeepsItsReadings) {
    const ChannelPlan plan = plan_of(20, {4, 8, 12, 16});
    ReadingDistributor distributor;
    distributor.distribute(QStringLiteral("a,b,c,d"), plan, 0, {});

    // A new scan blanks the previous one's readings as soon as its first entry arrives.
    EXPECT_TRUE(distributor.distribute(QStringLiteral("e"), plan, 0, {}).empty());
    EXPECT_EQ(distributor.next_position(), 1);
    expect_scan(distributor.current_readings(), plan, {QStringLiteral("e")});

    const auto scans =
        distributor.distribute(QStringLiteral("f,g,h,i"), plan, 0, {QStringLiteral("t")});
    ASSERT_EQ(scans.size(), 1u);
    expect_scan(
        scans[0].readings, plan,
        {QStringLiteral("e"), QStringLiteral("f"), QStringLiteral("g"), QStringLiteral("h")});
    EXPECT_EQ(scans[0].time_text, QStringLiteral("t"));
    // "i" starts the next scan on channel 4.
    expect_scan(distributor.current_readings(), plan, {QStringLiteral("i")});
    EXPECT_EQ(distributor.next_position(), 1);
}

TEST(ReadingDistributor, CompleteScanStaysCurrentUntilTheNextEntry) {
    const ChannelPlan plan = first_measuring(10, 3);
    ReadingDistributor distributor;
    distributor.distribute(QStringLiteral("1,2,3"), plan, 0, {});
    expect_scan(distributor.current_readings(), plan,
                {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    distributor.distribute(QString(), plan, 0, {});
    expect_scan(distributor.current_readings(), plan,
                {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
}

TEST(ReadingDistributor, ResetForgetsPartialScanAndTotal) {
    const ChannelPlan plan = first_measuring(10, 3);
    ReadingDistributor distributor;
    distributor.distribute(QStringLiteral("1,2"), plan, 0, {});
    distributor.reset();
    EXPECT_EQ(distributor.next_position(), 0);
    EXPECT_EQ(distributor.total(), 0);
    expect_scan(distributor.current_readings(), plan, {});
    // The N-reading end counts from the reset.
    const auto scans = distributor.distribute(QStringLiteral("4"), plan, 1, {});
    ASSERT_EQ(scans.size(), 1u);
    expect_scan(scans[0].readings, plan, {QStringLiteral("4")});
}

// Replies with empty entries, blanks, line ends and trailing commas on a 3-channel plan
// that starts at a scan boundary, or after `prefix` when given.
struct EntryCase {
    const char* name;
    const char* prefix;  // distributed first; its scans are not counted
    const char* reply;
    std::vector<std::vector<const char*>> scans;  // readings of channels 1-3 per scan
    int next_position;
    int total;
};

void PrintTo(const EntryCase& c, std::ostream* out) {
    *out << c.name;
}

class EntryCases : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryCases, Distributes) {
    const EntryCase& c = GetParam();
    const ChannelPlan plan = first_measuring(10, 3);
    ReadingDistributor distributor;
    distributor.distribute(QString::fromLatin1(c.prefix), plan, 0, {});
    const auto scans = distributor.distribute(QString::fromLatin1(c.reply), plan, 0, {});
    ASSERT_EQ(scans.size(), c.scans.size());
    for (size_t k = 0; k < scans.size(); ++k) {
        QStringList expected;
        for (const char* reading : c.scans[k]) {
            expected << QString::fromLatin1(reading);
        }
        expect_scan(scans[k].readings, plan, expected);
    }
    EXPECT_EQ(distributor.next_position(), c.next_position);
    EXPECT_EQ(distributor.total(), c.total);
}

INSTANTIATE_TEST_SUITE_P(
    ReadingDistributor, EntryCases,
    ::testing::Values(
        EntryCase{"EmptyEntryKeepsBlankAndScanIsStored", "", "1,,3", {{"1", " ", "3"}}, 0, 2},
        EntryCase{"BlanksAndLineEndTrimmed", "", " 1 ,2\t, 3\r\n", {{"1", "2", "3"}}, 0, 3},
        EntryCase{"BlankOnlyEntryIsEmpty", "", "1,   ,3", {{"1", " ", "3"}}, 0, 2},
        EntryCase{"EmptyReplyCarriesNothing", "", "", {}, 0, 0},
        EntryCase{"BlankReplyCarriesNothing", "", "  \n", {}, 0, 0},
        EntryCase{"EmptyReplyInsideScanKeepsPosition", "1", "", {}, 1, 1},
        EntryCase{"TrailingCommaAfterCompleteScanIsNoEntry", "", "1,2,3,", {{"1", "2", "3"}}, 0, 3},
        EntryCase{"TrailingCommaInsideScanIsLastChannelsTurn", "", "1,2,", {{"1", "2", " "}}, 0, 2},
        EntryCase{
            "TrailingCommaThenNextReplyStartsNewScan", "1,2,3,", "4,5,6", {{"4", "5", "6"}}, 0, 6},
        EntryCase{"SecondScanBlanksFirst", "1,2,3", "4,,", {{"4", " ", " "}}, 0, 4},
        EntryCase{"ScanOfOnlyEmptyEntriesIsNotStored", "", ",,,,,", {}, 0, 0},
        EntryCase{"EmptyScanBetweenTwoIsLeftOut",
                  "",
                  "1,2,3,,,,4,5,6",
                  {{"1", "2", "3"}, {"4", "5", "6"}},
                  0,
                  6}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return info.param.name; });

TEST(ReadingDistributor, PlanWithoutMeasuringChannelsStoresNothing) {
    ReadingDistributor distributor;
    for (const ChannelPlan& plan : {plan_of(20, {}), ChannelPlan{}}) {
        EXPECT_TRUE(
            distributor.distribute(QStringLiteral("1,2,3,4,5"), plan, 5, {QStringLiteral("t")})
                .empty());
        EXPECT_EQ(distributor.next_position(), 0);
        EXPECT_EQ(distributor.total(), 0);
    }
}

TEST(ReadingDistributor, PlanThatShrankRestartsTheScan) {
    ReadingDistributor distributor;
    distributor.distribute(QStringLiteral("1,2,3,4"), first_measuring(10, 5), 0, {});
    ASSERT_EQ(distributor.next_position(), 4);
    const ChannelPlan smaller = first_measuring(10, 2);
    const auto scans = distributor.distribute(QStringLiteral("a,b"), smaller, 0, {});
    ASSERT_EQ(scans.size(), 1u);
    expect_scan(scans[0].readings, smaller, {QStringLiteral("a"), QStringLiteral("b")});
}

// The relay card: channels 1-10 measure, 11-20 are relays and take no reading.
class RelayCardSlot : public ::testing::Test {
  protected:
    void SetUp() override {
        state.instruments.slot_table[1].slot_card_type = 5;
        state.instruments.slot_table[1].channel_count = 20;
        for (int c = 0; c < 20; ++c) {
            state.scan.channels[1][c].channel_function =
                c < 10 ? QStringLiteral("DCV") : QString::fromLatin1(c % 2 ? "NO" : "NC");
        }
    }
    ProgramState state;
};

TEST_F(RelayCardSlot, RelaysTakeNoReadings) {
    const ChannelPlan plan = make_channel_plan(state.scan, state.instruments, 1);
    EXPECT_EQ(plan.channel_count, 20);
    EXPECT_EQ(measuring_numbers(plan), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    ReadingDistributor distributor;
    const QStringList readings = numbered(20);
    const auto scans = distributor.distribute(readings.join(u','), plan, 20, {});
    ASSERT_EQ(scans.size(), 2u);
    expect_scan(scans[0].readings, plan, readings.mid(0, 10));
    expect_scan(scans[1].readings, plan, readings.mid(10, 10));
}

TEST_F(RelayCardSlot, NoneFunctionsAndOtherCardsInThePlan) {
    state.scan.channels[1][2].channel_function = QStringLiteral("NONE");
    state.scan.channels[1][4].channel_function = QStringLiteral("\"NONE\"");
    EXPECT_EQ(measuring_numbers(make_channel_plan(state.scan, state.instruments, 1)),
              (std::vector<int>{1, 2, 4, 6, 7, 8, 9, 10}));

    // On another 20-channel card the same "NC"/"NO" texts are not relays.
    state.instruments.slot_table[1].slot_card_type = 1;
    EXPECT_EQ(measuring_numbers(make_channel_plan(state.scan, state.instruments, 1)).size(), 18u);

    for (const int slot : {-1, kSlotTableSize}) {
        EXPECT_EQ(make_channel_plan(state.scan, state.instruments, slot).channel_count, 0);
    }
}

struct CurrentCase {
    const char* name;
    const char* reading;
    double shunt_ohms;
    double current_offset;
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
    QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
    const QString converted =
        convert_current(QString::fromLatin1(c.reading), c.shunt_ohms, c.current_offset);
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(converted, QString::fromLatin1(c.expected));
}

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
