#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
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
    // TimeMs and Run, beside the 22 fields: null in files made before them and in rows
    // stored by other programs.
    QString time_ms;
    QString run;

    QString& num() { return fields[0]; }
    const QString& num() const { return fields[0]; }
    QString& time() { return fields[1]; }
    const QString& time() const { return fields[1]; }
    // Channel index 0..19 is field Ch1..Ch20.
    QString& channel(int index) { return fields[2 + index]; }
    const QString& channel(int index) const { return fields[2 + index]; }
    // The field by name, any case ("num", "Time", "CH1", "TimeMs", "Run"); a null
    // QString for an unknown name.
    QString field(QStringView name) const;
};

// One line of table RUNS: a run that stored in the file, its start and end (TimeMs
// texts; the end is null while the run lasts or when it was cut off) and the setup it
// applied, as setup-file text.
struct RunRecord {
    std::int64_t run = 0;
    QString start;
    QString end;
    QString setup;
};

// One channel's field of a row, with the row's identity and number: what a plot of one
// channel needs, without the other 21 fields.
struct ChannelCell {
    std::int64_t rowid = 0;
    QString num;
    QString text;  // null for SQL NULL
};

// One row as a page on screen reads it: each field's UTF-8 text cut by
// cut_engine_text (a BLOB to as many bytes), a null view for SQL NULL. The texts point
// into the engine's row and last only while the row is visited.
struct CutRow {
    std::int64_t rowid = 0;
    std::array<QByteArrayView, kRecordFieldCount> fields{};
    QByteArrayView time_ms;
    QByteArrayView run;
};

// The first max_chars characters of a UTF-8 text as the engine's substr(text, 1,
// max_chars) counts them: a byte from 0xC0 up with the continuation bytes (10xxxxxx)
// after it is one character, any other byte is one (so malformed text is cut the same
// way), and a NUL ends the text.
QByteArrayView cut_engine_text(QByteArrayView text, int max_chars);

// The field names in table order: NUM, Time, Ch1 .. Ch20.
const std::array<QString, kRecordFieldCount>& record_field_names();
// Position of a field name in table order, matched without regard to case; -1 if none.
int record_field_index(QStringView name);
// The fields beside the 22: a scan's local time with milliseconds and offset, and the
// number of the run (table RUNS) that stored it.
inline const QString kTimeMsField = QStringLiteral("TimeMs");
inline const QString kRunField = QStringLiteral("Run");
// A time as TimeMs holds it: ISO 8601 local time with milliseconds and the offset from
// UTC, e.g. 2026-12-17T05:21:07.125+01:00; null for an invalid time.
QString time_ms_text(const QDateTime& time);

// The scan number a NUM text holds when it is written as this program writes numbers
// (decimal digits without sign or leading zero); nullopt for any other text.
std::optional<std::int64_t> stored_scan_number(QStringView num);
// The same for a NUM text in UTF-8.
std::optional<std::int64_t> stored_scan_number(QByteArrayView num);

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
    // The file remembers (table TIDY_MARK) the row up to which it is tidy and how many
    // rows that is, and append moves the mark on, so only rows after it are read: a file
    // this program keeps costs the same at a million rows as at ten. A file without the
    // mark, or whose rows up to it were changed by another program as far as cheap checks
    // of the index show (its first or marked row renumbered or gone, a row without a
    // proper number, pages freed), is tidied whole once.
    DbResult<std::int64_t> tidy_and_count();
    // What the last tidy_and_count read: whether the whole file, and how many rows.
    struct TidyWork {
        bool whole = false;
        std::int64_t rows_read = 0;
    };
    const TidyWork& last_tidy() const noexcept { return last_tidy_; }

    // Adds one row at the end; committed and synced to disk when this returns.
    // A null QString is stored as NULL, except a null time, which is stored as the empty
    // text (every stored scan has a time text). time_ms and run go to the fields TimeMs
    // and Run, which are added to a file made before them when either is given.
    DbStatus append(const QString& num, const QString& time,
                    const std::array<QString, kRecordChannelCount>& channels,
                    const QString& time_ms = QString(), const QString& run = QString());
    // Adds the fields TimeMs and Run to a file made before them (rows stored earlier hold
    // NULL there); nothing when they are there.
    DbStatus add_run_fields();
    bool has_run_fields() const noexcept { return has_time_ms_ && has_run_; }

    // A run begins storing in the file: a new line in table RUNS (made when first
    // needed) with the next run number, its start and the setup applied; returns the run
    // number. Committed and synced like a scan.
    DbResult<std::int64_t> begin_run(const QString& start, const QString& setup);
    // Notes the end of the run.
    DbStatus end_run(std::int64_t run, const QString& end);
    // The RUNS lines in run order (none when the file has no such table).
    DbResult<std::vector<RunRecord>> runs();

    // Adds one line to the table RUN_EVENTS (Time, Event: texts, Time as in DATA), made
    // when first needed, so a file tells when an instrument was lost and came back;
    // committed and synced like a scan. Files without the table stay as they are.
    DbStatus append_event(const QString& time, const QString& event);
    // The RUN_EVENTS lines in the order added (none when the file has no such table).
    DbResult<std::vector<std::pair<QString, QString>>> run_events();

    // The number of rows: read from the tidy mark when it covers every row and the
    // file's checks pass, else counted.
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
    // As above, each field cut to its first max_chars characters (cut_engine_text): what
    // a page on screen shows, read without copying a long text out of the file.
    DbResult<std::vector<RecordRow>> rows_from_number(std::int64_t number, int limit,
                                                      int max_chars);
    // The same rows handed to visit one by one as CutRow, without a QString made: a page
    // of a thousand rows is read in the engine's own buffers; visit returns false to stop.
    DbStatus visit_cut_rows_from_number(std::int64_t number, int limit, int max_chars,
                                        const std::function<bool(const CutRow&)>& visit);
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
    // Steps the query of rows from the one numbered number, handing each result row to
    // take (columns as read_row reads them); take returns false to stop there.
    DbStatus step_rows_from_number(std::int64_t number, int limit,
                                   const std::function<bool(sqlite3_stmt*)>& take);
    DbStatus check_is_record_database();
    DbStatus ensure_num_index();
    DbStatus prepare_statements();
    DbStatus exec(const char* sql, const char* what);
    bool has_table(const char* name, bool* ok);
    DbResult<std::int64_t> single_number(const QByteArray& sql, std::int64_t bound = 0);
    // The tidy mark when it is there and the file passes the cheap checks.
    struct TidyMark {
        std::int64_t rowid = 0;
        std::int64_t count = 0;
    };
    DbResult<std::optional<TidyMark>> valid_tidy_mark();
    DbStatus write_tidy_mark(const TidyMark& mark);
    DbResult<std::int64_t> tidy_after(TidyMark mark, bool whole);

    sqlite3* db_ = nullptr;
    std::unique_ptr<Statements> statements_;
    QString path_;
    bool has_time_ms_ = false;
    bool has_run_ = false;
    TidyWork last_tidy_;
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
