// Deleting a record file: refused while a run of this program, a record window or
// another process holds the file, done once they have let it go, also for read-only
// files; a link in its place goes without its target.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "records/record_database.h"
#include "records/record_files.h"
#include "records/record_fixture.h"
#include "records/record_removal.h"
#include "support/fixed_folder.h"

namespace quillon {
namespace {

using testing::RawDb;

std::array<QString, kRecordChannelCount> readings(int scan) {
    std::array<QString, kRecordChannelCount> values;
    values.fill(QStringLiteral(" "));
    values[0] = QStringLiteral("+%1.000E-03").arg(scan);
    return values;
}

// Another process that holds a record file as long as it lives: it runs `hold`, says so
// through a pipe and then waits to be killed.
class HoldingProcess {
  public:
    explicit HoldingProcess(const std::function<bool()>& hold) {
        int fds[2];
        if (::pipe(fds) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const char answer = hold() ? 'y' : 'n';
            if (::write(fds[1], &answer, 1) != 1) {
                ::_exit(1);
            }
            for (;;) {
                ::pause();
            }
        }
        ::close(fds[1]);
        char answer = 0;
        ready_ = pid_ > 0 && ::read(fds[0], &answer, 1) == 1 && answer == 'y';
        ::close(fds[0]);
    }
    ~HoldingProcess() { end(); }
    HoldingProcess(const HoldingProcess&) = delete;
    HoldingProcess& operator=(const HoldingProcess&) = delete;

    bool ready() const { return ready_; }
    // Kills it as a crash would: nothing is closed in order.
    void end() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

  private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

class RecordInUseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("db")));
        folder_ = std::make_unique<FixedFolder>(dir_.path());
    }

    QString path(const QString& name = QStringLiteral("Record2")) const {
        return record_file_path(folder_->db_folder(), name);
    }

    // A record file with two scans, as a finished run leaves it.
    void store_two_scans() {
        RecordFiles run(*folder_);
        ASSERT_EQ(run.create_record_file(0, QStringLiteral("Record2")), QString());
        ASSERT_EQ(run.open_record_file(0), QString());
        ASSERT_EQ(run.append_scan(0, 1, QStringLiteral("t1"), readings(1)), QString());
        ASSERT_EQ(run.append_scan(0, 2, QStringLiteral("t2"), readings(2)), QString());
        run.close_record_file(0);
    }

    // Whether the record file and its journals are all gone.
    bool nothing_left() const {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            if (QFileInfo::exists(path() + QLatin1String(suffix))) {
                return false;
            }
        }
        return true;
    }

    QTemporaryDir dir_;
    std::unique_ptr<FixedFolder> folder_;
};

TEST_F(RecordInUseTest, ARunInThisProgramHoldsItsFileUntilItEnds) {
    RecordFiles run(*folder_);
    ASSERT_EQ(run.create_record_file(1, QStringLiteral("Record2")), QString());
    ASSERT_EQ(run.open_record_file(1), QString());
    ASSERT_EQ(run.append_scan(1, 1, QStringLiteral("t1"), readings(1)), QString());

    EXPECT_EQ(remove_record_file(path()), RemovalOutcome::InUse);
    ASSERT_TRUE(QFileInfo::exists(path()));
    // The run goes on storing as if nothing had happened.
    EXPECT_EQ(run.append_scan(1, 2, QStringLiteral("t2"), readings(2)), QString());

    run.close_record_file(1);
    EXPECT_EQ(remove_record_file(path()), RemovalOutcome::Removed);
    EXPECT_TRUE(nothing_left());
}

