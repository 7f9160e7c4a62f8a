/*
 * Tests RecordDatabase against real SQLite files in a temporary folder. The tests cover creating a
 * file with table DATA, opening it, and appending, paging, finding, updating, deleting and tidying
 * its rows, as well as refusing files it cannot use. Each fixture test gets a fresh folder and the
 * path Record1.mdb in it. make_file creates the file through RecordDatabase::create and fills it
 * with the fixture's add_rows, which gives row i the Time "t<i>", counting from 0. Results are
 * then checked both through RecordDatabase and through a separate direct connection (RawDb,
 * nums_in_row_order). Parameterized suites go through tidying and foreign files case by case, and
 * a last test checks record names against file-name rules.
 */
#include "records/record_database.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "records/record_fixture.h"

namespace quillon {
namespace {

using testing::add_rows;
using testing::nums_in_row_order;
using testing::RawDb;
using Nums = std::vector<std::optional<std::string>>;

// One text per channel, "prefix-1" up to "prefix-N", so each channel's value shows which channel
// it landed in; prefix "a" gives "a-1" for Ch1 and "a-20" for Ch20.
std::array<QString, kRecordChannelCount> readings(const QString& prefix) {
    std::array<QString, kRecordChannelCount> values;
    for (int c = 0; c < kRecordChannelCount; ++c) {
        // c + 1 because the channel fields are named from Ch1, so index 0 reads "<prefix>-1".
        values[c] = QStringLiteral("%1-%2").arg(prefix).arg(c + 1);
    }
    return values;
}

class RecordDatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Only the path is set; no file exists yet, so each test decides whether to create one or
        // lay something else there.
        path_ = dir_.filePath(QStringLiteral("Record1.mdb"));
    }

    // A new record file holding rows with the given NUM texts.
    void make_file(const Nums& nums) {
        const DbStatus created = RecordDatabase::create(path_);
        // create must succeed before add_rows opens the same file with its own connection to write
        // the rows.
        ASSERT_TRUE(created) << created.error().toStdString();
        add_rows(path_, nums);
    }

    // Owns the folder for the test's lifetime; it is deleted with the fixture, together with every
    // file the test left in it.
    QTemporaryDir dir_;
    QString path_;
};

TEST_F(RecordDatabaseTest, CreateMakesTableDataWithTheFieldsInOrderAndRefusesToOverwrite) {
    ASSERT_TRUE(RecordDatabase::create(path_));
    // Only the record file is left in the folder: no journal, no half-built file.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("Record1.mdb")});
    {
        RawDb raw(path_, SQLITE_OPEN_READONLY);
        const Nums columns = raw.column("SELECT name FROM pragma_table_info('DATA')");
        const Nums types = raw.column("SELECT type FROM pragma_table_info('DATA')");
        ASSERT_EQ(columns.size(), std::size_t(kRecordFieldCount));
        for (int i = 0; i < kRecordFieldCount; ++i) {
            EXPECT_EQ(columns[i], record_field_names()[i].toStdString());
            EXPECT_EQ(types[i], "TEXT");
        }
        // NUM comes first and Time second, so the channels Ch1..Ch20 sit at indices 2..21 of the
        // 22 fields.
        EXPECT_EQ(columns[0], "NUM");
        EXPECT_EQ(columns[1], "Time");
        EXPECT_EQ(columns[21], "Ch20");
        // RawDb::column returns texts, so the count comes back as "0" for an empty table.
        EXPECT_EQ(raw.column("SELECT count(*) FROM DATA")[0], "0");
    }

    // A row is added so that the check after the refused create shows the existing contents were
    // kept.
    add_rows(path_, {"1"});
    const DbStatus again = RecordDatabase::create(path_);
    EXPECT_FALSE(again);
    EXPECT_TRUE(again.error().contains(QStringLiteral("already exists")));
    EXPECT_EQ(nums_in_row_order(path_), (Nums{"1"}));
}

