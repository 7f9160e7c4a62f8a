#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <map>
#include <mutex>

#include "records/record_database.h"

struct pg_conn;
struct pg_cancel;

namespace quillon {

// The version of the central tables this program writes; a server with a newer one is
// left alone.
constexpr int kCentralSchemaVersion = 1;

// What is wrong with a libpq connection string (key = value pairs or a postgresql://
// address) before it is used, or empty: it must parse, and it must hold no password,
// which would then be kept in plain text in the settings file (libpq takes it from
// ~/.pgpass or PGPASSWORD instead).
QString connection_text_problem(const QString& connection);

// The server a connection string names, without any password, for messages:
// "logger@db.lab:5432/measurements"; parts it leaves to libpq's defaults are left out.
QString describe_server(const QString& connection);

// One connection to the central PostgreSQL database, used by one thread at a time
// (cancel() may come from any thread). Every statement is fixed text; values go as
// parameters or as COPY data, never into the SQL.
class CentralDatabase {
  public:
    CentralDatabase() = default;
    ~CentralDatabase();
    CentralDatabase(const CentralDatabase&) = delete;
    CentralDatabase& operator=(const CentralDatabase&) = delete;

    // Connects (waiting at most kConnectTimeoutMs, and giving up as soon as *stop is
    // set) and, with create_schema, makes the central tables when the server has none
    // and has commits return before the server's disk has them (see connect()). The
    // text of a failure, empty on success.
    QString connect(const QString& connection, bool create_schema,
                    const std::atomic<bool>* stop = nullptr);
    static constexpr int kConnectTimeoutMs = 10000;
    void disconnect();
    bool connected() const { return conn_ != nullptr; }

    // "PostgreSQL 15.18"
    QString server_version() const;
    // The schema version the server holds, 0 when it has no central tables yet.
    DbResult<int> schema_version();
    // Per record name, the highest scan number of the bench on the server (how far
    // shipping got, also before a restart) and the newest time shipped (UTC, ISO 8601).
    struct Shipped {
        qint64 num = 0;
        QString time;
    };
    DbResult<std::map<QString, Shipped>> shipped_numbers(const QString& bench);
    // The number of readings the server holds for the bench.
    DbResult<qint64> reading_count(const QString& bench);

    // Adds readings in one transaction: copy_text is lines of COPY text in the column
    // order of the readings table (append_copy_line). Readings already there (the same
    // bench, serial, record, number and channel) are passed over, so sending a batch
    // again after a failure never doubles a reading.
    QString send(const QByteArray& copy_text);
    // The same streamed, so that the server stores while the rest is made: begin_copy,
    // put_copy with each piece as it is made, then end_copy with the whole text (needed
    // again when some of it is there already). abort_copy ends it keeping nothing.
    QString begin_copy();
    void put_copy(const char* data, qsizetype size);
    QString end_copy(const QByteArray& copy_text);
    void abort_copy(const char* reason);

    // Breaks off the statement in flight (from another thread); it then fails.
    void cancel();

  private:
    QString create_schema();
    // One COPY ... FROM STDIN of copy_text; duplicate tells a key already there.
    QString copy(const char* statement, const QByteArray& copy_text, bool* duplicate);
    QString start_copy(const char* statement);
    // Ends the COPY in progress: the data was sent in full when sent.
    QString finish_copy(bool sent, bool* duplicate);
    // After a failure: the transaction rolled back, or the broken connection closed.
    void give_up();
    QString exec(const char* sql);
    QString failure() const;

    pg_conn* conn_ = nullptr;
    std::mutex cancel_mutex_;
    pg_cancel* cancel_ = nullptr;
    bool copy_sent_ = false;  // every piece of the COPY in progress went out
};

}  // namespace quillon
