// The record browser's pages: the page bounds and buttons as the operator pages through
// files of different sizes, and what a page shows from a real record file.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "records/record_browser.h"
#include "records/record_database.h"
#include "records/record_files.h"
#include "records/record_fixture.h"
#include "records/record_paging.h"
#include "support/fixed_folder.h"

namespace quillon {
namespace {

using testing::add_rows;
using testing::nums_in_row_order;
using Nums = std::vector<std::optional<std::string>>;

// Gives the scan numbers "1" to count as texts, in the order rows are added. A count of 0 gives an
// empty list.
Nums numbered(int count) {
    Nums nums;
    for (int n = 1; n <= count; ++n) {
        nums.emplace_back(std::to_string(n));
    }
    return nums;
}

// The operator's steps and what the page and buttons are after each, worked out by hand
// from pages of 1000 scan numbers.
TEST(RecordPagerTest, PagesOfAThousandScanNumbers) {
    // Each step is one operator action. It lists the 1-based first and last scan numbers of the
    // page shown after it and whether Next and Previous are enabled.
    enum Op { Open, Next, Previous };
    struct Step {
        Op op;
        std::int64_t first, last;
        bool next, previous;
    };
    const struct {
        const char* name;
        std::int64_t total;
        std::vector<Step> steps;
    } cases[] = {
        {"one row", 1, {{Open, 1, 1, false, false}}},
        {"1000 rows do not page", 1000, {{Open, 1, 1000, false, false}}},
        {"1001 rows: a page of 1000 and one of 1",
         1001,
         {{Open, 1, 1000, true, false},
          {Next, 1001, 1001, false, true},
          {Previous, 1, 1000, true, false}}},
        {"2500 rows there and back",
         2500,
         {{Open, 1, 1000, true, false},
          {Next, 1001, 2000, true, true},
          {Next, 2001, 2500, false, true},
          {Previous, 1001, 2000, true, true},
          {Previous, 1, 1000, true, false}}},
        {"3000 rows end on a full page",
         3000,
         {{Open, 1, 1000, true, false},
          {Next, 1001, 2000, true, true},
          {Next, 2001, 3000, false, true},
          {Previous, 1001, 2000, true, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordPager pager;
        // The step index is traced so a failure names the step as well as the case.
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE(i);
            switch (step.op) {
                case Open:
                    pager.open_file();
                    break;
                case Next:
                    pager.next();
                    break;
                case Previous:
                    pager.previous();
                    break;
            }
            // The expected bounds hold only once the total is known. For example, a second Next on
            // 2500 rows asks for 2001 to 3000, and fitting to 2500 makes the page 2001 to 2500,
            // 500 rows, with Next off.
            pager.fit_to_total(c.total);
            EXPECT_EQ(pager.page_first(), step.first);
            EXPECT_EQ(pager.page_last(), step.last);
            // The row count follows from the bounds. A page from 1001 to 1001 has one row.
            EXPECT_EQ(pager.page_rows(), step.last - step.first + 1);
            EXPECT_EQ(pager.next_enabled(), step.next);
            EXPECT_EQ(pager.previous_enabled(), step.previous);
            // CSV export stays on for every page of a file with rows; only empty() turns it off.
            EXPECT_TRUE(pager.csv_enabled());
            // at_last_page depends on where the page ends, not on whether it is full. On 3000
            // rows, the page from 2001 to 3000 is the last one although it holds 1000 rows.
            EXPECT_EQ(pager.at_last_page(), step.last == c.total);
        }
    }
}

// Opening a file goes back to page 1 whatever page the earlier file showed. After paging to 1001
// to 2000 in one file, a 1500-row file opens at 1 to 1000 with only Next enabled.
TEST(RecordPagerTest, OpeningAnotherFileStartsWithoutPrevious) {
    RecordPager pager;
    pager.open_file();
    pager.fit_to_total(2500);
    pager.next();
    pager.fit_to_total(2500);
    ASSERT_TRUE(pager.previous_enabled());

    pager.open_file();
    pager.fit_to_total(1500);
    EXPECT_EQ(pager.page_first(), 1);
    EXPECT_EQ(pager.page_last(), 1000);
    EXPECT_TRUE(pager.next_enabled());
    EXPECT_FALSE(pager.previous_enabled()) << "page 1 has nothing before it";

    // empty() turns off all three buttons, the state a file without rows leaves behind.
    pager.empty();
    EXPECT_FALSE(pager.csv_enabled());
    EXPECT_FALSE(pager.next_enabled());
    EXPECT_FALSE(pager.previous_enabled());
}

// Each test gets a fresh temporary directory with an empty "db" folder. Record files are made
// there by bare name, and the browser is pointed at that folder.
class RecordBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // If the directory or the "db" folder cannot be made, SetUp stops the test before any file
        // is written.
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("db")));
    }