TEST_F(RecordDatabaseTest, CreateInAMissingFolderLeavesNoFile) {
    // The subfolder "db" is never made, so create has no folder to write into.
    const QString missing = dir_.filePath(QStringLiteral("db/Record1.mdb"));
    const DbStatus created = RecordDatabase::create(missing);
    EXPECT_FALSE(created);
    // A failed create must neither make the folder nor leave any entry behind in the test folder.
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath(QStringLiteral("db"))));
    EXPECT_TRUE(QDir(dir_.path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
}

TEST_F(RecordDatabaseTest, OpenSetsAJournalThatSurvivesKillsAndPowerLoss) {
    ASSERT_TRUE(RecordDatabase::create(path_));
    RecordDatabase db;
    ASSERT_TRUE(db.open(path_));
    // storage_settings reads the connection's journal mode, sync level and busy timeout as they
    // are after open.
    const auto settings = db.storage_settings();
    ASSERT_TRUE(settings) << settings.error().toStdString();
    EXPECT_EQ(settings.value().journal_mode, QStringLiteral("wal"));
    EXPECT_EQ(settings.value().synchronous, 2);  // FULL: every commit is synced
    // This timeout is what lets an append wait for another connection's write lock; see
    // AppendWaitsForAnotherConnectionsWrite.
    EXPECT_EQ(settings.value().busy_timeout_ms, RecordDatabase::kBusyTimeoutMs);
}

TEST_F(RecordDatabaseTest, AppendedRowsReadBackInOrderWithTheirTexts) {
    ASSERT_TRUE(RecordDatabase::create(path_));
    RecordDatabase db;
    ASSERT_TRUE(db.open(path_));
    // Texts that would break a query built by pasting are stored as they are.
    const QString awkward = QStringLiteral("'); DROP TABLE DATA; --");
    auto channels = readings(QStringLiteral("a"));
    // A blank, an empty text and a NULL are three different values, and each must come back as it
    // was stored.
    channels[3] = QStringLiteral(" ");
    channels[4] = QStringLiteral("");  // empty text
    channels[5] = QString();           // NULL
    channels[6] = QStringLiteral("µV ±1");
    ASSERT_TRUE(db.append(QStringLiteral("1"), awkward, channels));
    ASSERT_TRUE(db.append(QStringLiteral("2"), QStringLiteral("2015/03/07 14:05:09:120"),
                          readings(QStringLiteral("b"))));

    const auto rows = db.rows_after(0, 10);
    ASSERT_TRUE(rows) << rows.error().toStdString();
    ASSERT_EQ(rows.value().size(), 2u);
    const RecordRow& first = rows.value()[0];
    EXPECT_EQ(first.num(), QStringLiteral("1"));
    EXPECT_EQ(first.time(), awkward);
    EXPECT_EQ(first.channel(0), QStringLiteral("a-1"));
    EXPECT_EQ(first.channel(3), QStringLiteral(" "));
    // An empty text is read back as empty but not null, so the store keeps it apart from NULL at
    // index 5.
    EXPECT_TRUE(first.channel(4).isEmpty());
    EXPECT_FALSE(first.channel(4).isNull());
    EXPECT_TRUE(first.channel(5).isNull());
    EXPECT_EQ(first.channel(6), QStringLiteral("µV ±1"));
    EXPECT_EQ(first.channel(19), QStringLiteral("a-20"));
    // Field names in any case, as the record windows write them.
    EXPECT_EQ(first.field(u"num"), QStringLiteral("1"));
    EXPECT_EQ(first.field(u"CH20"), QStringLiteral("a-20"));
    EXPECT_EQ(first.field(u"time"), awkward);
    // There is no field CH21, so field() gives a null text rather than failing.
    EXPECT_TRUE(first.field(u"CH21").isNull());
    EXPECT_EQ(rows.value()[1].time(), QStringLiteral("2015/03/07 14:05:09:120"));
    // No row was deleted between the two appends, so the second row gets the next rowid.
    EXPECT_EQ(rows.value()[1].rowid, first.rowid + 1);
    EXPECT_EQ(db.row_count().value(), 2);
}

TEST_F(RecordDatabaseTest, PagesWalkEveryRowOnceInRowOrder) {
    Nums nums;
    // 2500 rows in a fresh table: the row holding NUM i has rowid i, which the expectations below
    // rely on.
    for (int i = 1; i <= 2500; ++i) {
        nums.emplace_back(std::to_string(i));
    }
    make_file(nums);
    RecordDatabase db;
    ASSERT_TRUE(db.open(path_));
    // Delete a few rows so the rowids have gaps the paging must step over.
    for (std::int64_t rowid : {1, 1000, 1001, 2500}) {
        ASSERT_TRUE(db.delete_row(rowid));
    }
    std::vector<std::string> seen;
    // Rowids start at 1, so 0 lies before every row.
    std::int64_t after = 0;
    int pages = 0;
    for (;;) {
        // Each call returns at most 1000 rows with a rowid above `after`, in rowid order. Here the
        // pages hold 1000, 1000 and 496 rows, and a fourth, empty page ends the loop.
        const auto page = db.rows_after(after, 1000);
        ASSERT_TRUE(page) << page.error().toStdString();
        if (page.value().empty()) {
            break;
        }
        ++pages;
        for (const RecordRow& row : page.value()) {
            seen.push_back(row.num().toStdString());
        }
        // The next page starts after the last rowid seen, so deleted rowids are skipped without
        // any row being repeated or lost.
        after = page.value().back().rowid;
    }
    EXPECT_EQ(pages, 3);
    ASSERT_EQ(seen.size(), 2496u);
    EXPECT_EQ(seen.front(), "2");
    // Rowids 2..999 fill indices 0..997; 1000 and 1001 are gone, so index 998 holds 1002.
    EXPECT_EQ(seen[997], "999");
    EXPECT_EQ(seen[998], "1002");
    EXPECT_EQ(seen.back(), "2499");
}

TEST_F(RecordDatabaseTest, RowsWithNumFindTheTextOfTheNumber) {
    // The NUM texts in row order; the rows at index 1 and 4 hold "2", so their Times are t1 and
    // t4.
    make_file({"1", "2", "3", "02", "2"});
    RecordDatabase db;
    ASSERT_TRUE(db.open(path_));
    const auto two = db.rows_with_num(2);
    ASSERT_TRUE(two);
    ASSERT_EQ(two.value().size(), 2u);  // both rows whose text is "2", not "02"
    EXPECT_EQ(two.value()[0].time(), QStringLiteral("t1"));
    EXPECT_EQ(two.value()[1].time(), QStringLiteral("t4"));
    // A number with no row, and a negative one, give an empty list rather than an error.
    EXPECT_TRUE(db.rows_with_num(4).value().empty());
    EXPECT_TRUE(db.rows_with_num(-1).value().empty());
}

TEST_F(RecordDatabaseTest, UpdateAndDeleteActOnOneRowAndReportAMissingOne) {
    make_file({"1", "2", "3"});
    RecordDatabase db;
    ASSERT_TRUE(db.open(path_));
    // at(0) throws if nothing matches, which fails the test instead of reading past the end.
    RecordRow row = db.rows_with_num(2).value().at(0);
    row.channel(0) = QStringLiteral("changed");
    // Setting Time to a null text must store NULL, as the check on `again` shows.
    row.time() = QString();
    ASSERT_TRUE(db.update_row(row));
    const RecordRow again = db.rows_with_num(2).value().at(0);
    EXPECT_EQ(again.rowid, row.rowid);
    EXPECT_EQ(again.channel(0), QStringLiteral("changed"));
    EXPECT_TRUE(again.time().isNull());
    // The row with NUM 1 keeps its channel, so update_row changes only the row with the given
    // rowid.
    EXPECT_EQ(db.rows_with_num(1).value().at(0).channel(0), QStringLiteral("v0"));

    ASSERT_TRUE(db.delete_row(row.rowid));
    EXPECT_EQ(nums_in_row_order(path_), (Nums{"1", "3"}));
    // After the delete no row has this rowid, so both delete_row and update_row report a failure
    // instead of a silent no-op.
    EXPECT_FALSE(db.delete_row(row.rowid));
    EXPECT_FALSE(db.update_row(row));
}

TEST_F(RecordDatabaseTest, OperationsOnAClosedDatabaseFailWithAText) {
    RecordDatabase db;
    EXPECT_FALSE(db.is_open());
    EXPECT_FALSE(db.append(QStringLiteral("1"), {}, {}));
    EXPECT_FALSE(db.tidy_and_count());
    // row_count fails with a non-empty text, as every other call on a closed database is expected
    // to.
    EXPECT_FALSE(db.row_count().error().isEmpty());
    EXPECT_FALSE(db.rows_after(0, 10));
    EXPECT_FALSE(db.rows_with_num(1));
    // Closing a database that was never opened succeeds.
    EXPECT_TRUE(db.close());
    EXPECT_FALSE(db.open(dir_.filePath(QStringLiteral("absent.mdb"))));
    // open does not create a missing file; it only reports it.
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath(QStringLiteral("absent.mdb"))));
}

