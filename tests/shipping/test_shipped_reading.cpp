#include "shipping/shipped_reading.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "support/scoped_environment.h"

namespace quillon {
namespace {

struct UnitCase {
    const char* function;
    const char16_t* unit;
};

void PrintTo(const UnitCase& c, std::ostream* out) {
    *out << '"' << c.function << "\" -> \"" << QString::fromUtf16(c.unit).toStdString() << '"';
}

class UnitOfFunction : public ::testing::TestWithParam<UnitCase> {};

TEST_P(UnitOfFunction, NamesTheUnitOfWhatTheChannelMeasures) {
    EXPECT_EQ(unit_of_function(QString::fromLatin1(GetParam().function)),
              QString::fromUtf16(GetParam().unit));
}

INSTANTIATE_TEST_SUITE_P(Functions, UnitOfFunction,
                         ::testing::Values(UnitCase{"DCV", u"V"}, UnitCase{"ACV", u"V"},
                                           UnitCase{"DCI", u"A"}, UnitCase{"ACI", u"A"},
                                           UnitCase{"2W", u"Ω"}, UnitCase{"4W", u"Ω"},
                                           UnitCase{"FREQ", u"Hz"}, UnitCase{"PER", u"s"},
                                           UnitCase{"TCOUPL", u"°C"}, UnitCase{"RTD", u"°C"},
                                           UnitCase{"FTH", u"°C"}, UnitCase{"NONE", u""},
                                           UnitCase{"", u""}, UnitCase{"dcv", u""}),
                         [](const ::testing::TestParamInfo<UnitCase>& info) {
                             const std::string name = info.param.function;
                             return name.empty()   ? std::string("empty")
                                    : name == "2W" ? std::string("TwoWire")
                                    : name == "4W" ? std::string("FourWire")
                                                   : name;
                         });

struct ValueCase {
    const char* text;
    std::optional<double> value;
};

void PrintTo(const ValueCase& c, std::ostream* out) {
    *out << '"' << c.text << "\" -> ";
    if (c.value) {
        *out << *c.value;
    } else {
        *out << "none";
    }
}

class ReadingValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ReadingValue, IsTheWholeTextAsANumberOrNone) {
    const std::optional<double> value = reading_value(QString::fromLatin1(GetParam().text));
    ASSERT_EQ(value.has_value(), GetParam().value.has_value()) << GetParam().text;
    if (value) {
        EXPECT_DOUBLE_EQ(*value, *GetParam().value) << GetParam().text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReadingValue,
    ::testing::Values(ValueCase{"+1.058372E+00", 1.058372}, ValueCase{"-3.2E-01", -0.32},
                      ValueCase{" 9.9E+37 ", 9.9e37}, ValueCase{"12", 12.0},
                      ValueCase{" ", std::nullopt}, ValueCase{"", std::nullopt},
                      ValueCase{"nan", std::nullopt}, ValueCase{"inf", std::nullopt},
                      ValueCase{"OVLD", std::nullopt}, ValueCase{"1.5V", std::nullopt},
                      ValueCase{"1e999", std::nullopt}, ValueCase{"1,5", std::nullopt}),
    [](const ::testing::TestParamInfo<ValueCase>& info) {
        // The text's letters and digits ("case0_1058372E00"), numbered to stay unique.
        std::string name = "case" + std::to_string(info.index) + "_";
        for (const char* c = info.param.text; *c != '\0'; ++c) {
            if (std::isalnum(static_cast<unsigned char>(*c)) != 0) {
                name += *c;
            }
        }
        return name;
    });

// The record file's own bytes give what their text gives, bit for bit: every text of up
// to four characters of digits, signs, points, exponents and blanks, and some longer ones.
TEST(ReadingValueOfBytes, IsTheValueOfTheSameText) {
    std::vector<std::string> texts = {"+1.058372E+00",
                                      "-3.2E-01",
                                      "0",
                                      "-0.0",
                                      "+0.000000E+00",
                                      "1e308",
                                      "1.7976931348623157e308",
                                      "1.8e308",
                                      "2.2250738585072014e-308",
                                      "4.9e-324",
                                      "1e-310",
                                      "1e-400",
                                      "123456789012345678901234",
                                      "0.1000000000000000055511151231257827",
                                      "+-1",
                                      "-+1",
                                      "++1",
                                      "1e+-5",
                                      "00012.5000",
                                      ".5",
                                      "5.",
                                      "1.e3",
                                      "e3",
                                      "1e",
                                      "1.2.3",
                                      "1,5",
                                      "nan",
                                      "inf",
                                      "OVLD",
                                      "1.5V",
                                      "\t 1.5 \r\n",
                                      "1.5\v",
                                      "\xc2\xa0"
                                      "1.5",
                                      "1.5\xe2\x80\x83",
                                      "\xd9\xa1",
                                      "\xff"
                                      "1.5",
                                      std::string("1\0", 2)};
    const std::string alphabet = "019.eE+- ";
    for (std::string::size_type length = 1; length <= 4; ++length) {
        std::vector<std::string::size_type> at(length, 0);
        for (;;) {
            std::string text;
            for (const std::string::size_type i : at) {
                text += alphabet[i];
            }
            texts.push_back(text);
            std::string::size_type k = 0;
            while (k < length && ++at[k] == alphabet.size()) {
                at[k++] = 0;
            }
            if (k == length) {
                break;
            }
        }
    }
    for (const std::string& text : texts) {
        const std::optional<double> expected = reading_value(
            QStringView(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))));
        const std::optional<double> value = reading_value(std::string_view(text));
        ASSERT_EQ(value.has_value(), expected.has_value()) << '"' << text << '"';
        if (value) {
            EXPECT_EQ(std::memcmp(&*value, &*expected, sizeof(double)), 0)
                << '"' << text << "\" " << *value << " against " << *expected;
        }
    }
}