    QString db_folder() const { return dir_.filePath(QStringLiteral("db")); }
    // Joins a bare file name onto the db folder. The same path is what open_record_path is
    // expected to report.
    QString file(const QString& name) const { return QDir(db_folder()).filePath(name); }

    // A record file with rows numbered by nums, row i holding Time "t<i>", Ch1 "v<i>".
    QString make(const QString& name, const Nums& nums) {
        const QString path = file(name);
        EXPECT_TRUE(RecordDatabase::create(path));
        add_rows(path, nums);
        return path;
    }

    // The page's column of NUM texts.
    static QStringList shown_numbers(const RecordPageModel& page) {
        QStringList numbers;
        for (int row = 0; row < page.rowCount(); ++row) {
            // Column 0 of each row's fields is NUM, so this collects the scan numbers the page
            // shows.
            numbers << page.fields(row)[0];
        }
        return numbers;
    }

    // QTemporaryDir removes the directory and its files when the fixture is destroyed.
    QTemporaryDir dir_;
};

TEST_F(RecordBrowserTest, AThousandRowsAreOnePageAndOneMoreRowIsASecondPage) {
    // 1000 rows is exactly one page; Record2's single extra row must become a second page of its
    // own.
    make(QStringLiteral("Record1.mdb"), numbered(1000));
    make(QStringLiteral("Record2.mdb"), numbered(1001));
    RecordBrowser browser(db_folder());

    ASSERT_EQ(browser.open(QStringLiteral("Record1.mdb")), RecordBrowser::Shown::Page);
    EXPECT_EQ(browser.model().rowCount(), 1000);
    // The 22 columns are NUM, Time and Ch1 to Ch20. That is why field 1 holds the time, field 2
    // holds Ch1 and field 21 holds Ch20.
    EXPECT_EQ(browser.model().columnCount(), 22);
    EXPECT_FALSE(browser.pager().next_enabled());
    EXPECT_FALSE(browser.pager().previous_enabled());
    EXPECT_TRUE(browser.pager().csv_enabled());
    EXPECT_EQ(browser.open_record_path(), file(QStringLiteral("Record1.mdb")));

    ASSERT_EQ(browser.open(QStringLiteral("Record2.mdb")), RecordBrowser::Shown::Page);
    // page refers to the browser's own model, so it reflects each later next() and previous()
    // without being fetched again.
    const RecordPageModel& page = browser.model();
    ASSERT_EQ(page.rowCount(), 1000);
    EXPECT_TRUE(browser.pager().next_enabled());
    EXPECT_EQ(page.fields(0)[0], QStringLiteral("1"));
    // Rows are filled by their 0-based index, so scan number n holds "t" and "v" followed by n -
    // 1. Row 999, scan 1000, holds "v999".
    EXPECT_EQ(page.fields(0)[1], QStringLiteral("t0"));
    EXPECT_EQ(page.fields(999)[0], QStringLiteral("1000"));
    EXPECT_EQ(page.fields(999)[2], QStringLiteral("v999"));
    EXPECT_EQ(page.fields(999)[21], QStringLiteral("")) << "Ch20 holds nothing";

    // The second page starts at scan 1001, the one row beyond the first 1000.
    ASSERT_EQ(browser.next(), RecordBrowser::Shown::Page);
    ASSERT_EQ(page.rowCount(), 1);
    EXPECT_EQ(page.fields(0)[0], QStringLiteral("1001"));
    EXPECT_EQ(page.fields(0)[1], QStringLiteral("t1000"));
    EXPECT_EQ(page.fields(0)[2], QStringLiteral("v1000"));
    EXPECT_FALSE(browser.pager().next_enabled());
    EXPECT_TRUE(browser.pager().previous_enabled());

    // Going back refills the model with the full first page, from "t0" on.
    ASSERT_EQ(browser.previous(), RecordBrowser::Shown::Page);
    EXPECT_EQ(page.rowCount(), 1000);
    EXPECT_EQ(page.fields(0)[1], QStringLiteral("t0"));
}

