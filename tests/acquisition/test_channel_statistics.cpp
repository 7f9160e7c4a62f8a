/*
 * Checks the per-channel figures gathered from instrument reading texts and the per-slot tables
 * that hold them. ChannelStatistics takes each text through add, or a double through add_number,
 * sorts it as a reading, an overload or a blank, and reports count, minimum, maximum, mean and an
 * optional sample standard deviation. The hand-worked numbers in the comments are what the
 * expectations compare against. classify_reading is checked both alone and with a leading_number
 * already parsed, and the two forms must agree. RunStatistics is reset per slot with a ChannelPlan
 * before take_scan feeds it Scans, and only the measuring channels of an in-range slot gather
 * anything.
 */
#include "acquisition/channel_statistics.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>

#include "platform/number_text.h"

namespace quillon {
namespace {

// Feeds each Latin-1 text through add in list order, so a test can build the figures straight from
// literal instrument replies.
ChannelStatistics figures_of(std::initializer_list<const char*> readings) {
    ChannelStatistics figures;
    for (const char* reading : readings) {
        figures.add(QString::fromLatin1(reading));
    }
    return figures;
}

TEST(ChannelStatistics, FourReadingsGiveTheHandComputedFigures) {
    // 1, 2, 3, 4: mean 2.5; squared distances 2.25 + 0.25 + 0.25 + 2.25 = 5; the sample
    // standard deviation is sqrt(5 / 3) = 1.290994.
    const ChannelStatistics figures =
        figures_of({"+1.000000E+00", "+2.000000E+00", "+3.000000E+00", "+4.000000E+00"});
    EXPECT_EQ(figures.count(), 4);
    EXPECT_DOUBLE_EQ(figures.minimum(), 1.0);
    EXPECT_DOUBLE_EQ(figures.maximum(), 4.0);
    EXPECT_DOUBLE_EQ(figures.mean(), 2.5);
    ASSERT_TRUE(figures.standard_deviation().has_value());
    EXPECT_NEAR(*figures.standard_deviation(), 1.290994, 1e-6);
    // No text here is an overload or a blank, so both counters stay at zero.
    EXPECT_EQ(figures.overloads(), 0);
    EXPECT_EQ(figures.blanks(), 0);
}

TEST(ChannelStatistics, NegativeReadingsInAnyOrder) {
    // -2, 5, -7: mean -4/3; distances -2/3, 19/3, -17/3 squared sum to 654/9 = 72.667;
    // over 2 that is 36.333, whose root is 6.027714.
    const ChannelStatistics figures = figures_of({"-2", "+5", "-7"});
    EXPECT_EQ(figures.count(), 3);
    EXPECT_DOUBLE_EQ(figures.minimum(), -7.0);
    EXPECT_DOUBLE_EQ(figures.maximum(), 5.0);
    EXPECT_NEAR(figures.mean(), -4.0 / 3.0, 1e-12);
    EXPECT_NEAR(*figures.standard_deviation(), 6.027714, 1e-6);
}

TEST(ChannelStatistics, BlanksAndOverloadsAreCountedApartAndLeftOutOfTheFigures) {
    // Only 1 and 3 are readings: mean 2, sample standard deviation sqrt(2).
    const ChannelStatistics figures =
        figures_of({"+1.0E+00", " ", "+9.900000E+37", "+3.0E+00", "-9.90000E+37", "", "+9.9E+37"});
    // Of the seven texts, the three ±9.9E+37 forms count as overloads and the space and the empty
    // text as blanks; neither kind reaches count, minimum, maximum or mean.
    EXPECT_EQ(figures.count(), 2);
    EXPECT_EQ(figures.overloads(), 3);
    EXPECT_EQ(figures.blanks(), 2);
    EXPECT_DOUBLE_EQ(figures.minimum(), 1.0);
    EXPECT_DOUBLE_EQ(figures.maximum(), 3.0);
    EXPECT_DOUBLE_EQ(figures.mean(), 2.0);
    EXPECT_NEAR(*figures.standard_deviation(), 1.414214, 1e-6);
}

TEST(ChannelStatistics, ReadingsOnALargeOffsetKeepTheirSpread) {
    // A sum of squares would lose the spread of 1e9 + 1, + 2, + 3 in rounding (the
    // squares are near 1e18, where doubles are 128 apart); the running form keeps it.
    ChannelStatistics figures;
    for (const double value : {1e9 + 1, 1e9 + 2, 1e9 + 3}) {
        // add_number takes the doubles directly, with no text to parse.
        figures.add_number(value);
    }
    EXPECT_DOUBLE_EQ(figures.mean(), 1e9 + 2);
    EXPECT_NEAR(*figures.standard_deviation(), 1.0, 1e-9);

    // 1e12 + 4, 7, 13, 16: distances -6, -3, 3, 6 from 1e12 + 10, squares 90, over 3
    // is 30.
    ChannelStatistics far;
    // The same check through add: thirteen-digit texts with no sign or exponent still count as
    // numbers.
    for (const char* text : {"1000000000004", "1000000000007", "1000000000013", "1000000000016"}) {
        far.add(QString::fromLatin1(text));
    }
    EXPECT_DOUBLE_EQ(far.mean(), 1e12 + 10);
    EXPECT_NEAR(*far.standard_deviation(), std::sqrt(30.0), 1e-6);
}

TEST(ChannelStatistics, NoStandardDeviationBelowTwoReadings) {
    ChannelStatistics figures;
    EXPECT_EQ(figures.count(), 0);
    // With no readings the optional stays empty; the n - 1 divisor of the sample deviation would
    // be zero.
    EXPECT_FALSE(figures.standard_deviation().has_value());
    figures.add(QStringLiteral("-2.5E-01"));
    EXPECT_EQ(figures.count(), 1);
    EXPECT_DOUBLE_EQ(figures.minimum(), -0.25);
    EXPECT_DOUBLE_EQ(figures.maximum(), -0.25);
    EXPECT_DOUBLE_EQ(figures.mean(), -0.25);
    // One reading still gives minimum, maximum and mean, but n - 1 is zero, so there is still no
    // deviation.
    EXPECT_FALSE(figures.standard_deviation().has_value());
    // Two equal readings spread by nothing.
    figures.add(QStringLiteral("-2.5E-01"));
    EXPECT_DOUBLE_EQ(*figures.standard_deviation(), 0.0);
}

// One row of the parameterised table: a reading text and the kind it must be sorted into.
struct KindCase {
    const char* reading;
    ReadingKind kind;
};

// Lets gtest print a case in failure messages; names is indexed by the enum's integer value, so it
// relies on Number, Overload and Blank being 0, 1 and 2.
std::ostream& operator<<(std::ostream& out, const KindCase& c) {
    static const char* const names[] = {"Number", "Overload", "Blank"};
    return out << '"' << c.reading << "\" -> " << names[static_cast<int>(c.kind)];
}

class ReadingKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(ReadingKinds, TextIsANumberAnOverloadOrABlank) {
    const QString reading = QString::fromLatin1(GetParam().reading);
    EXPECT_EQ(classify_reading(reading), GetParam().kind);
    // The two-argument form takes the number parsed beforehand; for every text it must give the
    // same kind as the one-argument form.
    EXPECT_EQ(classify_reading(reading, leading_number(reading)), GetParam().kind);
}

// The boundary lies between +9.899999E+37, a number, and +9.900000E+37, an overload, in either
// sign and in lower-case form too; texts with no leading number, such as OVLD or a lone minus, are
// blanks.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadingKinds,
    ::testing::Values(KindCase{"+1.058372E+00", ReadingKind::Number},
                      KindCase{"-3.2E-01", ReadingKind::Number}, KindCase{"0", ReadingKind::Number},
                      KindCase{".5", ReadingKind::Number},
                      KindCase{"+9.899999E+37", ReadingKind::Number},
                      KindCase{"+9.900000E+37", ReadingKind::Overload},
                      KindCase{"-9.900000E+37", ReadingKind::Overload},
                      KindCase{"9.9e37", ReadingKind::Overload},
                      KindCase{"+1.0E+38", ReadingKind::Overload},
                      // Beyond a double: leading_number holds it as the largest one.
                      KindCase{"1E+400", ReadingKind::Overload}, KindCase{" ", ReadingKind::Blank},
                      KindCase{"", ReadingKind::Blank}, KindCase{"OVLD", ReadingKind::Blank},
                      KindCase{"-", ReadingKind::Blank}));

// A scan of the slot with the given readings on channels 1, 2, ...; " " elsewhere.
Scan scan_of(int slot, std::initializer_list<const char*> readings) {
    // Channels past the given readings keep a single space, and values is filled from every text
    // by leading_number, so the two arrays agree on each channel.
    Scan scan;
    scan.slot = slot;
    scan.readings.fill(QStringLiteral(" "));
    int c = 0;
    for (const char* reading : readings) {
        scan.readings[c++] = QString::fromLatin1(reading);
    }
    for (c = 0; c < kMaxChannels; ++c) {
        scan.values[c] = leading_number(scan.readings[c]);
    }
    return scan;
}

// A plan of channel_count channels; measuring lists channels 1, 2, ... in order.
ChannelPlan plan_of(int channel_count, std::array<bool, kMaxChannels> measuring) {
    // Channels past the brace list are false, since the rest of a std::array is value-initialised.
    return ChannelPlan{channel_count, measuring};
}

TEST(RunStatistics, OnlyTheSlotsMeasuringChannelsGatherReadings) {
    RunStatistics run;
    // Channels 1 and 3 measure; channel 2 (say "NONE") always reads " ", no blank.
    run.reset(1, plan_of(10, {true, false, true}));
    run.take_scan(scan_of(1, {"+1.0E+00", " ", "+2.0E+00"}));
    run.take_scan(scan_of(1, {"+3.0E+00", " ", " "}));

    EXPECT_EQ(run.channel(1, 0).count(), 2);
    EXPECT_DOUBLE_EQ(run.channel(1, 0).mean(), 2.0);
    EXPECT_EQ(run.channel(1, 1).count(), 0);
    EXPECT_EQ(run.channel(1, 1).blanks(), 0);
    // Channel 3 had +2 in the first scan and a space in the second: one reading and one blank.
    EXPECT_EQ(run.channel(1, 2).count(), 1);
    EXPECT_EQ(run.channel(1, 2).blanks(), 1);
    // Another slot's figures are its own.
    EXPECT_EQ(run.channel(0, 0).count(), 0);
}

TEST(RunStatistics, ResetStartsTheSlotAfreshAndLeavesTheOthers) {
    RunStatistics run;
    run.reset(0, plan_of(10, {true}));
    ChannelPlan first_and_last = plan_of(20, {true});
    // Slot 2 measures channels 1 and 20, so index 19 takes part.
    first_and_last.measuring[19] = true;
    run.reset(2, first_and_last);
    run.take_scan(scan_of(0, {"+5.0E+00"}));
    Scan twenty = scan_of(2, {"+7.0E+00"});
    twenty.readings[19] = QStringLiteral("+9.900000E+37");
    // The value is set by hand as well, since scan_of parsed the space that stood there before.
    twenty.values[19] = 9.9e37;
    run.take_scan(twenty);

    // Resetting slot 0 again clears only its figures; slot 2 keeps its reading and its overload.
    run.reset(0, plan_of(10, {true}));
    EXPECT_EQ(run.channel(0, 0).count(), 0);
    EXPECT_EQ(run.channel(2, 0).count(), 1);
    EXPECT_EQ(run.channel(2, 19).overloads(), 1);

    run.take_scan(scan_of(0, {"+1.0E+00"}));
    EXPECT_EQ(run.channel(0, 0).count(), 1);
    EXPECT_DOUBLE_EQ(run.channel(0, 0).maximum(), 1.0);  // the 5 of before is gone
}

TEST(RunStatistics, SlotsAndChannelsOutsideTheTablesArePassedOver) {
    RunStatistics run;
    // Slot -1 and kSlotTableSize lie outside the table, so reset, take_scan and channel must all
    // pass them over without touching any slot; channel answers empty figures for such indices.
    run.reset(-1, plan_of(10, {true}));
    run.reset(kSlotTableSize, plan_of(10, {true}));
    run.take_scan(scan_of(-1, {"+1.0E+00"}));
    run.take_scan(scan_of(kSlotTableSize, {"+1.0E+00"}));
    EXPECT_EQ(run.channel(kSlotTableSize, 0).count(), 0);
    EXPECT_EQ(run.channel(0, kMaxChannels).count(), 0);
    EXPECT_EQ(run.channel(0, -1).count(), 0);
    // A slot never reset has no measuring channels yet.
    run.take_scan(scan_of(3, {"+1.0E+00"}));
    EXPECT_EQ(run.channel(3, 0).count(), 0);
}

}  // namespace
}  // namespace quillon
