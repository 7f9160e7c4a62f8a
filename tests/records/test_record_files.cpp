#include "records/record_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

#include "platform/program_folder.h"
#include "records/record_fixture.h"
#include "support/fixed_folder.h"
#include "support/foreign_write_lock.h"

namespace quillon {
namespace {

using testing::add_rows;
using testing::ForeignWriteLock;
using testing::nums_in_row_order;
using Nums = std::vector<std::optional<std::string>>;

std::array<QString, kRecordChannelCount> scan_readings(int scan) {
    std::array<QString, kRecordChannelCount> values;
    values.fill(QStringLiteral(" "));
    values[0] = QStringLiteral("+1.%1E-03").arg(scan);
    values[1] = QStringLiteral("+2.%1E+01").arg(scan);
    return values;
}

class RecordFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("db")));
    }

    QString db_file(const QString& name) const {
        return dir_.filePath(QStringLiteral("db/") + name + QStringLiteral(".mdb"));
    }

    // Everything below the program folder, to show that nothing else was touched.
    QStringList tree() const {
        QStringList entries;
        QDir root(dir_.path());
        for (const QString& name : root.entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                  QDir::NoDotAndDotDot)) {
            entries << name;
            if (QFileInfo(root.filePath(name)).isDir()) {
                for (const QString& inner : QDir(root.filePath(name))
                                                .entryList(QDir::AllEntries | QDir::Hidden |
                                                           QDir::System | QDir::NoDotAndDotDot)) {
                    entries << name + QLatin1Char('/') + inner;
                }
            }
        }
        return entries;
    }

    // One run of a slot: create, check, open, store scans numbered on from the file's,
    // close.
    void run(int slot, const QString& name, int scans, double* base = nullptr) {
        RecordFiles files(folder_);
        ASSERT_EQ(files.create_record_file(slot, name), QString());
        ASSERT_TRUE(files.record_file_exists(slot));
        ASSERT_EQ(files.open_record_file(slot), QString());
        if (base != nullptr) {
            *base = files.db_base_count(slot);
        }
        ASSERT_EQ(files.next_scan_number(slot), files.db_base_count(slot) + 1);
        for (int scan = 1; scan <= scans; ++scan) {
            ASSERT_EQ(files.append_scan(slot, files.db_base_count(slot) + scan,
                                        QStringLiteral("2015/03/07 14:05:%1").arg(scan),
                                        scan_readings(scan)),
                      QString());
        }
        files.close_record_file(slot);
    }

    QTemporaryDir dir_;
    FixedFolder folder_{dir_.path()};
};

TEST_F(RecordFilesTest, FirstRunCreatesTheFileAndNumbersFromOne) {
    RecordFiles files(folder_);
    ASSERT_EQ(files.create_record_file(0, QStringLiteral("Record1")), QString());
    EXPECT_EQ(files.db_path(0), db_file(QStringLiteral("Record1")));
    EXPECT_TRUE(files.record_file_exists(0));
    ASSERT_EQ(files.open_record_file(0), QString());
    EXPECT_EQ(files.db_base_count(0), 0.0);
    ASSERT_EQ(files.append_scan(0, 1, QStringLiteral("2015/03/07 14:05:09"), scan_readings(1)),
              QString());
    ASSERT_EQ(files.append_scan(0, 2, QStringLiteral("2015/03/07 14:05:10"), scan_readings(2)),
              QString());
    files.close_record_file(0);
    EXPECT_FALSE(files.is_open(0));

    RecordDatabase db;
    ASSERT_TRUE(db.open(db_file(QStringLiteral("Record1"))));
    const auto rows = db.rows_after(0, 10).value();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].num(), QStringLiteral("1"));
    EXPECT_EQ(rows[0].time(), QStringLiteral("2015/03/07 14:05:09"));
    EXPECT_EQ(rows[0].channel(0), QStringLiteral("+1.1E-03"));
    EXPECT_EQ(rows[0].channel(19), QStringLiteral(" "));
    EXPECT_EQ(rows[1].num(), QStringLiteral("2"));
}

