#pragma once

// Helpers for the record database tests: fill and inspect record files through a
// connection of their own, so the tests do not rely on the code under test for that.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <QString>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quillon::testing {

// A raw connection to a database file, closed on destruction.
class RawDb {
  public:
    explicit RawDb(const QString& path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
        rc_ = sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, flags, nullptr);
        sqlite3_busy_timeout(db_, 30000);
    }
    ~RawDb() { sqlite3_close(db_); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    bool ok() const { return rc_ == SQLITE_OK; }
    sqlite3* get() const { return db_; }

    // Runs statements; returns the engine's error text, empty on success.
    std::string exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message != nullptr ? message : "error";
            sqlite3_free(message);
            return text;
        }
        return {};
    }

    // The first column of every row of a query; NULL reads as nullopt.
    std::vector<std::optional<std::string>> column(const std::string& sql) {
        std::vector<std::optional<std::string>> values;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(db_) << " in " << sql;
            return values;
        }
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            if (sqlite3_column_type(stmt, 0) == SQLITE_NULL) {
                values.emplace_back(std::nullopt);
            } else {
                values.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            }
        }
        sqlite3_finalize(stmt);
        return values;
    }

  private:
    sqlite3* db_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

// Appends rows to table DATA in one transaction: row i gets NUM nums[i] (nullopt =
// NULL), Time "t<i>" and Ch1 "v<i>", counting i from first_tag.
inline void add_rows(const QString& path, const std::vector<std::optional<std::string>>& nums,
                     int first_tag = 0) {
    RawDb db(path);
    ASSERT_TRUE(db.ok());
    ASSERT_EQ(db.exec("BEGIN"), "");
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), "INSERT INTO DATA (NUM, Time, Ch1) VALUES (?1, ?2, ?3)",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    for (std::size_t i = 0; i < nums.size(); ++i) {
        if (nums[i]) {
            sqlite3_bind_text(stmt, 1, nums[i]->c_str(), -1, SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(stmt, 1);
        }
        const std::string tag = std::to_string(first_tag + static_cast<int>(i));
        sqlite3_bind_text(stmt, 2, ("t" + tag).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 3, ("v" + tag).c_str(), -1, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    ASSERT_EQ(db.exec("COMMIT"), "");
}

// NUM of every row in row order.
inline std::vector<std::optional<std::string>> nums_in_row_order(const QString& path) {
    RawDb db(path, SQLITE_OPEN_READONLY);
    return db.column("SELECT NUM FROM DATA ORDER BY rowid");
}

}  // namespace quillon::testing