// Tidying: rows with a NULL NUM go, the rest are numbered 1, 2, 3 ... in row order.
struct TidyCase {
    const char* name;
    // NUM texts in row order; std::nullopt writes a NULL NUM.
    Nums before;
    Nums after;
    // The Time texts are "t<index before tidying>", so they show which rows survived and in what
    // order.
    std::vector<std::string> kept_times;  // Time of the rows left, in order
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const TidyCase& c, std::ostream* out) {
    *out << c.name;
}

class TidyTest : public RecordDatabaseTest, public ::testing::WithParamInterface<TidyCase> {};

TEST_P(TidyTest, DeletesUnnumberedRowsAndRenumbersInRowOrder) {
    const TidyCase& c = GetParam();
    make_file(c.before);
    RecordDatabase db;
    ASSERT_TRUE(db.open(path_));
    const auto count = db.tidy_and_count();
    ASSERT_TRUE(count) << count.error().toStdString();
    // The count returned is the number of rows left after tidying.
    EXPECT_EQ(count.value(), std::int64_t(c.after.size()));
    EXPECT_EQ(nums_in_row_order(path_), c.after);
    Nums times;
    for (const auto& t : c.kept_times) {
        times.emplace_back(t);
    }
    // The Time column is read over a direct connection, in rowid order, to confirm which rows
    // survived and in what order.
    EXPECT_EQ(RawDb(path_).column("SELECT Time FROM DATA ORDER BY rowid"), times);
    // A second tidy finds nothing to do.
    EXPECT_EQ(db.tidy_and_count().value(), count.value());
    EXPECT_EQ(nums_in_row_order(path_), c.after);
}

