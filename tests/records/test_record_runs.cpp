// Record files tell runs and their scans' times apart (TimeMs, Run, table RUNS), files
// made before those fields keep working everywhere, and a file stays tidy as it is
// written, so tidying reads only what changed.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>
#include <string>

#include "records/record_browser.h"
#include "records/record_channel_reader.h"
#include "records/record_database.h"
#include "records/record_files.h"
#include "records/record_fixture.h"
#include "support/fixed_folder.h"

namespace quillon {
namespace {

using testing::add_rows;
using testing::nums_in_row_order;
using testing::RawDb;
using Nums = std::vector<std::optional<std::string>>;

// Builds one text per channel in the instrument's exponent form, "+<scan>.<c + 100000>E-03", so
// scan 3 channel 0 gives "+3.100000E-03" and every scan and channel gets its own text.
std::array<QString, kRecordChannelCount> readings(int scan) {
    std::array<QString, kRecordChannelCount> values;
    for (int c = 0; c < kRecordChannelCount; ++c) {
        values[c] = QStringLiteral("+%1.%2E-03").arg(scan).arg(c + 100000);
    }
    return values;
}

// Gives "1" to "n" in the same shape as nums_in_row_order returns, so a tidy file can be compared
// whole; n = 3 gives {"1", "2", "3"} and n = 0 an empty list.
Nums numbers_1_to(int n) {
    Nums nums;
    for (int k = 1; k <= n; ++k) {
        nums.emplace_back(std::to_string(k));
    }
    return nums;
}

// A record file as the program made it before TimeMs, Run, RUNS and the tidy mark: the
// 22 text fields only, no index.
void make_old_file(const QString& path) {
    // The column count checked later, 22, is these two fields plus one ChN per channel, all
    // declared TEXT as the program declared them.
    RawDb raw(path);
    ASSERT_TRUE(raw.ok());
    std::string fields = "NUM TEXT, Time TEXT";
    for (int c = 1; c <= kRecordChannelCount; ++c) {
        fields += ", Ch" + std::to_string(c) + " TEXT";
    }
    // exec returns the error text, so an empty string means the table was made.
    ASSERT_EQ(raw.exec("CREATE TABLE DATA (" + fields + ")"), "");
}

// Each test gets a fresh temporary folder with a "db" subfolder, and every record path is built
// from it through record_file_path.
class RecordRunsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("db")));
    }
    QString db_folder() const { return dir_.filePath(QStringLiteral("db")); }
    QString file(const QString& name = QStringLiteral("Record1")) const {
        return record_file_path(db_folder(), name);
    }
    // Opens a new read-only connection for each query, so it sees what the code under test has
    // written and cannot change the file itself.
    std::vector<std::optional<std::string>> column(const std::string& sql) {
        return RawDb(file(), SQLITE_OPEN_READONLY).column(sql);
    }

    QTemporaryDir dir_;
    // Built from dir_.path(), so it depends on dir_ being declared above it and therefore
    // constructed first.
    FixedFolder folder_{dir_.path()};
};

TEST_F(RecordRunsTest, AnOldFileOpensPagesAndPlotsAndIsLeftWithoutTheNewFields) {
    make_old_file(file());
    // Five rows go in, but one has no NUM; it is not counted, so each reader below expects 4.
    add_rows(file(), {"1", "2", "5", std::nullopt, "7"});

    RecordBrowser browser(db_folder());
    ASSERT_EQ(browser.open(QStringLiteral("Record1.mdb")), RecordBrowser::Shown::Page)
        << browser.error().toStdString();
    EXPECT_EQ(browser.pager().record_total(), 4);
    EXPECT_EQ(browser.model().rowCount(), 4);

    RecordChannelReader reader;
    const auto count = reader.open_and_tidy(file());
    ASSERT_TRUE(count) << count.error().toStdString();
    // open_and_tidy counts the 4 numbered rows; the tidy also drops the unnumbered one, which
    // count_record_rows confirms after close.
    EXPECT_EQ(count.value(), 4);
    const auto texts = reader.channel_texts(0, 1, 4);
    ASSERT_TRUE(texts) << texts.error().toStdString();
    ASSERT_EQ(texts.value().size(), 4u);
    EXPECT_EQ(texts.value()[3], std::optional<QString>(QStringLiteral("v4")));
    reader.close();
    EXPECT_EQ(count_record_rows(file()).value(), 4);

    RecordDatabase db;
    ASSERT_TRUE(db.open(file()));
    // The old file has no TimeMs or Run, so rows read from it carry null in both, by member and by
    // field name.
    EXPECT_FALSE(db.has_run_fields());
    const auto rows = db.rows_from_number(1, 10);
    ASSERT_TRUE(rows) << rows.error().toStdString();
    ASSERT_EQ(rows.value().size(), 4u);
    EXPECT_TRUE(rows.value()[0].time_ms.isNull());
    EXPECT_TRUE(rows.value()[0].field(u"TimeMs").isNull());
    // A file without RUNS gives an empty list of runs rather than a failure, since value() is
    // taken directly.
    EXPECT_TRUE(db.runs().value().empty());
    (void)db.close();
    // Reading adds no fields: only a run that stores does.
    EXPECT_EQ(column("SELECT count(*) FROM pragma_table_info('DATA')")[0], "22");
}

