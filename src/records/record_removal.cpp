#include "records/record_removal.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "records/record_database.h"

namespace quillon {

namespace {

// The record file's own lock, taken through SQLite's file interface without reading a
// page (so no journal is opened, and nothing of the file is trusted).
class ExclusiveLock {
  public:
    explicit ExclusiveLock(const QString& path) {
        if (sqlite3_open_v2(record_engine_path(path).constData(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK ||
            sqlite3_db_readonly(db_, "main") != 0 ||
            sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file_) != SQLITE_OK ||
            file_ == nullptr || file_->pMethods == nullptr) {
            file_ = nullptr;
            return;
        }
        // The steps a writer takes: shared, reserved, exclusive (which waits for no one:
        // a refusal means another connection holds the file).
        for (const int level : {SQLITE_LOCK_SHARED, SQLITE_LOCK_RESERVED, SQLITE_LOCK_EXCLUSIVE}) {
            const int rc = file_->pMethods->xLock(file_, level);
            if (rc != SQLITE_OK) {
                result_ =
                    (rc & 0xff) == SQLITE_BUSY ? RemovalOutcome::InUse : RemovalOutcome::Failed;
                return;
            }
            level_ = level;
        }
        result_ = RemovalOutcome::Removed;
    }
    ~ExclusiveLock() {
        if (file_ != nullptr && level_ != SQLITE_LOCK_NONE) {
            file_->pMethods->xUnlock(file_, SQLITE_LOCK_NONE);
        }
        sqlite3_close(db_);
    }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

    // Removed once the lock is held; InUse or Failed otherwise.
    RemovalOutcome result() const { return result_; }

  private:
    sqlite3* db_ = nullptr;
    sqlite3_file* file_ = nullptr;
    int level_ = SQLITE_LOCK_NONE;
    RemovalOutcome result_ = RemovalOutcome::Failed;
};

bool remove_if_present(const QString& path) {
    const QFileInfo info(path);
    return (!info.exists() && !info.isSymLink()) || QFile::remove(path);
}

}  // namespace

RemovalOutcome remove_record_file(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink()) {
        return QFile::remove(path) ? RemovalOutcome::Removed : RemovalOutcome::Failed;
    }
    if (!info.isFile()) {
        return RemovalOutcome::Failed;
    }
    // The lock needs the file open for writing; a read-only file is deleted all the same.
    const QFile::Permissions permissions = QFile::permissions(path);
    const bool made_writable = !permissions.testFlag(QFile::WriteOwner) &&
                               QFile::setPermissions(path, permissions | QFile::WriteOwner);

    RemovalOutcome outcome;
    {
        const ExclusiveLock lock(path);
        outcome = lock.result();
        if (outcome == RemovalOutcome::Removed) {
            // Journals first: while the file exists and is locked nobody can open them.
            for (const char* suffix : {"-wal", "-shm", "-journal"}) {
                if (!remove_if_present(path + QLatin1String(suffix))) {
                    outcome = RemovalOutcome::Failed;
                }
            }
            if (outcome == RemovalOutcome::Removed && !QFile::remove(path)) {
                outcome = RemovalOutcome::Failed;
            }
        }
    }
    if (outcome != RemovalOutcome::Removed && made_writable) {
        QFile::setPermissions(path, permissions);
    }
    return outcome;
}

QString removal_message(RemovalOutcome outcome, const QString& path) {
    const QString shown = QDir::toNativeSeparators(path);
    switch (outcome) {
        case RemovalOutcome::Removed:
            break;
        case RemovalOutcome::InUse:
            return QStringLiteral(
                       "The record file %1 was not deleted: a run or another program is "
                       "using it. Stop the run (or close the program that has it open), "
                       "then delete it again.")
                .arg(shown);
        case RemovalOutcome::Failed:
            return QStringLiteral(
                       "The record file %1 could not be deleted: it is no longer there, is "
                       "not a file, or its folder may not be changed. Check that it is still "
                       "in %2 and that you may change that folder, then try again.")
                .arg(shown, QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
    }
    return {};
}

}  // namespace quillon
