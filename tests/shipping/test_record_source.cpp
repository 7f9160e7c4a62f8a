#include "shipping/record_source.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <ctime>
#include <memory>

#include "acquisition/program_state.h"
#include "records/record_database.h"
#include "records/record_fixture.h"
#include "support/scoped_environment.h"

namespace quillon {
namespace {

using testing::RawDb;

std::array<QString, kRecordChannelCount> readings(std::initializer_list<const char*> first) {
    std::array<QString, kRecordChannelCount> values;
    values.fill(QStringLiteral(" "));
    int channel = 0;
    for (const char* text : first) {
        values[channel++] = QString::fromLatin1(text);
    }
    return values;
}

class RecordSourceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(RecordDatabase::create(path_).ok());
    }

    void append(int num, std::initializer_list<const char*> first) {
        RecordDatabase file;
        ASSERT_TRUE(file.open(path_).ok());
        ASSERT_TRUE(
            file.append(QString::number(num),
                        QStringLiteral("2026/12/17 05:21:%1").arg(num % 60, 2, 10, QChar(u'0')),
                        readings(first))
                .ok());
    }

    static void add_time_ms_and_run(RawDb& raw) {
        // New files may have the columns already.
        for (const char* column : {"TimeMs", "Run"}) {
            const std::string added =
                raw.exec(std::string("ALTER TABLE DATA ADD COLUMN ") + column + " TEXT");
            ASSERT_TRUE(added.empty() || added.find("duplicate column") != std::string::npos)
                << added;
        }
    }

    static ScanSource meter(const char* serial, std::vector<ScanSource::Channel> channels) {
        return {0, QStringLiteral("DM-3058E"), QString::fromLatin1(serial), std::move(channels)};
    }

    std::vector<ScanSource> sources() {
        RecordSource source;
        EXPECT_EQ(source.open(path_), QString());
        return source.sources().value();
    }

    QTemporaryDir dir_;
    QString path_ = dir_.filePath(QStringLiteral("Record1.mdb"));
};

// Each run notes its instrument from the number its first scan gets; a run that stored
// nothing leaves no entry behind, and a run with the same instrument adds none.
TEST_F(RecordSourceTest, EachRunNotesItsInstrumentFromItsFirstScanNumber) {
    const ScanSource first = meter("SN1", {{1, "DCV", "V"}, {2, "2W", "Ω"}});
    ASSERT_EQ(note_scan_source(path_, first), QString());
    append(1, {"+1.0E+00", "+1.0E+02"});
    append(2, {"+1.1E+00", "+1.1E+02"});
    ASSERT_EQ(note_scan_source(path_, first), QString()) << "the same instrument again";
    ASSERT_EQ(note_scan_source(path_, meter("SN9", {{1, "ACV", "V"}})), QString());
    ASSERT_EQ(note_scan_source(path_, meter("SN2", {{3, "FREQ", "Hz"}})), QString())
        << "replaces the entry of the run that stored nothing";
    append(3, {" ", " ", "+5.0E+01"});

    const std::vector<ScanSource> noted = sources();
    ASSERT_EQ(noted.size(), 2u);
    EXPECT_EQ(noted[0].from_num, 1);
    EXPECT_EQ(noted[0].serial, QStringLiteral("SN1"));
    EXPECT_EQ(noted[0].channels, first.channels);
    EXPECT_EQ(noted[1].from_num, 3);
    EXPECT_EQ(noted[1].serial, QStringLiteral("SN2"));
    ASSERT_EQ(noted[1].channels.size(), 1u);
    EXPECT_EQ(noted[1].channels[0].function, QStringLiteral("FREQ"));

    // The file still opens for the run and the record windows.
    RecordDatabase file;
    EXPECT_TRUE(file.open(path_).ok());
}