TEST_F(RecordRunsTest, ARunOnAnOldFileAddsTheFieldsAndLeavesEarlierRowsBlankThere) {
    make_old_file(file());
    add_rows(file(), {"1", "2"});
    RecordFiles files(folder_);
    ASSERT_EQ(files.create_record_file(0, QStringLiteral("Record1")), QString());
    ASSERT_EQ(files.open_record_file(0), QString());
    // The old rows are numbered 1 and 2, so the first new scan is numbered 3.
    EXPECT_EQ(files.next_scan_number(0), 3.0);
    const QDateTime start(QDate(2026, 12, 17), QTime(5, 21, 7, 125), Qt::UTC);
    ASSERT_EQ(files.begin_run(0, start, QStringLiteral("[Scaner Card]")), QString());
    // The scan is taken 250 ms after the start, so its TimeMs is 05:21:07.125 + 0.250 =
    // 05:21:07.375 in UTC.
    ASSERT_EQ(files.append_scan(0, 3, QStringLiteral("t3"), readings(3), start.addMSecs(250)),
              QString());
    files.end_run(0, start.addSecs(1));
    EXPECT_EQ(files.close_record_file(0), QString());

    // Storing the run adds TimeMs and Run to the old table; the two earlier rows stay null in
    // both, while the new row gets run 1, the first run in this file.
    EXPECT_EQ(nums_in_row_order(file()), numbers_1_to(3));
    EXPECT_EQ(column("SELECT TimeMs FROM DATA ORDER BY rowid"),
              (Nums{std::nullopt, std::nullopt, "2026-12-17T05:21:07.375+00:00"}));
    EXPECT_EQ(column("SELECT Run FROM DATA ORDER BY rowid"),
              (Nums{std::nullopt, std::nullopt, "1"}));
    EXPECT_EQ(column("SELECT type FROM pragma_table_info('DATA') WHERE name IN ('TimeMs', 'Run')"),
              (Nums{"TEXT", "TEXT"}));
}

// TimeMs is the scan's time with milliseconds and its offset from UTC, as ISO 8601 text
// that reads back as the same moment.
struct TimeCase {
    const char* name;
    QDateTime time;
    const char* text;
};

// gtest finds this overload by argument lookup and prints each case by its name rather than as raw
// bytes.
void PrintTo(const TimeCase& c, std::ostream* out) {
    *out << c.name;
}

class TimeMsTest : public RecordRunsTest, public ::testing::WithParamInterface<TimeCase> {};

// Both the exact text and the value read back are checked, because the same instant could also be
// written with a different offset.
TEST_P(TimeMsTest, IsIsoTextWithMillisecondsAndOffset) {
    const TimeCase& c = GetParam();
    EXPECT_EQ(time_ms_text(c.time), QString::fromLatin1(c.text));
    const QDateTime back = QDateTime::fromString(time_ms_text(c.time), Qt::ISODateWithMs);
    ASSERT_TRUE(back.isValid());
    EXPECT_EQ(back.toMSecsSinceEpoch(), c.time.toMSecsSinceEpoch());
    EXPECT_EQ(back.offsetFromUtc(), c.time.offsetFromUtc());
}