TEST_F(RecordFilesTest, LaterRunsContinueTheNumbering) {
    double base = -1;
    run(0, QStringLiteral("Record1"), 3, &base);
    EXPECT_EQ(base, 0.0);
    run(2, QStringLiteral("Record1"), 2, &base);  // another slot, same record name
    EXPECT_EQ(base, 3.0);
    run(0, QStringLiteral("Record1"), 1, &base);
    EXPECT_EQ(base, 5.0);
    EXPECT_EQ(nums_in_row_order(db_file(QStringLiteral("Record1"))),
              (Nums{"1", "2", "3", "4", "5", "6"}));
}

TEST_F(RecordFilesTest, OpenTidiesAFileWithGapsAndRowsWithoutNumber) {
    run(1, QStringLiteral("Record2"), 0);
    add_rows(db_file(QStringLiteral("Record2")), {"1", "2", "5", std::nullopt, "7"});
    double base = -1;
    run(1, QStringLiteral("Record2"), 2, &base);
    EXPECT_EQ(base, 4.0);
    EXPECT_EQ(nums_in_row_order(db_file(QStringLiteral("Record2"))),
              (Nums{"1", "2", "3", "4", "5", "6"}));
}

TEST_F(RecordFilesTest, NamesAreUsedAsTheyAre) {
    const QString name = QStringLiteral("Oven 50%2 %1 Meßreihe");
    RecordFiles files(folder_);
    ASSERT_EQ(files.create_record_file(0, name), QString());
    EXPECT_EQ(files.db_path(0), db_file(name));
    EXPECT_EQ(tree(), (QStringList{QStringLiteral("db"),
                                   QStringLiteral("db/") + name + QStringLiteral(".mdb")}));
    EXPECT_EQ(files.open_record_file(0), QString());
}

TEST_F(RecordFilesTest, TheRecordNameZeroTouchesNothing) {
    RecordFiles files(folder_);
    EXPECT_EQ(files.create_record_file(0, QStringLiteral("0")), QString());
    EXPECT_TRUE(files.db_path(0).isEmpty());
    EXPECT_FALSE(files.record_file_exists(0));
    EXPECT_EQ(tree(), QStringList{QStringLiteral("db")});
    // The path of an earlier run under a real name stays as it was.
    ASSERT_EQ(files.create_record_file(1, QStringLiteral("Record2")), QString());
    const QString path = files.db_path(1);
    EXPECT_EQ(files.create_record_file(1, QStringLiteral("0")), QString());
    EXPECT_EQ(files.db_path(1), path);
}

TEST_F(RecordFilesTest, AMissingFolderDbLeavesNoFile) {
    ASSERT_TRUE(QDir(dir_.path()).rmdir(QStringLiteral("db")));
    RecordFiles files(folder_);
    EXPECT_NE(files.create_record_file(0, QStringLiteral("Record1")), QString());
    EXPECT_FALSE(files.record_file_exists(0));
    EXPECT_TRUE(tree().isEmpty());  // the folder "db" is not created either
    EXPECT_NE(files.open_record_file(0), QString());
    EXPECT_NE(files.append_scan(0, 1, QString(), scan_readings(1)), QString());
}

TEST_F(RecordFilesTest, RefusedNamesLeaveNoFileAnywhere) {
    // Files a name could reach outside the folder "db" if it were pasted into the path.
    const QStringList names = {QStringLiteral("../Record1"),  QStringLiteral("..\\x"),
                               QStringLiteral("sub/Record1"), QStringLiteral(".hidden"),
                               QStringLiteral("a:b"),         QStringLiteral(""),
                               QStringLiteral("what?")};
    RecordFiles files(folder_);
    for (const QString& name : names) {
        const QString error = files.create_record_file(0, name);
        EXPECT_FALSE(error.isEmpty()) << name.toStdString();
        EXPECT_FALSE(files.record_file_exists(0)) << name.toStdString();
        EXPECT_TRUE(files.db_path(0).isEmpty()) << name.toStdString();
    }
    EXPECT_EQ(tree(), QStringList{QStringLiteral("db")});
}

