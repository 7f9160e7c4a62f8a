#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quillon {

// The outcome of a record file operation: success, or a text that says what failed.
class [[nodiscard]] DbStatus {
  public:
    DbStatus() = default;  // success
    static DbStatus failure(QString message);
    // Another connection (often another program) held the file's write lock for longer
    // than this connection waits: the same operation may succeed later.
    static DbStatus locked(QString message);

    bool ok() const noexcept { return error_.isEmpty(); }
    explicit operator bool() const noexcept { return ok(); }
    const QString& error() const noexcept { return error_; }
    bool is_locked() const noexcept { return locked_; }

  private:
    QString error_;
    bool locked_ = false;
};

// A value, or the text of the failure that prevented it.
template <typename T>
class [[nodiscard]] DbResult {
  public:
    DbResult(T value) : value_(std::move(value)) {}              // NOLINT: implicit on purpose
    DbResult(DbStatus failure) : status_(std::move(failure)) {}  // NOLINT

    bool ok() const noexcept { return status_.ok(); }
    explicit operator bool() const noexcept { return ok(); }
    const QString& error() const noexcept { return status_.error(); }
    const DbStatus& status() const noexcept { return status_; }
    // The value; default-constructed when the operation failed.
    const T& value() const noexcept { return value_; }
    T& value() noexcept { return value_; }

  private:
    T value_{};
    DbStatus status_;
};

constexpr int kRecordChannelCount = 20;
constexpr int kRecordFieldCount = 2 + kRecordChannelCount;  // NUM, Time, Ch1 .. Ch20

// One row of table DATA. A field that holds SQL NULL reads as a null QString
// (isNull()), an empty text as an empty but non-null one; writing works the same way.
struct RecordRow {
    std::int64_t rowid = 0;  // the row's identity in the file, for update_row/delete_row
    std::array<QString, kRecordFieldCount> fields{};

    QString& num() { return fields[0]; }
    const QString& num() const { return fields[0]; }
    QString& time() { return fields[1]; }
    const QString& time() const { return fields[1]; }
    // Channel index 0..19 is field Ch1..Ch20.
    QString& channel(int index) { return fields[2 + index]; }
    const QString& channel(int index) const { return fields[2 + index]; }
    // The field by name, any case ("num", "Time", "CH1"); a null QString for an
    // unknown name.
    QString field(QStringView name) const;
};

// One channel's field of a row, with the row's identity and number: what a plot of one
// channel needs, without the other 21 fields.
struct ChannelCell {
    std::int64_t rowid = 0;
    QString num;
    QString text;  // null for SQL NULL
};

// The field names in table order: NUM, Time, Ch1 .. Ch20.
const std::array<QString, kRecordFieldCount>& record_field_names();
// Position of a field name in table order, matched without regard to case; -1 if none.
int record_field_index(QStringView name);
// The scan number a NUM text holds when it is written as this program writes numbers
// (decimal digits without sign or leading zero); nullopt for any other text.
std::optional<std::int64_t> stored_scan_number(QStringView num);

// One record file: an SQLite database with table DATA of 22 text fields, rows kept in
// the order added. Several connections (the run and the record windows) may hold the
// same file at once: the file uses a WAL journal, every commit is synced to disk
// (synchronous=FULL) and a connection waits up to kBusyTimeoutMs for another's write
// to finish instead of failing. No operation throws; failures come back as texts.
// An object may move between threads but is used by one thread at a time.
class RecordDatabase {
  public:
    static constexpr int kBusyTimeoutMs = 30000;

    RecordDatabase();
    ~RecordDatabase();
    RecordDatabase(RecordDatabase&& other) noexcept;
    RecordDatabase& operator=(RecordDatabase&& other) noexcept;
    RecordDatabase(const RecordDatabase&) = delete;
    RecordDatabase& operator=(const RecordDatabase&) = delete;

    // Creates a new record file holding an empty table DATA. Refuses when anything
    // exists at path. The file appears complete or not at all: it is built under a
    // temporary name in the same folder and renamed into place.
    static DbStatus create(const QString& path);

    // Opens an existing record file for shared reading and writing and checks that it
    // is one (an SQLite database with table DATA and its 22 fields, without triggers or
    // views). A symbolic link in place of the file is refused (links among the folders
    // above it are followed); the schema is not trusted to run functions, and writes
    // that could corrupt the file outside SQL are off. Closes any file this object held
    // before. On failure the object stays closed.
    DbStatus open(const QString& path);
    bool is_open() const noexcept { return db_ != nullptr; }
    // How long an operation waits for another connection's write lock (kBusyTimeoutMs
    // after open); a run that must never stall waits briefly and tries again later.
    void set_busy_timeout(int milliseconds);
    const QString& path() const noexcept { return path_; }
    // Releases the file; harmless when nothing is open.
    DbStatus close();