// Case names become the test names; the cases cover UTC, an offset of 5 * 3600 + 1800 = 19800 s
// shown as +05:30 with 5 ms padded to ".005", and a whole second behind UTC that still shows
// ".000".
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeMsTest,
    ::testing::Values(
        TimeCase{"Utc", QDateTime(QDate(2026, 12, 17), QTime(5, 21, 7, 125), Qt::UTC),
                 "2026-12-17T05:21:07.125+00:00"},
        TimeCase{"AheadOfUtc",
                 QDateTime(QDate(2026, 12, 17), QTime(5, 21, 7, 5), QTimeZone(5 * 3600 + 1800)),
                 "2026-12-17T05:21:07.005+05:30"},
        TimeCase{"BehindUtcWholeSecond",
                 QDateTime(QDate(2026, 1, 2), QTime(23, 59, 59, 0), QTimeZone(-8 * 3600)),
                 "2026-01-02T23:59:59.000-08:00"}),
    [](const auto& info) { return std::string(info.param.name); });

// An invalid time gives a null QString, which is what stores as NULL rather than as empty text.
TEST_F(RecordRunsTest, AnInvalidTimeIsStoredAsNull) {
    EXPECT_TRUE(time_ms_text(QDateTime()).isNull());
}

// Two runs into one file: each is a line of RUNS with its start, end and setup, and its
// scans carry its number and their own times.
TEST_F(RecordRunsTest, EachRunIsNotedAndItsScansCarryItsNumberAndTheirTimes) {
    // Each pass builds a new RecordFiles on the same folder and name, so the second run goes into
    // the file the first left behind.
    const QDateTime first(QDate(2026, 12, 17), QTime(5, 0, 0, 0), QTimeZone(3600));
    for (int run = 1; run <= 2; ++run) {
        RecordFiles files(folder_);
        ASSERT_EQ(files.create_record_file(1, QStringLiteral("Record1")), QString());
        ASSERT_EQ(files.open_record_file(1), QString());
        // Run 2 starts one hour after run 1, at 06:00 +01:00.
        const QDateTime start = first.addSecs(3600 * (run - 1));
        ASSERT_EQ(files.begin_run(1, start, QStringLiteral("setup %1\r\n").arg(run)), QString());
        for (int k = 0; k < 3; ++k) {
            const double number = files.next_scan_number(1) + k;
            // The scans of a run are stamped 1.001, 2.002 and 3.003 s after its start.
            ASSERT_EQ(files.append_scan(1, number, QStringLiteral("t"), readings(k),
                                        start.addMSecs(1001 * (k + 1))),
                      QString());
        }
        files.end_run(1, start.addSecs(10));
        ASSERT_EQ(files.close_record_file(1), QString());
    }

    EXPECT_EQ(nums_in_row_order(file()), numbers_1_to(6));
    EXPECT_EQ(column("SELECT Run FROM DATA ORDER BY rowid"), (Nums{"1", "1", "1", "2", "2", "2"}));
    const auto times = column("SELECT TimeMs FROM DATA ORDER BY rowid");
    ASSERT_EQ(times.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        // Row i belongs to run i / 3 and is scan i % 3 of it; row 4 is run 2's second scan,
        // 06:00:00 + 2002 ms = 06:00:02.002.
        const QDateTime expected = first.addSecs(3600 * (i / 3)).addMSecs(1001 * (i % 3 + 1));
        const QDateTime stored =
            QDateTime::fromString(QString::fromStdString(times[i].value_or("")), Qt::ISODateWithMs);
        // Compared as instants, so an offset written differently still matches; the exact text,
        // offset included, is checked on the next line.
        EXPECT_EQ(stored.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch()) << "row " << i;
    }
    EXPECT_EQ(times[0], "2026-12-17T05:00:01.001+01:00");

    RecordDatabase db;
    ASSERT_TRUE(db.open(file()));
    const auto runs = db.runs();
    ASSERT_TRUE(runs) << runs.error().toStdString();
    ASSERT_EQ(runs.value().size(), 2u);
    EXPECT_EQ(runs.value()[0].run, 1);
    EXPECT_EQ(runs.value()[0].start, QStringLiteral("2026-12-17T05:00:00.000+01:00"));
    EXPECT_EQ(runs.value()[0].end, QStringLiteral("2026-12-17T05:00:10.000+01:00"));
    // The setup text is kept byte for byte, line ending included.
    EXPECT_EQ(runs.value()[0].setup, QStringLiteral("setup 1\r\n"));
    EXPECT_EQ(runs.value()[1].run, 2);
    EXPECT_EQ(runs.value()[1].start, QStringLiteral("2026-12-17T06:00:00.000+01:00"));
    EXPECT_EQ(runs.value()[1].setup, QStringLiteral("setup 2\r\n"));
    // Row number 4 is the first scan of run 2; its field is looked up as "timems", so the test
    // expects lookup by field name to ignore case.
    const auto page = db.rows_from_number(4, 1);
    ASSERT_TRUE(page);
    ASSERT_EQ(page.value().size(), 1u);
    EXPECT_EQ(page.value()[0].run, QStringLiteral("2"));
    EXPECT_EQ(page.value()[0].field(u"timems"), QStringLiteral("2026-12-17T06:00:01.001+01:00"));
}

