#include "graph/record_plot.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cctype>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "graph/record_plot_painter.h"

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quillon {
namespace {

using namespace record_plot;

// The surface by hand: 583 × 330 pixels of 15 units, so W = 8745 and H = 4950; one
// division is 495 units and the reference level lies at 2475.
constexpr double kW = 8745;
constexpr double kRef = 2475;

std::vector<std::optional<QString>> texts(std::initializer_list<const char*> values) {
    std::vector<std::optional<QString>> out;
    for (const char* value : values) {
        out.emplace_back(QString::fromUtf8(value));
    }
    return out;
}

// ---- Choices ---------------------------------------------------------------------------

struct OptionsCase {
    std::int64_t count;
    bool drawable;
    bool all_enabled;
    bool all_selected;
    bool range_enabled;
};
void PrintTo(const OptionsCase& c, std::ostream* out) {
    *out << c.count << " scans";
}

class RangeOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(RangeOptionsTest, FollowTheNumberOfScans) {
    const OptionsCase& c = GetParam();
    const std::optional<RangeOptions> options = range_options(c.count);
    ASSERT_EQ(options.has_value(), c.drawable);
    if (options) {
        EXPECT_EQ(options->all_enabled, c.all_enabled);
        EXPECT_EQ(options->all_selected, c.all_selected);
        EXPECT_EQ(options->range_enabled, c.range_enabled);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Counts, RangeOptionsTest,
    ::testing::Values(OptionsCase{0, false, false, false, false},
                      // A single scan has no range; drawing it all gives one point.
                      OptionsCase{1, true, true, true, false},
                      OptionsCase{2, true, true, true, true},
                      OptionsCase{25000, true, true, true, true},
                      // Beyond 25000 scans only a range can be drawn.
                      OptionsCase{25001, true, false, false, true},
                      OptionsCase{100000, true, false, false, true}));

TEST(RecordPlotChoice, NeedsARecordNameAndAChannel) {
    EXPECT_TRUE(is_plottable_choice("Record2.mdb", "CH1"));
    EXPECT_TRUE(is_plottable_choice("MyRecord.mdb", "CH20"));
    EXPECT_FALSE(is_plottable_choice("test.mdb", "CH1")) << "listed, but not a record's name";
    EXPECT_FALSE(is_plottable_choice("record2.mdb", "CH1")) << "compared case-sensitively";
    EXPECT_FALSE(is_plottable_choice("", "CH1")) << "no record in the list";
    EXPECT_FALSE(is_plottable_choice("Record2.mdb", ""));
    EXPECT_EQ(channel_names().size(), 20u);
    EXPECT_EQ(channel_names().front(), "CH1");
    EXPECT_EQ(channel_names().back(), "CH20");
}

struct ScaleCase {
    const char* division_in;
    const char* offset_in;
    double division;
    double offset;
    const char* division_out;
    const char* offset_out;
};
void PrintTo(const ScaleCase& c, std::ostream* out) {
    *out << "division \"" << c.division_in << "\", offset \"" << c.offset_in << '"';
}

class ReadScaleTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ReadScaleTest, RewritesTheBoxesAsNumbers) {
    const ScaleCase& c = GetParam();
    const Scale scale = read_scale(c.division_in, c.offset_in);
    EXPECT_DOUBLE_EQ(scale.division, c.division);
    EXPECT_DOUBLE_EQ(scale.offset, c.offset);
    EXPECT_EQ(scale.division_text, c.division_out);
    EXPECT_EQ(scale.offset_text, c.offset_out);
}

INSTANTIATE_TEST_SUITE_P(Boxes, ReadScaleTest,
                         ::testing::Values(ScaleCase{"2", "495", 2, 495, "2", "495"},
                                           ScaleCase{"0", "0", 1, 0, "1", "0"},
                                           ScaleCase{"-3", "1.5", 1, 1.5, "1", "1.5"},
                                           ScaleCase{"abc", "x", 1, 0, "1", "0"},
                                           ScaleCase{"", "", 1, 0, "1", "0"},
                                           // Typed with a decimal comma, written with a point.
                                           ScaleCase{"0,5", "-2", 0.5, -2, "0.5", "-2"},
                                           ScaleCase{" 1e3", "0.25", 1000, 0.25, "1000", "0.25"},
                                           ScaleCase{"2V", "7 units", 2, 7, "2", "7"}));

struct RangeCase {
    const char* start;
    const char* stop;
    std::int64_t count;
    std::optional<ScanRange> accepted;
    const char* start_after;
    const char* stop_after;
    const QString* message;  // nullptr when accepted
};
void PrintTo(const RangeCase& c, std::ostream* out) {
    *out << '"' << c.start << "\" to \"" << c.stop << "\" of " << c.count;
}

class CheckRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(CheckRangeTest, AcceptsUpTo25000ScansBetweenStartAndStop) {
    const RangeCase& c = GetParam();
    const RangeCheck check = check_range(c.start, c.stop, c.count);
    EXPECT_EQ(check.accepted, c.accepted);
    EXPECT_EQ(check.start_text, c.start_after);
    EXPECT_EQ(check.stop_text, c.stop_after);
    EXPECT_EQ(check.message, c.message != nullptr ? *c.message : QString());
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, CheckRangeTest,
    ::testing::Values(
        RangeCase{"1", "10", 100, ScanRange{1, 10}, "1", "10", nullptr},
        RangeCase{"007", "0012", 100, ScanRange{7, 12}, "7", "12", nullptr},
        // A start below 1 becomes 1, a stop beyond the record its last scan.
        RangeCase{"0", "10", 100, ScanRange{1, 10}, "1", "10", nullptr},
        RangeCase{"", "10", 100, ScanRange{1, 10}, "1", "10", nullptr},
        RangeCase{"5", "500", 100, ScanRange{5, 100}, "5", "100", nullptr},
        // 1 to 25001 spans 25000 scans: the most allowed.
        RangeCase{"1", "25001", 30000, ScanRange{1, 25001}, "1", "25001", nullptr},
        RangeCase{"25000", "50000", 50000, ScanRange{25000, 50000}, "25000", "50000", nullptr},
        // A span of exactly 25001 is refused with the general message, larger ones with
        // the limit's.
        RangeCase{"2", "25003", 30000, std::nullopt, "2", "25003", &kBadRange},
        RangeCase{"1", "25003", 30000, std::nullopt, "1", "25003", &kRangeTooLong},
        RangeCase{"1", "99999999999999999999", 30000, std::nullopt, "1", "30000", &kRangeTooLong},
        RangeCase{"10", "10", 100, std::nullopt, "10", "10", &kBadRange},
        RangeCase{"20", "10", 100, std::nullopt, "20", "10", &kBadRange},
        RangeCase{"1", "", 100, std::nullopt, "1", "", &kBadRange},
        // A single scan has no range.
        RangeCase{"1", "2", 1, std::nullopt, "1", "1", &kBadRange}));

TEST(RecordPlotChoice, WholeRecordAndSliderSpanAtLeastTwoScans) {
    EXPECT_EQ(whole_record(1), (ScanRange{1, 2}));
    EXPECT_EQ(whole_record(5), (ScanRange{1, 5}));
    EXPECT_EQ(whole_record(25000), (ScanRange{1, 25000}));
    // The slider of a one-scan record reaches 2, but shows scan 1 there.
    EXPECT_EQ(slider_scan(2, 1), 1);
    EXPECT_EQ(slider_scan(1, 1), 1);
    EXPECT_EQ(slider_scan(7, 12), 7);
    EXPECT_EQ(slider_scan(12, 12), 12);
}

// ---- Coordinates -----------------------------------------------------------------------

TEST(RecordPlotTrace, ScansStepAcrossTheWidthWithTheLastSharePastTheEdge) {
    std::vector<std::optional<QString>> zeros(41, QStringLiteral("0"));
    const Trace trace = plot_trace(zeros, ScanRange{1, 41}, Scale{});
    const double step = kW / 40 / 0.975;
    EXPECT_DOUBLE_EQ(trace.x_step, step);
    // The pen starts one step left of the first scan, at the reference level.
    EXPECT_DOUBLE_EQ(trace.origin_x, -step);
    EXPECT_DOUBLE_EQ(trace.origin_y, kRef);
    ASSERT_EQ(trace.ys.size(), 41u);
    // Scan 40 lands on the right edge, scan 41 beyond it.
    EXPECT_NEAR(39 * trace.x_step, kW, 1e-9);
    EXPECT_GT(40 * trace.x_step, kW);

    const TraceView view = trace_view(trace, rgb_value(1, 2, 3));
    EXPECT_EQ(view.count, 41);
    EXPECT_EQ(view.ys, trace.ys.data());
    EXPECT_DOUBLE_EQ(view.x_first, 0);
    EXPECT_DOUBLE_EQ(view.x_step, step);
    EXPECT_EQ(view.color, rgb_value(1, 2, 3));
    EXPECT_EQ(view.width_px, 1);

    // One scan to its neighbour: a step of the whole width; a lone scan steps by 1.
    EXPECT_DOUBLE_EQ(plot_trace(texts({"3"}), whole_record(1), Scale{}).x_step, kW / 0.975);
    EXPECT_DOUBLE_EQ(plot_trace(texts({"3"}), ScanRange{5, 5}, Scale{}).x_step, 1);
}

struct HeightCase {
    const char* text;
    double division;
    double offset;
    double y;
};
void PrintTo(const HeightCase& c, std::ostream* out) {
    *out << '"' << c.text << "\" / " << c.division << " + " << c.offset;
}

class ReadingHeightTest : public ::testing::TestWithParam<HeightCase> {};

TEST_P(ReadingHeightTest, OneDivisionStandsForTheDivisor) {
    const HeightCase& c = GetParam();
    Scale scale;
    scale.division = c.division;
    scale.offset = c.offset;
    const Trace trace = plot_trace(texts({c.text}), ScanRange{1, 2}, scale);
    ASSERT_EQ(trace.ys.size(), 2u);
    EXPECT_DOUBLE_EQ(trace.ys[0], c.y);
    EXPECT_TRUE(std::isnan(trace.ys[1])) << "scan 2 is not in the file";
}

INSTANTIATE_TEST_SUITE_P(
    Readings, ReadingHeightTest,
    ::testing::Values(HeightCase{"0", 1, 0, kRef},
                      // Divisor 2: a reading of 2 lies one division above the middle line; an
                      // offset of 495 units moves it back down onto it.
                      HeightCase{"2", 2, 0, kRef - 495}, HeightCase{"2", 2, 495, kRef},
                      HeightCase{"5", 1, 0, 0}, HeightCase{"-5", 1, 0, 4950},
                      HeightCase{"1.5", 0.5, 0, kRef - 1485},
                      HeightCase{" +1.00000000E+00", 1, 0, kRef - 495},
                      // A text without a number reads 0.
                      HeightCase{"abc", 1, 0, kRef},
                      // Off the plot but still a point, so the trace goes on at the scan's place.
                      HeightCase{"10", 1, 0, kRef - 4950},
                      // Overloads leave the plot: at most 9.9e8 units from the reference level,
                      // whatever the divisor.
                      HeightCase{"+9.90000000E+37", 1, 0, kRef - 9.9e8},
                      HeightCase{"-9.9E+37", 1, 0, kRef + 9.9e8},
                      HeightCase{"9.9E+37", 1e12, 0, kRef - 9.9e8},
                      HeightCase{"1000000", 0.001, 0, kRef - 9.9e8},
                      HeightCase{"0", 1, 1e300, kRef + 9.9e8}, HeightCase{"0", 1e-320, 0, kRef}));

TEST(RecordPlotTrace, BlankReadingsAndMissingRowsAreGaps) {
    std::vector<std::optional<QString>> given = texts({"1", " ", "", "   ", "x", "2"});
    given[4] = QString();           // a NULL field
    given.push_back(std::nullopt);  // no row of that number
    given.push_back(QStringLiteral("-1"));
    const Trace trace = plot_trace(given, ScanRange{1, 10}, Scale{});
    ASSERT_EQ(trace.ys.size(), 10u);
    EXPECT_DOUBLE_EQ(trace.ys[0], kRef - 495);
    for (const int gap : {1, 2, 3, 4}) {
        EXPECT_TRUE(std::isnan(trace.ys[gap])) << "scan " << gap + 1;
    }
    // The reading right after blanks is a point: the trace resumes there.
    EXPECT_DOUBLE_EQ(trace.ys[5], kRef - 990);
    EXPECT_TRUE(std::isnan(trace.ys[6]));
    EXPECT_DOUBLE_EQ(trace.ys[7], kRef + 495);
    // Scans beyond the texts given are absent.
    EXPECT_TRUE(std::isnan(trace.ys[8]));
    EXPECT_TRUE(std::isnan(trace.ys[9]));
}

// ---- Painting --------------------------------------------------------------------------

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kGrid = qRgb(0, 96, 96);
const QRgb kMiddle = qRgb(0, 128, 128);
const QRgb kRed = qRgb(255, 0, 0);

struct PixelCase {
    int x;
    int y;
    QRgb colour;
};
void PrintTo(const PixelCase& c, std::ostream* out) {
    *out << '(' << c.x << ", " << c.y << ')';
}

class BackgroundTest : public ::testing::TestWithParam<PixelCase> {};

TEST_P(BackgroundTest, IsABlackFieldWithATenByTenGrid) {
    static const QImage background = graph::record_plot_background();
    ASSERT_EQ(background.size(), QSize(583, 330));
    const PixelCase& c = GetParam();
    EXPECT_EQ(background.pixel(c.x, c.y), c.colour);
}

// Lines of 2 pixels at every tenth: columns round(58.3 k) − 1 and round(58.3 k), rows
// 33 k − 1 and 33 k, kept on the picture at its edges.
INSTANTIATE_TEST_SUITE_P(Pixels, BackgroundTest,
                         ::testing::Values(PixelCase{10, 10, kBlack}, PixelCase{100, 100, kBlack},
                                           // The left and right edges, no line along the top.
                                           PixelCase{0, 10, kGrid}, PixelCase{1, 10, kGrid},
                                           PixelCase{2, 10, kBlack}, PixelCase{582, 10, kGrid},
                                           PixelCase{581, 10, kGrid}, PixelCase{580, 10, kBlack},
                                           PixelCase{10, 0, kBlack}, PixelCase{10, 1, kBlack},
                                           // The first and ninth columns.
                                           PixelCase{56, 10, kBlack}, PixelCase{57, 10, kGrid},
                                           PixelCase{58, 10, kGrid}, PixelCase{59, 10, kBlack},
                                           PixelCase{524, 10, kGrid}, PixelCase{525, 10, kGrid},
                                           // The first row and the bottom edge.
                                           PixelCase{10, 31, kBlack}, PixelCase{10, 32, kGrid},
                                           PixelCase{10, 33, kGrid}, PixelCase{10, 34, kBlack},
                                           PixelCase{10, 327, kBlack}, PixelCase{10, 328, kGrid},
                                           PixelCase{10, 329, kGrid},
                                           // The middle lines, through the others.
                                           PixelCase{290, 10, kBlack}, PixelCase{291, 10, kMiddle},
                                           PixelCase{292, 10, kMiddle}, PixelCase{293, 10, kBlack},
                                           PixelCase{10, 164, kMiddle}, PixelCase{10, 165, kMiddle},
                                           PixelCase{57, 165, kMiddle},
                                           PixelCase{291, 33, kMiddle}));

// The trace painted over the background in red.
QImage painted(const std::vector<std::optional<QString>>& given, ScanRange range,
               Scale scale = {}) {
    QImage picture = graph::record_plot_background();
    const Trace trace = plot_trace(given, range, scale);
    graph::paint_record_trace(picture, trace_view(trace, rgb_value(255, 0, 0)));
    return picture;
}

bool column_has_red(const QImage& picture, int x) {
    for (int y = 0; y < picture.height(); ++y) {
        if (picture.pixel(x, y) == kRed) {
            return true;
        }
    }
    return false;
}

TEST(RecordPlotPainting, DivisorAndOffsetPlaceTheTraceOnTheGrid) {
    std::vector<std::optional<QString>> twos(41, QStringLiteral("2"));
    Scale scale;
    scale.division = 2;
    // One division above the middle: 1980 units, row 132.
    const QImage above = painted(twos, ScanRange{1, 41}, scale);
    for (const int x : {1, 100, 300, 580}) {
        EXPECT_EQ(above.pixel(x, 132), kRed) << x;
        EXPECT_NE(above.pixel(x, 140), kRed) << x;
    }
    scale.offset = 495;
    const QImage middle = painted(twos, ScanRange{1, 41}, scale);
    for (const int x : {1, 100, 300, 580}) {
        EXPECT_EQ(middle.pixel(x, 165), kRed) << x;
        EXPECT_NE(middle.pixel(x, 132), kRed) << x;
    }
}

TEST(RecordPlotPainting, ABlankLeavesAGapAndTheTraceResumesAtTheNextReading) {
    // Five scans 149.5 pixels apart at row 148 (0.5 below 1: 2227.5 units).
    const QImage picture = painted(texts({"0.5", "0.5", " ", "0.5", "0.5"}), ScanRange{1, 5});
    EXPECT_EQ(picture.pixel(100, 148), kRed) << "scan 1 to 2";
    for (const int x : {160, 220, 300, 400, 440}) {
        EXPECT_FALSE(column_has_red(picture, x)) << "no line into or out of the blank at " << x;
    }
    EXPECT_EQ(picture.pixel(460, 148), kRed) << "scan 4 to 5";
    EXPECT_EQ(picture.pixel(560, 148), kRed);
}

TEST(RecordPlotPainting, AnOverloadLeavesThePlotUpwardsAndTheTraceComesBack) {
    // Scans 59.8 pixels apart on the middle line, scan 6 an overload.
    const QImage picture =
        painted(texts({"0", "0", "0", "0", "0", "+9.90000000E+37", "0", "0", "0", "0", "0"}),
                ScanRange{1, 11});
    EXPECT_EQ(picture.pixel(200, 165), kRed);
    // Straight up from scan 5 (x 239.2) through the top edge, and back down to scan 7
    // (x 358.8).
    for (const int y : {0, 1, 80, 160}) {
        EXPECT_EQ(picture.pixel(239, y), kRed) << y;
        EXPECT_EQ(picture.pixel(358, y), kRed) << y;
    }
    EXPECT_FALSE(column_has_red(picture, 300)) << "the climb leaves the plot at once";
    EXPECT_EQ(picture.pixel(420, 165), kRed) << "the trace goes on after the overload";
}

TEST(RecordPlotPainting, AReadingAboveThePlotKeepsTheNextScansInPlace) {
    // Scan 2 lies a half plot above the top; scans 3 to 5 are back on the middle line,
    // each at its own place (149.5 pixels apart), not moved left to scan 2's.
    const QImage picture = painted(texts({"0", "10", "0", "0", "0"}), ScanRange{1, 5});
    EXPECT_FALSE(column_has_red(picture, 150)) << "scan 2 is above the plot";
    EXPECT_NE(picture.pixel(100, 165), kRed);
    EXPECT_NE(picture.pixel(290, 165), kRed);
    EXPECT_EQ(picture.pixel(310, 165), kRed);
    EXPECT_EQ(picture.pixel(440, 165), kRed);
    EXPECT_EQ(picture.pixel(0, 165), kRed) << "scan 1 is on the middle line";
}

TEST(RecordPlotPainting, DenseScansFillEveryColumnFromTheirLowestToTheirHighest) {
    // 25000 scans alternating 0 and 1: every column holds both rows and the run between.
    std::vector<std::optional<QString>> values;
    for (int k = 0; k < 25000; ++k) {
        values.emplace_back(k % 2 == 0 ? QStringLiteral("0") : QStringLiteral("1"));
    }
    const QImage picture = painted(values, ScanRange{1, 25000});
    for (int x = 1; x < 583; ++x) {
        for (const int y : {132, 140, 150, 165}) {
            ASSERT_EQ(picture.pixel(x, y), kRed) << x << ", " << y;
        }
        ASSERT_NE(picture.pixel(x, 131), kRed) << x;
        ASSERT_NE(picture.pixel(x, 166), kRed) << x;
    }
}

// ---- Fit and axis numbers --------------------------------------------------------------

// A 22 °C channel at divisor 1 lies 22 divisions above the middle line, off the plot;
// the fit brings every reading onto it.
TEST(RecordPlotFit, TwentyTwoDegreesFillThePlot) {
    const auto given = texts({"+2.21E+01", "+2.23E+01", " ", "+9.9E+37", "+2.19E+01"});
    const Trace unfitted = plot_trace(given, ScanRange{1, 5}, Scale{});
    EXPECT_LT(unfitted.ys[0], 0);
    const std::optional<Scale> fit = fit_scale(given);
    ASSERT_TRUE(fit.has_value());
    // 21.9..22.3 spans 0.4: 0.05 a division, 438..446 is 8 divisions, one spare each side,
    // so the middle line reads 437 + 5 = 442 divisions: 22.1.
    EXPECT_DOUBLE_EQ(fit->division, 0.05);
    EXPECT_NEAR(fit->centre, 22.1, 1e-9);
    EXPECT_DOUBLE_EQ(fit->offset, 0);
    const Trace trace = plot_trace(given, ScanRange{1, 5}, *fit);
    for (const int k : {0, 1, 4}) {
        EXPECT_GE(trace.ys[k], 0) << k;
        EXPECT_LE(trace.ys[k], kRef * 2) << k;
    }
    EXPECT_NEAR(trace.ys[1], kRef - 4 * 495, 1e-6) << "22.3 is four divisions up";
    EXPECT_TRUE(std::isnan(trace.ys[2]));
    EXPECT_FALSE(fit_scale(texts({" ", "+9.9E+37"})).has_value());
    EXPECT_FALSE(fit_scale({std::nullopt}).has_value());
}

TEST(RecordPlotAxis, GridLinesReadTheScale) {
    // Divisor 2, offset 495 (one division down): the middle line reads 2, the top 12.
    Scale scale;
    scale.division = 2;
    scale.offset = 495;
    const std::vector<AxisLabel> labels = y_labels(scale);
    ASSERT_EQ(labels.size(), 11u);
    EXPECT_EQ(labels[0].text, QStringLiteral("12"));
    EXPECT_DOUBLE_EQ(labels[5].y, kRef);
    EXPECT_EQ(labels[5].text, QStringLiteral("2"));
    EXPECT_EQ(labels[10].text, QStringLiteral("-8"));
    scale = Scale{};
    scale.division = 0.05;
    scale.centre = 22.1;
    EXPECT_EQ(y_labels(scale)[0].text, QStringLiteral("22.35"));

    // Scans 1..41 at a step of W / 40 / 0.975: steps of 10 (a fifth of 40 is 8), from 10.
    const double step = kW / 40 / 0.975;
    const auto ticks = x_labels(ScanRange{1, 41}, step);
    ASSERT_EQ(ticks.size(), 4u);
    EXPECT_EQ(ticks[0].second, QStringLiteral("10"));
    EXPECT_NEAR(ticks[0].first, 9 * step / 15, 1e-9);
    EXPECT_EQ(ticks[3].second, QStringLiteral("40"));
    EXPECT_TRUE(x_labels(ScanRange{5, 5}, 1).empty());
    // Three scans: a fifth of 2 would be 0.5, but scans are whole: every one.
    const auto three = x_labels(ScanRange{1, 3}, step);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[2].second, QStringLiteral("3"));
}

// The grid lines read in the plotted channel's unit, with the prefix of one division:
// divisor 0.002 V puts +10 mV at the top, 0 at the middle, -10 mV at the bottom.
TEST(RecordPlotAxis, GridLinesCarryTheChannelsUnit) {
    Scale scale;
    scale.division = 0.002;
    const std::vector<AxisLabel> volts = y_labels(scale, QStringLiteral("V"));
    ASSERT_EQ(volts.size(), 11u);
    EXPECT_EQ(volts[0].text, QStringLiteral("10 mV"));
    EXPECT_EQ(volts[4].text, QStringLiteral("2 mV"));
    EXPECT_EQ(volts[5].text, QStringLiteral("0 mV"));
    EXPECT_EQ(volts[10].text, QStringLiteral("-10 mV"));
    // Temperatures in plain degrees; no unit, bare numbers as before.
    scale = Scale{};
    scale.division = 0.05;
    scale.centre = 22.1;
    EXPECT_EQ(y_labels(scale, QStringLiteral("°C"))[0].text, QStringLiteral("22.35 °C"));
    EXPECT_EQ(y_labels(scale, QString())[0].text, QStringLiteral("22.35"));
}

struct RangeUnitCase {
    const char* name;
    std::vector<FunctionFrom> functions;
    ScanRange range;
    const char* unit;
};

void PrintTo(const RangeUnitCase& c, std::ostream* out) {
    *out << c.name;
}

class RangeUnitTest : public ::testing::TestWithParam<RangeUnitCase> {};

TEST_P(RangeUnitTest, IsTheOneUnitOfTheFunctionsInForce) {
    const RangeUnitCase& c = GetParam();
    EXPECT_EQ(range_unit(c.functions, c.range), QString::fromUtf8(c.unit));
}

// A record whose CH1 measured DCV from scan 1, 2W from scan 101 and FREQ from 201.
const std::vector<FunctionFrom> kThreeRuns{
    {1, QStringLiteral("DCV")}, {101, QStringLiteral("2W")}, {201, QStringLiteral("FREQ")}};

INSTANTIATE_TEST_SUITE_P(
    Sources, RangeUnitTest,
    ::testing::Values(
        RangeUnitCase{"nothing noted", {}, {1, 50}, ""},
        RangeUnitCase{"one source", {{1, QStringLiteral("DCV")}}, {1, 50}, "V"},
        RangeUnitCase{"first run only", kThreeRuns, {1, 100}, "V"},
        RangeUnitCase{"second run only", kThreeRuns, {101, 200}, "Ω"},
        RangeUnitCase{"one scan of the last run", kThreeRuns, {201, 201}, "Hz"},
        RangeUnitCase{"beyond the last noted number", kThreeRuns, {5000, 6000}, "Hz"},
        RangeUnitCase{"across two runs", kThreeRuns, {100, 101}, ""},
        RangeUnitCase{"before anything was noted", {{51, QStringLiteral("DCV")}}, {1, 50}, ""},
        RangeUnitCase{"from before the note on", {{51, QStringLiteral("ACI")}}, {1, 60}, "A"},
        RangeUnitCase{"same unit twice",
                      {{1, QStringLiteral("DCV")}, {9, QStringLiteral("ACV")}},
                      {1, 20},
                      "V"},
        RangeUnitCase{"a thermocouple", {{1, QStringLiteral("TCOUPL")}}, {1, 2}, "°C"},
        RangeUnitCase{"a period", {{1, QStringLiteral("PER")}}, {1, 2}, "s"},
        RangeUnitCase{"a relay has none", {{1, QStringLiteral("NONE")}}, {1, 2}, ""}),
    [](const ::testing::TestParamInfo<RangeUnitCase>& info) {
        std::string name;
        for (const char ch : std::string(info.param.name)) {
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

TEST(RecordPlotReadout, AReadingIsFollowedByItsUnit) {
    EXPECT_EQ(readout_text(QStringLiteral("+1.058372E+00"), QStringLiteral("V")),
              QStringLiteral("+1.058372E+00 V"));
    EXPECT_EQ(readout_text(QStringLiteral("+9.900000E+37"), QStringLiteral("Ω")),
              QStringLiteral("+9.900000E+37 Ω"));
    EXPECT_EQ(readout_text(QStringLiteral(" "), QStringLiteral("V")), QStringLiteral(" "));
    EXPECT_EQ(readout_text(QString(), QStringLiteral("V")), QString());
    EXPECT_EQ(readout_text(QStringLiteral("OVLD"), QStringLiteral("V")), QStringLiteral("OVLD"));
    EXPECT_EQ(readout_text(QStringLiteral("-2.5E-01"), QString()), QStringLiteral("-2.5E-01"));
}

}  // namespace
}  // namespace quillon