    // In one transaction: deletes the rows without a number (NUM NULL or empty) and
    // renumbers the rest 1, 2, 3 ... in row order, rewriting only rows whose NUM is not
    // already that number's text. Returns the number of rows.
    DbResult<std::int64_t> tidy_and_count();

    // Adds one row at the end; committed and synced to disk when this returns.
    // A null QString is stored as NULL, except a null time, which is stored as the empty
    // text (every stored scan has a time text).
    DbStatus append(const QString& num, const QString& time,
                    const std::array<QString, kRecordChannelCount>& channels);

    // Adds one line to the table RUN_EVENTS (Time, Event: texts, Time as in DATA), made
    // when first needed, so a file tells when an instrument was lost and came back;
    // committed and synced like a scan. Files without the table stay as they are.
    DbStatus append_event(const QString& time, const QString& event);
    // The RUN_EVENTS lines in the order added (none when the file has no such table).
    DbResult<std::vector<std::pair<QString, QString>>> run_events();

    DbResult<std::int64_t> row_count();
    // Up to limit rows after the row with the given rowid, in row order; start with
    // after_rowid 0 and continue with the last rowid returned.
    DbResult<std::vector<RecordRow>> rows_after(std::int64_t after_rowid, int limit);
    // The rows whose NUM is the decimal text of number, in row order.
    DbResult<std::vector<RecordRow>> rows_with_num(std::int64_t number);
    // Up to limit rows in row order, from the first row whose NUM is the decimal text of
    // number on; none when no row has that number. In a tidied file these are the rows
    // numbered number, number + 1, ...: a page read with one query.
    DbResult<std::vector<RecordRow>> rows_from_number(std::int64_t number, int limit);
    // As above, each field cut to its first max_chars characters: what a page on screen
    // shows, read without copying a long text out of the file.
    DbResult<std::vector<RecordRow>> rows_from_number(std::int64_t number, int limit,
                                                      int max_chars);
    // As rows_from_number, each whole row handed to visit as it is read, so the rows of a
    // page are never all held at once; visit returns false to stop there.
    DbStatus visit_rows_from_number(std::int64_t number, int limit,
                                    const std::function<bool(const RecordRow&)>& visit);
    // As rows_from_number and rows_after, one channel (index 0..19) of each row only.
    DbResult<std::vector<ChannelCell>> channel_from_number(int channel, std::int64_t number,
                                                           int limit);
    DbResult<std::vector<ChannelCell>> channel_after(int channel, std::int64_t after_rowid,
                                                     int limit);
    // Rewrites every field of the row with row.rowid; fails if there is no such row.
    DbStatus update_row(const RecordRow& row);
    // Removes the row; fails if there is no such row.
    DbStatus delete_row(std::int64_t rowid);

    // The connection's storage settings, as the engine reports them.
    struct StorageSettings {
        QString journal_mode;  // "wal"
        int synchronous = -1;  // 2 = FULL
        int busy_timeout_ms = -1;
        bool defensive = false;      // no writes that corrupt the file outside SQL
        bool trusted_schema = true;  // whether the schema may run any function
    };
    DbResult<StorageSettings> storage_settings();

  private:
    struct Statements;

    DbStatus fail(const QString& what) const;  // what failed, with the engine's message
    DbResult<std::vector<ChannelCell>> channel_cells(int channel, const char* where,
                                                     const QByteArray& first, int limit);
    // max_chars < 0: the statement takes no third parameter.
    DbStatus step_rows_from_number(sqlite3_stmt* statement, std::int64_t number, int limit,
                                   int max_chars,
                                   const std::function<bool(const RecordRow&)>& visit);
    DbStatus check_is_record_database();
    DbStatus ensure_num_index();
    DbStatus exec(const char* sql, const char* what);

    sqlite3* db_ = nullptr;
    std::unique_ptr<Statements> statements_;
    QString path_;
};

// The longest record name, in UTF-8 bytes: name + ".mdb" must fit a file name (255
// bytes) also while a new file is built under its temporary name, 27 bytes longer, and
// with the suffix of the engine's journal files ("-journal", "-wal", "-shm").
constexpr int kMaxRecordNameBytes = 255 - 4 - 27 - 8;

// Whether name may be used as a record name: it becomes a file name in the folder "db",
// so it must not be empty, start with '.', contain "..", a path separator, a control or
// text-direction character or one of < > : " | ? *, nor begin or end with a blank (a
// name that looks like another), and must fit kMaxRecordNameBytes.
bool is_allowed_record_name(QStringView name);
// The invisible marks and overrides that change the direction of text, which can make a
// name show as another.
bool is_direction_control(QChar c);

// The path handed to SQLite for a record file: its folder with symbolic links resolved
// (an installation or its folder "db" may be reached through one) and the file name as
// it is, so that opening with SQLITE_OPEN_NOFOLLOW refuses a link in place of the file
// only.
QByteArray record_engine_path(const QString& path);

// The record file of a record name: db_folder / name + ".mdb".
QString record_file_path(const QString& db_folder, const QString& name);

}  // namespace quillon
