// The figures of a record's channels over all its rows: worked out by hand on a small
// record, overloads and blanks counted apart, channels that took no reading told apart,
// and a file that is no record reported by name.

#include "records/record_statistics.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "records/record_fixture.h"

namespace quillon {
namespace {

class RecordStatisticsTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString path() const { return dir_.filePath(QStringLiteral("Record1.mdb")); }

    // A record whose rows hold, per channel, the texts given (nullopt = NULL).
    void make(const std::vector<std::vector<std::optional<std::string>>>& channels) {
        ASSERT_TRUE(RecordDatabase::create(path()));
        testing::RawDb db(path());
        const std::size_t rows = channels.front().size();
        for (std::size_t r = 0; r < rows; ++r) {
            std::string sql = "INSERT INTO DATA (NUM, Time";
            std::string values = "VALUES ('" + std::to_string(r + 1) + "', 't'";
            for (std::size_t c = 0; c < channels.size(); ++c) {
                sql += ", Ch" + std::to_string(c + 1);
                const auto& text = channels[c][r];
                values += text ? ", '" + *text + "'" : std::string(", NULL");
            }
            ASSERT_EQ(db.exec(sql + ") " + values + ")"), "");
        }
    }

    QTemporaryDir dir_;
};

// Hand-worked figures; the standard deviation is the sample one, divisor n - 1:
// 1, 2, 3, 4 have mean 2.5, squared distances 2.25 + 0.25 + 0.25 + 2.25 = 5, and
// sd sqrt(5 / 3) = 1.2909944.
TEST_F(RecordStatisticsTest, FiguresPerChannelByHand) {
    make({
        {"+1.000000E+00", "+2.000000E+00", "+3.000000E+00", "+4.000000E+00"},
        {"+9.900000E+37", "2", " ", "-9.900000E+37"},
        {" ", " ", " ", " "},
        {std::nullopt, "OVERLOAD", "", "-5.5E-01"},
        {"1000000001", "1000000002", "1000000003", "1000000004"},
        {"-3", "-3", "-3", "-3"},
    });

    const DbResult<RecordStatistics> figures = record_statistics(path());
    ASSERT_TRUE(figures) << figures.error().toStdString();
    EXPECT_EQ(figures.value().rows, 4);

    const struct {
        int channel;
        std::int64_t count, overloads, blanks;
        double minimum, maximum, mean;
        std::optional<double> sd;
    } cases[] = {
        {0, 4, 0, 0, 1.0, 4.0, 2.5, 1.2909944487},
        {1, 1, 2, 1, 2.0, 2.0, 2.0, std::nullopt},
        {3, 1, 0, 3, -0.55, -0.55, -0.55, std::nullopt},
        // Far from zero the figures keep their precision (Welford's updates).
        {4, 4, 0, 0, 1000000001.0, 1000000004.0, 1000000002.5, 1.2909944487},
        {5, 4, 0, 0, -3.0, -3.0, -3.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("CH " + std::to_string(c.channel + 1));
        const ChannelStatistics& channel = figures.value().channels[std::size_t(c.channel)];
        EXPECT_TRUE(figures.value().measured(c.channel));
        EXPECT_EQ(channel.count(), c.count);
        EXPECT_EQ(channel.overloads(), c.overloads);
        EXPECT_EQ(channel.blanks(), c.blanks);
        EXPECT_DOUBLE_EQ(channel.minimum(), c.minimum);
        EXPECT_DOUBLE_EQ(channel.maximum(), c.maximum);
        EXPECT_NEAR(channel.mean(), c.mean, 1e-9);
        ASSERT_EQ(channel.standard_deviation().has_value(), c.sd.has_value());
        if (c.sd) {
            EXPECT_NEAR(*channel.standard_deviation(), *c.sd, 1e-6);
        }
    }
    // Blanks only, and the channels without any field: no reading was taken.
    for (const int channel : {2, 6, 19}) {
        SCOPED_TRACE(channel);
        EXPECT_FALSE(figures.value().measured(channel));
        EXPECT_EQ(figures.value().channels[std::size_t(channel)].blanks(), 4);
    }
}

// A stored reading counts as the run's statistics count its text, also where the quick
// reading of plain numbers does not apply.
TEST(StoredReadingTest, CountsAsTheRunsStatisticsCountTheText) {
    const QByteArray texts[] = {
        "+1.058372E+00",
        "-3.2E-01",
        "9.9E+37",
        "-9.900000E+37",
        "+9.899999E+37",
        "1e-400",
        "1.0E+400",
        "+.5e3",
        "-0",
        "12",
        " ",
        "   ",
        "",
        " 5",
        "5 ",
        "1 2",
        "12abc",
        "abc",
        "-",
        "+",
        "1e",
        "ÂµV",
        "	7",
    };
    for (const QByteArray& text : texts) {
        SCOPED_TRACE(text.toStdString());
        ChannelStatistics stored;
        ChannelStatistics run;
        add_stored_reading(stored, text);
        add_stored_reading(stored, "+2.000000E+00");
        run.add(QString::fromUtf8(text));
        run.add(QStringLiteral("+2.000000E+00"));
        EXPECT_EQ(stored.count(), run.count());
        EXPECT_EQ(stored.overloads(), run.overloads());
        EXPECT_EQ(stored.blanks(), run.blanks());
        EXPECT_EQ(stored.minimum(), run.minimum());
        EXPECT_EQ(stored.maximum(), run.maximum());
        EXPECT_EQ(stored.mean(), run.mean());
    }
}

// Readings as instruments and other programs write them, over the whole range of
// digits and exponents: each is the same number read from the stored bytes as from the
// text, to the last bit (one reading each, so minimum is the value).
TEST(StoredReadingTest, EveryWrittenFormReadsToTheSameNumberAsTheText) {
    std::uint64_t seed = 0x9E3779B97F4A7C15u;
    const auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    std::vector<QByteArray> texts;
    for (int i = 0; i < 4000; ++i) {
        const double mantissa = double(next() % 10000000000000000u) / 1e15;  // 0 .. 10
        const int exponent = int(next() % 61) - 30;
        const double value = (next() % 2 ? -1 : 1) * mantissa * std::pow(10.0, exponent);
        const int digits = int(next() % 17);
        for (const char form : {'E', 'e', 'f', 'g'}) {
            texts.push_back(QByteArray::number(value, form, digits));
        }
        texts.push_back("+" + QByteArray::number(std::abs(value), 'E', 6));
    }
    for (const char* text : {"0", "-0", "0.000", "+0.0E+00", "000123.4500", "1e22", "1e-22",
                             "123456789012345", "1234567890123456", "0.000000000000000000001",
                             "9.99999999999999E+22", "+1.2345E-0", "-.75", "5.", "+5.E+1"}) {
        texts.emplace_back(text);
    }
    for (const QByteArray& text : texts) {
        ChannelStatistics stored;
        ChannelStatistics run;
        add_stored_reading(stored, text);
        run.add(QString::fromLatin1(text));
        ASSERT_EQ(stored.count(), run.count()) << text.toStdString();
        ASSERT_EQ(stored.overloads(), run.overloads()) << text.toStdString();
        if (run.count() == 1) {
            ASSERT_EQ(stored.minimum(), run.minimum()) << text.toStdString();
        }
    }
}

// A record large enough to be read in parts side by side gives the figures of the
// whole. By hand: 1 .. n have mean (n + 1) / 2 and sample sd sqrt(n (n + 1) / 12);
// CH 2 holds an overload on every scan number divisible by 7 and 0.5 on the others;
// CH 3 is blank throughout; CH 4 is -2 on even numbers and a blank on odd ones.
TEST_F(RecordStatisticsTest, ALargeRecordReadInPartsHasTheFiguresOfTheWhole) {
    constexpr std::int64_t n = 90001;
    ASSERT_TRUE(RecordDatabase::create(path()));
    ASSERT_EQ(testing::RawDb(path()).exec(
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                  std::to_string(n) +
                  ") INSERT INTO DATA (NUM, Time, Ch1, Ch2, Ch3, Ch4) SELECT i, 't', "
                  "printf('+%d.000000E+00', i), CASE WHEN i % 7 = 0 THEN '+9.900000E+37' "
                  "ELSE '+5.000000E-01' END, ' ', CASE WHEN i % 2 = 0 THEN '-2' ELSE ' ' END "
                  "FROM n"),
              "");
    const DbResult<RecordStatistics> figures = record_statistics(path());
    ASSERT_TRUE(figures) << figures.error().toStdString();
    EXPECT_EQ(figures.value().rows, n);

    const ChannelStatistics& ch1 = figures.value().channels[0];
    EXPECT_EQ(ch1.count(), n);
    EXPECT_EQ(ch1.minimum(), 1.0);
    EXPECT_EQ(ch1.maximum(), double(n));
    EXPECT_NEAR(ch1.mean(), (n + 1) / 2.0, 1e-9);
    ASSERT_TRUE(ch1.standard_deviation());
    EXPECT_NEAR(*ch1.standard_deviation(), std::sqrt(double(n) * double(n + 1) / 12.0), 1e-7);

    const ChannelStatistics& ch2 = figures.value().channels[1];
    EXPECT_EQ(ch2.overloads(), n / 7);
    EXPECT_EQ(ch2.count(), n - n / 7);
    EXPECT_EQ(ch2.mean(), 0.5);
    EXPECT_EQ(*ch2.standard_deviation(), 0.0);

    EXPECT_EQ(figures.value().channels[2].blanks(), n);
    EXPECT_FALSE(figures.value().measured(2));

    const ChannelStatistics& ch4 = figures.value().channels[3];
    EXPECT_EQ(ch4.count(), n / 2);
    EXPECT_EQ(ch4.blanks(), n - n / 2);
    EXPECT_EQ(ch4.minimum(), -2.0);
    EXPECT_EQ(ch4.mean(), -2.0);
}

// Figures taken in together are those of all the readings added one by one.
TEST(ChannelStatisticsMergeTest, TwoPartsMakeTheWhole) {
    const std::vector<double> first{1e9 + 1, 1e9 + 4, 1e9 + 2};
    const std::vector<double> second{1e9 + 8, 1e9 - 3};
    const struct {
        const char* name;
        std::vector<double> a, b;
    } cases[] = {
        {"both hold readings", first, second},
        {"the first is empty", {}, second},
        {"the second is empty", first, {}},
        {"one reading each", {2.5}, {-1.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelStatistics a;
        ChannelStatistics b;
        ChannelStatistics whole;
        for (const double v : c.a) {
            a.add_number(v);
            whole.add_number(v);
        }
        a.add_blank();
        whole.add_blank();
        for (const double v : c.b) {
            b.add_number(v);
            whole.add_number(v);
        }
        b.add_overload();
        whole.add_overload();
        a.merge(b);
        EXPECT_EQ(a.count(), whole.count());
        EXPECT_EQ(a.blanks(), 1);
        EXPECT_EQ(a.overloads(), 1);
        EXPECT_EQ(a.minimum(), whole.minimum());
        EXPECT_EQ(a.maximum(), whole.maximum());
        EXPECT_NEAR(a.mean(), whole.mean(), 1e-6);
        ASSERT_EQ(a.standard_deviation().has_value(), whole.standard_deviation().has_value());
        if (whole.standard_deviation()) {
            EXPECT_NEAR(*a.standard_deviation(), *whole.standard_deviation(), 1e-6);
        }
    }
    // By hand for the first case: 1e9 + (1, 4, 2, 8, -3) has mean 1e9 + 2.4 and squared
    // distances 1.96 + 2.56 + 0.16 + 31.36 + 29.16 = 65.2, so sd sqrt(65.2 / 4).
    ChannelStatistics a;
    ChannelStatistics b;
    for (const double v : first) {
        a.add_number(v);
    }
    for (const double v : second) {
        b.add_number(v);
    }
    a.merge(b);
    EXPECT_NEAR(a.mean(), 1e9 + 2.4, 1e-6);
    EXPECT_NEAR(*a.standard_deviation(), std::sqrt(65.2 / 4), 1e-9);
}

TEST_F(RecordStatisticsTest, AnEmptyRecordHasNoFigures) {
    ASSERT_TRUE(RecordDatabase::create(path()));
    const DbResult<RecordStatistics> figures = record_statistics(path());
    ASSERT_TRUE(figures) << figures.error().toStdString();
    EXPECT_EQ(figures.value().rows, 0);
    for (int channel = 0; channel < kRecordChannelCount; ++channel) {
        EXPECT_FALSE(figures.value().measured(channel));
    }
}

TEST_F(RecordStatisticsTest, AFileThatIsNoRecordIsNamedInTheFailure) {
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("plain text, not a database of readings at all\n");
    }
    const DbResult<RecordStatistics> figures = record_statistics(path());
    ASSERT_FALSE(figures);
    EXPECT_TRUE(figures.error().contains(QDir::toNativeSeparators(path())))
        << figures.error().toStdString();
    EXPECT_TRUE(figures.error().contains(QLatin1String("not a record database")))
        << figures.error().toStdString();
}

// Work whose requester has gone is stopped: it ends with a failure naming the file,
// never with figures of part of the record; a live request still gets every row.
TEST_F(RecordStatisticsTest, AStoppedRequestEndsWithoutFigures) {
    for (const int rows : {3, 10000}) {
        SCOPED_TRACE(rows);
        QFile::remove(path());
        ASSERT_TRUE(RecordDatabase::create(path()));
        ASSERT_EQ(testing::RawDb(path()).exec(
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                      std::to_string(rows) +
                      ") INSERT INTO DATA (NUM, Time, Ch1) SELECT i, 't', '+1.5E+00' FROM n"),
                  "");
        std::stop_source live;
        const DbResult<RecordStatistics> figures = record_statistics(path(), live.get_token());
        ASSERT_TRUE(figures) << figures.error().toStdString();
        EXPECT_EQ(figures.value().rows, rows);
        EXPECT_EQ(figures.value().channels[0].count(), rows);

        std::stop_source asked;
        asked.request_stop();
        const DbResult<RecordStatistics> stopped = record_statistics(path(), asked.get_token());
        ASSERT_FALSE(stopped);
        EXPECT_EQ(stopped.value().rows, 0);
        EXPECT_TRUE(stopped.error().contains(QDir::toNativeSeparators(path())))
            << stopped.error().toStdString();
    }
}

}  // namespace
}  // namespace quillon
