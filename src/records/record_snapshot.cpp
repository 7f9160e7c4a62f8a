/*
 * Opens a private connection, hardens it, then begins a read transaction whose snapshot every
 * later statement shares until the destructor. Statements from prepare are kept so the destructor
 * finalizes them before it closes the connection. The connection is opened NOMUTEX, so it and its
 * statements must be used by one thread at a time.
 */
#include "records/record_snapshot.h"

#include <sqlite3.h>

#include "records/record_database.h"

namespace quillon {

RecordSnapshot::~RecordSnapshot() {
    for (sqlite3_stmt* statement : statements_) {
        sqlite3_finalize(statement);
    }
    sqlite3_close(db_);
}

QString RecordSnapshot::open(const QString& path) {
    if (sqlite3_open_v2(record_engine_path(path).constData(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        return error();
    }
    // Defensive mode, an untrusted schema and triggers and views switched off keep code stored in
    // the file from running while it is read.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    // Waits up to kBusyTimeoutMs for another connection's lock instead of failing at once.
    sqlite3_busy_timeout(db_, RecordDatabase::kBusyTimeoutMs);
    // BEGIN alone takes no snapshot; the first read does, so read the schema now.
    if (sqlite3_exec(db_, "PRAGMA query_only=1; BEGIN; SELECT count(*) FROM sqlite_master", nullptr,
                     nullptr, nullptr) != SQLITE_OK) {
        return error();
    }
    return {};
}

sqlite3_stmt* RecordSnapshot::prepare(const QByteArray& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.constData(), int(sql.size()), &statement, nullptr) !=
        SQLITE_OK) {
        // A failed prepare may still leave a statement behind; finalizing a null one does nothing.
        sqlite3_finalize(statement);
        return nullptr;
    }
    statements_.push_back(statement);
    return statement;
}

QString RecordSnapshot::error() const {
    // A null db_ means sqlite3_open_v2 could not allocate a connection.
    return db_ != nullptr ? QString::fromUtf8(sqlite3_errmsg(db_)) + QLatin1Char('.')
                          : QStringLiteral("The engine has no memory left.");
}

}  // namespace quillon
