#include "graph/axis_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

namespace quillon::axis {
namespace {

struct UnitCase {
    const char* function;
    const char* unit;
};

void PrintTo(const UnitCase& c, std::ostream* os) {
    *os << c.function;
}

class FunctionUnitTest : public ::testing::TestWithParam<UnitCase> {};

TEST_P(FunctionUnitTest, UnitFollowsTheFunction) {
    EXPECT_EQ(function_unit(QString::fromUtf8(GetParam().function)),
              QString::fromUtf8(GetParam().unit));
}

INSTANTIATE_TEST_SUITE_P(
    Functions, FunctionUnitTest,
    ::testing::Values(UnitCase{"DCV", "V"}, UnitCase{"ACV", "V"}, UnitCase{"DCI", "A"},
                      UnitCase{"ACI", "A"}, UnitCase{"2W", "Ω"}, UnitCase{"4W", "Ω"},
                      UnitCase{"4W,TEMP", "°C"}, UnitCase{"FREQ", "Hz"}, UnitCase{"PER", "s"},
                      UnitCase{"PERIOD", "s"}, UnitCase{"TCOUPL", "°C"}, UnitCase{"TEMP", "°C"},
                      UnitCase{"RTD", "°C"}, UnitCase{"FRTD", "°C"}, UnitCase{"THER", "°C"},
                      UnitCase{"NONE", ""}, UnitCase{"", ""}, UnitCase{"CLOSE", ""}));

struct TextCase {
    double value;
    double division;
    const char* unit;
    const char* quantity;  // quantity_text(division, unit)
    const char* axis;      // axis_value_text(value, division, unit)
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.value << " at " << c.division << " " << c.unit;
}

class AxisTextTest : public ::testing::TestWithParam<TextCase> {};

// Hand-computed: the prefix is the power of 1000 at or below the division; a grid value
// gets the division's decimals, more where it lies between whole divisions.
TEST_P(AxisTextTest, DivisionAndGridValueInThePrefixOfTheDivision) {
    const TextCase& c = GetParam();
    const QString unit = QString::fromUtf8(c.unit);
    EXPECT_EQ(quantity_text(c.division, unit), QString::fromUtf8(c.quantity));
    EXPECT_EQ(axis_value_text(c.value, c.division, unit), QString::fromUtf8(c.axis));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, AxisTextTest,
    ::testing::Values(
        TextCase{0.004, 0.002, "V", "2 mV", "4 mV"}, TextCase{0.0045, 0.002, "V", "2 mV", "4.5 mV"},
        TextCase{-0.0015, 500e-6, "V", "500 µV", "-1500 µV"},
        TextCase{0, 500e-6, "V", "500 µV", "0 µV"}, TextCase{23.5, 0.5, "°C", "0.5 °C", "23.5 °C"},
        TextCase{24, 1, "°C", "1 °C", "24 °C"}, TextCase{4000, 2000, "°C", "2000 °C", "4000 °C"},
        TextCase{12000, 2000, "Ω", "2 kΩ", "12 kΩ"}, TextCase{3e6, 1e6, "Ω", "1 MΩ", "3 MΩ"},
        TextCase{0.0004, 200e-6, "A", "200 µA", "400 µA"},
        TextCase{15e3, 5e3, "Hz", "5 kHz", "15 kHz"}, TextCase{2e-9, 1e-9, "s", "1 ns", "2 ns"},
        TextCase{-0.25, 0.1, "", "0.1", "-0.25"}, TextCase{-1e-12, 0.1, "", "0.1", "0.0"}));

TEST(DivisionSeries, SmallestOneTwoFiveAtOrAbove) {
    const struct {
        double value;
        double division;
    } cases[] = {{0.3, 0.5}, {1, 1},    {1.01, 2},   {2, 2}, {0.002, 0.002},
                 {4.9, 5},   {5.1, 10}, {700, 1000}, {0, 1}, {-3, 1}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(division_at_least(c.value), c.division) << c.value;
    }
}

struct FitCase {
    double low;
    double high;
    int above;  // divisions from the top to the reference line
    double division;
    double reference_value;
};

void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.low << ".." << c.high << ", reference " << c.above << " divisions down";
}

class FitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitTest, ReadingsFillThePlotInWholeOneTwoFiveDivisions) {
    const FitCase& c = GetParam();
    const std::optional<Fit> fit = fit_readings(c.low, c.high, c.above);
    ASSERT_TRUE(fit.has_value());
    EXPECT_DOUBLE_EQ(fit->division, c.division);
    EXPECT_NEAR(fit->reference_value, c.reference_value, 1e-9 * std::abs(c.reference_value));
    // Every reading lies on the plot: top = reference + above × division.
    const double top = fit->reference_value + c.above * fit->division;
    const double bottom = top - 10 * fit->division;
    EXPECT_LE(c.high, top + 1e-9);
    EXPECT_GE(c.low, bottom - 1e-9);
}

// 22.6..23.4: span 0.8 → 0.1 a division; 226..234 is 8 divisions, one spare each side:
// 225..235, so the middle line (5 down) is 23.0.
// 0.1..0.95 with the reference 2 down: 0.1 a division, 1..10 is 9 divisions, bottom at 1
// (floor of half a spare is 0), top 1.1, reference 0.9.
// A flat 23: a tenth of a hundredth of 23 is 0.023, so divisions of 0.05; 460..460,
// ten spare: 455..465, reference (5 down) 23.
// -3..7: 1 a division, exactly ten.
// All zero: divisions of 1, -5..5 with the reference on the bottom edge at -5.
// 0..10.5 needs 11 divisions of 1: the next step, 2, gives 0..12 in 6; 2 spare each side.
INSTANTIATE_TEST_SUITE_P(Fits, FitTest,
                         ::testing::Values(FitCase{22.6, 23.4, 5, 0.1, 23.0},
                                           FitCase{0.1, 0.95, 2, 0.1, 0.9},
                                           FitCase{23, 23, 5, 0.05, 23}, FitCase{-3, 7, 5, 1, 2},
                                           FitCase{0, 10.5, 5, 2, 6}, FitCase{0, 0, 10, 1, -5}));

TEST(Fit, NothingToFit) {
    EXPECT_FALSE(fit_readings(INFINITY, -INFINITY, 5).has_value());
    EXPECT_FALSE(fit_readings(2, 1, 5).has_value());
    EXPECT_FALSE(fit_readings(NAN, 1, 5).has_value());
}

}  // namespace
}  // namespace quillon::axis
