#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quillon {

// A reading connection of its own to a record file, for work that reads the whole table
// DATA (an export, the record's figures) on any thread: hardened as every record
// connection is, read-only (query_only), and inside one read transaction, so what it
// reads is the file as it was when it opened, while a run may go on storing into it.
// The file is expected to have passed RecordDatabase::open's check.
class RecordSnapshot {
  public:
    RecordSnapshot() = default;
    ~RecordSnapshot();
    RecordSnapshot(const RecordSnapshot&) = delete;
    RecordSnapshot& operator=(const RecordSnapshot&) = delete;

    // Empty on success, else the engine's reason (a sentence).
    QString open(const QString& path);
    // A statement over the snapshot, finalized with the snapshot; null on failure
    // (error() says why).
    sqlite3_stmt* prepare(const QByteArray& sql);
    // The engine's last message, as a sentence.
    QString error() const;

  private:
    sqlite3* db_ = nullptr;
    std::vector<sqlite3_stmt*> statements_;
};

}  // namespace quillon