TEST_F(RecordInUseTest, AnotherProcessHoldingTheFileMakesItInUse) {
    store_two_scans();
    const struct {
        const char* name;
        std::function<bool()> hold;
    } holders[] = {
        {"a run of this program storing into it",
         [this] {
             static RecordFiles* run = new RecordFiles(*folder_);  // lives until killed
             return run->create_record_file(0, QStringLiteral("Record2")).isEmpty() &&
                    run->open_record_file(0).isEmpty() &&
                    run->append_scan(0, 1, QStringLiteral("t"), readings(1)).isEmpty();
         }},
        {"a record window with the file open",
         [this] {
             static RecordDatabase* db = new RecordDatabase;
             return db->open(path()).ok() && db->row_count().ok();
         }},
        {"another SQLite program that read it",
         [this] {
             sqlite3* db = nullptr;
             return sqlite3_open_v2(QFile::encodeName(path()).constData(), &db,
                                    SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                    sqlite3_exec(db, "SELECT count(*) FROM DATA", nullptr, nullptr, nullptr) ==
                        SQLITE_OK;
         }},
        {"another SQLite program in the middle of a write",
         [this] {
             sqlite3* db = nullptr;
             return sqlite3_open_v2(QFile::encodeName(path()).constData(), &db,
                                    SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                    sqlite3_exec(db, "BEGIN IMMEDIATE; DELETE FROM DATA", nullptr, nullptr,
                                 nullptr) == SQLITE_OK;
         }},
    };
    for (const auto& holder : holders) {
        SCOPED_TRACE(holder.name);
        HoldingProcess process(holder.hold);
        ASSERT_TRUE(process.ready());

        EXPECT_EQ(remove_record_file(path()), RemovalOutcome::InUse);
        ASSERT_TRUE(QFileInfo::exists(path()));
        {
            RecordDatabase db;  // the file is whole
            ASSERT_TRUE(db.open(path())) << "the refused deletion left the file usable";
            EXPECT_GE(db.row_count().value(), 2);
        }
        process.end();  // killed, as a crash would end it
    }
    // Nobody holds it now; what a killed holder left behind goes with it.
    EXPECT_EQ(remove_record_file(path()), RemovalOutcome::Removed);
    EXPECT_TRUE(nothing_left());
}

TEST_F(RecordInUseTest, FilesNobodyHoldsAreDeletedWhateverTheyHold) {
    store_two_scans();
    ASSERT_TRUE(QFile::setPermissions(path(), QFile::ReadOwner | QFile::ReadGroup));
    EXPECT_EQ(remove_record_file(path()), RemovalOutcome::Removed) << "a read-only record file";
    EXPECT_TRUE(nothing_left());

    QFile text(path(QStringLiteral("Record3")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a database at all");
    text.close();
    EXPECT_EQ(remove_record_file(text.fileName()), RemovalOutcome::Removed);
    EXPECT_FALSE(QFileInfo::exists(text.fileName()));
}

TEST_F(RecordInUseTest, ALinkGoesAsALinkAndMissingFilesOrFoldersFail) {
    const QString outside = dir_.filePath(QStringLiteral("outside.mdb"));
    ASSERT_TRUE(RecordDatabase::create(outside));
    ASSERT_TRUE(QFile::link(outside, path()));
    EXPECT_EQ(remove_record_file(path()), RemovalOutcome::Removed);
    EXPECT_FALSE(QFileInfo(path()).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside)) << "the link's target stays";

    EXPECT_EQ(remove_record_file(path(QStringLiteral("Record9"))), RemovalOutcome::Failed);
    ASSERT_TRUE(QDir(folder_->db_folder()).mkdir(QStringLiteral("Record8.mdb")));
    EXPECT_EQ(remove_record_file(path(QStringLiteral("Record8"))), RemovalOutcome::Failed);
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("Record8"))).isDir());
}

TEST_F(RecordInUseTest, ARunThatOpenedTheFileJustBeforeItsDeletionDoesNotStoreIntoIt) {
    // As a run leaves a file (WAL journal), and as another SQLite program may leave it.
    for (const char* journal : {"WAL", "DELETE"}) {
        SCOPED_TRACE(journal);
        store_two_scans();
        {
            RawDb db(path(), SQLITE_OPEN_READWRITE);
            ASSERT_EQ(db.exec(std::string("PRAGMA journal_mode=") + journal), "");
        }
        // The file's exclusive lock, as a deletion holds it.
        RawDb deleter(path(), SQLITE_OPEN_READWRITE);
        ASSERT_TRUE(deleter.ok());
        sqlite3_file* file = nullptr;
        ASSERT_EQ(sqlite3_file_control(deleter.get(), "main", SQLITE_FCNTL_FILE_POINTER, &file),
                  SQLITE_OK);
        for (const int level : {SQLITE_LOCK_SHARED, SQLITE_LOCK_RESERVED, SQLITE_LOCK_EXCLUSIVE}) {
            ASSERT_EQ(file->pMethods->xLock(file, level), SQLITE_OK);
        }
        // A run opens the file meanwhile and waits for the lock to read it.
        DbStatus opened;
        std::thread run([&] {
            RecordDatabase db;
            opened = db.open(path());
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (const char* suffix : {"", "-wal", "-shm"}) {
            QFile::remove(path() + QLatin1String(suffix));
        }
        file->pMethods->xUnlock(file, SQLITE_LOCK_NONE);
        run.join();

        EXPECT_FALSE(opened.ok()) << "the run would store into a file no longer in the folder";
    }
}

// The operator reads which file was kept, why, and what to do, in English.
TEST(RecordRemovalMessageTest, NamesTheFileTheReasonAndWhatToDo) {
    const QString file = QStringLiteral("/opt/quillon/db/Record2.mdb");
    EXPECT_EQ(removal_message(RemovalOutcome::Removed, file), QString());
    EXPECT_EQ(
        removal_message(RemovalOutcome::InUse, file),
        QStringLiteral("The record file /opt/quillon/db/Record2.mdb was not deleted: a run or "
                       "another program is using it. Stop the run (or close the program "
                       "that has it open), then delete it again."));
    EXPECT_EQ(removal_message(RemovalOutcome::Failed, file),
              QStringLiteral("The record file /opt/quillon/db/Record2.mdb could not be deleted: it "
                             "is no longer there, is not a file, or its folder may not be "
                             "changed. Check that it is still in /opt/quillon/db and that you "
                             "may change that folder, then try again."));
}

}  // namespace
}  // namespace quillon