// A run cut off before its end leaves the end blank; the next run still gets the next
// number.
TEST_F(RecordRunsTest, ARunWithoutItsEndKeepsTheEndBlank) {
    ASSERT_TRUE(RecordDatabase::create(file()));
    RecordDatabase db;
    ASSERT_TRUE(db.open(file()));
    // begin_run returns the new run's number; only run 2 is ended, so run 1 keeps a null end.
    EXPECT_EQ(db.begin_run(QStringLiteral("a"), QStringLiteral("s")).value(), 1);
    EXPECT_EQ(db.begin_run(QStringLiteral("b"), QStringLiteral("s")).value(), 2);
    ASSERT_TRUE(db.end_run(2, QStringLiteral("e")));
    const auto runs = db.runs().value();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(runs[0].end.isNull());
    EXPECT_EQ(runs[1].end, QStringLiteral("e"));
}

// ---- Tidy as written ----------------------------------------------------------------

class TidyMarkTest : public RecordRunsTest {
  protected:
    // A file the program wrote: n rows appended one by one.
    void write_rows(int n) {
        // Every row goes through RecordDatabase::append, with NUM k, Time "tk", TimeMs "msk" and
        // run 1, so the file is written as the program writes it.
        ASSERT_TRUE(RecordDatabase::create(file()));
        RecordDatabase db;
        ASSERT_TRUE(db.open(file()));
        for (int k = 1; k <= n; ++k) {
            const DbStatus stored =
                db.append(QString::number(k), QStringLiteral("t%1").arg(k), readings(k),
                          QStringLiteral("ms%1").arg(k), QStringLiteral("1"));
            ASSERT_TRUE(stored) << stored.error().toStdString();
        }
    }
};

TEST_F(TidyMarkTest, AFileTheProgramWroteIsKnownTidyAndTidyingReadsNoRow) {
    write_rows(120);
    // TIDY_MARK holds one line, the Rowid and Count it covers, here both 120 after 120 appends.
    EXPECT_EQ(column("SELECT Rowid || ' ' || Count FROM TIDY_MARK"), (Nums{"120 120"}));
    RecordDatabase db;
    ASSERT_TRUE(db.open(file()));
    EXPECT_EQ(db.tidy_and_count().value(), 120);
    EXPECT_FALSE(db.last_tidy().whole);
    EXPECT_EQ(db.last_tidy().rows_read, 0);
    EXPECT_EQ(db.row_count().value(), 120);
}

// Rows another program added after the mark are all that is read: they are numbered on,
// those without a number go, and the mark moves past them.
TEST_F(TidyMarkTest, RowsAddedElsewhereAfterTheMarkAreTheOnlyOnesRead) {
    write_rows(50);
    // Three rows come in outside the program, numbered "9", none and "x".
    add_rows(file(), {"9", std::nullopt, "x"}, 100);
    RecordDatabase db;
    ASSERT_TRUE(db.open(file()));
    EXPECT_EQ(db.row_count().value(), 53);  // counted: the mark does not cover them
    // 50 + 3 rows, less the one without a number, gives 52; "9" and "x" become 51 and 52, and only
    // those three rows are read.
    EXPECT_EQ(db.tidy_and_count().value(), 52);
    EXPECT_FALSE(db.last_tidy().whole);
    EXPECT_EQ(db.last_tidy().rows_read, 3);
    EXPECT_EQ(nums_in_row_order(file()), numbers_1_to(52));
    EXPECT_EQ(db.row_count().value(), 52);
    // The mark now covers all 52 rows, so a second tidy reads none.
    EXPECT_EQ(db.tidy_and_count().value(), 52);
    EXPECT_EQ(db.last_tidy().rows_read, 0);
}

