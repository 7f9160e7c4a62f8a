#pragma once

#include <sqlite3.h>

#include <QFile>
#include <QString>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "records/record_database.h"

namespace quillon::bench {

// Writes a new record file of `rows` rows in one transaction, as fast as SQLite can:
// row i (from 0) gets the NUM num(i) (nullopt: NULL), the run's time text and the
// reading reading(i, c) on channel c. A file that cannot be made ends the benchmark.
inline void build_record_file(const QString& path, int rows,
                              const std::function<std::optional<std::string>(int)>& num,
                              const std::function<std::string(int, int)>& reading) {
    QFile::remove(path);
    if (!RecordDatabase::create(path)) {
        std::abort();
    }
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    // Fields by name: a record file may hold more than these 22.
    std::string sql = "INSERT INTO DATA (NUM, Time";
    for (int c = 0; c < kRecordChannelCount; ++c) {
        sql += ", Ch" + std::to_string(c + 1);
    }
    sql += ") VALUES (?1, ?2";
    for (int c = 0; c < kRecordChannelCount; ++c) {
        sql += ", ?" + std::to_string(c + 3);
    }
    sql += ")";
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    for (int i = 0; i < rows; ++i) {
        if (const std::optional<std::string> number = num(i)) {
            sqlite3_bind_text(stmt, 1, number->c_str(), -1, SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(stmt, 1);
        }
        sqlite3_bind_text(stmt, 2, "2015/03/07 14:05:09:123", -1, SQLITE_STATIC);
        for (int c = 0; c < kRecordChannelCount; ++c) {
            const std::string text = reading(i, c);
            sqlite3_bind_text(stmt, c + 3, text.c_str(), -1, SQLITE_TRANSIENT);
        }
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            std::abort();
        }
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

}  // namespace quillon::bench