// In NullRowRemovedLaterRowsMoveUp the row t1 goes, and t2 and t3 become 2 and 3.
// RowOrderNotNumberOrder shows that new numbers follow rowid order, not the old NUM.
// EmptyTextIsNoNumber shows that "" is deleted just like NULL. The lambda names each test after
// its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, TidyTest,
    ::testing::Values(
        TidyCase{"Empty", {}, {}, {}},
        TidyCase{"Clean", {"1", "2", "3"}, {"1", "2", "3"}, {"t0", "t1", "t2"}},
        TidyCase{"GapClosed", {"1", "2", "5"}, {"1", "2", "3"}, {"t0", "t1", "t2"}},
        TidyCase{"NullRowRemovedLaterRowsMoveUp",
                 {"1", std::nullopt, "3", "4"},
                 {"1", "2", "3"},
                 {"t0", "t2", "t3"}},
        TidyCase{"OnlyNulls", {std::nullopt, std::nullopt}, {}, {}},
        TidyCase{"RowOrderNotNumberOrder", {"3", "1", "2"}, {"1", "2", "3"}, {"t0", "t1", "t2"}},
        // Texts this program would not write are rewritten, so a search by number
        // finds every row.
        TidyCase{
            "OddTexts", {"01", "2.0", "x", " 5"}, {"1", "2", "3", "4"}, {"t0", "t1", "t2", "t3"}},
        TidyCase{"EmptyTextIsNoNumber", {"1", "", "3"}, {"1", "2"}, {"t0", "t2"}},
        TidyCase{
            "Duplicates", {"1", "1", "2", "2"}, {"1", "2", "3", "4"}, {"t0", "t1", "t2", "t3"}}),
    [](const ::testing::TestParamInfo<TidyCase>& info) { return std::string(info.param.name); });

TEST_F(RecordDatabaseTest, TidiesTensOfThousandsOfRows) {
    // 40 000 rows: every 97th without a number, a gap at 20 000, the rest in order.
    Nums nums;
    int expected = 0;
    for (int i = 0; i < 40000; ++i) {
        // Every i with i % 97 == 13 (13, 110, ..., 39977) gets a NULL NUM: 413 rows, which leaves
        // expected = 39587 numbered rows.
        if (i % 97 == 13) {
            nums.emplace_back(std::nullopt);
        } else {
            ++expected;
            // From i = 20000 on, each number is 7 higher, so tidying has to close that gap.
            nums.emplace_back(std::to_string(i < 20000 ? expected : expected + 7));
        }
    }
    make_file(nums);
    RecordDatabase db;
    ASSERT_TRUE(db.open(path_));
    const auto count = db.tidy_and_count();
    ASSERT_TRUE(count) << count.error().toStdString();
    EXPECT_EQ(count.value(), expected);
    EXPECT_EQ(db.row_count().value(), expected);
    const Nums after = nums_in_row_order(path_);
    ASSERT_EQ(after.size(), std::size_t(expected));
    for (int k = 0; k < expected; ++k) {
        ASSERT_EQ(after[k], std::to_string(k + 1)) << "row " << k;
    }
    // i = 39999 is not one of the NULL rows, so the highest number belongs to the row with Time
    // t39999.
    const auto last = db.rows_with_num(expected);
    ASSERT_EQ(last.value().size(), 1u);
    EXPECT_EQ(last.value()[0].time(), QStringLiteral("t39999"));
}

