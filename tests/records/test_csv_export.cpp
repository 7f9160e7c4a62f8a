// Comma-separated export of record pages: the text of a line, fields a spreadsheet
// would run as formulas, which pages an export writes and where it leaves the browser,
// replacing a file only once all was written (and reporting every failure), and a
// standard CSV reader reading the file back.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "records/csv_text.h"
#include "records/export_file.h"
#include "records/record_browser.h"
#include "records/record_database.h"
#include "records/record_fixture.h"

namespace quillon {
namespace {

using testing::add_rows;
using Nums = std::vector<std::optional<std::string>>;

TEST(CsvLineTest, EveryFieldQuotedQuotesDoubledLinesEndInCrLf) {
    const struct {
        std::vector<QString> fields;
        QByteArray line;
    } cases[] = {
        {{QStringLiteral("1"), QStringLiteral("2015/03/07 14:05:09")},
         "\"1\",\"2015/03/07 14:05:09\"\r\n"},
        {{QStringLiteral("say \"hi\"")}, "\"say \"\"hi\"\"\"\r\n"},
        {{QStringLiteral("\"")}, "\"\"\"\"\r\n"},
        {{QString(), QStringLiteral(""), QStringLiteral(" ")}, "\"\",\"\",\" \"\r\n"},
        {{QStringLiteral("1,5"), QStringLiteral("two\r\nlines")}, "\"1,5\",\"two\r\nlines\"\r\n"},
        {{QStringLiteral("\u00b5V \u00b11")},
         "\"\xc2\xb5V \xc2\xb1"
         "1\"\r\n"},
        {{}, "\r\n"},
    };
    for (const auto& c : cases) {
        QByteArray out = "before|";
        append_csv_line(out, c.fields);
        EXPECT_EQ(out, "before|" + c.line) << c.line.toStdString();
    }
}

// Text a spreadsheet would run as a formula gets OWASP's single quote; numbers, whatever
// their sign, stay numbers; other text is left alone.
TEST(SpreadsheetTextTest, FormulaTextIsQuotedAndNumbersStayNumbers) {
    const struct {
        QString field;
        bool number;
        QString written;
    } cases[] = {
        {QStringLiteral("+1.058372E+00"), true, QStringLiteral("+1.058372E+00")},
        {QStringLiteral("-3.2E-01"), true, QStringLiteral("-3.2E-01")},
        {QStringLiteral("9.9E+37"), true, QStringLiteral("9.9E+37")},
        {QStringLiteral("-5."), true, QStringLiteral("-5.")},
        {QStringLiteral("+.5e3"), true, QStringLiteral("+.5e3")},
        {QStringLiteral("12"), true, QStringLiteral("12")},
        {QStringLiteral("=HYPERLINK(\"http://x.test\",\"see\")"), false,
         QStringLiteral("'=HYPERLINK(\"http://x.test\",\"see\")")},
        {QStringLiteral("=1+1"), false, QStringLiteral("'=1+1")},
        {QStringLiteral("@SUM(A1:A9)"), false, QStringLiteral("'@SUM(A1:A9)")},
        {QStringLiteral("+cmd|' /C calc'!A0"), false, QStringLiteral("'+cmd|' /C calc'!A0")},
        {QStringLiteral("-2+3"), false, QStringLiteral("'-2+3")},
        {QStringLiteral("-"), false, QStringLiteral("'-")},
        {QStringLiteral("+"), false, QStringLiteral("'+")},
        {QStringLiteral("-."), false, QStringLiteral("'-.")},
        {QStringLiteral("+1.0E"), false, QStringLiteral("'+1.0E")},
        {QStringLiteral("-1.0E+"), false, QStringLiteral("'-1.0E+")},
        {QStringLiteral("--1"), false, QStringLiteral("'--1")},
        {QStringLiteral("-1.2.3"), false, QStringLiteral("'-1.2.3")},
        {QStringLiteral("+1.0E+00 "), false, QStringLiteral("'+1.0E+00 ")},
        {QStringLiteral("-1,5"), false, QStringLiteral("'-1,5")},
        {QStringLiteral("\t=1+1"), false, QStringLiteral("'\t=1+1")},
        {QStringLiteral("\r=1+1"), false, QStringLiteral("'\r=1+1")},
        {QStringLiteral("2026/12/17 05:21:07"), false, QStringLiteral("2026/12/17 05:21:07")},
        {QStringLiteral("OVERLOAD"), false, QStringLiteral("OVERLOAD")},
        {QStringLiteral("a=b"), false, QStringLiteral("a=b")},
        {QStringLiteral(" =1"), false, QStringLiteral(" =1")},
        {QStringLiteral(""), false, QStringLiteral("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field.toStdString());
        EXPECT_EQ(is_decimal_number(c.field), c.number);
        EXPECT_EQ(spreadsheet_text(c.field), c.written);
    }
}

// An output that fails at one step as a full disk or a folder that may not be written
// does, over the program's own output (so a temporary file is really made and dropped).
class FailingExportFiles final : public ExportFiles {
  public:
    enum class Step { Open, Write, Commit };
    FailingExportFiles(Step step, QString reason, qsizetype bytes_before = 0)
        : step_(step), reason_(std::move(reason)), bytes_before_(bytes_before) {}

    std::unique_ptr<ExportFile> make(const QString& path) const override {
        return std::make_unique<Failing>(*this, ExportFiles().make(path));
    }

  private:
    class Failing final : public ExportFile {
      public:
        Failing(const FailingExportFiles& how, std::unique_ptr<ExportFile> real)
            : how_(how), real_(std::move(real)) {}
        bool open() override { return how_.step_ != Step::Open && real_->open(); }
        bool write(QByteArrayView bytes) override {
            if (how_.step_ == Step::Write && written_ + bytes.size() > how_.bytes_before_) {
                return false;
            }
            written_ += bytes.size();
            return real_->write(bytes);
        }
        bool commit() override { return how_.step_ != Step::Commit && real_->commit(); }
        QString error() const override { return how_.reason_; }

      private:
        const FailingExportFiles& how_;
        std::unique_ptr<ExportFile> real_;
        qsizetype written_ = 0;
    };

    Step step_;
    QString reason_;
    qsizetype bytes_before_;
};

class CsvExportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("db")));
    }

