// Comma-separated export of a record: the text of a line and of a field, fields a
// spreadsheet would run as formulas, the whole record under one title line, replacing a
// file only once all was written (a failure or a cancel leaves it as it was, and every
// failure is reported), adding only to an earlier export of the same fields, and
// standard CSV readers reading the file back.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <vector>

#include "records/csv_export.h"
#include "records/csv_text.h"
#include "records/export_file.h"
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

// A field of a data row: blanks are no reading, numbers stay as stored, everything else
// is quoted with its quotes doubled; the byte check agrees with the text check.
TEST(CsvFieldTest, BlanksAreEmptyNumbersAsStoredAndTextQuoted) {
    const struct {
        QByteArray stored;
        QByteArray written;
    } cases[] = {
        {"", ""},
        {" ", ""},
        {"     ", ""},
        {"+1.058372E+00", "\"+1.058372E+00\""},
        {"+9.900000E+37", "\"+9.900000E+37\""},
        {"-3.2E-01", "\"-3.2E-01\""},
        {" 5", "\" 5\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"=1+1", "\"'=1+1\""},
        {"-2+3", "\"'-2+3\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"1,5", "\"1,5\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"\xc2\xb5V", "\"\xc2\xb5V\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        QByteArray out = "x,";
        append_csv_field(out, c.stored);
        EXPECT_EQ(out, "x," + c.written);
        EXPECT_EQ(is_decimal_number(QByteArrayView(c.stored)),
                  is_decimal_number(QString::fromUtf8(c.stored)));
    }
}

// RFC 4180 read back: records of fields; a quoted field may hold commas, CR LF and
// doubled quotes. Any text that breaks the grammar fails the test.
std::vector<std::vector<QByteArray>> parse_csv(const QByteArray& text) {
    std::vector<std::vector<QByteArray>> records;
    std::vector<QByteArray> record;
    QByteArray field;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == '"') {
            ++i;
            for (;;) {
                if (i >= text.size()) {
                    ADD_FAILURE() << "a quoted field is not closed";
                    return records;
                }
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
        } else {
            while (i < text.size() && text[i] != ',' && text[i] != '\r') {
                if (text[i] == '"' || text[i] == '\n') {
                    ADD_FAILURE() << "a quote or line feed in an unquoted field at " << i;
                    return records;
                }
                field += text[i++];
            }
        }
        record.push_back(field);
        field.clear();
        if (i < text.size() && text[i] == ',') {
            ++i;
            continue;
        }
        if (text.mid(i, 2) != "\r\n") {
            ADD_FAILURE() << "a line does not end in CR LF at " << i;
            return records;
        }
        i += 2;
        records.push_back(std::move(record));
        record.clear();
    }
    return records;
}

// An output that fails at one step as a full disk or a folder that may not be written
// does, over the program's own output (so a temporary file is really made and dropped);
// before each write it runs the test's hook (on the export's thread).
class FailingExportFiles final : public ExportFiles {
  public:
    enum class Step { None, Open, Write, Commit };
    explicit FailingExportFiles(Step step, QString reason = {}, qsizetype bytes_before = 0)
        : step_(step), reason_(std::move(reason)), bytes_before_(bytes_before) {}

    std::unique_ptr<ExportFile> make(const QString& path) const override {
        return std::make_unique<Failing>(*this, saved_export_files().make(path));
    }
    void before_write(std::function<void()> hook) { before_write_ = std::move(hook); }