// Table DATA with every field TEXT but one, declared as type (no type when empty).
std::string record_schema(const char* field, const char* type) {
    // Each field is listed as "<name> <type>", joined by ", ". For record_schema("ch7", ""), Ch7
    // is written "ch7 " with no type.
    std::string columns;
    for (const QString& name : record_field_names()) {
        // The match ignores case, so "ch7" picks Ch7 and the field keeps the spelling given by the
        // caller.
        const bool odd = name.compare(QLatin1String(field), Qt::CaseInsensitive) == 0;
        columns += (columns.empty() ? "" : ", ") + (odd ? std::string(field) : name.toStdString()) +
                   " " + (odd ? type : "TEXT");
    }
    return "CREATE TABLE DATA (" + columns + ")";
}

// Files in the record folder that are not record databases.
struct ForeignCase {
    const char* name;
    // A schema that is not empty is run through RawDb, which makes the file an SQLite database.
    std::string schema;   // SQL run on a new SQLite file; empty: raw bytes instead
    QByteArray bytes;     // the file's content when schema is empty
    const char* message;  // part of the error text
};

void PrintTo(const ForeignCase& c, std::ostream* out) {
    *out << c.name;
}

class ForeignFileTest : public RecordDatabaseTest,
                        public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignFileTest, IsReportedAndLeftUnchanged) {
    const ForeignCase& c = GetParam();
    // The file is either an SQLite database built from the schema or the raw bytes as given; for
    // EmptyFile it has zero bytes.
    if (!c.schema.empty()) {
        RawDb raw(path_);
        ASSERT_EQ(raw.exec(c.schema), "");
    } else {
        QFile file(path_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
    }
    QFile before_file(path_);
    ASSERT_TRUE(before_file.open(QIODevice::ReadOnly));
    // The bytes before the open are kept, so the check at the end can show that a refused open
    // wrote nothing into the file.
    const QByteArray before = before_file.readAll();
    before_file.close();

    RecordDatabase db;
    const DbStatus opened = db.open(path_);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(opened.error().contains(QLatin1String(c.message))) << opened.error().toStdString();
    // Shown to the operator as it is: the file, and what to do about it.
    EXPECT_TRUE(opened.error().contains(QDir::toNativeSeparators(path_)));
    EXPECT_TRUE(opened.error().endsWith(
        QLatin1String("Choose another record file, or move this one out of its folder.")))
        << opened.error().toStdString();
    // After a failed open the database stays closed, so an append fails as well.
    EXPECT_FALSE(db.is_open());
    EXPECT_FALSE(db.append(QStringLiteral("1"), {}, {}));

    QFile after_file(path_);
    ASSERT_TRUE(after_file.open(QIODevice::ReadOnly));
    EXPECT_EQ(after_file.readAll(), before);
}

// An empty file is read by SQLite as a database without tables, so it fails with "no table DATA".
// A view named DATA is not taken as the table. MissingFields names the absent fields in field
// order. The type cases show that any declared type that is not a kind of text is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForeignFileTest,
    ::testing::Values(
        ForeignCase{"TextFile",
                    {},
                    QByteArray("Scan Cycle,Time\r\n1,2015/03/07\r\n"),
                    "not an SQLite database"},
        ForeignCase{"JetLikeHeader",
                    {},
                    QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) + QByteArray(4096, 'j'),
                    "not an SQLite database"},
        ForeignCase{"EmptyFile", {}, QByteArray(), "no table DATA"},
        ForeignCase{"NoTableData", "CREATE TABLE other (NUM TEXT)", {}, "no table DATA"},
        ForeignCase{"DataIsAView",
                    "CREATE TABLE t (NUM TEXT); CREATE VIEW DATA AS SELECT * FROM t",
                    {},
                    "no table DATA"},
        ForeignCase{"MissingFields",
                    "CREATE TABLE DATA (NUM TEXT, Ch1 TEXT, Ch2 TEXT, Ch3 TEXT, Ch4 TEXT, Ch5 TEXT,"
                    " Ch6 TEXT, Ch8 TEXT, Ch9 TEXT, Ch10 TEXT, Ch11 TEXT, Ch12 TEXT, Ch13 TEXT,"
                    " Ch14 TEXT, Ch15 TEXT, Ch16 TEXT, Ch17 TEXT, Ch18 TEXT, Ch19 TEXT, Ch20 TEXT)",
                    {},
                    "lacks the field(s) Time, Ch7"},
        // A field of any type but TEXT changes what is stored in it: "+1.058372E+00"
        // would read back as "1.058372", "007" as "7".
        ForeignCase{
            "ChannelDeclaredReal", record_schema("Ch1", "REAL"), {}, "field Ch1 is declared REAL"},
        ForeignCase{"NumDeclaredInteger",
                    record_schema("NUM", "INTEGER"),
                    {},
                    "field NUM is declared INTEGER"},
        ForeignCase{"TimeDeclaredDatetime",
                    record_schema("Time", "DATETIME"),
                    {},
                    "field Time is declared DATETIME"},
        ForeignCase{"ChannelDeclaredFloatingPoint",
                    record_schema("Ch20", "FLOATING POINT"),
                    {},
                    "field Ch20 is declared FLOATING POINT"},
        ForeignCase{"ChannelWithoutType",
                    record_schema("ch7", ""),
                    {},
                    "field ch7 is declared without a type"}),
    [](const ::testing::TestParamInfo<ForeignCase>& info) { return std::string(info.param.name); });