    QString db_folder() const { return dir_.filePath(QStringLiteral("db")); }

    // Record1.mdb with rows numbered 1..count, row i holding Time "t<i>" and Ch1 "v<i>".
    void make_numbered(int count) {
        const QString path = QDir(db_folder()).filePath(QStringLiteral("Record1.mdb"));
        ASSERT_TRUE(RecordDatabase::create(path));
        Nums nums;
        for (int n = 1; n <= count; ++n) {
            nums.emplace_back(std::to_string(n));
        }
        add_rows(path, nums);
    }

    using Readings = std::array<QString, kRecordChannelCount>;
    static Readings blanks() {
        Readings readings;
        readings.fill(QStringLiteral(" "));
        return readings;
    }

    // Record1.mdb holding the scans (time text, readings), numbered 1, 2, ...; then
    // exported, from its first page, to out.csv.
    void export_scans(const std::vector<std::pair<QString, Readings>>& scans) {
        const QString path = QDir(db_folder()).filePath(QStringLiteral("Record1.mdb"));
        ASSERT_TRUE(RecordDatabase::create(path));
        {
            RecordDatabase db;
            ASSERT_TRUE(db.open(path));
            int number = 0;
            for (const auto& [time, readings] : scans) {
                ASSERT_TRUE(db.append(QString::number(++number), time, readings));
            }
        }
        RecordBrowser browser(db_folder());
        ASSERT_EQ(browser.open(QStringLiteral("Record1.mdb")), RecordBrowser::Shown::Page);
        const DbStatus exported = browser.export_csv(out_path());
        ASSERT_TRUE(exported) << exported.error().toStdString();
    }

    QString out_path() const { return dir_.filePath(QStringLiteral("out.csv")); }