// Rows are read from the number after the one shipped on, in row order, without rows
// that have no number; a blank measuring channel is a reading without a value, a channel
// nobody measures and that holds nothing is no reading.
TEST_F(RecordSourceTest, ScansAfterANumberBecomeReadingsOfTheirSource) {
    ASSERT_EQ(note_scan_source(path_, meter("SN1", {{1, "DCV", "V"}, {2, "DCV", "V"}})), QString());
    for (int num = 1; num <= 5; ++num) {
        append(num, {"+1.0E+00", num == 4 ? " " : "-2.5E-01"});
    }
    {
        RawDb raw(path_);
        ASSERT_EQ(raw.exec("INSERT INTO DATA (NUM, Time) VALUES (NULL, 'x')"), "");
    }
    append(6, {"+1.0E+00", "+2.0E+00", "+3.0E+00"});

    RecordSource source;
    ASSERT_EQ(source.open(path_), QString());
    EXPECT_EQ(source.last_num().value(), 6);
    const std::vector<StoredScan> scans = source.scans_after(2, 3).value();
    ASSERT_EQ(scans.size(), 3u);
    EXPECT_EQ(scans[0].num, 3);
    EXPECT_EQ(scans[2].num, 5);
    EXPECT_EQ(source.scans_after(5, 10).value().size(), 1u) << "the row without a number is passed";
    EXPECT_TRUE(source.scans_after(6, 10).value().empty());

    const std::vector<ScanSource> noted = source.sources().value();
    const std::vector<ShippedReading> fourth =
        readings_of_scan(QStringLiteral("Record1"), noted, scans[1]);
    ASSERT_EQ(fourth.size(), 2u);
    EXPECT_EQ(fourth[0].channel, 1);
    EXPECT_EQ(fourth[0].serial, QStringLiteral("SN1"));
    EXPECT_EQ(fourth[0].unit, QStringLiteral("V"));
    EXPECT_EQ(fourth[0].value, 1.0);
    EXPECT_EQ(fourth[1].channel, 2);
    EXPECT_FALSE(fourth[1].value.has_value()) << "a blank reading has no value";
    EXPECT_EQ(fourth[1].text, QStringLiteral(" "));
    EXPECT_FALSE(fourth[0].run.has_value()) << "a file without runs";

    const StoredScan sixth = source.scans_after(5, 1).value().at(0);
    const std::vector<ShippedReading> extra =
        readings_of_scan(QStringLiteral("Record1"), noted, sixth);
    ASSERT_EQ(extra.size(), 3u) << "a reading on a channel the source does not list is kept";
    EXPECT_EQ(extra[2].channel, 3);
    EXPECT_EQ(extra[2].function, QString());
}

// A file that has the millisecond time and the run number gives them; one from
// elsewhere, renumbered out of row order, is still read by number.
TEST_F(RecordSourceTest, MillisecondTimeAndRunAreUsedWhenTheFileHasThem) {
    {
        RawDb raw(path_);
        add_time_ms_and_run(raw);
        ASSERT_EQ(raw.exec("INSERT INTO DATA (NUM, Time, TimeMs, Run, Ch1) VALUES "
                           "('2', 'x', '2026-12-17T05:21:07.125+01:00', '7', '+1.0E+00'),"
                           "('1', 'x', '2026-12-17T05:21:06.000+01:00', '7', '+2.0E+00')"),
                  "");
    }
    RecordSource source;
    ASSERT_EQ(source.open(path_), QString());
    const std::vector<StoredScan> scans = source.scans_after(0, 10).value();
    ASSERT_EQ(scans.size(), 1u) << "from the row numbered 1 on, in row order";
    EXPECT_EQ(scans[0].num, 1);
    EXPECT_EQ(scans[0].run, 7);
    const std::vector<StoredScan> next = source.scans_after(1, 10).value();
    ASSERT_EQ(next.size(), 1u) << "then the row numbered 2, which lies before it";
    EXPECT_EQ(next[0].num, 2);
    const std::vector<ShippedReading> shipped = readings_of_scan(QStringLiteral("R"), {}, scans[0]);
    ASSERT_EQ(shipped.size(), 1u);
    EXPECT_EQ(shipped[0].time, QStringLiteral("2026-12-17T04:21:06.000Z"));
    EXPECT_EQ(shipped[0].serial, QString()) << "no source noted";
}

