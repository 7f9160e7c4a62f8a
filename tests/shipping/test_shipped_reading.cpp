#include "shipping/shipped_reading.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <ostream>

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
    }
    EXPECT_EQ(scan_time_utc(QStringLiteral("not a time"), QStringLiteral("2026/12/17 05:21:07")),
              QStringLiteral("2026-12-17T03:21:07.000Z"))
        << "an unreadable millisecond time falls back to the time text";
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