// Rows with a null or empty NUM are dropped, and the rest are renumbered 1 onward in row order,
// whatever their old numbers were. Here "9", "abc" and "7" become 3, 4 and 5, and the surviving
// rows 0, 2, 4, 5 and 6 give the times t0, t2, t4, t5 and t6.
TEST_F(RecordBrowserTest, RowsWithoutNumberVanishAndTheNumbersCloseUp) {
    // Rows 1 and 3 have no number; row 4 is numbered far ahead, row 5 oddly.
    const QString path =
        make(QStringLiteral("Record1.mdb"), {"1", std::nullopt, "2", "", "9", "abc", "7"});
    RecordBrowser browser(db_folder());

    ASSERT_EQ(browser.open(QStringLiteral("Record1.mdb")), RecordBrowser::Shown::Page);
    const RecordPageModel& page = browser.model();
    EXPECT_EQ(shown_numbers(page), (QStringList{"1", "2", "3", "4", "5"}));
    QStringList times;
    for (int row = 0; row < page.rowCount(); ++row) {
        times << page.fields(row)[1];
    }
    EXPECT_EQ(times, (QStringList{"t0", "t2", "t4", "t5", "t6"}));
    // The total counts only numbered rows: 7 rows minus the 2 without a number is 5.
    EXPECT_EQ(browser.pager().record_total(), 5);
    // Viewing changed the file itself.
    EXPECT_EQ(nums_in_row_order(path), (Nums{"1", "2", "3", "4", "5"}));
}

// Opening Record3 first shows that an empty file clears a page already on show. Record2, whose two
// rows both lack a number, counts as empty just like a file with no rows.
TEST_F(RecordBrowserTest, AFileWithoutRowsIsNull) {
    make(QStringLiteral("Record1.mdb"), {});
    make(QStringLiteral("Record2.mdb"), {std::nullopt, ""});
    make(QStringLiteral("Record3.mdb"), numbered(1500));
    RecordBrowser browser(db_folder());
    ASSERT_EQ(browser.open(QStringLiteral("Record3.mdb")), RecordBrowser::Shown::Page);

    for (const char* name : {"Record1.mdb", "Record2.mdb"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(browser.open(QString::fromLatin1(name)), RecordBrowser::Shown::Empty);
        EXPECT_EQ(browser.model().rowCount(), 0);
        EXPECT_FALSE(browser.pager().csv_enabled());
        EXPECT_FALSE(browser.pager().next_enabled());
        EXPECT_FALSE(browser.pager().previous_enabled());
    }
    // Record2's unnumbered rows are removed from the file, not merely hidden from the page.
    EXPECT_EQ(nums_in_row_order(file(QStringLiteral("Record2.mdb"))), Nums{});
}

// An empty selection or a name without .mdb returns NotSelected and leaves the pager and model on
// the earlier file's second page: 1500 rows minus 1000 leaves 500 shown.
TEST_F(RecordBrowserTest, ASelectionWithoutMdbLeavesThePageAsItIs) {
    make(QStringLiteral("Record1.mdb"), numbered(1500));
    RecordBrowser browser(db_folder());
    ASSERT_EQ(browser.open(QStringLiteral("Record1.mdb")), RecordBrowser::Shown::Page);
    ASSERT_EQ(browser.next(), RecordBrowser::Shown::Page);

    for (const QString& selected : {QString(), QStringLiteral("notes.txt")}) {
        EXPECT_EQ(browser.open(selected), RecordBrowser::Shown::NotSelected);
        // "Previous" still leads to page 1 of the file on show.
        EXPECT_EQ(browser.pager().page_first(), 1001);
        EXPECT_EQ(browser.pager().page_last(), 1500);
        EXPECT_TRUE(browser.pager().previous_enabled());
        EXPECT_EQ(browser.model().rowCount(), 500);
    }
    // Previous still works on the earlier file, which is proof that NotSelected left its state
    // whole.
    ASSERT_EQ(browser.previous(), RecordBrowser::Shown::Page);
    EXPECT_EQ(browser.model().fields(0)[0], QStringLiteral("1"));
}

// Three kinds of .mdb name cannot be shown: 4096 bytes of 'x', a folder, and a missing file. A
// good file is opened before each, so the checks prove that failing clears its page and turns off
// CSV.
TEST_F(RecordBrowserTest, AFileThatCannotBeShownSaysWhyAndOffersNothing) {
    make(QStringLiteral("Record1.mdb"), numbered(3));
    QFile text(file(QStringLiteral("notes.mdb")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(4096, 'x'));
    text.close();
    ASSERT_TRUE(QDir(db_folder()).mkdir(QStringLiteral("folder.mdb")));
    RecordBrowser browser(db_folder());

    for (const char* name : {"notes.mdb", "folder.mdb", "gone.mdb"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(browser.open(QStringLiteral("Record1.mdb")), RecordBrowser::Shown::Page);
        EXPECT_EQ(browser.open(QString::fromLatin1(name)), RecordBrowser::Shown::Failed);
        EXPECT_FALSE(browser.error().isEmpty());
        EXPECT_EQ(browser.model().rowCount(), 0);
        EXPECT_FALSE(browser.pager().csv_enabled());
    }
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("gone.mdb")))) << "nothing is created";
}

