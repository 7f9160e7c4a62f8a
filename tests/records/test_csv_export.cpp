// Comma-separated export of record pages: the text of a line, which pages an export
// writes and where it leaves the browser, appending, and a standard CSV reader reading
// the file back.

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

TEST_F(CsvExportTest, ExportingAppendsToWhatTheFileHolds) {
    make_numbered(3);
    {
        QFile existing(out_path());
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("\"kept\"\r\n");
    }
    RecordBrowser browser(db_folder());
    ASSERT_EQ(browser.open(QStringLiteral("Record1.mdb")), RecordBrowser::Shown::Page);

    ASSERT_TRUE(browser.export_csv(out_path()));
    ASSERT_TRUE(browser.export_csv(out_path()));

    const QByteArray one = title_line() + "\r\n" + data_line(1) + "\r\n" + data_line(2) + "\r\n" +
                           data_line(3) + "\r\n";
    EXPECT_EQ(out_bytes(), "\"kept\"\r\n" + one + one);
    EXPECT_EQ(browser.pager().page_first(), 1) << "a one-page file stays on its page";
}

TEST_F(CsvExportTest, AFileThatCannotBeWrittenFailsAndNothingWithoutAPage) {
    make_numbered(3);
    RecordBrowser browser(db_folder());
    EXPECT_FALSE(browser.export_csv(out_path())) << "no page on show";
    EXPECT_FALSE(QFile::exists(out_path()));

    ASSERT_EQ(browser.open(QStringLiteral("Record1.mdb")), RecordBrowser::Shown::Page);
    EXPECT_FALSE(browser.export_csv(dir_.filePath(QStringLiteral("missing/out.csv"))));
    EXPECT_FALSE(browser.export_csv(db_folder()));

    // A record file chosen by mistake stays a database.
    const QString record = QDir(db_folder()).filePath(QStringLiteral("Record1.mdb"));
    const qint64 size = QFileInfo(record).size();
    EXPECT_FALSE(browser.export_csv(record));
    EXPECT_EQ(QFileInfo(record).size(), size);
    EXPECT_EQ(browser.open(QStringLiteral("Record1.mdb")), RecordBrowser::Shown::Page);
}

// Python's csv module with its default dialect, the way a script would read the file.
TEST_F(CsvExportTest, PythonsCsvModuleReadsTheFileBackFieldForField) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        GTEST_SKIP() << "python3 is not installed";
    }
    const QString path = QDir(db_folder()).filePath(QStringLiteral("Record1.mdb"));
    ASSERT_TRUE(RecordDatabase::create(path));
    {
        RecordDatabase db;
        ASSERT_TRUE(db.open(path));
        std::array<QString, kRecordChannelCount> readings;
        readings.fill(QStringLiteral(" "));
        readings[0] = QStringLiteral("+1.234E-03");
        readings[1] = QStringLiteral("say \"hi\", then");
        readings[2] = QStringLiteral("\u00b5V \u00b11");
        readings[3] = QStringLiteral("two\r\nlines");
        readings[19] = QStringLiteral("\"");
        ASSERT_TRUE(
            db.append(QStringLiteral("1"), QStringLiteral("2015/03/07 14:05:09:120"), readings));
        readings.fill(QString());  // NULL fields
        ASSERT_TRUE(db.append(QStringLiteral("2"), QString(), readings));
    }
    RecordBrowser browser(db_folder());
    ASSERT_EQ(browser.open(QStringLiteral("Record1.mdb")), RecordBrowser::Shown::Page);
    ASSERT_TRUE(browser.export_csv(out_path()));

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
