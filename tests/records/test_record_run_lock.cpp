/*
 * Checks that once one RecordFiles has a record file open for storing, a second RecordFiles on the
 * same folder cannot open that file. The lock lasts until the first closes the file or is
 * destroyed. Creating the file by name still succeeds meanwhile; only open_record_file is refused,
 * with a message. A refused open leaves the holder storing and other names free.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "records/record_files.h"
#include "support/fixed_folder.h"

namespace quillon {
namespace {

// Two runs (the window's and quillon-log's, or two of either) never store into one file.
class RecordRunLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("db")));
    }
    QTemporaryDir dir_;
    // Members are built in declaration order, so dir_ exists before folder_ takes its path.
    FixedFolder folder_{dir_.path()};
};

TEST_F(RecordRunLockTest, SecondRunOnTheFileIsRefusedUntilTheFirstCloses) {
    RecordFiles first(folder_);
    RecordFiles second(folder_);
    ASSERT_EQ(first.create_record_file(0, QStringLiteral("Record1")), QString());
    ASSERT_EQ(first.open_record_file(0), QString());

    // Slot 2 of the second run uses the same name as slot 0 of the first, so the lock follows the
    // file, not the slot number.
    ASSERT_EQ(second.create_record_file(2, QStringLiteral("Record1")), QString());
    const QString refused = second.open_record_file(2);
    EXPECT_TRUE(refused.contains(QStringLiteral("another run is storing into it")))
        << refused.toStdString();
    EXPECT_FALSE(second.is_open(2));
    // The refused run left the file as it was: the first one stores on.
    std::array<QString, kRecordChannelCount> readings{};
    readings[0] = QStringLiteral("+1.000000E+00");
    EXPECT_EQ(first.append_scan(0, 1, QStringLiteral("2026/12/17 10:00:00"), readings), QString());

    // Another name is free meanwhile.
    ASSERT_EQ(second.create_record_file(3, QStringLiteral("Record2")), QString());
    EXPECT_EQ(second.open_record_file(3), QString());

    EXPECT_EQ(first.close_record_file(0), QString());
    EXPECT_EQ(second.open_record_file(2), QString());
    // After reopening, the second run sees the one scan the first run appended.
    EXPECT_EQ(second.db_base_count(2), 1);
    EXPECT_EQ(second.close_record_file(2), QString());
    EXPECT_EQ(second.close_record_file(3), QString());
}

TEST_F(RecordRunLockTest, LockGoesWithItsHolder) {
    RecordFiles later(folder_);
    ASSERT_EQ(later.create_record_file(0, QStringLiteral("Record1")), QString());
    {
        RecordFiles gone(folder_);
        ASSERT_EQ(gone.create_record_file(0, QStringLiteral("Record1")), QString());
        ASSERT_EQ(gone.open_record_file(0), QString());
        // gone is destroyed at the end of this block without calling close_record_file. Later's
        // successful open afterwards shows that destroying the holder releases its lock.
        EXPECT_FALSE(later.open_record_file(0).isEmpty());
    }
    EXPECT_EQ(later.open_record_file(0), QString());
    EXPECT_EQ(later.close_record_file(0), QString());
}

}  // namespace
}  // namespace quillon