  private:
    class Failing final : public ExportFile {
      public:
        Failing(const FailingExportFiles& how, std::unique_ptr<ExportFile> real)
            : how_(how), real_(std::move(real)) {}
        bool open() override { return how_.step_ != Step::Open && real_->open(); }
        bool write(QByteArrayView bytes) override {
            if (how_.before_write_) {
                how_.before_write_();
            }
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
    std::function<void()> before_write_;
};

class CsvExportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("db")));
    }

    QString db_folder() const { return dir_.filePath(QStringLiteral("db")); }
    QString record_path() const {
        return QDir(db_folder()).filePath(QStringLiteral("Record1.mdb"));
    }
    QString out_path() const { return dir_.filePath(QStringLiteral("out.csv")); }

    // Record1.mdb with rows numbered 1..count, row i holding Time "t<i>" and Ch1 "v<i>".
    void make_numbered(int count) {
        ASSERT_TRUE(RecordDatabase::create(record_path()));
        Nums nums;
        for (int n = 1; n <= count; ++n) {
            nums.emplace_back(std::to_string(n));
        }
        add_rows(record_path(), nums);
    }

    using Readings = std::array<QString, kRecordChannelCount>;
    static Readings blanks() {
        Readings readings;
        readings.fill(QStringLiteral(" "));
        return readings;
    }

    // Record1.mdb holding the scans (time text, readings), numbered 1, 2, ...; a null
    // text is stored as NULL.
    void make_scans(const std::vector<std::pair<QString, Readings>>& scans) {
        ASSERT_TRUE(RecordDatabase::create(record_path()));
        testing::RawDb db(record_path());
        ASSERT_EQ(db.exec("BEGIN"), "");
        sqlite3_stmt* insert = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db.get(),
                                     "INSERT INTO DATA VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
                                     "?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, "
                                     "?21, ?22)",
                                     -1, &insert, nullptr),
                  SQLITE_OK);
        int number = 0;
        for (const auto& [time, readings] : scans) {
            std::array<QString, kRecordFieldCount> fields;
            fields[0] = QString::number(++number);
            fields[1] = time;
            std::copy(readings.begin(), readings.end(), fields.begin() + 2);
            for (int i = 0; i < kRecordFieldCount; ++i) {
                const QByteArray text = fields[i].toUtf8();
                if (fields[i].isNull()) {
                    sqlite3_bind_null(insert, i + 1);
                } else {
                    sqlite3_bind_text(insert, i + 1, text.constData(), int(text.size()),
                                      SQLITE_TRANSIENT);
                }
            }
            ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        ASSERT_EQ(db.exec("COMMIT"), "");
    }

    CsvExport::Outcome run(CsvExport& job) {
        const CsvExport::Outcome outcome = job.run();
        EXPECT_TRUE(outcome == CsvExport::Outcome::Written || !job.error().isEmpty());
        return outcome;
    }

    CsvExport::Outcome export_to(const QString& path, CsvTarget how = CsvTarget::Replace,
                                 const ExportFiles& files = saved_export_files()) {
        CsvExport job(record_path(), path, how, files);
        const CsvExport::Outcome outcome = run(job);
        last_error_ = job.error();
        return outcome;
    }

    QByteArray bytes(const QString& path) const {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }
    void write(const QString& path, const QByteArray& text) const {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(text), text.size());
    }

    // The expected line of the data row numbered n (held by row n - 1 of the file).
    static QByteArray data_line(int n) {
        QByteArray line = "\"" + QByteArray::number(n) + "\",\"t" + QByteArray::number(n - 1) +
                          "\",\"v" + QByteArray::number(n - 1) + "\"";
        return line + QByteArray(19, ',') + "\r\n";
    }

    static QByteArray title_line() {
        QByteArray line = "\"Scan Cycle\",\"Time\"";
        for (int channel = 1; channel <= 20; ++channel) {
            line += ",\"CH " + QByteArray::number(channel) + "\"";
        }
        return line + "\r\n";
    }

    QStringList folder_files() const {
        return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir dir_;
    QString last_error_;
};

// 2 500 rows: one title line, every row once in row order, a blank reading an empty
// field, a quote doubled, a number exactly as stored; the progress figures end at the
// record's size.
TEST_F(CsvExportTest, TheWholeRecordUnderOneTitleLineWithBlanksEmptyAndQuotesDoubled) {
    std::vector<std::pair<QString, Readings>> scans;
    for (int n = 1; n <= 2500; ++n) {
        Readings readings = blanks();
        readings[0] = QStringLiteral("+%1.000000E-03").arg(n);
        readings[1] = n == 1234 ? QStringLiteral("say \"hi\"") : QStringLiteral("-2.5E+01");
        readings[19] = n % 2 == 0 ? QString() : QStringLiteral("+9.900000E+37");
        scans.emplace_back(
            QStringLiteral("2026/12/17 05:21:07:%1").arg(n % 1000, 3, 10, QLatin1Char('0')),
            readings);
    }
    make_scans(scans);

    CsvExport job(record_path(), out_path(), CsvTarget::Replace);
    ASSERT_EQ(run(job), CsvExport::Outcome::Written) << job.error().toStdString();
    EXPECT_EQ(job.rows_total(), 2500);
    EXPECT_EQ(job.rows_written(), 2500);

    const QByteArray text = bytes(out_path());
    EXPECT_TRUE(text.startsWith(title_line()));
    EXPECT_EQ(text.count("Scan Cycle"), 1) << "one title line";
    const auto records = parse_csv(text);
    ASSERT_EQ(records.size(), 2501u);
    for (std::size_t r = 1; r < records.size(); ++r) {
        const auto& fields = records[r];
        ASSERT_EQ(fields.size(), 22u) << r;
        EXPECT_EQ(fields[0], QByteArray::number(qsizetype(r))) << "row order";
        EXPECT_EQ(fields[2], "+" + QByteArray::number(qsizetype(r)) + ".000000E-03");
        EXPECT_EQ(fields[3], r == 1234 ? QByteArray("say \"hi\"") : QByteArray("-2.5E+01"));
        for (int channel = 3; channel <= 19; ++channel) {
            EXPECT_EQ(fields[1 + channel], "") << "a blank is an empty field";
        }
        EXPECT_EQ(fields[21], r % 2 == 0 ? "" : "+9.900000E+37");
    }
    const QByteArray row_1234 =
        "\"1234\",\"2026/12/17 05:21:07:234\",\"+1234.000000E-03\","
        "\"say \"\"hi\"\"\",,,,,,,,,,,,,,,,,,\r\n";
    EXPECT_TRUE(text.contains(row_1234)) << "the bytes of a row with a quote";
}

// The operator confirmed "replace": the file then holds this export alone, never the
// old text with the new after it, and no temporary file is left.
TEST_F(CsvExportTest, ReplacingLeavesExactlyTheNewContent) {
    make_numbered(3);
    write(out_path(), "\"old\"\r\n" + QByteArray(100000, 'o'));
    const QByteArray expected = title_line() + data_line(1) + data_line(2) + data_line(3);

    ASSERT_EQ(export_to(out_path()), CsvExport::Outcome::Written);
    EXPECT_EQ(bytes(out_path()), expected);
    ASSERT_EQ(export_to(out_path()), CsvExport::Outcome::Written);
    EXPECT_EQ(bytes(out_path()), expected) << "a second export replaces the first";
    EXPECT_EQ(folder_files(), QStringList{QStringLiteral("out.csv")});
}

// More than the ten thousand rows one export used to stop at, in order.
TEST_F(CsvExportTest, EveryRowOfALargeRecordIsWritten) {
    make_numbered(25000);
    ASSERT_EQ(export_to(out_path()), CsvExport::Outcome::Written);
    const QByteArray text = bytes(out_path());
    EXPECT_EQ(text.count("\r\n"), 25001);
    EXPECT_TRUE(text.startsWith(title_line() + data_line(1) + data_line(2)));
    EXPECT_TRUE(text.endsWith(data_line(24999) + data_line(25000)));
}

// Adding: only to a file this program exported for the same fields; the new rows go
// after the old ones, without a second title line. Any other file is refused by name
// and stays as it was.
TEST_F(CsvExportTest, AddingGoesOnlyToAnEarlierExportOfTheSameFields) {
    make_numbered(2);
    const QByteArray earlier = title_line() + data_line(1);
    const QByteArray other_titles = "\"Scan Cycle\",\"Time\",\"CH 1\"\r\n\"1\",\"t\",\"2\"\r\n";
    const struct {
        const char* name;
        QByteArray before;  // empty: no file
        bool added;
        const char* reason;
    } cases[] = {
        {"an earlier export", earlier, true, ""},
        {"an export of other fields", other_titles, false, "its first line is not the title"},
        {"a file with its last line cut off", earlier + "\"1\",\"t", false, "cut off"},
        {"an empty file", QByteArray(""), false, "its first line is not the title"},
        {"no file at all", QByteArray(), false, "it does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(out_path());
        if (!c.before.isNull()) {
            write(out_path(), c.before);
        }
        const CsvExport::Outcome outcome = export_to(out_path(), CsvTarget::Add);
        if (c.added) {
            EXPECT_EQ(outcome, CsvExport::Outcome::Written) << last_error_.toStdString();
            EXPECT_EQ(bytes(out_path()), earlier + data_line(1) + data_line(2));
            continue;
        }
        EXPECT_EQ(outcome, CsvExport::Outcome::Failed);
        EXPECT_TRUE(last_error_.startsWith(
            QStringLiteral("Could not add to %1: ").arg(QDir::toNativeSeparators(out_path()))))
            << last_error_.toStdString();
        EXPECT_TRUE(last_error_.contains(QLatin1String(c.reason))) << last_error_.toStdString();
        EXPECT_TRUE(last_error_.endsWith(QLatin1String("or export to a new file with CSV.")));
        EXPECT_EQ(QFileInfo::exists(out_path()), !c.before.isNull());
        if (!c.before.isNull()) {
            EXPECT_EQ(bytes(out_path()), c.before);
        }
        EXPECT_EQ(folder_files(),
                  c.before.isNull() ? QStringList{} : QStringList{QStringLiteral("out.csv")});
    }
}

// The failures of the program's own output, from the system: each names the file and
// the reason, and nothing is made or changed.
TEST_F(CsvExportTest, APathThatCannotBeWrittenOrIsNoTextFileIsRefusedAndReported) {
    make_numbered(3);
    const QString missing = dir_.filePath(QStringLiteral("missing/out.csv"));
    const struct {
        QString path;
        const char* reason;
        const char* next_step;
    } cases[] = {
        {missing, "No such file or directory", "Nothing was changed; choose another folder."},
        {db_folder(), "it is a folder", "Nothing was changed; choose another file name."},
        // A record file chosen by mistake stays a database.
        {record_path(), "it is a database", "Nothing was changed; choose another file name."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QByteArray before = QFileInfo(c.path).isFile() ? bytes(c.path) : QByteArray();
        EXPECT_EQ(export_to(c.path), CsvExport::Outcome::Failed);
        EXPECT_TRUE(last_error_.startsWith(
            QStringLiteral("Could not write %1: ").arg(QDir::toNativeSeparators(c.path))))
            << last_error_.toStdString();
        EXPECT_TRUE(last_error_.contains(QLatin1String(c.reason))) << last_error_.toStdString();
        EXPECT_TRUE(last_error_.endsWith(QLatin1String(c.next_step))) << last_error_.toStdString();
        if (!before.isEmpty()) {
            EXPECT_EQ(bytes(c.path), before);
        }
    }
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// A folder that may not be written, a disk that fills up while the rows are written,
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
        write(out_path(), old_text);
        EXPECT_EQ(export_to(out_path(), CsvTarget::Replace, c.files), CsvExport::Outcome::Failed);
        EXPECT_EQ(last_error_, QStringLiteral("Could not write %1: %2. Nothing was changed; "
                                              "choose another folder.")
                                   .arg(QDir::toNativeSeparators(out_path()),
                                        c.files.make(out_path())->error()));
        EXPECT_EQ(bytes(out_path()), old_text);
        EXPECT_EQ(folder_files(), QStringList{QStringLiteral("out.csv")})
            << "the temporary file is gone";
    }
}

// A cancel from the window's thread while rows are written, whether it comes before the
// first piece of text or after the last: the file stays as it was and no temporary file
// is left.
TEST_F(CsvExportTest, ACancelledExportLeavesTheOldFileAsItWas) {
    make_numbered(25000);
    const QByteArray old_text = "\"kept\"\r\n";
    FailingExportFiles counting(FailingExportFiles::Step::None);
    int pieces = 0;
    counting.before_write([&pieces] { ++pieces; });
    ASSERT_EQ(export_to(dir_.filePath(QStringLiteral("whole.csv")), CsvTarget::Replace, counting),
              CsvExport::Outcome::Written);
    ASSERT_GE(pieces, 3) << "the export is written in several pieces";
    QFile::remove(dir_.filePath(QStringLiteral("whole.csv")));

    for (const int cancel_at_piece : {1, 2, pieces}) {
        SCOPED_TRACE(cancel_at_piece);
        write(out_path(), old_text);
        FailingExportFiles files(FailingExportFiles::Step::None);
        CsvExport job(record_path(), out_path(), CsvTarget::Replace, files);
        int writes = 0;
        files.before_write([&] {
            if (++writes == cancel_at_piece) {
                job.cancel();
            }
        });
        EXPECT_EQ(job.run(), CsvExport::Outcome::Cancelled);
        EXPECT_EQ(writes, cancel_at_piece) << "nothing is written after the cancel";
        EXPECT_EQ(bytes(out_path()), old_text);
        EXPECT_EQ(folder_files(), QStringList{QStringLiteral("out.csv")});
    }
}

// The same with a real folder that may not be written, where the system enforces it.
TEST_F(CsvExportTest, AReadOnlyFolderIsReportedAndLeftAsItWas) {
    make_numbered(3);
    const QString folder = dir_.filePath(QStringLiteral("read-only"));
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("read-only")));
    const QString target = QDir(folder).filePath(QStringLiteral("out.csv"));
    write(target, "kept\r\n");
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    if (QFileInfo(folder).isWritable()) {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        GTEST_SKIP() << "running with rights that ignore folder permissions (the seam test "
                        "covers it)";
    }
    const CsvExport::Outcome outcome = export_to(target);
    ASSERT_TRUE(
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_EQ(outcome, CsvExport::Outcome::Failed);
    EXPECT_TRUE(last_error_.startsWith(
        QStringLiteral("Could not write %1: ").arg(QDir::toNativeSeparators(target))))
        << last_error_.toStdString();
    EXPECT_TRUE(last_error_.endsWith(QLatin1String("choose another folder.")));
    EXPECT_EQ(bytes(target), "kept\r\n");
}

// A link in place of the chosen file is not written through: the file it points to and
// the link stay as they were.
TEST_F(CsvExportTest, ALinkInPlaceOfTheFileIsRefused) {
    make_numbered(3);
    const QString elsewhere = dir_.filePath(QStringLiteral("elsewhere.txt"));
    write(elsewhere, "not to be touched\n");
    ASSERT_TRUE(QFile::link(elsewhere, out_path()));
    const QString dangling = dir_.filePath(QStringLiteral("dangling.csv"));
    ASSERT_TRUE(QFile::link(dir_.filePath(QStringLiteral("nowhere.txt")), dangling));

    for (const QString& link : {out_path(), dangling}) {
        for (const CsvTarget how : {CsvTarget::Replace, CsvTarget::Add}) {
            SCOPED_TRACE(link.toStdString());
            EXPECT_EQ(export_to(link, how), CsvExport::Outcome::Failed);
            EXPECT_TRUE(last_error_.contains(QLatin1String("symbolic link")))
                << last_error_.toStdString();
            EXPECT_TRUE(QFileInfo(link).isSymLink());
        }
    }
    EXPECT_EQ(bytes(elsewhere), "not to be touched\n");
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath(QStringLiteral("nowhere.txt"))));
}

// A file that is no record file is never read, and the message says so.
TEST_F(CsvExportTest, ARecordFileThatCannotBeReadIsReported) {
    write(record_path(), "not a database at all, but long enough to be looked at\n");
    EXPECT_EQ(export_to(out_path()), CsvExport::Outcome::Failed);
    EXPECT_TRUE(last_error_.contains(QLatin1String("the record file could not be read")))
        << last_error_.toStdString();
    EXPECT_TRUE(last_error_.contains(QLatin1String("not a record database")))
        << last_error_.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out_path()));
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
    make_scans(
        {{QStringLiteral("2026/12/17 05:21:07"), readings}, {QStringLiteral("-1+2"), readings}});
    ASSERT_EQ(export_to(out_path()), CsvExport::Outcome::Written);

    const auto records = parse_csv(bytes(out_path()));
    ASSERT_EQ(records.size(), 3u);
    const std::vector<QByteArray> first{"1",
                                        "2026/12/17 05:21:07",
                                        "'=HYPERLINK(\"http://x.test\",\"see\")",
                                        "+1.058372E+00",
                                        "-3.2E-01",
                                        "'@SUM(A1)",
                                        long_reading.toLatin1()};
    EXPECT_TRUE(std::equal(first.begin(), first.end(), records[1].begin()));
    EXPECT_EQ(records[2][1], "'-1+2");
}