TEST_F(RecordFilesTest, AFileThatIsNoRecordDatabaseIsReportedAtOpen) {
    {
        QFile file(db_file(QStringLiteral("Record1")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a database at all, just text that happens to end in .mdb\n");
    }
    RecordFiles files(folder_);
    // An existing file is kept as it is, whatever it holds.
    ASSERT_EQ(files.create_record_file(0, QStringLiteral("Record1")), QString());
    EXPECT_TRUE(files.record_file_exists(0));
    const QString error = files.open_record_file(0);
    EXPECT_TRUE(error.contains(QLatin1String("not an SQLite database"))) << error.toStdString();
    EXPECT_FALSE(files.is_open(0));
    EXPECT_NE(files.append_scan(0, 1, QString(), scan_readings(1)), QString());
    files.close_record_file(0);  // a failed open leaves nothing to close
    files.close_record_file(3);
    files.close_record_file(7);  // no such slot: ignored as well
}

TEST_F(RecordFilesTest, SlotsOutsideTheTablesAreRefused) {
    RecordFiles files(folder_);
    EXPECT_NE(files.create_record_file(-1, QStringLiteral("Record1")), QString());
    EXPECT_NE(files.create_record_file(kSlotTableSize, QStringLiteral("Record1")), QString());
    EXPECT_NE(files.open_record_file(kSlotTableSize), QString());
    EXPECT_FALSE(files.record_file_exists(-1));
    EXPECT_EQ(tree(), QStringList{QStringLiteral("db")});
}

// The run appends to its open file while a record window opens, tidies and reads the
// same file again and again through a connection of its own. Neither side sees a
// failure ("database is locked" or any other), the window always sees the rows
// numbered 1..n, and at the end every scan is in the file exactly once.
TEST_F(RecordFilesTest, ARecordWindowReadsWhileTheRunAppends) {
    const QString name = QStringLiteral("Record1");
    run(0, name, 0);
    add_rows(db_file(name), {"1", "2", "4"});  // the run's open closes this gap first
    constexpr int kScans = 600;

    RecordFiles files(folder_);
    ASSERT_EQ(files.create_record_file(0, name), QString());
    ASSERT_EQ(files.open_record_file(0), QString());
    ASSERT_EQ(files.db_base_count(0), 3.0);

    std::atomic<bool> done{false};
    std::vector<QString> run_errors;
    // A failed check below returns early; the jthread then waits for the run to end.
    std::jthread run_thread([&] {
        for (int scan = 1; scan <= kScans; ++scan) {
            const QString error =
                files.append_scan(0, files.db_base_count(0) + scan, QStringLiteral("s%1").arg(scan),
                                  scan_readings(scan));
            if (!error.isEmpty()) {
                run_errors.push_back(error);
            }
        }
        done = true;
    });

    std::int64_t last_count = 0;
    int views = 0;
    while (!done || views < 3) {
        RecordDatabase window;
        const DbStatus opened = window.open(db_file(name));
        ASSERT_TRUE(opened) << opened.error().toStdString();
        const auto count = window.tidy_and_count();
        ASSERT_TRUE(count) << count.error().toStdString();
        ASSERT_GE(count.value(), last_count);
        last_count = count.value();
        // The window's view: rows 1..count in order, each number once.
        std::int64_t expected = 0;
        std::int64_t after = 0;
        for (;;) {
            const auto page = window.rows_after(after, 1000);
            ASSERT_TRUE(page) << page.error().toStdString();
            if (page.value().empty()) {
                break;
            }
            for (const RecordRow& row : page.value()) {
                if (expected == count.value()) {
                    break;  // rows the run added after the count
                }
                ASSERT_EQ(row.num(), QString::number(++expected));
            }
            after = page.value().back().rowid;
        }
        ASSERT_EQ(expected, count.value());
        if (count.value() > 0) {
            const auto newest = window.rows_with_num(count.value());
            ASSERT_TRUE(newest) << newest.error().toStdString();
            ASSERT_EQ(newest.value().size(), 1u);
        }
        ASSERT_TRUE(window.close());
        ++views;
    }
    run_thread.join();
    files.close_record_file(0);

    EXPECT_TRUE(run_errors.empty()) << run_errors.front().toStdString();
    const Nums nums = nums_in_row_order(db_file(name));
    ASSERT_EQ(nums.size(), std::size_t(3 + kScans));
    for (int k = 0; k < 3 + kScans; ++k) {
        ASSERT_EQ(nums[k], std::to_string(k + 1));
    }
    testing::RawDb raw(db_file(name));
    EXPECT_EQ(raw.column("SELECT Time FROM DATA WHERE NUM = '4'")[0], "s1");
    EXPECT_EQ(raw.column("SELECT Time FROM DATA WHERE NUM = '603'")[0], "s600");
}

// While another program holds the write lock, scans are held (no failure, no long wait)
// and stored in their order once it is free; nothing is lost or stored twice.
TEST_F(RecordFilesTest, ScansWaitForAForeignLockAndAreStoredInOrder) {
    RecordFiles files(folder_);
    ASSERT_EQ(files.create_record_file(0, QStringLiteral("Record1")), QString());
    ASSERT_EQ(files.open_record_file(0), QString());
    ASSERT_EQ(files.append_scan(0, 1, QStringLiteral("t1"), scan_readings(1)), QString());
    {
        ForeignWriteLock lock(db_file(QStringLiteral("Record1")));
        for (int scan = 2; scan <= 4; ++scan) {
            EXPECT_EQ(
                files.append_scan(0, scan, QStringLiteral("t%1").arg(scan), scan_readings(scan)),
                QString());
        }
        EXPECT_EQ(files.held_scans(0), 3);
        EXPECT_EQ(files.store_held_scans(0), QString());
        EXPECT_EQ(files.held_scans(0), 3);
    }
    ASSERT_EQ(files.append_scan(0, 5, QStringLiteral("t5"), scan_readings(5)), QString());
    EXPECT_EQ(files.held_scans(0), 0);
    EXPECT_EQ(files.close_record_file(0), QString());

    RecordDatabase db;
    ASSERT_TRUE(db.open(db_file(QStringLiteral("Record1"))));
    const auto rows = db.rows_after(0, 10).value();
    ASSERT_EQ(rows.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[i].num(), QString::number(i + 1));
        EXPECT_EQ(rows[i].time(), QStringLiteral("t%1").arg(i + 1));
        EXPECT_EQ(rows[i].channel(0), scan_readings(i + 1)[0]);
    }
}

// Closing at the end of a run waits as long as a record window would for the lock, so
// scans held until then are still stored when the other program lets go in time.
TEST_F(RecordFilesTest, ClosingStoresTheHeldScansOnceTheLockIsGone) {
    RecordFiles files(folder_);
    ASSERT_EQ(files.create_record_file(0, QStringLiteral("Record1")), QString());
    ASSERT_EQ(files.open_record_file(0), QString());
    ForeignWriteLock lock(db_file(QStringLiteral("Record1")));
    ASSERT_EQ(files.append_scan(0, 1, QStringLiteral("t1"), scan_readings(1)), QString());
    ASSERT_EQ(files.held_scans(0), 1);
    std::thread releaser([&lock] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        lock.release();
    });
    EXPECT_EQ(files.close_record_file(0), QString());
    releaser.join();

    RecordDatabase db;
    ASSERT_TRUE(db.open(db_file(QStringLiteral("Record1"))));
    EXPECT_EQ(db.rows_after(0, 10).value().size(), 1u);
}

}  // namespace
}  // namespace quillon