TEST_F(RecordBrowserTest, APageShowsWhatARunStoredSoFar) {
    // The run is given the temporary root, and the browser then finds Record1.mdb in its "db"
    // folder, so both work on the same file.
    FixedFolder folder(dir_.path());
    RecordFiles run(folder);
    // create_record_file, open_record_file and append_scan each return an empty text on success
    // and an error text otherwise.
    ASSERT_EQ(run.create_record_file(0, QStringLiteral("Record1")), QString());
    ASSERT_EQ(run.open_record_file(0), QString());
    std::array<QString, kRecordChannelCount> readings;
    // Channels without a reading hold a single blank, which the page shows unchanged in field 3.
    readings.fill(QStringLiteral(" "));
    for (int scan = 1; scan <= 3; ++scan) {
        // Scan 3 stores "+3.0E-03" in Ch1, the value checked in field 2 of the third row.
        readings[0] = QStringLiteral("+%1.0E-03").arg(scan);
        ASSERT_EQ(
            run.append_scan(0, scan, QStringLiteral("2015/03/07 14:05:0%1").arg(scan), readings),
            QString());
    }
    RecordBrowser browser(db_folder());
    ASSERT_EQ(browser.open(QStringLiteral("Record1.mdb")), RecordBrowser::Shown::Page);
    EXPECT_EQ(shown_numbers(browser.model()), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(browser.model().fields(2)[1], QStringLiteral("2015/03/07 14:05:03"));
    EXPECT_EQ(browser.model().fields(2)[2], QStringLiteral("+3.0E-03"));
    EXPECT_EQ(browser.model().fields(2)[3], QStringLiteral(" "));

    // The run goes on storing into the file the browser showed.
    ASSERT_EQ(run.append_scan(0, 4, QStringLiteral("t"), readings), QString());
    // Opening again reads the file anew, so the fourth scan, stored while the run still has the
    // file open, makes 4 rows.
    ASSERT_EQ(browser.open(QStringLiteral("Record1.mdb")), RecordBrowser::Shown::Page);
    EXPECT_EQ(browser.model().rowCount(), 4);
    run.close_record_file(0);
}

// A field of megabytes (a file from elsewhere) shows its first 64 characters and an
// ellipsis, and the page's query hands out no more than that; whole rows are still
// there for whoever needs them.
TEST_F(RecordBrowserTest, AFieldOfMegabytesShowsItsStartAndIsNotReadWhole) {
    const QString path = make(QStringLiteral("Record1.mdb"), {});
    const QString sixty_four = QStringLiteral("+1.058372E+00") + QString(51, QLatin1Char('4'));
    // huge is stored both as the Time and as Ch3, so both shown[1] and shown[4] expect its first
    // 64 characters.
    const QString huge = QStringLiteral("-3.2E-01") + QString(3 * 1024 * 1024, QLatin1Char('9'));
    QString emoji;  // 70 characters outside the 16-bit range: two code units each
    for (int i = 0; i < 70; ++i) {
        emoji += QString::fromUtf8("\xF0\x9F\x8C\xA1");
    }
    {
        RecordDatabase db;
        ASSERT_TRUE(db.open(path));
        std::array<QString, kRecordChannelCount> readings;
        readings.fill(QStringLiteral(" "));
        readings[0] = sixty_four;
        readings[1] = sixty_four + QLatin1Char('5');
        readings[2] = huge;
        readings[3] = emoji;
        ASSERT_TRUE(db.append(QStringLiteral("1"), huge, readings));
        // The second row's channels are null QStrings, stored as NULL rather than as empty texts.
        readings.fill(QString());
        ASSERT_TRUE(db.append(QStringLiteral("2"), QStringLiteral("t"), readings));
    }
    RecordBrowser browser(db_folder());
    ASSERT_EQ(browser.open(QStringLiteral("Record1.mdb")), RecordBrowser::Shown::Page);
    const RecordPageModel::Fields& shown = browser.model().fields(0);
    const QString ellipsis(QChar(0x2026));
    EXPECT_EQ(shown[1], huge.left(64) + ellipsis);
    EXPECT_EQ(shown[2], sixty_four) << "64 characters fit";
    EXPECT_EQ(shown[3], sixty_four + ellipsis);
    EXPECT_EQ(shown[4], huge.left(64) + ellipsis);
    EXPECT_EQ(shown[5], emoji.left(128) + ellipsis) << "64 characters, no pair split";
    // Reading through the Qt model's data() gives the same cut text as fields(), so a view sees
    // what the tests check.
    EXPECT_EQ(browser.model().index(0, 4).data().toString(), huge.left(64) + ellipsis);
    EXPECT_EQ(browser.model().fields(1)[2], QStringLiteral("")) << "NULL shows empty";

    RecordDatabase db;
    ASSERT_TRUE(db.open(path));
    // The third argument limits each field to kReadChars characters in the query itself, so the 3
    // MiB fields are never read whole for a page.
    const auto page = db.rows_from_number(1, 1000, RecordPageModel::kReadChars);
    ASSERT_TRUE(page) << page.error().toStdString();
    ASSERT_EQ(page.value().size(), 2u);
    qsizetype units = 0;
    for (const RecordRow& row : page.value()) {
        for (const QString& field : row.fields) {
            EXPECT_LE(field.toUcs4().size(), RecordPageModel::kReadChars);
            units += field.size();
        }
    }
    // Each field is at most kReadChars characters of at most two UTF-16 units each. Over 2 rows of
    // kRecordFieldCount fields, anything at or beyond this bound means a field came back uncut.
    EXPECT_LT(units, 2 * kRecordFieldCount * 2 * RecordPageModel::kReadChars)
        << "the page query returned a long text";
    EXPECT_TRUE(page.value()[1].channel(0).isNull()) << "NULL stays NULL";
    // Without a character limit, the same query returns the whole stored field.
    EXPECT_EQ(db.rows_from_number(1, 1).value().at(0).channel(2), huge);
}

// Fields another program stored as it liked, each shown as the engine's substr would cut
// it to the characters read for a cell: a BLOB by bytes, an empty BLOB as nothing, a text
// up to a NUL, and malformed UTF-8 where the engine's count of characters ends, only then
// decoded.
TEST_F(RecordBrowserTest, FieldsStoredByAnotherProgramAreCutWhereTheEngineCountsThem) {
    const QString path = make(QStringLiteral("Record1.mdb"), {});
    // Repeats a two-digit hex pair, giving hex text for the X'' literals in the SQL and for
    // QByteArray::fromHex.
    const auto hex = [](const char* pair, int times) { return QByteArray(pair).repeated(times); };
    const QByteArray lead_and_tail = "C3" + hex("80", 100) + "78";  // one character, then 'x'
    {
        testing::RawDb raw(path);
        ASSERT_TRUE(raw.ok());
        // "+1.5E-03", a NUL, "garbag"
        ASSERT_EQ(raw.exec("INSERT INTO DATA (NUM, Time, Ch1, Ch2, Ch3, Ch4, Ch5) VALUES ('1', "
                           "CAST(X'2B312E35452D303300676172626167' AS TEXT), X'" +
                           hex("41", 70).toStdString() + "', X'" + hex("C3A9", 40).toStdString() +
                           "', X'', CAST(X'" + hex("80", 70).toStdString() + "' AS TEXT), CAST(X'" +
                           lead_and_tail.toStdString() + "' AS TEXT))"),
                  "");
    }
    // A cell: the first 64 characters of the text read, then an ellipsis if there is more.
    const auto cell = [](const QByteArray& read) {
        // Decodes the bytes the engine would hand back and cuts them to 64 characters, as the page
        // model does, so each expectation can be built from bytes.
        const QString text = QString::fromUtf8(read);
        return text.size() > 64 ? text.left(64) + QChar(0x2026) : text;
    };
    RecordBrowser browser(db_folder());
    ASSERT_EQ(browser.open(QStringLiteral("Record1.mdb")), RecordBrowser::Shown::Page);
    const RecordPageModel::Fields& shown = browser.model().fields(0);
    EXPECT_EQ(shown[1], QStringLiteral("+1.5E-03"));
    // Only 65 of the 70 one-byte characters are read, which is enough to tell that there is more
    // than 64 and add the ellipsis.
    EXPECT_EQ(shown[2], QString(64, QLatin1Char('A')) + QChar(0x2026)) << "65 of 70 bytes read";
    // 65 bytes: 32 characters of two bytes and the first byte of the 33rd.
    EXPECT_EQ(shown[3], cell(QByteArray::fromHex(hex("C3A9", 32) + "C3")));
    // The cut must keep the first 32 two-byte characters whole; only the trailing lead byte is
    // left alone.
    EXPECT_TRUE(shown[3].startsWith(QString(32, QChar(0xE9))));
    EXPECT_EQ(shown[4], QStringLiteral("")) << "an empty BLOB";
    // Each of the 70 stray continuation bytes counts as one character, so the expected cell is
    // built from exactly 65 of them.
    EXPECT_EQ(shown[5], cell(QByteArray::fromHex(hex("80", 65)))) << "a stray byte is a character";
    EXPECT_EQ(shown[6], cell(QByteArray::fromHex(lead_and_tail))) << "two characters, read whole";
    EXPECT_TRUE(shown[6].endsWith(QChar(0x2026))) << "decoded, they are more than 64";
}

// Where the engine's count of max_chars characters ends, worked out by hand from the
// bytes: a byte from 0xC0 up takes every continuation byte after it, any other byte is a
// character of its own, and a NUL ends the text.
TEST(CutEngineText, EndsWhereTheEnginesCountOfCharactersEnds) {
    const struct {
        const char* name;
        QByteArray text;  // hex
        int max_chars;
        QByteArray cut;  // hex
    } cases[] = {
        {"ASCII shorter than the cut", "2B312E35452D3033", 65, "2B312E35452D3033"},
        {"ASCII cut", "616263646566", 3, "616263"},
        {"two-byte characters whole", "C3A9C3A9C3A9", 2, "C3A9C3A9"},
        {"a three-byte character at the end", "61E282AC62", 2, "61E282AC"},
        {"a four-byte character", "F09F8CA178", 1, "F09F8CA1"},
        {"stray continuation bytes one each", "808061", 2, "8080"},
        {"a lead byte takes all continuation bytes", "C380808061", 1, "C3808080"},
        {"bytes from 0xF8 lead too", "F88880808061", 1, "F888808080"},
        {"a lead byte at the end", "61C3", 5, "61C3"},
        {"a NUL ends the text", "6162006364", 65, "6162"},
        {"a NUL after a lead byte ends it", "C3006364", 65, "C3"},
        {"no characters", "616263", 0, ""},
        {"an empty text", "", 5, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray text = QByteArray::fromHex(c.text);
        // The cut is a view into the input, ending after max_chars characters counted by the rule
        // above. For example, C3 followed by three 80 bytes is one character, so a limit of 1
        // stops before the 61.
        const QByteArrayView cut = cut_engine_text(text, c.max_chars);
        // The result is turned back into uppercase hex to compare with the case tables.
        EXPECT_EQ(cut.toByteArray().toHex().toUpper(), c.cut);
        EXPECT_EQ(cut.data(), text.constData()) << "the start of the text itself";
    }
}

// Deletion requires "Record" with exactly that case anywhere in the name. "MyRecord.mdb" passes,
// while "record1.mdb", "RECORD1.mdb" and the empty name do not.
TEST(RecordBrowserNames, OnlyNamesWithRecordMayBeDeleted) {
    const struct {
        const char* name;
        bool allowed;
    } cases[] = {
        {"Record1.mdb", true},  {"MyRecord.mdb", true}, {"test.mdb", false},
        {"record1.mdb", false}, {"RECORD1.mdb", false}, {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RecordBrowser::may_delete(QString::fromLatin1(c.name)), c.allowed) << c.name;
    }
}

}  // namespace
}  // namespace quillon
