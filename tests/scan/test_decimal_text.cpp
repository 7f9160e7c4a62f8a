/*
 * Tests that decimal_text writes a point whatever the default locale, and that decimal_value and
 * is_decimal_number accept a point or a comma.
 */
#include "scan/decimal_text.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QString>

#include "platform/number_text.h"

namespace quillon {
namespace {

TEST(DecimalText, WrittenWithAPointInEveryLocale) {
    // A German default would write a comma.
    QLocale::setDefault(QLocale(QLocale::German));
    struct Case {
        double value;
        const char* text;
    };
    // Exponents get a sign and two digits, minus zero prints as 0 and a third keeps 15 digits.
    const Case cases[] = {
        {0.5, "0.5"},     {5000, "5000"},       {5e-6, "5E-06"},
        {0.502, "0.502"}, {-0.0, "0"},          {1.0 / 3, "0.333333333333333"},
        {1e20, "1E+20"},  {12345.5, "12345.5"}, {-2.5e-9, "-2.5E-09"},
    };
    for (const Case& c : cases) {
        const QString text = decimal_text(c.value);
        EXPECT_EQ(text, QString::fromLatin1(c.text));
        // What the program writes, the run and the graph read back.
        EXPECT_DOUBLE_EQ(leading_number(text), QString::fromLatin1(c.text).toDouble());
    }
    // Restores the C locale for later tests.
    QLocale::setDefault(QLocale::c());
}

TEST(DecimalText, ReadWithPointOrComma) {
    struct Case {
        const char* text;
        double value;
        bool whole_number;
    };
    // Trailing text, a second point or a bare exponent still yield the leading value but fail
    // is_decimal_number.
    const Case cases[] = {
        {"0.5", 0.5, true},        {"0,5", 0.5, true}, {" 10 ", 10, true}, {"-1,25", -1.25, true},
        {"2,5E-03", 0.0025, true}, {",5", 0.5, true},  {"5,", 5, true},    {"+7", 7, true},
        {"12 V", 12, false},       {"abc", 0, false},  {"", 0, false},     {"1.2.3", 1.2, false},
        {"-", 0, false},           {"1e", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(decimal_value(QString::fromLatin1(c.text)), c.value);
        EXPECT_EQ(is_decimal_number(QString::fromLatin1(c.text)), c.whole_number);
    }
}

}  // namespace
}  // namespace quillon
