#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QString>

namespace quillon::testing {

// Another program's write transaction on a record file, as an SQLite tool holds it.
class ForeignWriteLock {
  public:
    explicit ForeignWriteLock(const QString& path) {
        EXPECT_EQ(sqlite3_open(path.toUtf8().constData(), &db_), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~ForeignWriteLock() { release(); }
    void release() {
        if (db_ != nullptr) {
            sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(db_);
            db_ = nullptr;
        }
    }

  private:
    sqlite3* db_ = nullptr;
};

}  // namespace quillon::testing