    QByteArray out_bytes() const {
        QFile file(out_path());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // The file's lines, split at CR LF (the test data holds no line breaks).
    std::vector<QByteArray> out_lines() const {
        QByteArray bytes = out_bytes();
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        bytes.chop(1);
        std::vector<QByteArray> lines;
        for (const QByteArray& line : bytes.split('\n')) {
            EXPECT_TRUE(line.endsWith('\r')) << "every line ends in CR LF";
            lines.push_back(line.chopped(1));
        }
        return lines;
    }

    // The expected line of a data row numbered n (held by row n - 1 of the file).
    static QByteArray data_line(int n) {
        QByteArray line = "\"" + QByteArray::number(n) + "\",\"t" + QByteArray::number(n - 1) +
                          "\",\"v" + QByteArray::number(n - 1) + "\"";
        for (int channel = 2; channel <= 20; ++channel) {
            line += ",\"\"";
        }
        return line;
    }

    static QByteArray title_line() {
        QByteArray line = "\"Scan Cycle\",\"Time\"";
        for (int channel = 1; channel <= 20; ++channel) {
            line += ",\"CH " + QByteArray::number(channel) + "\"";
        }
        return line;
    }

    QTemporaryDir dir_;
};

TEST_F(CsvExportTest, FromPageThreeOf25000RowsPagesThreeToTwelveAreWrittenAndThirteenIsShown) {
    make_numbered(25000);
    RecordBrowser browser(db_folder());
    ASSERT_EQ(browser.open(QStringLiteral("Record1.mdb")), RecordBrowser::Shown::Page);
    ASSERT_EQ(browser.next(), RecordBrowser::Shown::Page);
    ASSERT_EQ(browser.next(), RecordBrowser::Shown::Page);
    ASSERT_EQ(browser.pager().page_first(), 2001);

    ASSERT_TRUE(browser.export_csv(out_path()));

    const std::vector<QByteArray> lines = out_lines();
    ASSERT_EQ(lines.size(), 10u * 1001u) << "ten pages, each a title line and 1000 rows";
    for (int page = 0; page < 10; ++page) {
        const std::size_t top = std::size_t(page) * 1001;
        SCOPED_TRACE(page);
        EXPECT_EQ(lines[top], title_line());
        EXPECT_EQ(lines[top + 1], data_line(2001 + page * 1000));
        EXPECT_EQ(lines[top + 1000], data_line(3000 + page * 1000));
    }
    // Page 13 is on show.
    EXPECT_EQ(browser.pager().page_first(), 12001);
    EXPECT_EQ(browser.pager().page_last(), 13000);
    EXPECT_EQ(browser.model().fields(0)[0], QStringLiteral("12001"));
    EXPECT_TRUE(browser.pager().next_enabled());
    EXPECT_TRUE(browser.pager().previous_enabled());
}

TEST_F(CsvExportTest, FromTheSecondToLastPageTheLastTwoAreWrittenAndTheLastIsShown) {
    make_numbered(25000);
    RecordBrowser browser(db_folder());
    ASSERT_EQ(browser.open(QStringLiteral("Record1.mdb")), RecordBrowser::Shown::Page);
    while (browser.pager().page_first() < 23001) {
        ASSERT_EQ(browser.next(), RecordBrowser::Shown::Page);
    }

    ASSERT_TRUE(browser.export_csv(out_path()));

    const std::vector<QByteArray> lines = out_lines();
    ASSERT_EQ(lines.size(), 2u * 1001u);
    EXPECT_EQ(lines[0], title_line());
    EXPECT_EQ(lines[1], data_line(23001));
    EXPECT_EQ(lines[1001], title_line());
    EXPECT_EQ(lines[2001], data_line(25000));
    EXPECT_EQ(browser.pager().page_first(), 24001);
    EXPECT_EQ(browser.pager().page_last(), 25000);
    EXPECT_FALSE(browser.pager().next_enabled());
}

// The operator confirmed "replace" in the save dialog: the file then holds this export
// alone, never the old text with the new after it.
TEST_F(CsvExportTest, ExportingReplacesWhatTheFileHeld) {
    make_numbered(3);
    {
        QFile existing(out_path());
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("\"old\"\r\n");
        existing.write(QByteArray(100000, 'o'));
    }
    RecordBrowser browser(db_folder());
    ASSERT_EQ(browser.open(QStringLiteral("Record1.mdb")), RecordBrowser::Shown::Page);

    const QByteArray one = title_line() + "\r\n" + data_line(1) + "\r\n" + data_line(2) + "\r\n" +
                           data_line(3) + "\r\n";
    ASSERT_TRUE(browser.export_csv(out_path()));
    EXPECT_EQ(out_bytes(), one);
    ASSERT_TRUE(browser.export_csv(out_path()));
    EXPECT_EQ(out_bytes(), one) << "a second export replaces the first";
    EXPECT_EQ(browser.pager().page_first(), 1) << "a one-page file stays on its page";
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("out.csv")})
        << "no temporary file is left";
}