TEST_F(RecordDatabaseTest, FieldsDeclaredAsAnyKindOfTextKeepReadingsAsTheyAre) {
    int n = 0;
    // Each of these declared types contains "CHAR", "CLOB" or "TEXT", which SQLite's affinity
    // rules turn into text affinity, so values are stored unchanged.
    for (const char* type : {"VARCHAR(10)", "CLOB", "\"NATIVE CHARACTER\"(70)", "text"}) {
        SCOPED_TRACE(type);
        // A new file for each type: Record1.mdb to Record4.mdb.
        path_ = dir_.filePath(QStringLiteral("Record%1.mdb").arg(++n));
        ASSERT_EQ(RawDb(path_).exec(record_schema("Ch1", type)), "");
        RecordDatabase db;
        const DbStatus opened = db.open(path_);
        ASSERT_TRUE(opened) << opened.error().toStdString();
        auto channels = readings(QStringLiteral("r"));
        channels[0] = QStringLiteral("+1.058372E+00");
        ASSERT_TRUE(db.append(QStringLiteral("007"), QStringLiteral("t"), channels));
        // NUM is stored as the text "007", and a search for 7 looks for the text "7", so it finds
        // nothing.
        EXPECT_EQ(db.rows_with_num(7).value().size(), 0u) << "NUM stays the text 007";
        EXPECT_EQ(db.rows_after(0, 1).value().at(0).channel(0), QStringLiteral("+1.058372E+00"));
        // typeof confirms that the reading was stored as text, not converted to a number.
        EXPECT_EQ(RawDb(path_).column("SELECT typeof(Ch1) FROM DATA")[0], "text");
    }
}

TEST_F(RecordDatabaseTest, FieldNamesInAnyCaseAreARecordDatabase) {
    // A file another SQLite tool made, with the fields named in other cases, no index
    // and a rollback journal.
    {
        std::string columns = "num TEXT, TIME TEXT";
        for (int c = 1; c <= kRecordChannelCount; ++c) {
            columns += ", cH" + std::to_string(c) + " TEXT";
        }
        RawDb raw(path_);
        ASSERT_EQ(raw.exec("CREATE TABLE data (" + columns + ")"), "");
    }
    // SQL names ignore case, so rows added to DATA go into the table named data.
    add_rows(path_, {"1", "2", "4"});
    RecordDatabase db;
    const DbStatus opened = db.open(path_);
    ASSERT_TRUE(opened) << opened.error().toStdString();
    // The NUMs 1, 2 and 4 are renumbered to 1, 2 and 3, so the appended row's "4" is unique.
    EXPECT_EQ(db.tidy_and_count().value(), 3);
    ASSERT_TRUE(db.append(QStringLiteral("4"), QStringLiteral("t"), readings(QStringLiteral("x"))));
    EXPECT_EQ(db.rows_with_num(4).value().at(0).field(u"CH20"), QStringLiteral("x-20"));
    // The file was made with a rollback journal, and after the open it reports wal.
    EXPECT_EQ(db.storage_settings().value().journal_mode, QStringLiteral("wal"));
    // The table name is compared without regard to case because the file was made as "data". It
    // was made with no index, and after these calls it has exactly one.
    EXPECT_EQ(RawDb(path_).column("SELECT count(*) FROM sqlite_master WHERE type = 'index' "
                                  "AND tbl_name = 'DATA' COLLATE NOCASE")[0],
              "1");
}

