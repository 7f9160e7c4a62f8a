/*
 * Tests two number helpers. whole_number_text writes whole values as plain digits however large,
 * and other values in a short form. starts_with_number tells whether text opens with a number
 * after leading blanks, matching what leading_number reads.
 */
#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillon {
namespace {

TEST(WholeNumberText, CountsAreWrittenWithoutFractionOrExponent) {
    struct Case {
        double value;
        const char* text;
    };
    // 1234567 and 123456789012 show that whole values are not cut to six significant digits. 2.5
    // keeps its fraction, and 1e20 is written in exponent form.
    const Case cases[] = {
        {1, "1"},
        {250 + 1.0, "251"},
        {10002, "10002"},
        {1234567, "1234567"},  // never 1.23457e+06
        {123456789012.0, "123456789012"},
        {-3, "-3"},
        {2.5, "2.5"},
        {1e20, "1e+20"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(whole_number_text(c.value), QString::fromLatin1(c.text)) << c.value;
    }
    // NaN is written as the text "nan", not turned into some number.
    EXPECT_EQ(whole_number_text(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("nan"));
}

TEST(StartsWithNumber, AgreesWithWhatLeadingNumberCanRead) {
    struct Case {
        const char* text;
        bool number;
    };
    // A lone sign or point, an exponent without a mantissa, and words are no number. Leading
    // blanks and line controls before the digits are skipped.
    const Case cases[] = {
        {"0", true},     {"+1.5E+00", true}, {"-.5", true}, {" 1 2", true}, {"\t\n7", true},
        {".", false},    {"+", false},       {"", false},   {" ", false},   {"E5", false},
        {"OVLD", false}, {"+.x", false},     {"- 3", true},  // blanks inside a number are left out,
                                                             // as leading_number does
    };
    for (const Case& c : cases) {
        EXPECT_EQ(starts_with_number(QString::fromLatin1(c.text)), c.number) << c.text;
    }
}

}  // namespace
}  // namespace quillon