// The failures of the program's own output, from the system: each names the file and
// the reason, and nothing is made or changed.
TEST_F(CsvExportTest, APathThatCannotBeWrittenOrIsNoTextFileIsRefusedAndReported) {
    make_numbered(3);
    RecordBrowser browser(db_folder());
    EXPECT_FALSE(browser.export_csv(out_path())) << "no page on show";
    EXPECT_FALSE(QFile::exists(out_path()));
    ASSERT_EQ(browser.open(QStringLiteral("Record1.mdb")), RecordBrowser::Shown::Page);

    const QString record = QDir(db_folder()).filePath(QStringLiteral("Record1.mdb"));
    const QString missing = dir_.filePath(QStringLiteral("missing/out.csv"));
    const struct {
        QString path;
        const char* reason;
        const char* next_step;
    } cases[] = {
        {missing, "No such file or directory", "Nothing was changed; choose another folder."},
        {db_folder(), "it is a folder", "Nothing was changed; choose another file name."},
        // A record file chosen by mistake stays a database.
        {record, "it is a database", "Nothing was changed; choose another file name."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QByteArray before = QFileInfo(c.path).isFile() ? [&] {
            QFile file(c.path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }()
                                                              : QByteArray();
        const DbStatus exported = browser.export_csv(c.path);
        EXPECT_FALSE(exported);
        const QString text = exported.error();
        EXPECT_TRUE(text.startsWith(
            QStringLiteral("Could not write %1: ").arg(QDir::toNativeSeparators(c.path))))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(c.reason))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QLatin1String(c.next_step))) << text.toStdString();
        if (!before.isEmpty()) {
            QFile after(c.path);
            ASSERT_TRUE(after.open(QIODevice::ReadOnly));
            EXPECT_EQ(after.readAll(), before);
        }
    }
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(browser.open(QStringLiteral("Record1.mdb")), RecordBrowser::Shown::Page);
}

// A folder that may not be written, a disk that fills up while the pages are written,
// and one that cannot take the last of the text: the file that was there stays exactly
// as it was, no temporary file is left, and the failure says which file and why.
TEST_F(CsvExportTest, AFailedWriteLeavesTheOldFileAsItWasAndSaysWhy) {
    make_numbered(25000);
    const QByteArray old_text = "\"the operator's earlier export\"\r\n";
    using Step = FailingExportFiles::Step;
    const struct {
        const char* name;
        FailingExportFiles files;
    } cases[] = {
        {"a folder that may not be written",
         FailingExportFiles(Step::Open, QStringLiteral("Permission denied"))},
        {"a disk that fills after 200 kB",
         FailingExportFiles(Step::Write, QStringLiteral("No space left on device"), 200000)},
        {"a disk full at the very start",
         FailingExportFiles(Step::Write, QStringLiteral("No space left on device"))},
        {"a disk that cannot take the last of the text",
         FailingExportFiles(Step::Commit, QStringLiteral("No space left on device"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile existing(out_path());
            ASSERT_TRUE(existing.open(QIODevice::WriteOnly | QIODevice::Truncate));
            existing.write(old_text);
        }
        RecordBrowser browser(db_folder());
        browser.set_export_files(c.files);
        ASSERT_EQ(browser.open(QStringLiteral("Record1.mdb")), RecordBrowser::Shown::Page);

        const DbStatus exported = browser.export_csv(out_path());

        EXPECT_FALSE(exported);
        EXPECT_EQ(exported.error(), QStringLiteral("Could not write %1: %2. Nothing was changed; "
                                                   "choose another folder.")
                                        .arg(QDir::toNativeSeparators(out_path()),
                                             c.files.make(out_path())->error()));
        EXPECT_EQ(out_bytes(), old_text);
        EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("out.csv")})
            << "the temporary file is gone";
    }
}

// The same with a real folder that may not be written, where the system enforces it.
TEST_F(CsvExportTest, AReadOnlyFolderIsReportedAndLeftAsItWas) {
    make_numbered(3);
    const QString folder = dir_.filePath(QStringLiteral("read-only"));
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("read-only")));
    const QString target = QDir(folder).filePath(QStringLiteral("out.csv"));
    {
        QFile existing(target);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("kept\r\n");
    }
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    if (QFileInfo(folder).isWritable()) {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        GTEST_SKIP() << "running with rights that ignore folder permissions (the seam test "
                        "covers it)";
    }
    RecordBrowser browser(db_folder());
    ASSERT_EQ(browser.open(QStringLiteral("Record1.mdb")), RecordBrowser::Shown::Page);
    const DbStatus exported = browser.export_csv(target);
    ASSERT_TRUE(
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_FALSE(exported);
    EXPECT_TRUE(exported.error().startsWith(
        QStringLiteral("Could not write %1: ").arg(QDir::toNativeSeparators(target))))
        << exported.error().toStdString();
    EXPECT_TRUE(exported.error().endsWith(QLatin1String("choose another folder.")));
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "kept\r\n");
}