TEST_F(TidyMarkTest, AFileFromElsewhereIsTidiedWholeOnceAndThenKeptByTheMark) {
    make_old_file(file());
    // Numbers 3, 1, none and 2 in row order: without a mark the whole table is read, the
    // unnumbered row goes, and the others become 1, 2, 3 by row order, not by their old numbers.
    add_rows(file(), {"3", "1", std::nullopt, "2"});
    RecordDatabase db;
    ASSERT_TRUE(db.open(file()));
    EXPECT_EQ(db.tidy_and_count().value(), 3);
    EXPECT_TRUE(db.last_tidy().whole);
    EXPECT_EQ(nums_in_row_order(file()), numbers_1_to(3));
    EXPECT_EQ(db.tidy_and_count().value(), 3);
    EXPECT_FALSE(db.last_tidy().whole);
    EXPECT_EQ(db.last_tidy().rows_read, 0);
    // Appending on keeps it tidy.
    ASSERT_TRUE(db.append(QStringLiteral("4"), QStringLiteral("t"), readings(4)));
    EXPECT_EQ(db.tidy_and_count().value(), 4);
    EXPECT_EQ(db.last_tidy().rows_read, 0);
}

// A file the program wrote and another program then changed is tidied whole when it is
// next opened: the rows end up numbered 1..n in row order, none lost but those without
// a number.
struct EditCase {
    const char* name;
    const char* edit;  // SQL run by the other program on a file of 300 tidy rows
    // How many rows the whole tidy must leave after the edit.
    int rows_left;
};

void PrintTo(const EditCase& c, std::ostream* out) {
    *out << c.name;
}

class EditedFileTest : public TidyMarkTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditedFileTest, IsTidiedWholeOnOpen) {
    const EditCase& c = GetParam();
    write_rows(300);
    const Nums times_before = column("SELECT Time FROM DATA ORDER BY rowid");
    {
        // Scoped, so the other program's connection is closed before RecordDatabase opens the
        // file.
        RawDb other(file());
        ASSERT_EQ(other.exec(c.edit), "");
    }
    // The Time texts of the rows that still have a number, in row order: exactly these rows must
    // survive the tidy, in this order.
    const Nums times_left = column(
        "SELECT Time FROM DATA WHERE NUM IS NOT NULL AND NUM <> '' "
        "ORDER BY rowid");
    RecordDatabase db;
    ASSERT_TRUE(db.open(file()));
    const auto count = db.tidy_and_count();
    ASSERT_TRUE(count) << count.error().toStdString();
    EXPECT_TRUE(db.last_tidy().whole);
    EXPECT_EQ(count.value(), c.rows_left);
    EXPECT_EQ(nums_in_row_order(file()), numbers_1_to(c.rows_left));
    EXPECT_EQ(column("SELECT Time FROM DATA ORDER BY rowid"), times_left);
    // Tidy again from here on.
    EXPECT_EQ(db.tidy_and_count().value(), c.rows_left);
    EXPECT_FALSE(db.last_tidy().whole);
}

// Deleting rowids 291 to 300 leaves 290 and deleting 100 to 199 leaves 200; a blanked or NULL
// number loses that row, while odd, repeated or out-of-order numbers and a damaged or dropped mark
// keep all 300 rows but force the whole tidy.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditedFileTest,
    ::testing::Values(
        EditCase{"FirstRowDeleted", "DELETE FROM DATA WHERE rowid = 1", 299},
        EditCase{"LastRowsDeleted", "DELETE FROM DATA WHERE rowid > 290", 290},
        EditCase{"BlockInTheMiddleDeleted", "DELETE FROM DATA WHERE rowid BETWEEN 100 AND 199",
                 200},
        EditCase{"NumberBlanked", "UPDATE DATA SET NUM = '' WHERE rowid = 150", 299},
        EditCase{"NumberRemoved", "UPDATE DATA SET NUM = NULL WHERE rowid = 150", 299},
        EditCase{"FirstRowRenumberedOutOfOrder", "UPDATE DATA SET NUM = '7' WHERE rowid = 1", 300},
        EditCase{"LastRowRenumbered", "UPDATE DATA SET NUM = '3' WHERE rowid = 300", 300},
        EditCase{"NumberWithALeadingZero", "UPDATE DATA SET NUM = '0150' WHERE rowid = 150", 300},
        EditCase{"NumberAsWords", "UPDATE DATA SET NUM = 'fifty' WHERE rowid = 50", 300},
        EditCase{"MarkDamaged", "UPDATE TIDY_MARK SET Count = 'many'", 300},
        EditCase{"MarkDropped", "DROP TABLE TIDY_MARK", 300}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon
