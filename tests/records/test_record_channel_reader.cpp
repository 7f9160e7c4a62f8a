/*
 * Tests the record reading functions against real database files built in a fresh temporary folder
 * for each test. The fixture makes a "db" subfolder and a helper that creates a record file, adds
 * rows with the given numbers through the shared fixture helpers, then derives Ch20 from Ch1 so
 * two channels carry distinct texts. The tests cover listing record files, tidying on open,
 * reading channel ranges that run past the end or span many rows, and rows appended after opening.
 * They also cover single reads and counts that skip tidying, and failures on paths that are not
 * records.
 */
#include "records/record_channel_reader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "records/record_fixture.h"
#include "records/record_folder.h"

namespace quillon {
namespace {

using testing::add_rows;
using testing::nums_in_row_order;
using testing::RawDb;

class RecordChannelReaderTest : public ::testing::Test {
  protected:
    // Every test starts from an empty "db" folder, so listings and file names never clash across
    // tests.
    RecordChannelReaderTest() { QDir(dir_.path()).mkdir(QStringLiteral("db")); }

    QString db_folder() const { return QDir(dir_.path()).filePath(QStringLiteral("db")); }
    QString path(const QString& name) const { return QDir(db_folder()).filePath(name); }

    // A record file whose rows carry these numbers, Ch1 "v<i>" and Ch20 "w<i>" (i
    // counted from 0 in row order).
    QString record(const QString& name, const std::vector<std::optional<std::string>>& nums) {
        const QString file = path(name);
        EXPECT_TRUE(RecordDatabase::create(file).ok());
        add_rows(file, nums);
        RawDb db(file);
        // Copies each Ch1 text into Ch20 with a leading "w": "v3" loses its first character to
        // give "3", so Ch20 becomes "w3". The test treats an empty return from exec as success.
        EXPECT_EQ(db.exec("UPDATE DATA SET Ch20 = 'w' || substr(Ch1, 2)"), "");
        return file;
    }

    // Numbers run from 1, so numbered(3) gives {"1","2","3"}, and row i then holds text "v<i-1>".
    static std::vector<std::optional<std::string>> numbered(int count) {
        std::vector<std::optional<std::string>> nums;
        for (int i = 1; i <= count; ++i) {
            nums.emplace_back(std::to_string(i));
        }
        return nums;
    }

    // QTemporaryDir removes the folder and everything in it when the fixture is destroyed.
    QTemporaryDir dir_;
};

// Only entries ending in lowercase ".mdb" are expected, including the directory Folder.mdb, while
// ".MDB", ".bak", ".txt" and the dot-prefixed file are left out.
TEST_F(RecordChannelReaderTest, ListsTheMdbEntriesOfTheRecordFolderOnly) {
    for (const char* name : {"Record2.mdb", "test.mdb", "Record5.MDB", "notes.txt",
                             "Record1.mdb.bak", ".hidden.mdb"}) {
        QFile file(path(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name;
    }
    ASSERT_TRUE(QDir(db_folder()).mkdir(QStringLiteral("Folder.mdb")));
    QStringList listed = list_record_files(db_folder());
    listed.sort();
    EXPECT_EQ(listed, QStringList({"Folder.mdb", "Record2.mdb", "test.mdb"}));
    // A folder that does not exist yields an empty list rather than an error.
    EXPECT_TRUE(list_record_files(path(QStringLiteral("missing"))).isEmpty());
}

TEST_F(RecordChannelReaderTest, TidiesAndCountsBeforeReading) {
    // Both the null number and the empty string count as rows without a number, so three of the
    // five rows remain.
    const QString file = record("Record1.mdb", {"1", std::nullopt, "2", "", "5"});
    RecordChannelReader reader;
    const auto count = reader.open_and_tidy(file);
    ASSERT_TRUE(count.ok()) << count.error().toStdString();
    EXPECT_EQ(count.value(), 3);
    reader.close();
    // The rows without a number are gone from the file, the rest renumbered.
    EXPECT_EQ(nums_in_row_order(file), (std::vector<std::optional<std::string>>{"1", "2", "3"}));
}

TEST_F(RecordChannelReaderTest, ReadsAChannelOverARangeOfScanNumbers) {
    const QString file = record("Record1.mdb", numbered(10));
    RecordChannelReader reader;
    ASSERT_EQ(reader.open_and_tidy(file).value(), 10);

    // Channel index 0 is Ch1 and both scan bounds are inclusive, so scans 4 to 6 give three texts,
    // and scan n holds "v<n-1>".
    const auto middle = reader.channel_texts(0, 4, 6);
    ASSERT_TRUE(middle.ok());
    EXPECT_EQ(middle.value(),
              (std::vector<std::optional<QString>>{QStringLiteral("v3"), QStringLiteral("v4"),
                                                   QStringLiteral("v5")}));
    // Channel index 19 is Ch20; scans 9 to 12 give four slots.
    const auto last_channel = reader.channel_texts(19, 9, 12);
    ASSERT_TRUE(last_channel.ok());
    // Scans 11 and 12 are not in the file.
    EXPECT_EQ(last_channel.value(),
              (std::vector<std::optional<QString>>{QStringLiteral("w8"), QStringLiteral("w9"),
                                                   std::nullopt, std::nullopt}));
    const auto beyond = reader.channel_texts(0, 20, 22);
    ASSERT_TRUE(beyond.ok());
    // A range lying wholly past the last row still succeeds, with one empty slot per scan.
    EXPECT_EQ(beyond.value(), (std::vector<std::optional<QString>>(3)));

    // Ch2 was never written: NULL fields read as null texts, apart from absent rows.
    const auto unwritten = reader.channel_texts(1, 10, 11);
    ASSERT_TRUE(unwritten.ok());
    ASSERT_EQ(unwritten.value().size(), 2u);
    ASSERT_TRUE(unwritten.value()[0].has_value());
    // A present row with a NULL field gives a null QString inside the optional, while a missing
    // row gives no value, so callers can tell the two apart.
    EXPECT_TRUE(unwritten.value()[0]->isNull());
    EXPECT_FALSE(unwritten.value()[1].has_value());

    // Channel indices outside 0 to 19 are rejected rather than read as empty.
    EXPECT_FALSE(reader.channel_texts(20, 1, 2).ok());
    EXPECT_FALSE(reader.channel_texts(-1, 1, 2).ok());
}

TEST_F(RecordChannelReaderTest, LongRangesAreReadWholeAcrossPages) {
    const QString file = record("Record1.mdb", numbered(2500));
    RecordChannelReader reader;
    ASSERT_EQ(reader.open_and_tidy(file).value(), 2500);
    // Scans 999 to 2600 inclusive give 1602 slots, and the last 100 of them, scans 2501 to 2600,
    // are past the end.
    const auto texts = reader.channel_texts(0, 999, 2600);
    ASSERT_TRUE(texts.ok());
    ASSERT_EQ(texts.value().size(), 1602u);
    // Scan n holds "v<n − 1>"; scans beyond 2500 are absent.
    for (std::size_t k = 0; k < texts.value().size(); ++k) {
        const std::int64_t scan = 999 + std::int64_t(k);
        const std::optional<QString> expected =
            scan <= 2500 ? std::optional<QString>(QStringLiteral("v%1").arg(scan - 1))
                         : std::nullopt;
        ASSERT_EQ(texts.value()[k], expected) << "scan " << scan;
    }
}

TEST_F(RecordChannelReaderTest, RowsAppendedAfterTheTidyAreReadInPlace) {
    // A run appends while the plot reads: its rows continue the numbering.
    const QString file = record("Record1.mdb", numbered(3));
    RecordChannelReader reader;
    ASSERT_EQ(reader.open_and_tidy(file).value(), 3);
    // The reader is not reopened; the expected texts show the new rows hold "v3" and "v4" under
    // scans 4 and 5.
    add_rows(file, {"4", "5"}, 3);
    const auto texts = reader.channel_texts(0, 2, 5);
    ASSERT_TRUE(texts.ok());
    EXPECT_EQ(texts.value(),
              (std::vector<std::optional<QString>>{QStringLiteral("v1"), QStringLiteral("v2"),
                                                   QStringLiteral("v3"), QStringLiteral("v4")}));
}

TEST_F(RecordChannelReaderTest, StoredTextAndCountWithoutTidying) {
    const QString file = record("Record1.mdb", {"1", std::nullopt, "2"});
    const auto count = count_record_rows(file);
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(count.value(), 3) << "counting leaves the rows without a number";

    // Without tidying, scan 2 matches the row numbered "2", which is the third row, so the text is
    // "v2".
    const auto second = stored_channel_text(file, 0, 2);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.value(), std::optional<QString>(QStringLiteral("v2")));
    // A scan with no row succeeds with an empty optional rather than failing.
    const auto absent = stored_channel_text(file, 19, 7);
    ASSERT_TRUE(absent.ok());
    EXPECT_FALSE(absent.value().has_value());
    EXPECT_FALSE(stored_channel_text(file, 20, 1).ok());
}

// A text file, a directory and a missing path each make every entry point fail; the count also
// gives a non-empty message.
TEST_F(RecordChannelReaderTest, FilesThatAreNoRecordsSayWhy) {
    QFile text(path(QStringLiteral("Bad.mdb")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a database at all, just some text that is long enough");
    text.close();
    ASSERT_TRUE(QDir(db_folder()).mkdir(QStringLiteral("Folder.mdb")));
    for (const QString& name :
         {QStringLiteral("Bad.mdb"), QStringLiteral("Folder.mdb"), QStringLiteral("Missing.mdb")}) {
        const auto count = count_record_rows(path(name));
        EXPECT_FALSE(count.ok()) << name.toStdString();
        EXPECT_FALSE(count.error().isEmpty());
        RecordChannelReader reader;
        EXPECT_FALSE(reader.open_and_tidy(path(name)).ok()) << name.toStdString();
        EXPECT_FALSE(stored_channel_text(path(name), 0, 1).ok()) << name.toStdString();
    }
    // Opening and counting a missing path must not leave an empty database behind.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Missing.mdb"))))
        << "reading never creates a file";
}

}  // namespace
}  // namespace quillon