// A record with the fields a run adds (TimeMs, Run) exports them by name, after the
// channels. Python's csv module with its default dialect, as a script reads the file,
// and then as pandas would type the columns: every channel field a number or missing,
// TimeMs a date and time with milliseconds and offset.
TEST_F(CsvExportTest, ScriptsReadChannelsAsNumbersAndTimeMsAsADate) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        GTEST_SKIP() << "python3 is not installed";
    }
    Readings readings = blanks();
    readings[0] = QStringLiteral("+1.234E-03");
    readings[1] = QStringLiteral("-9.900000E+37");
    readings[2] = QStringLiteral("12");
    readings[19] = QString();
    make_scans({{QStringLiteral("2015/03/07 14:05:09:120"), readings},
                {QStringLiteral("2015/03/07 14:05:10:120"), blanks()}});
    {
        testing::RawDb db(record_path());
        ASSERT_EQ(db.exec("ALTER TABLE DATA ADD COLUMN TimeMs TEXT; "
                          "ALTER TABLE DATA ADD COLUMN Run TEXT; "
                          "UPDATE DATA SET TimeMs = "
                          "printf('2015-03-07T14:05:%02d.120+01:00', 8 + NUM), Run = '1'"),
                  "");
    }
    ASSERT_EQ(export_to(out_path()), CsvExport::Outcome::Written) << last_error_.toStdString();

    QProcess reader;
    reader.start(
        python,
        {QStringLiteral("-c"),
         QStringLiteral("import csv, datetime, json, sys\n"
                        "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                        "    rows = list(csv.reader(f))\n"
                        "head = rows[0]\n"
                        "channels = [head.index('CH %d' % n) for n in range(1, 21)]\n"
                        "out = []\n"
                        "for row in rows[1:]:\n"
                        "    numbers = [float(row[c]) if row[c] else None for c in channels]\n"
                        "    when = datetime.datetime.fromisoformat(row[head.index('TimeMs')])\n"
                        "    out.append([numbers, when.isoformat(timespec='milliseconds')])\n"
                        "print(json.dumps([head, out]))\n"),
         out_path()});
    ASSERT_TRUE(reader.waitForFinished(30000));
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QJsonArray read = QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
    ASSERT_EQ(read.size(), 2);

    QStringList titles{QStringLiteral("Scan Cycle"), QStringLiteral("Time")};
    for (int channel = 1; channel <= 20; ++channel) {
        titles << QStringLiteral("CH %1").arg(channel);
    }
    titles << QStringLiteral("TimeMs") << QStringLiteral("Run");
    EXPECT_EQ(read[0].toVariant().toStringList(), titles);
    const QJsonArray rows = read[1].toArray();
    ASSERT_EQ(rows.size(), 2);
    const QJsonArray first = rows[0].toArray()[0].toArray();
    ASSERT_EQ(first.size(), 20);
    EXPECT_DOUBLE_EQ(first[0].toDouble(), 1.234e-3);
    EXPECT_DOUBLE_EQ(first[1].toDouble(), -9.9e37);
    EXPECT_DOUBLE_EQ(first[2].toDouble(), 12.0);
    for (int channel = 3; channel < 20; ++channel) {
        EXPECT_TRUE(first[channel].isNull()) << channel;
    }
    EXPECT_EQ(rows[0].toArray()[1].toString(), "2015-03-07T14:05:09.120+01:00");
    EXPECT_EQ(rows[1].toArray()[1].toString(), "2015-03-07T14:05:10.120+01:00");
    for (const QJsonValue reading : rows[1].toArray()[0].toArray()) {
        EXPECT_TRUE(reading.isNull());
    }
}

}  // namespace
}  // namespace quillon