// Each failure to make or open a file names it, says why and what to do next.
TEST_F(RecordDatabaseTest, FilesThatCannotBeMadeOrOpenedAreNamedWithTheReason) {
    // The link points to a real file, so it is refused for being a link, not because its target is
    // missing.
    make_file({"1"});
    const QString link = dir_.filePath(QStringLiteral("Link.mdb"));
    ASSERT_TRUE(QFile::link(path_, link));
    const QString folder = dir_.filePath(QStringLiteral("Folder.mdb"));
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("Folder.mdb")));
    const QString missing = dir_.filePath(QStringLiteral("Missing.mdb"));
    const QString no_folder = dir_.filePath(QStringLiteral("db/Record1.mdb"));

    // Each status is computed here with a fresh RecordDatabase. For "create over a file" next_step
    // is empty, which every text contains, so only the name and reason are checked.
    const struct {
        const char* name;
        DbStatus status;
        QString file;
        const char* reason;
        const char* next_step;
    } cases[] = {
        {"open a missing file", RecordDatabase().open(missing), missing, "it does not exist",
         "Choose another record file."},
        {"open a link", RecordDatabase().open(link), link, "it is a symbolic link",
         "Choose another record file."},
        {"open a folder", RecordDatabase().open(folder), folder, "it is a folder",
         "Choose another record file."},
        {"create over a file", RecordDatabase::create(path_), path_, "already exists", ""},
        {"create in a missing folder", RecordDatabase::create(no_folder), no_folder,
         "does not exist", "Make the folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString& text = c.status.error();
        EXPECT_FALSE(c.status.ok());
        // The file must appear with native separators, as the operator would see it.
        EXPECT_TRUE(text.contains(QDir::toNativeSeparators(c.file))) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(c.reason))) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(c.next_step))) << text.toStdString();
    }
}

// A folder that may not be written: the journal files of a record file cannot be made.
TEST_F(RecordDatabaseTest, AFileInAReadOnlyFolderIsRefusedNamingTheFolder) {
    make_file({"1"});
    ASSERT_TRUE(QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::ExeOwner));
    // Checked while the folder is read-only. Rights that still allow writing make the test skip
    // below instead of failing.
    const bool ignored = QFileInfo(dir_.path()).isWritable();
    RecordDatabase db;
    const DbStatus opened = db.open(path_);
    const DbStatus created = RecordDatabase::create(dir_.filePath(QStringLiteral("Record2.mdb")));
    // Write rights are restored before any assertion can return, so QTemporaryDir can still delete
    // the folder.
    ASSERT_TRUE(
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    if (ignored) {
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    }
    EXPECT_FALSE(opened);
    EXPECT_TRUE(opened.error().contains(QDir::toNativeSeparators(dir_.path())))
        << opened.error().toStdString();
    EXPECT_TRUE(opened.error().contains(QLatin1String("Make the folder writable")))
        << opened.error().toStdString();
    EXPECT_FALSE(created);
    // create names the folder, not the file, because the file could not be made in it.
    EXPECT_TRUE(created.error().contains(QDir::toNativeSeparators(dir_.path())))
        << created.error().toStdString();
    EXPECT_TRUE(created.error().contains(QLatin1String("may be written")))
        << created.error().toStdString();
}

TEST_F(RecordDatabaseTest, AReadOnlyFileIsRefused) {
    make_file({"1"});
    ASSERT_TRUE(QFile::setPermissions(path_, QFile::ReadOwner | QFile::ReadGroup));
    // Rights that ignore file permissions would let the write succeed, so the test is skipped
    // instead.
    if (QFileInfo(path_).isWritable()) {
        GTEST_SKIP() << "running with rights that ignore file permissions";
    }
    RecordDatabase db;
    const DbStatus opened = db.open(path_);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(opened.error().contains(QLatin1String("cannot be written")))
        << opened.error().toStdString();
}

// While another connection holds the write lock, an append waits for it instead of
// failing with "database is locked".
TEST_F(RecordDatabaseTest, AppendWaitsForAnotherConnectionsWrite) {
    make_file({"1", "2"});
    RecordDatabase db;
    ASSERT_TRUE(db.open(path_));

    RawDb other(path_);
    // BEGIN IMMEDIATE takes the write lock and leaves the transaction open, so the append below
    // has to wait.
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE; INSERT INTO DATA (NUM) VALUES ('3')"), "");
    std::jthread holder([&other] {
        // The test relies on 300 ms being shorter than kBusyTimeoutMs; a longer hold would make
        // the append fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(other.exec("COMMIT"), "");
    });
    const DbStatus appended =
        db.append(QStringLiteral("4"), QStringLiteral("t"), readings(QStringLiteral("w")));
    // Joined before the checks, so the other connection has committed before the file is read.
    holder.join();
    EXPECT_TRUE(appended) << appended.error().toStdString();
    // The other connection commits first, so its row 3 lies before the appended 4 in row order.
    EXPECT_EQ(nums_in_row_order(path_), (Nums{"1", "2", "3", "4"}));
}

