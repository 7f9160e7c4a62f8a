#pragma once

#include <QString>

namespace quillon {

// Marks a record file as the one a run stores into, across processes: Quillon's window
// and quillon-log take it before storing, so two runs never append to one file. It is
// an advisory lock (flock) on the file itself, apart from SQLite's own locks, so record
// windows and SQLite tools read and write the file as before; the system lets it go
// when the holder ends in any way, kill -9 and power loss included.
class RecordRunLock {
  public:
    RecordRunLock() = default;
    ~RecordRunLock() { release(); }
    RecordRunLock(RecordRunLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    RecordRunLock& operator=(RecordRunLock&& other) noexcept;
    RecordRunLock(const RecordRunLock&) = delete;
    RecordRunLock& operator=(const RecordRunLock&) = delete;

    // Takes the file at path for this run; the text of the refusal, empty when taken.
    QString acquire(const QString& path);
    void release();
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace quillon