// A value goes in its shortest form, which the server reads back as the same double.
TEST(CopyNumber, IsShortAndReadsBackExactly) {
    struct Case {
        double value;
        const char* text;
    };
    for (const Case& c : {Case{0.5, "0.5"}, Case{1.058372, "1.058372"}, Case{-0.32, "-0.32"},
                          Case{9.9e37, "9.9e+37"}, Case{100000, "1e+05"}, Case{0.0, "0"},
                          Case{0.1 + 0.2, "0.30000000000000004"}}) {
        QByteArray line;
        append_copy_number(line, c.value);
        EXPECT_EQ(line, QByteArray(c.text)) << c.value;
    }
    for (const double value : {1.0 / 3, 2.2250738585072014e-308, 4.9e-324, 1.7976931348623157e308,
                               -123456.789e-200, 6.02214076e23}) {
        QByteArray line;
        append_copy_number(line, value);
        const double back = std::strtod(line.constData(), nullptr);
        EXPECT_EQ(std::memcmp(&back, &value, sizeof value), 0) << line.constData();
    }
}

// Local time two hours ahead of UTC, whatever the machine's zone.
class ScanTimeUtc : public ::testing::Test {
  protected:
    ScanTimeUtc() { ::tzset(); }
    ~ScanTimeUtc() override {
        zone_.reset();
        ::tzset();
    }
    std::unique_ptr<testing::ScopedEnvironment> zone_ =
        std::make_unique<testing::ScopedEnvironment>("TZ", "QLT-02:00");
};

TEST_F(ScanTimeUtc, TheMillisecondTimeWithItsOffsetComesFirst) {
    EXPECT_EQ(scan_time_utc(QStringLiteral("2026-12-17T05:21:07.125+01:00"),
                            QStringLiteral("2026/12/17 05:21:07")),
              QStringLiteral("2026-12-17T04:21:07.125Z"));
}

TEST_F(ScanTimeUtc, TheTimeTextIsReadAsLocalTimeWithAnySeparators) {
    struct Case {
        const char* text;
        const char* utc;
    };
    for (const Case& c : {
             Case{"2026/12/17 05:21:07", "2026-12-17T03:21:07.000Z"},
             Case{"2026/12/17 05:21:07:042", "2026-12-17T03:21:07.042Z"},
             Case{"2026.12.17 05.21.07", "2026-12-17T03:21:07.000Z"},
             Case{"2026-01-01 01:00:00", "2025-12-31T23:00:00.000Z"},
             Case{"2026/02/30 05:21:07", ""},
             Case{"17.12.2026 05:21:07", ""},
             Case{"", ""},
         }) {
        EXPECT_EQ(scan_time_utc(QString(), QString::fromLatin1(c.text)), QString::fromLatin1(c.utc))
            << c.text;
        EXPECT_EQ(scan_time_utc(std::string_view(), c.text), QByteArray(c.utc)) << c.text;
    }
    EXPECT_EQ(scan_time_utc(QStringLiteral("not a time"), QStringLiteral("2026/12/17 05:21:07")),
              QStringLiteral("2026-12-17T03:21:07.000Z"))
        << "an unreadable millisecond time falls back to the time text";
}