// A link in place of the chosen file is not written through: the file it points to and
// the link stay as they were.
TEST_F(CsvExportTest, ALinkInPlaceOfTheFileIsRefused) {
    make_numbered(3);
    const QString elsewhere = dir_.filePath(QStringLiteral("elsewhere.txt"));
    {
        QFile file(elsewhere);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not to be touched\n");
    }
    ASSERT_TRUE(QFile::link(elsewhere, out_path()));
    const QString dangling = dir_.filePath(QStringLiteral("dangling.csv"));
    ASSERT_TRUE(QFile::link(dir_.filePath(QStringLiteral("nowhere.txt")), dangling));
    RecordBrowser browser(db_folder());
    ASSERT_EQ(browser.open(QStringLiteral("Record1.mdb")), RecordBrowser::Shown::Page);

    for (const QString& link : {out_path(), dangling}) {
        SCOPED_TRACE(link.toStdString());
        const DbStatus exported = browser.export_csv(link);
        EXPECT_FALSE(exported);
        EXPECT_TRUE(exported.error().contains(QLatin1String("symbolic link")))
            << exported.error().toStdString();
        EXPECT_TRUE(QFileInfo(link).isSymLink());
    }
    QFile target(elsewhere);
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), "not to be touched\n");
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath(QStringLiteral("nowhere.txt"))));
}

// Readings and times that a spreadsheet would run are written as text; numbers stay
// numbers; a field of megabytes is written whole, though a cell shows its start only.
TEST_F(CsvExportTest, FormulaTextIsNeutralisedAndLongFieldsAreWrittenWhole) {
    const QString long_reading = QString(3 * 1024 * 1024, QLatin1Char('7'));
    Readings readings = blanks();
    readings[0] = QStringLiteral("=HYPERLINK(\"http://x.test\",\"see\")");
    readings[1] = QStringLiteral("+1.058372E+00");
    readings[2] = QStringLiteral("-3.2E-01");
    readings[3] = QStringLiteral("@SUM(A1)");
    readings[4] = long_reading;
    export_scans(
        {{QStringLiteral("2026/12/17 05:21:07"), readings}, {QStringLiteral("-1+2"), readings}});

    const std::vector<QByteArray> lines = out_lines();
    ASSERT_EQ(lines.size(), 3u);
    QByteArray row =
        "\"1\",\"2026/12/17 05:21:07\",\"'=HYPERLINK(\"\"http://x.test\"\",\"\"see\"\")\","
        "\"+1.058372E+00\",\"-3.2E-01\",\"'@SUM(A1)\",\"" +
        long_reading.toLatin1() + "\"";
    for (int channel = 6; channel <= 20; ++channel) {
        row += ",\" \"";
    }
    EXPECT_TRUE(lines[1] == row) << "the first row is written as expected";
    EXPECT_TRUE(lines[2].startsWith("\"2\",\"'-1+2\",\"'=HYPERLINK("));
}

// Python's csv module with its default dialect, the way a script would read the file.
TEST_F(CsvExportTest, PythonsCsvModuleReadsTheFileBackFieldForField) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        GTEST_SKIP() << "python3 is not installed";
    }
    Readings readings = blanks();
    readings[0] = QStringLiteral("+1.234E-03");
    readings[1] = QStringLiteral("say \"hi\", then");
    readings[2] = QStringLiteral("\u00b5V \u00b11");
    readings[3] = QStringLiteral("two\r\nlines");
    readings[19] = QStringLiteral("\"");
    export_scans({{QStringLiteral("2015/03/07 14:05:09:120"), readings},
                  {QString(), Readings{}}});  // NULL fields

    QProcess reader;
    reader.start(python, {QStringLiteral("-c"),
                          QStringLiteral("import csv, json, sys\n"
                                         "with open(sys.argv[1], newline='', encoding='utf-8') "
                                         "as f:\n"
                                         "    print(json.dumps(list(csv.reader(f))))\n"),
                          out_path()});
    ASSERT_TRUE(reader.waitForFinished(30000));
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(reader.readAllStandardOutput()).array();

    ASSERT_EQ(rows.size(), 3);
    QStringList titles{QStringLiteral("Scan Cycle"), QStringLiteral("Time")};
    for (int channel = 1; channel <= 20; ++channel) {
        titles << QStringLiteral("CH %1").arg(channel);
    }
    EXPECT_EQ(rows[0].toVariant().toStringList(), titles);
    QStringList first{QStringLiteral("1"),
                      QStringLiteral("2015/03/07 14:05:09:120"),
                      QStringLiteral("+1.234E-03"),
                      QStringLiteral("say \"hi\", then"),
                      QStringLiteral("\u00b5V \u00b11"),
                      QStringLiteral("two\r\nlines")};
    while (first.size() < 21) {
        first << QStringLiteral(" ");
    }
    first << QStringLiteral("\"");
    EXPECT_EQ(rows[1].toVariant().toStringList(), first);
    QStringList second{QStringLiteral("2")};
    while (second.size() < 22) {
        second << QString();
    }
    EXPECT_EQ(rows[2].toVariant().toStringList(), second);
}

}  // namespace
}  // namespace quillon