TEST_F(RecordDatabaseTest, MovedDatabaseKeepsItsConnection) {
    make_file({"1"});
    RecordDatabase first;
    ASSERT_TRUE(first.open(path_));
    // Moving hands over the open connection; the moved-from object reports that it is closed.
    RecordDatabase second(std::move(first));
    EXPECT_FALSE(first.is_open());  // NOLINT(bugprone-use-after-move): moved-from state is defined
    ASSERT_TRUE(second.is_open());
    EXPECT_EQ(second.row_count().value(), 1);
    RecordDatabase third;
    // Move assignment keeps both the connection and the path.
    third = std::move(second);
    EXPECT_EQ(third.row_count().value(), 1);
    EXPECT_EQ(third.path(), path_);
}

// Record names become file names in the folder "db".
TEST(RecordNameTest, AllowsPlainFileNamesOnly) {
    // 216 + ".mdb" (4) + 27 for the temporary name + "-journal" (8) = 255 bytes, so 217 is one
    // byte too many. é takes 2 bytes in UTF-8, so 108 of them make 216 bytes.
    const struct {
        QString name;
        bool allowed;
    } cases[] = {
        {QStringLiteral("Record1"), true},
        {QStringLiteral("run 2015-03-07 (oven)"), true},
        {QStringLiteral("Meßreihe_温度"), true},
        {QStringLiteral("a.b"), true},
        {QStringLiteral("0"), true},  // a valid file name; the run treats it as "no storing"
        {QString(), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral(".hidden"), false},
        {QStringLiteral("a..b"), false},
        {QStringLiteral("../Record1"), false},
        {QStringLiteral("sub/Record1"), false},
        {QStringLiteral("/etc/passwd"), false},
        {QStringLiteral("..\\Record1"), false},
        {QStringLiteral("C:Record1"), false},
        {QStringLiteral("a<b"), false},
        {QStringLiteral("a>b"), false},
        {QStringLiteral("say \"hi\""), false},
        {QStringLiteral("a|b"), false},
        {QStringLiteral("what?"), false},
        {QStringLiteral("all*"), false},
        {QStringLiteral("tab\there"), false},
        {QStringLiteral("line\nbreak"), false},
        {QString(QChar(0x7f)), false},
        {QString(QChar(0x85)), false},
        {QStringLiteral("nul") + QChar(0) + QStringLiteral("x"), false},
        // name + ".mdb" fits 255 bytes also under the temporary name a new file is
        // built with (27 bytes longer) and with the journal's suffix "-journal".
        {QString(216, QLatin1Char('r')), true},
        {QString(217, QLatin1Char('r')), false},
        {QString(108, QChar(0x00e9)), true},   // 216 bytes in UTF-8
        {QString(109, QChar(0x00e9)), false},  // 218 bytes in UTF-8
        // Names that look like another: blanks at either end, direction overrides.
        {QStringLiteral(" Record1"), false},
        {QStringLiteral("Record1 "), false},
        {QStringLiteral("Record1") + QChar(0x00a0), false},
        {QStringLiteral("Record") + QChar(0x3000), false},
        {QStringLiteral("Record 1"), true},
        {QStringLiteral("Record") + QChar(0x202e) + QStringLiteral("1bdm."), false},
        {QChar(0x2067) + QStringLiteral("Record1"), false},
        {QStringLiteral("Record1") + QChar(0x200f), false},
        {QStringLiteral("Record") + QChar(0x061c), false},
        {QStringLiteral("Record") + QChar(0xd800), false},  // half a surrogate pair
        {QStringLiteral("Record ") + QString::fromUtf8("\xF0\x9F\x8C\xA1"), true},  // a whole one
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_allowed_record_name(c.name), c.allowed) << c.name.toStdString();
    }
    // The file path is the folder joined with the name plus ".mdb".
    EXPECT_EQ(record_file_path(QStringLiteral("/opt/quillon/db"), QStringLiteral("Record1")),
              QStringLiteral("/opt/quillon/db/Record1.mdb"));
}

}  // namespace
}  // namespace quillon