// The COPY text made straight from the file is, line for line, the text of the readings
// of the same scans, whatever the file holds: instruments changing between scans, blank,
// missing and unmeasured channels, texts to escape, non-ASCII and broken UTF-8, numbers
// stored as numbers, times of either kind or none, rows without a number.
TEST_F(RecordSourceTest, TheCopyTextOfAScanIsTheLinesOfItsReadings) {
    auto zone = std::make_unique<testing::ScopedEnvironment>("TZ", "QLT-02:00");
    ::tzset();
    {
        RawDb raw(path_);
        add_time_ms_and_run(raw);
        ASSERT_EQ(
            raw.exec(
                "CREATE TABLE SCAN_SOURCES (FromNum TEXT, Model TEXT, Serial TEXT, Channel TEXT, "
                "Function TEXT, Unit TEXT);"
                "INSERT INTO SCAN_SOURCES VALUES ('1', 'DM-3058E', 'SN1', '1', 'DCV', 'V'),"
                "('1', 'DM-3058E', 'SN1', '2', '2W', 'Ω'), ('1', 'DM-3058E', 'SN1', '5', "
                "'4W,TEMP', '°C'), ('4', 'TM-610A', 'SN' || char(9) || '2', '3', 'FREQ', 'Hz');"
                "INSERT INTO DATA (NUM, Time, TimeMs, Run, Ch1, Ch2, Ch4, Ch7) VALUES "
                "('1', '2026/12/17 05:21:01', NULL, '3', '+1.0E+00', ' ', 'OVLD', "
                "'a' || char(9) || 'b\\c' || char(10));"
                "INSERT INTO DATA (NUM, Time, TimeMs, Ch2, Ch6, Ch8, Ch9, Ch10, Ch11, Ch12) VALUES "
                "('2', 'x', '2026-12-17T05:21:02.250+01:00', char(160), '  ', char(160), 'Ω1', "
                "5, 2.5, X'FF41');"
                "INSERT INTO DATA (NUM, Time, Ch1) VALUES (NULL, 'x', '+9.0E+00');"
                "INSERT INTO DATA (NUM, Time, Ch1, Ch5) VALUES ('3', 'x', '0', '-0.0');"
                "INSERT INTO DATA (NUM, Time, TimeMs, Ch1, Ch3) VALUES "
                "('4', 'x', '2026-12-17T09:00:00.000+01:00', '+1.0E+00', '+1.2E+03'),"
                "('06', 'x', NULL, '+6.0E+00', NULL),"
                "('5', 'x', '2026-12-17T09:00:00.000+01:00', '-1.5e-7', '1e999');"),
            "");
    }
    RecordSource source;
    ASSERT_EQ(source.open(path_), QString());
    const std::vector<ScanSource> noted = source.sources().value();
    ASSERT_EQ(noted.size(), 2u);

    QByteArray expected;
    const DbResult<std::vector<StoredScan>> scans = source.scans_after(0, 100);
    ASSERT_TRUE(scans.ok());
    ASSERT_EQ(scans.value().size(), 5u);
    for (const StoredScan& scan : scans.value()) {
        for (const ShippedReading& reading :
             readings_of_scan(QStringLiteral("Record1"), noted, scan)) {
            append_copy_line(expected, QStringLiteral("bench\\1"), reading);
        }
    }
    ScanCopyText copy_text(QStringLiteral("bench\\1"), QStringLiteral("Record1"), noted);
    QByteArray text;
    const DbResult<int> visited = source.visit_scans_after(0, 100, [&](const StoredScanView& scan) {
        copy_text.append(text, scan);
        return true;
    });
    ASSERT_TRUE(visited.ok());
    EXPECT_EQ(visited.value(), 5);
    EXPECT_EQ(text, expected);
    // Two lines worked out by hand: a measured channel without a value or text, and one
    // nobody measures that holds a number.
    EXPECT_TRUE(
        text.contains("bench\\\\1\tSN1\tDM-3058E\tRecord1\t\\N\t2\t1\tDCV\tV\t"
                      "2026-12-17T04:21:02.250Z\t\\N\t\\N\n"))
        << text.constData();
    EXPECT_TRUE(text.contains("\tRecord1\t\\N\t2\t10\t\t\t2026-12-17T04:21:02.250Z\t5\t5\n"))
        << text.constData();
    EXPECT_EQ(copy_text.take_newest(), QStringLiteral("2026-12-17T08:00:00.000Z"));
    EXPECT_EQ(copy_text.take_newest(), QString()) << "forgotten once taken";

    int seen = 0;
    const DbResult<int> stopped =
        source.visit_scans_after(1, 100, [&seen](const StoredScanView&) { return ++seen < 2; });
    EXPECT_EQ(stopped.value(), 2) << "the visit ends when told";
    zone.reset();
    ::tzset();
}

// At Start every storing bound slot's file gets its instrument (creating the file as
// the run would); a slot that stores nothing gets nothing.
TEST_F(RecordSourceTest, AtStartEveryStoringSlotNotesItsBoundInstrument) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("db")));
    const QString db = dir_.filePath(QStringLiteral("db"));
    ProgramState state;
    state.instruments.found_count = 2;
    for (int slot = 0; slot < 2; ++slot) {
        FoundInstrument& row = state.instruments.found[slot];
        row.found_model = slot == 0 ? QStringLiteral("TM-610A") : QStringLiteral("DM-3058E");
        row.found_serial = QStringLiteral("SER%1").arg(slot);
        row.found_card_type = 1;
        row.channel_count = 10;
        state.instruments.slot_table[slot] = {static_cast<std::int16_t>(slot), 1, 10, 0};
        for (int channel = 0; channel < 10; ++channel) {
            state.scan.channels[slot][channel].channel_function =
                channel < 2 ? QStringLiteral("DCV") : QStringLiteral("NONE");
        }
    }
    state.db_name[0] = QStringLiteral("First");
    state.db_name[1] = QStringLiteral("0");

    EXPECT_TRUE(note_run_sources(state, db).isEmpty());

    EXPECT_FALSE(QFile::exists(QDir(db).filePath(QStringLiteral("0.mdb"))));
    RecordSource source;
    ASSERT_EQ(source.open(QDir(db).filePath(QStringLiteral("First.mdb"))), QString());
    const std::vector<ScanSource> noted = source.sources().value();
    ASSERT_EQ(noted.size(), 1u);
    EXPECT_EQ(noted[0].model, QStringLiteral("TM-610A"));
    EXPECT_EQ(noted[0].serial, QStringLiteral("SER0"));
    const std::vector<ScanSource::Channel> expected{{1, "DCV", "V"}, {2, "DCV", "V"}};
    EXPECT_EQ(noted[0].channels, expected);
}

}  // namespace
}  // namespace quillon