// The millisecond time read from the file's bytes: the UTC time worked out by hand, and
// what Qt reads from the same text; forms other than the program's own go to Qt.
TEST_F(ScanTimeUtc, TheMillisecondTimeOfTheFilesBytesIsTheSameTime) {
    struct Case {
        const char* time_ms;
        const char* utc;
    };
    for (const Case& c : {
             Case{"2026-12-17T05:21:07.125+01:00", "2026-12-17T04:21:07.125Z"},
             Case{"2026-12-31T23:59:59.999-00:30", "2027-01-01T00:29:59.999Z"},
             Case{"2024-03-01T00:30:00.000+01:00", "2024-02-29T23:30:00.000Z"},
             Case{"2023-03-01T00:30:00.000+01:00", "2023-02-28T23:30:00.000Z"},
             Case{"2000-01-01T13:59:00.001+14:00", "1999-12-31T23:59:00.001Z"},
             Case{"1969-12-31T20:00:00.000-05:00", "1970-01-01T01:00:00.000Z"},
             Case{"2026-06-01T08:00:00.500Z", "2026-06-01T08:00:00.500Z"},
             Case{" 2026-06-01T08:00:00.500+02:00\t", "2026-06-01T06:00:00.500Z"},
             Case{"2026-06-01T08:00:00+02:00", "2026-06-01T06:00:00.000Z"},
             Case{"2026-06-01T08:00:00.5+02:00", "2026-06-01T06:00:00.500Z"},
             Case{"2026-06-01T08:00:00.500+0200", "2026-06-01T06:00:00.500Z"},
             // No such day or hour: the time text decides, two hours ahead of UTC.
             Case{"2026-02-30T08:00:00.000+01:00", "2026-12-17T03:21:07.000Z"},
             Case{"2026-06-01T25:00:00.000+01:00", "2026-12-17T03:21:07.000Z"},
             Case{"", "2026-12-17T03:21:07.000Z"},
         }) {
        const QString expected =
            scan_time_utc(QString::fromLatin1(c.time_ms), QStringLiteral("2026/12/17 05:21:07"));
        EXPECT_EQ(expected, QString::fromLatin1(c.utc)) << c.time_ms << " as Qt reads it";
        EXPECT_EQ(scan_time_utc(std::string_view(c.time_ms), "2026/12/17 05:21:07"),
                  QByteArray(c.utc))
            << c.time_ms;
    }
}

TEST(CopyText, TheFilesBytesAreEscapedAsTheirText) {
    for (const std::string& text :
         {std::string("plain +1.0E+00"), std::string("a\\b\tc\nd\re"), std::string("x\0y", 3),
          std::string("\xce\xa9 \xc2\xb0"
                      "C\t"),
          std::string("\xff\xfe bad"), std::string()}) {
        QByteArray expected;
        append_copy_field(expected,
                          QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        QByteArray line;
        append_copy_field(line, std::string_view(text));
        EXPECT_EQ(line, expected) << text;
    }
}

TEST(CopyText, EscapesWhatTheFormatGivesAMeaningAndDropsNul) {
    QByteArray line;
    append_copy_field(line, QString::fromUtf8("a\\b\tc\nd\re") + QChar(0) + QStringLiteral("f°"));
    EXPECT_EQ(line, QByteArray("a\\\\b\\tc\\nd\\re") + "f" + QString::fromUtf8("°").toUtf8());
}

TEST(CopyText, OneReadingIsOneLineInTheTablesColumnOrder) {
    ShippedReading reading;
    reading.serial = QStringLiteral("SN1");
    reading.model = QStringLiteral("DM-3058E");
    reading.record = QStringLiteral("Record1");
    reading.run = 3;
    reading.num = 42;
    reading.channel = 7;
    reading.function = QStringLiteral("DCV");
    reading.unit = QStringLiteral("V");
    reading.time = QStringLiteral("2026-12-17T03:21:07.042Z");
    reading.value = 0.5;
    reading.text = QStringLiteral("+5.0E-01");
    QByteArray out;
    append_copy_line(out, QStringLiteral("bench\t1"), reading);
    EXPECT_EQ(out, QByteArray("bench\\t1\tSN1\tDM-3058E\tRecord1\t3\t42\t7\tDCV\tV\t"
                              "2026-12-17T03:21:07.042Z\t0.5\t+5.0E-01\n"));

    reading.run.reset();
    reading.time.clear();
    reading.value.reset();
    reading.text = QString();
    out.clear();
    append_copy_line(out, QStringLiteral("b"), reading);
    EXPECT_EQ(out, QByteArray("b\tSN1\tDM-3058E\tRecord1\t\\N\t42\t7\tDCV\tV\t\\N\t\\N\t\\N\n"));
}

}  // namespace
}  // namespace quillon
