/*
 * Keeps record files: SQLite databases with a DATA table of TEXT fields (NUM, Time, Ch1 to Ch20,
 * and TimeMs and Run once added), an index on NUM, a one-row TIDY_MARK table, and optional RUNS
 * and RUN_EVENTS tables. RecordDatabase::open checks the schema, sets a WAL journal and full sync,
 * makes the NUM index and prepares the cached Statements; the other methods need that open
 * connection. tidy_and_count deletes unnumbered rows and renumbers the rest 1..n in rowid order.
 * The tidy mark records how far that numbering holds, so append can advance it and later tidies
 * read only newer rows. Free functions check names, build paths and list field names.
 */
#include "records/record_database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace quillon {

namespace {

// The tidy checks name this index with INDEXED BY, and such a query fails to prepare when the
// index is missing; open makes it for that reason.
constexpr const char* kNumIndex = "DATA_NUM";
// One row: the rowid up to which DATA is known tidy, how many rows that is, and the
// file's free page count then (deleting many rows frees pages, so a change tells of
// rows removed by another program).
constexpr const char* kTidyMarkTable = "TIDY_MARK";
// Also run by write_tidy_mark, so a file without the table gets one at its first tidy.
constexpr const char* kMakeTidyMark =
    "CREATE TABLE IF NOT EXISTS TIDY_MARK (Rowid INTEGER, Count INTEGER, Free INTEGER)";
// begin_run picks the next run from the largest Run, cast to an integer.
constexpr const char* kMakeRuns =
    "CREATE TABLE IF NOT EXISTS RUNS (Run INTEGER, Start TEXT, \"End\" TEXT, Setup TEXT)";

// A new file is built as ".<name>.mdb.<16 hex digits>.creating" beside its final name.
constexpr int kBuildingNameExtraBytes = 1 + 1 + 16 + 9;
// The longest journal file suffix: "-journal".
constexpr int kJournalSuffixBytes = 8;
// This pins kMaxRecordNameBytes at 216: a 216-byte name, ".mdb" (4 bytes), the building name's
// extra 27 bytes and "-journal" (8 bytes) together reach 255 bytes, the limit many file systems
// set on one name.
static_assert(kMaxRecordNameBytes + 4 + kBuildingNameExtraBytes + kJournalSuffixBytes == 255);

// Settings every connection gets before it reads the schema: no writes to the schema
// or file outside SQL's reach, no functions or virtual tables run from the schema, and
// no triggers or views (a record file never has them; the schema check refuses them too).
void harden(sqlite3* db) {
    // Each call sets an option to 1 or 0. The last argument is nullptr because the value is not
    // read back here; storage_settings reads DEFENSIVE back.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
}

// "NUM, Time, Ch1, ..., Ch20"
QByteArray field_list() {
    QByteArray list;
    // The fields come in the order of record_field_names. The placeholders bound by append and
    // update_row follow the same order.
    for (const QString& name : record_field_names()) {
        if (!list.isEmpty()) {
            list += ", ";
        }
        list += name.toLatin1();
    }
    return list;
}

QByteArray placeholders(int count) {
    QByteArray list;
    for (int i = 1; i <= count; ++i) {
        // Numbered placeholders: placeholders(3) gives "?1, ?2, ?3", so the nth bound value lands
        // on the nth listed field.
        list += (i > 1 ? ", ?" : "?") + QByteArray::number(i);
    }
    return list;
}

// A prepared statement that stays with the connection for its lifetime.
class Statement {
  public:
    Statement() = default;
    // sqlite3_finalize on a null statement does nothing, so a Statement that was never prepared
    // can be destroyed.
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int prepare(sqlite3* db, const QByteArray& sql) {
        // Finalizing first lets one Statement be prepared again, as write_tidy_mark does with its
        // second query.
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        // On failure the engine leaves stmt_ null, so get() returns nullptr; append tests
        // advance_mark for that.
        return sqlite3_prepare_v3(db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                  &stmt_, nullptr);
    }
    sqlite3_stmt* get() const { return stmt_; }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Resets a statement and clears its parameters when a use of it ends.
class StatementUse {
  public:
    // Borrows the statement; the Statement keeps owning and finalizing it.
    explicit StatementUse(const Statement& s) : stmt_(s.get()) {}
    explicit StatementUse(sqlite3_stmt* stmt) : stmt_(stmt) {}
    // Runs on every return path out of the scope. A cached statement then starts its next use from
    // the beginning, without values bound last time.
    ~StatementUse() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;
    sqlite3_stmt* operator*() const { return stmt_; }

  private:
    sqlite3_stmt* stmt_;
};

int bind_text(sqlite3_stmt* stmt, int index, const QString& text) {
    // A null QString is stored as SQL NULL and an empty one as '', so a missing value stays apart
    // from an empty one.
    if (text.isNull()) {
        return sqlite3_bind_null(stmt, index);
    }
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes the engine copy the bytes, because utf8 is destroyed when this
    // returns.
    return sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

QString column_text(sqlite3_stmt* stmt, int column) {
    // NULL reads back as a null QString, the counterpart of bind_text.
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL) {
        return {};
    }
    // sqlite3_column_text comes before sqlite3_column_bytes, so the count is that of the UTF-8
    // text the pointer refers to.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    QString value = QString::fromUtf8(text, size);
    if (value.isNull()) {  // an empty text stays distinct from NULL
        value = QStringLiteral("");
    }
    return value;
}

// A column cut as substr(column, 1, max_chars) would give it, read where the engine holds
// it: a BLOB to max_chars bytes, an empty BLOB as NULL (as substr gives it).
QByteArrayView cut_column(sqlite3_stmt* stmt, int column, int max_chars) {
    const int type = sqlite3_column_type(stmt, column);
    if (type == SQLITE_NULL) {
        return {};
    }
    if (type == SQLITE_BLOB) {
        const auto* blob = static_cast<const char*>(sqlite3_column_blob(stmt, column));
        const int size = sqlite3_column_bytes(stmt, column);
        // A zero-length BLOB has a null pointer and reads as NULL. A 10-byte blob with max_chars 4
        // gives its first 4 bytes.
        return blob == nullptr ? QByteArrayView() : QByteArrayView(blob, std::min(size, max_chars));
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    // Text is cut by characters in cut_engine_text. The view points into the engine's buffer,
    // which is valid only until the statement steps or resets.
    return text == nullptr ? QByteArrayView() : cut_engine_text({text, size}, max_chars);
}

// A text as a QString: null for a null view, an empty text kept apart from NULL.
QString view_text(QByteArrayView text) {
    if (text.isNull()) {
        return {};
    }
    // Decodes into a new QString, so the result outlives the statement the view pointed into.
    return text.isEmpty() ? QStringLiteral("") : QString::fromUtf8(text);
}

// Columns: rowid, then the 22 fields, TimeMs and Run.
CutRow read_cut_row(sqlite3_stmt* stmt, int max_chars) {
    CutRow row;
    row.rowid = sqlite3_column_int64(stmt, 0);
    for (int i = 0; i < kRecordFieldCount; ++i) {
        // Column i + 1 holds field i, since column 0 is the rowid.
        row.fields[i] = cut_column(stmt, i + 1, max_chars);
    }
    // For a file without TimeMs or Run the query selects the literal NULL, so these read as null.
    row.time_ms = cut_column(stmt, kRecordFieldCount + 1, max_chars);
    row.run = cut_column(stmt, kRecordFieldCount + 2, max_chars);
    return row;
}

// Columns: rowid, then the 22 fields, TimeMs and Run.
RecordRow read_row(sqlite3_stmt* stmt) {
    RecordRow row;
    row.rowid = sqlite3_column_int64(stmt, 0);
    for (int i = 0; i < kRecordFieldCount; ++i) {
        row.fields[i] = column_text(stmt, i + 1);
    }
    row.time_ms = column_text(stmt, kRecordFieldCount + 1);
    row.run = column_text(stmt, kRecordFieldCount + 2);
    return row;
}

// The value of a NUM text written the way this program writes numbers (digits, no
// sign, no leading zero); nullopt for any other text. Char: bytes of UTF-8 or UTF-16.
template <typename Char>
std::optional<std::int64_t> canonical_number(const Char* text, qsizetype size) {
    // Rejects empty texts, leading zeros, signs and more than 18 digits. As a result value * 10 +
    // digit cannot overflow: the largest value accepted, 999999999999999999, is below 2^63, about
    // 9.22e18.
    if (size <= 0 || size > 18 || text[0] < '1' || text[0] > '9') {
        return std::nullopt;
    }
    std::int64_t value = 0;
    // "42" gives 4, then 42. "4a" fails in this loop, and "042" fails the first-character test
    // above.
    for (qsizetype i = 0; i < size; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// A row's rowid and the value of its NUM: -1 for no number (NULL or empty), 0 for a
// text this program would not write.
struct Entry {
    std::int64_t rowid;
    std::int64_t number;
};

// Whether the rows are already numbered 1..n in row order, checked without sorting:
// each row is placed at its number, and the rowids must then rise.
bool numbered_in_row_order(const std::vector<Entry>& entries) {
    const auto n = std::int64_t(entries.size());
    // Slot 0 is unused, so each number indexes its own slot. With no entries both loops do nothing
    // and the result is true.
    std::vector<std::int64_t> rowid_at(std::size_t(n) + 1);
    std::vector<bool> placed(std::size_t(n) + 1);
    for (const Entry& entry : entries) {
        // Fails at once on a number outside 1..n, on a missing number (-1), on one this program
        // would not write (0), and on a repeat. Once n entries pass, every number from 1 to n has
        // been placed.
        if (entry.number < 1 || entry.number > n || placed[std::size_t(entry.number)]) {
            return false;
        }
        placed[std::size_t(entry.number)] = true;
        rowid_at[std::size_t(entry.number)] = entry.rowid;
    }
    // Rowids 3, 5 and 9 numbered 1, 2 and 3 pass. Numbered 2, 1 and 3 they fail, because
    // rowid_at[2] = 3 is not above rowid_at[1] = 5.
    for (std::int64_t k = 2; k <= n; ++k) {
        if (rowid_at[std::size_t(k)] <= rowid_at[std::size_t(k - 1)]) {
            return false;
        }
    }
    return true;
}

void remove_database_files(const QString& path) {
    // Removes the database and the WAL, shared-memory and rollback journal files beside it.
    // QFile::remove just returns false for a file that is absent.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        QFile::remove(path + QLatin1String(suffix));
    }
}

// Makes a new directory entry survive a power cut. Best effort: the file itself is
// complete either way.
void sync_folder(const QString& folder) {
    // Opening the folder and fsyncing it flushes the directory entry that the rename made. A
    // folder that cannot be opened is passed over.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Whether a declared field type gives the field TEXT affinity, by the engine's rules
// in their order: "INT" anywhere makes it INTEGER, then "CHAR", "CLOB" or "TEXT" make it
// TEXT; anything else (no type, REAL, NUMERIC, DATETIME ...) keeps or converts values
// otherwise.
bool has_text_affinity(const QString& type) {
    const auto has = [&type](const char* part) {
        return type.contains(QLatin1String(part), Qt::CaseInsensitive);
    };
    // "VARCHAR(20)" counts as TEXT, but "POINT" does not, because it contains "INT".
    return !has("INT") && (has("CHAR") || has("CLOB") || has("TEXT"));
}

QString engine_message(sqlite3* db) {
    // sqlite3_open_v2 leaves the handle null only when it cannot allocate one, hence the fixed
    // message.
    return db != nullptr ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

}  // namespace

DbStatus DbStatus::failure(QString message) {
    DbStatus status;
    // An empty message is replaced by a fixed one, so every failure carries some text.
    status.error_ = message.isEmpty() ? QStringLiteral("unknown failure") : std::move(message);
    return status;
}

DbStatus DbStatus::locked(QString message) {
    DbStatus status = failure(std::move(message));
    // append and append_event report a busy or locked file this way, so callers can tell it from
    // other failures.
    status.locked_ = true;
    return status;
}

const std::array<QString, kRecordFieldCount>& record_field_names() {
    // Initialised once, on first call. Index 0 is NUM, 1 is Time, and 2 + c is channel c; the
    // column numbers in read_row and the bind indices in append rely on this layout.
    static const std::array<QString, kRecordFieldCount> names = [] {
        std::array<QString, kRecordFieldCount> n;
        n[0] = QStringLiteral("NUM");
        n[1] = QStringLiteral("Time");
        for (int c = 0; c < kRecordChannelCount; ++c) {
            n[2 + c] = QStringLiteral("Ch%1").arg(c + 1);
        }
        return n;
    }();
    return names;
}

int record_field_index(QStringView name) {
    const auto& names = record_field_names();
    for (int i = 0; i < kRecordFieldCount; ++i) {
        // The comparison ignores case, as SQLite column names do, so a field declared "ch1" is
        // found. TimeMs, Run and any other name give -1.
        if (name.compare(names[i], Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

// Both forms go through canonical_number, so "7" gives 7, while "07", "+7" and "7.0" give nothing.
std::optional<std::int64_t> stored_scan_number(QStringView num) {
    return canonical_number(num.utf16(), num.size());
}

std::optional<std::int64_t> stored_scan_number(QByteArrayView num) {
    return canonical_number(num.data(), num.size());
}

QByteArrayView cut_engine_text(QByteArrayView text, int max_chars) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    qsizetype end = 0;
    // Counts characters the way the engine's substr does on UTF-8: a lead byte of 0xC0 or above
    // takes its following continuation bytes (0x80 to 0xBF) with it, and a zero byte ends the
    // text. "héllo" with max_chars 2 stops after "hé", three bytes.
    for (int chars = 0; chars < max_chars && end < text.size() && bytes[end] != 0; ++chars) {
        if (bytes[end++] >= 0xC0) {
            while (end < text.size() && (bytes[end] & 0xC0) == 0x80) {
                ++end;
            }
        }
    }
    return text.first(end);
}

// NUM, Time and the channels are found by position, then TimeMs and Run by name. Any other name
// gives a null QString, the same as a NULL field.
QString RecordRow::field(QStringView name) const {
    const int index = record_field_index(name);
    if (index >= 0) {
        return fields[index];
    }
    if (name.compare(kTimeMsField, Qt::CaseInsensitive) == 0) {
        return time_ms;
    }
    return name.compare(kRunField, Qt::CaseInsensitive) == 0 ? run : QString();
}

QString time_ms_text(const QDateTime& time) {
    // An invalid time gives a null text, which bind_text stores as NULL.
    if (!time.isValid()) {
        return {};
    }
    // The offset always as hours and minutes: "+00:00" rather than the "Z" of Qt's text.
    const int offset = time.offsetFromUtc();
    // An offset of -19800 seconds gives 330 minutes, so the suffix is "-05:30".
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           QStringLiteral("%1%2:%3")
               .arg(QLatin1Char(offset < 0 ? '-' : '+'))
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// prepare_statements prepares all of these except advance_mark, which append prepares on first
// use. All are finalized when statements_ is reset, which close does before it closes the
// connection.
struct RecordDatabase::Statements {
    Statement append;
    Statement count;
    Statement rows_after;
    Statement rows_with_num;
    Statement rows_from_num;
    Statement update_row;
    Statement delete_row;
    Statement set_num;
    Statement freelist;
    Statement advance_mark;  // prepared once the file has its tidy mark
};

RecordDatabase::RecordDatabase() = default;

RecordDatabase::~RecordDatabase() {
    (void)close();
}

// Takes the connection and its statements and leaves other without a connection, so other's
// destructor has nothing to close.
RecordDatabase::RecordDatabase(RecordDatabase&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      statements_(std::move(other.statements_)),
      path_(std::move(other.path_)),
      has_time_ms_(other.has_time_ms_),
      has_run_(other.has_run_),
      last_tidy_(other.last_tidy_) {}

RecordDatabase& RecordDatabase::operator=(RecordDatabase&& other) noexcept {
    // Without this check, close would shut the connection before it is moved onto itself.
    if (this != &other) {
        (void)close();
        db_ = std::exchange(other.db_, nullptr);
        statements_ = std::move(other.statements_);
        path_ = std::move(other.path_);
        has_time_ms_ = other.has_time_ms_;
        has_run_ = other.has_run_;
        last_tidy_ = other.last_tidy_;
    }
    return *this;
}

// Does nothing when no file is open. open sets kBusyTimeoutMs itself.
void RecordDatabase::set_busy_timeout(int milliseconds) {
    if (db_ != nullptr) {
        sqlite3_busy_timeout(db_, milliseconds);
    }
}

// Gives "what (path): engine message." using the connection's latest error, so it has to be called
// before another engine call replaces that error.
DbStatus RecordDatabase::fail(const QString& what) const {
    return DbStatus::failure(QStringLiteral("%1 (%2): %3.")
                                 .arg(what, QDir::toNativeSeparators(path_), engine_message(db_)));
}

// For SQL whose result rows are not needed. On failure the engine's error text goes into the
// status through fail.
DbStatus RecordDatabase::exec(const char* sql, const char* what) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return fail(QString::fromLatin1(what));
    }
    return {};
}

DbStatus RecordDatabase::create(const QString& path) {
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    const QString shown_folder = QDir::toNativeSeparators(folder);
    const auto cannot_create = [&shown](const QString& reason) {
        return DbStatus::failure(
            QStringLiteral("The record file %1 cannot be created: %2.").arg(shown, reason));
    };
    // isSymLink also catches a dangling link, which exists() reports as absent because it follows
    // links.
    if (target.exists() || target.isSymLink()) {
        return cannot_create(QStringLiteral("a file of that name already exists"));
    }
    if (!QFileInfo(folder).isDir()) {
        return cannot_create(
            QStringLiteral("its folder %1 does not exist. Make the folder, or start the program "
                           "from its installation")
                .arg(shown_folder));
    }
    const QString check_folder =
        QStringLiteral("Check that the folder %1 may be written and its disk has free space")
            .arg(shown_folder);
    // A hidden name of its own in the same folder, so the rename below is atomic.
    const QString building = QDir(folder).filePath(
        QStringLiteral(".%1.%2.creating")
            .arg(target.fileName(),
                 QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16,
                                          QLatin1Char('0'))));

    sqlite3* db = nullptr;
    // The file is built under its hidden name, so a half-built file never shows under the final
    // name.
    int rc = sqlite3_open_v2(QFile::encodeName(building).constData(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    QByteArray columns;
    // Every field is declared TEXT, which check_is_record_database requires when the file is
    // opened.
    for (const QString& name : record_field_names()) {
        columns += (columns.isEmpty() ? "" : ", ") + name.toLatin1() + " TEXT";
    }
    // TimeMs and Run come with the first row that has them (add_run_fields), so a new
    // file takes rows as a file of the 22 fields does.
    // An empty file is tidy: its mark says so from the start.
    const QByteArray schema =
        "PRAGMA synchronous=FULL; PRAGMA journal_mode=WAL; BEGIN; "
        "CREATE TABLE DATA (" +
        columns + "); CREATE INDEX " + kNumIndex + " ON DATA(NUM); " + kMakeTidyMark +
        "; INSERT INTO " + kTidyMarkTable + " VALUES (0, 0, 0); COMMIT;";
    // The schema runs only if the open worked, and both failures share one cleanup below.
    if (rc == SQLITE_OK) {
        rc = sqlite3_exec(db, schema.constData(), nullptr, nullptr, nullptr);
    }
    // The handle is closed even when the open failed, since sqlite3_open_v2 can return one that
    // needs releasing. The half-built files are then removed.
    if (rc != SQLITE_OK) {
        const QString message = engine_message(db);
        sqlite3_close(db);
        remove_database_files(building);
        return cannot_create(message + QStringLiteral(". ") + check_folder);
    }
    // Closing the only connection moves the journal into the file and removes it.
    if (sqlite3_close(db) != SQLITE_OK || QFileInfo::exists(building + QStringLiteral("-wal"))) {
        // A WAL file left behind means the close did not write everything back, so the building
        // file is dropped rather than renamed.
        remove_database_files(building);
        return cannot_create(QStringLiteral("its journal could not be written back. ") +
                             check_folder);
    }
    // Renaming never replaces an existing file, so a file made meanwhile is kept.
    if (!QFile::rename(building, path)) {
        remove_database_files(building);
        return cannot_create(
            QStringLiteral("a file of that name appeared meanwhile or the folder refused it"));
    }
    // Done after the rename, so it is the final name's entry that gets flushed.
    sync_folder(folder);
    return {};
}

DbStatus RecordDatabase::open(const QString& path) {
    (void)close();
    path_ = path;
    // Any earlier connection was closed above. record_engine_path resolves links in the folder,
    // SQLITE_OPEN_NOFOLLOW refuses a file that is itself a link, and without SQLITE_OPEN_CREATE a
    // missing file fails. NOMUTEX means one thread at a time must use the connection.
    const int rc = sqlite3_open_v2(
        record_engine_path(path).constData(), &db_,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    DbStatus status;
    if (rc != SQLITE_OK) {
        const QFileInfo file(path);
        // The reason comes from the file itself where that tells one, and from the engine
        // otherwise.
        const QString reason = file.isSymLink()
                                   ? QStringLiteral(
                                         "it is a symbolic link, and a record file must be "
                                         "the file itself")
                               : !file.exists() ? QStringLiteral("it does not exist")
                               : file.isDir()   ? QStringLiteral("it is a folder")
                                                : engine_message(db_);
        status = DbStatus::failure(
            QStringLiteral("The record file %1 cannot be opened: %2. Choose another record file.")
                .arg(QDir::toNativeSeparators(path), reason));
    } else {
        // harden runs before anything reads the schema. With extended result codes on, the codes
        // are masked with 0xff elsewhere to get the primary code.
        harden(db_);
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        // The engine opens the file read-only, despite READWRITE, when it cannot write it, and it
        // reports that here as 1.
        if (sqlite3_db_readonly(db_, "main") == 1) {
            status = DbStatus::failure(
                QStringLiteral("The record file %1 cannot be written: the file or its folder is "
                               "read-only. Make them writable, or choose another record file.")
                    .arg(QDir::toNativeSeparators(path)));
        }
    }
    // Each step runs only if every earlier step succeeded. The first failure skips the rest and
    // closes the connection below.
    if (status.ok()) {
        status = check_is_record_database();
    }
    if (status.ok()) {
        status = exec("PRAGMA synchronous=FULL", "The record file's journal cannot be set");
    }
    if (status.ok()) {
        Statement mode;
        if (mode.prepare(db_, "PRAGMA journal_mode=WAL") != SQLITE_OK ||
            sqlite3_step(mode.get()) != SQLITE_ROW) {
            status = fail(QStringLiteral("The record file's journal cannot be set"));
        } else if (qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(mode.get(), 0)),
                           "wal") != 0) {
            status = DbStatus::failure(
                QStringLiteral("The record file %1 cannot use a shared (WAL) journal, which lets "
                               "a run and the record windows use it at once. Keep record files "
                               "in a writable folder on a local disk.")
                    .arg(QDir::toNativeSeparators(path)));
        }
    }
    if (status.ok()) {
        status = ensure_num_index();
    }
    // Comes after check_is_record_database, which sets has_time_ms_ and has_run_, the flags that
    // decide the SELECT and INSERT lists.
    if (status.ok()) {
        status = prepare_statements();
    }
    if (!status.ok()) {
        (void)close();
    }
    return status;
}

DbStatus RecordDatabase::prepare_statements() {
    // A fresh set replaces any earlier one, so add_run_fields can call this again after altering
    // the table. advance_mark then starts unprepared again.
    statements_ = std::make_unique<Statements>();
    const QByteArray fields = field_list();
    // Files made before TimeMs and Run read NULL there.
    const QByteArray time_ms = has_time_ms_ ? kTimeMsField.toLatin1() : QByteArray("NULL");
    const QByteArray run = has_run_ ? kRunField.toLatin1() : QByteArray("NULL");
    const QByteArray select =
        "SELECT rowid, " + fields + ", " + time_ms + ", " + run + " FROM DATA ";
    // Starts at the earliest row numbered ?1 and takes ?2 rows in rowid order, whatever their
    // numbers. When no row has that number the subquery is NULL, and no row matches.
    const QByteArray from_number =
        "WHERE rowid >= (SELECT rowid FROM DATA WHERE NUM = ?1 ORDER BY rowid LIMIT 1) "
        "ORDER BY rowid LIMIT ?2";
    // Gives "NUM = ?1, Time = ?2, Ch1 = ?3, ..." up to ?22; the rowid is then bound as ?23 in the
    // WHERE clause.
    QByteArray assignments;
    for (int i = 0; i < kRecordFieldCount; ++i) {
        assignments += (i > 0 ? ", " : "") + record_field_names()[i].toLatin1() + " = ?" +
                       QByteArray::number(i + 1);
    }
    const bool run_fields = has_run_fields();
    // When has_run_fields() holds, 24 values are inserted, with ?23 for TimeMs and ?24 for Run;
    // otherwise only the 22 fields. append binds the last two under the same test.
    const QByteArray append =
        run_fields
            ? "INSERT INTO DATA (" + fields + ", " + time_ms + ", " + run + ") VALUES (" +
                  placeholders(kRecordFieldCount + 2) + ")"
            : "INSERT INTO DATA (" + fields + ") VALUES (" + placeholders(kRecordFieldCount) + ")";
    const std::pair<Statement*, QByteArray> sql[] = {
        {&statements_->append, append},
        {&statements_->count, "SELECT count(*) FROM DATA"},
        {&statements_->rows_after, select + "WHERE rowid > ?1 ORDER BY rowid LIMIT ?2"},
        {&statements_->rows_with_num, select + "WHERE NUM = ?1 ORDER BY rowid"},
        {&statements_->rows_from_num, select + from_number},
        {&statements_->update_row, "UPDATE DATA SET " + assignments + " WHERE rowid = ?" +
                                       QByteArray::number(kRecordFieldCount + 1)},
        {&statements_->delete_row, "DELETE FROM DATA WHERE rowid = ?1"},
        {&statements_->set_num, "UPDATE DATA SET NUM = ?1 WHERE rowid = ?2"},
        {&statements_->freelist, "PRAGMA freelist_count"},
    };
    // A failure leaves the set partly prepared; open then closes the connection.
    for (const auto& [statement, text] : sql) {
        if (statement->prepare(db_, text) != SQLITE_OK) {
            return fail(QStringLiteral("The record file cannot be read"));
        }
    }
    return {};
}

DbStatus RecordDatabase::check_is_record_database() {
    const QString shown = QDir::toNativeSeparators(path_);
    Statement table;
    // This is the first query that reads the file, so its code tells a file that is not a
    // database, or one that cannot be read, from a record file.
    int rc = table.prepare(
        db_,
        "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'DATA' COLLATE NOCASE");
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(table.get());
    }
    const auto refuse = [&shown](const QString& reason) {
        return DbStatus::failure(QStringLiteral("%1 is not a record database: %2. Choose another "
                                                "record file, or move this one out of its folder.")
                                     .arg(shown, reason));
    };
    // With extended result codes on, the low byte gives the primary code.
    if ((rc & 0xff) == SQLITE_NOTADB) {
        return refuse(QStringLiteral("it is not an SQLite database"));
    }
    // Reading a file with a WAL journal makes its shared-memory file beside it.
    if ((rc & 0xff) == SQLITE_READONLY || (rc & 0xff) == SQLITE_CANTOPEN) {
        return DbStatus::failure(
            QStringLiteral("The record file %1 cannot be read: its folder %2 does not let the "
                           "program make the journal files beside it (%3). Make the folder "
                           "writable, or choose another record file.")
                .arg(shown, QDir::toNativeSeparators(QFileInfo(path_).absolutePath()),
                     engine_message(db_)));
    }
    if (rc != SQLITE_ROW) {
        return fail(QStringLiteral("The record file cannot be read"));
    }
    // NOCASE matches the way table names compare, so a table named "data" counts.
    if (sqlite3_column_int(table.get(), 0) == 0) {
        return refuse(QStringLiteral("it has no table DATA"));
    }

    Statement info;
    if (info.prepare(db_, "PRAGMA table_info(DATA)") != SQLITE_OK) {
        return fail(QStringLiteral("The record file cannot be read"));
    }
    // The flags are reset on each open, so the reopened file's own fields decide what
    // prepare_statements builds.
    std::array<bool, kRecordFieldCount> present{};
    QString retyping;  // the first field whose declared type would change stored texts
    has_time_ms_ = false;
    has_run_ = false;
    // In table_info's rows, column 1 is the field name and column 2 its declared type.
    while ((rc = sqlite3_step(info.get())) == SQLITE_ROW) {
        const QString name = column_text(info.get(), 1);
        const int index = record_field_index(name);
        if (name.compare(kTimeMsField, Qt::CaseInsensitive) == 0) {
            has_time_ms_ = true;
        } else if (name.compare(kRunField, Qt::CaseInsensitive) == 0) {
            has_run_ = true;
        } else if (index < 0) {
            continue;
        } else {
            present[index] = true;
        }
        const QString type = column_text(info.get(), 2);
        // Only the first field of another affinity is reported.
        if (retyping.isEmpty() && !has_text_affinity(type)) {
            retyping = type.isEmpty()
                           ? QStringLiteral("field %1 is declared without a type").arg(name)
                           : QStringLiteral("field %1 is declared %2").arg(name, type);
        }
    }
    if (rc != SQLITE_DONE) {
        return fail(QStringLiteral("The record file cannot be read"));
    }
    QStringList missing;
    for (int i = 0; i < kRecordFieldCount; ++i) {
        if (!present[i]) {
            missing << record_field_names()[i];
        }
    }
    if (!missing.isEmpty()) {
        return refuse(QStringLiteral("table DATA lacks the field(s) %1")
                          .arg(missing.join(QStringLiteral(", "))));
    }
    // The engine turns a text stored in a field of another type into a number where it
    // can, so "+1.058372E+00" would be stored and read back as "1.058372".
    if (!retyping.isEmpty()) {
        return refuse(QStringLiteral("its %1, and record fields must be TEXT, or the readings "
                                     "stored in them would change")
                          .arg(retyping));
    }

    // A trigger could swallow or alter the rows a run stores while every append reports
    // success; record files never hold triggers or views.
    Statement extra;
    if (extra.prepare(db_,
                      "SELECT count(*) FROM sqlite_master WHERE type IN ('trigger', "
                      "'view')") != SQLITE_OK ||
        sqlite3_step(extra.get()) != SQLITE_ROW) {
        return fail(QStringLiteral("The record file cannot be read"));
    }
    if (sqlite3_column_int(extra.get(), 0) > 0) {
        return refuse(QStringLiteral(
            "it holds triggers or views, which could change or drop the scans stored in it"));
    }
    return {};
}

DbStatus RecordDatabase::ensure_num_index() {
    Statement find;
    if (find.prepare(db_, QByteArray("SELECT count(*) FROM sqlite_master WHERE type = 'index' "
                                     "AND name = '") +
                              kNumIndex + "'") != SQLITE_OK ||
        sqlite3_step(find.get()) != SQLITE_ROW) {
        return fail(QStringLiteral("The record file cannot be read"));
    }
    // An index of that name is kept as found. Otherwise it is made, a write that needs a writable
    // file, which open checked before.
    if (sqlite3_column_int(find.get(), 0) > 0) {
        return {};
    }
    // IF NOT EXISTS covers another connection making the index between the check and here.
    return exec(
        (QByteArray("CREATE INDEX IF NOT EXISTS ") + kNumIndex + " ON DATA(NUM)").constData(),
        "The record file's index cannot be made");
}

DbStatus RecordDatabase::close() {
    // Statements are finalized first, because sqlite3_close returns SQLITE_BUSY while any prepared
    // statement is still open.
    statements_.reset();
    if (db_ == nullptr) {
        return {};
    }
    const int rc = sqlite3_close(db_);
    DbStatus status;
    if (rc != SQLITE_OK) {
        status = fail(QStringLiteral("The record file cannot be closed"));
        // sqlite3_close_v2 lets the engine free the connection once whatever still holds it is
        // done, so the handle is dropped in either case.
        sqlite3_close_v2(db_);
    }
    db_ = nullptr;
    return status;
}

// On an engine failure *ok is false and so is the result; callers must check ok to tell a read
// error from a missing table.
bool RecordDatabase::has_table(const char* name, bool* ok) {
    Statement find;
    *ok = find.prepare(db_,
                       "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                       "name = ?1") == SQLITE_OK;
    if (*ok) {
        // SQLITE_STATIC: callers pass literals, which outlive the statement.
        sqlite3_bind_text(find.get(), 1, name, -1, SQLITE_STATIC);
        *ok = sqlite3_step(find.get()) == SQLITE_ROW;
    }
    return *ok && sqlite3_column_int(find.get(), 0) > 0;
}

// The query's first column of its first row as a number (NULL and no row: -1); ?1 is
// bound to bound.
DbResult<std::int64_t> RecordDatabase::single_number(const QByteArray& sql, std::int64_t bound) {
    // Prepared anew on each call. ?1 is bound only when the SQL has a parameter, so queries
    // without one work with the default bound.
    Statement query;
    if (query.prepare(db_, sql) != SQLITE_OK) {
        return fail(QStringLiteral("The record file cannot be read"));
    }
    if (sqlite3_bind_parameter_count(query.get()) > 0) {
        sqlite3_bind_int64(query.get(), 1, bound);
    }
    const int rc = sqlite3_step(query.get());
    // max(rowid) on an empty DATA gives NULL, so the result is -1.
    if (rc == SQLITE_DONE ||
        (rc == SQLITE_ROW && sqlite3_column_type(query.get(), 0) == SQLITE_NULL)) {
        return std::int64_t{-1};
    }
    if (rc != SQLITE_ROW) {
        return fail(QStringLiteral("The record file cannot be read"));
    }
    return std::int64_t{sqlite3_column_int64(query.get(), 0)};
}

DbResult<std::optional<RecordDatabase::TidyMark>> RecordDatabase::valid_tidy_mark() {
    using Mark = std::optional<TidyMark>;
    bool ok = false;
    const bool marked = has_table(kTidyMarkTable, &ok);
    if (!ok) {
        return fail(QStringLiteral("The record file cannot be read"));
    }
    // A file without the table has no mark, and the next tidy reads every row.
    if (!marked) {
        return Mark();
    }
    Statement read;
    // LIMIT 2 reads enough to tell whether there is exactly one row.
    if (read.prepare(db_,
                     "SELECT Rowid, Count, Free, typeof(Rowid) || typeof(Count) || "
                     "typeof(Free) FROM TIDY_MARK LIMIT 2") != SQLITE_OK) {
        return fail(QStringLiteral("The record file cannot be read"));
    }
    // A value not stored as an integer, such as a REAL or a text, makes the mark absent rather
    // than an error.
    if (sqlite3_step(read.get()) != SQLITE_ROW ||
        qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(read.get(), 3)),
                "integerintegerinteger") != 0) {
        return Mark();
    }
    const TidyMark mark{sqlite3_column_int64(read.get(), 0), sqlite3_column_int64(read.get(), 1)};
    const std::int64_t free_pages = sqlite3_column_int64(read.get(), 2);
    // A second row or a negative value also voids the mark.
    if (sqlite3_step(read.get()) != SQLITE_DONE || mark.rowid < 0 || mark.count < 0) {
        return Mark();
    }
    // Each check reads a few index or table pages, whatever the file's size.
    std::int64_t now_free = -1;
    {
        // freelist is one of the cached statements; StatementUse resets it when the block ends.
        StatementUse use(statements_->freelist);
        if (sqlite3_step(*use) != SQLITE_ROW) {
            return fail(QStringLiteral("The record file cannot be read"));
        }
        now_free = sqlite3_column_int64(*use, 0);
    }
    // A changed free-page count means pages were freed or reused since the mark was written, so
    // the mark is not used.
    if (now_free != free_pages) {
        return Mark();
    }
    const QByteArray indexed = QByteArray("SELECT rowid FROM DATA INDEXED BY ") + kNumIndex;
    // These three use the index alone. NULL sorts first, and a number stored as an integer sorts
    // before any text; the texts from '1' up to ':' (the character after '9') begin with a digit
    // from 1. So "0x", "+5" and "a" are each found by one of these checks.
    const QByteArray checks[] = {
        // A row up to the mark without a number, or with one that is not digits from 1.
        indexed + " WHERE NUM IS NULL AND rowid <= ?1 LIMIT 1",
        indexed + " WHERE NUM < '1' AND rowid <= ?1 LIMIT 1",
        indexed + " WHERE NUM >= ':' AND rowid <= ?1 LIMIT 1",
    };
    for (const QByteArray& check : checks) {
        const auto found = single_number(check, mark.rowid);
        if (!found) {
            return found.status();
        }
        // Any row found voids the mark.
        if (found.value() >= 0) {
            return Mark();
        }
    }
    const auto first = single_number("SELECT rowid FROM DATA ORDER BY rowid LIMIT 1");
    if (!first) {
        return first.status();
    }
    // With count 0 the mark holds only if no row lies at or before its rowid, as with a new file's
    // mark (0, 0) and rows from rowid 1.
    if (mark.count == 0) {
        // Nothing is tidy yet: every row lies after the mark.
        return first.value() < 0 || first.value() > mark.rowid ? Mark(mark) : Mark();
    }
    // The first row is number 1 and the marked row number count, each only once.
    const QByteArray one = "SELECT count(*) FROM DATA INDEXED BY " + QByteArray(kNumIndex) +
                           " WHERE NUM = '1' AND rowid <= ?1";
    const QByteArray last = "SELECT count(*) FROM DATA INDEXED BY " + QByteArray(kNumIndex) +
                            " WHERE NUM = '" + QByteArray::number(mark.count) + "' AND rowid <= ?1";
    // These sample only the marked rows. A mark of (rowid 40, count 30) needs exactly one '1' and
    // one '30' up to rowid 40, the first row numbered '1', and row 40 numbered '30'.
    const auto ones = single_number(one, mark.rowid);
    const auto lasts = single_number(last, mark.rowid);
    // NUM = '1' gives 1 or 0 (NULL for a NULL NUM), and no row gives -1; any value but 1 voids the
    // mark.
    const auto first_is_one =
        single_number("SELECT NUM = '1' FROM DATA WHERE rowid = (SELECT min(rowid) FROM DATA)");
    const auto marked_is_last = single_number(
        "SELECT NUM = '" + QByteArray::number(mark.count) + "' FROM DATA WHERE rowid = ?1",
        mark.rowid);
    for (const auto* result : {&ones, &lasts, &first_is_one, &marked_is_last}) {
        if (!*result) {
            return result->status();
        }
        if (result->value() != 1) {
            return Mark();
        }
    }
    return Mark(mark);
}

DbStatus RecordDatabase::write_tidy_mark(const TidyMark& mark) {
    if (DbStatus made = exec(kMakeTidyMark, "The record file's tidy mark cannot be kept"); !made) {
        return made;
    }
    Statement write;
    // Deleting and then inserting keeps the table to the one row valid_tidy_mark requires. The
    // free-page count is read inside the insert, so it is the count after this transaction's
    // deletions.
    if (write.prepare(db_, "DELETE FROM TIDY_MARK") != SQLITE_OK ||
        sqlite3_step(write.get()) != SQLITE_DONE ||
        write.prepare(db_,
                      "INSERT INTO TIDY_MARK (Rowid, Count, Free) SELECT ?1, ?2, "
                      "freelist_count FROM pragma_freelist_count") != SQLITE_OK) {
        return fail(QStringLiteral("The record file's tidy mark cannot be kept"));
    }
    sqlite3_bind_int64(write.get(), 1, mark.rowid);
    sqlite3_bind_int64(write.get(), 2, mark.count);
    if (sqlite3_step(write.get()) != SQLITE_DONE) {
        return fail(QStringLiteral("The record file's tidy mark cannot be kept"));
    }
    return {};
}

// Tidies the rows after the mark (all rows when whole), numbering on from its count.
DbResult<std::int64_t> RecordDatabase::tidy_after(TidyMark mark, bool whole) {
    std::vector<Entry> entries;
    {
        Statement scan;
        if (whole) {
            Statement last;
            // Reserving is capped at 2^24 entries, so a very large rowid does not reserve a very
            // large buffer at once.
            if (last.prepare(db_, "SELECT max(rowid) FROM DATA") == SQLITE_OK &&
                sqlite3_step(last.get()) == SQLITE_ROW) {
                // Rows get rising rowids, so the largest bounds their number.
                entries.reserve(std::size_t(std::clamp<std::int64_t>(
                    sqlite3_column_int64(last.get(), 0), 0, std::int64_t{1} << 24)));
            }
            // The numbers come from the index on NUM alone (rowid and NUM), which is a
            // small fraction of the table.
            if (scan.prepare(db_, QByteArray("SELECT rowid, NUM FROM DATA INDEXED BY ") +
                                      kNumIndex) != SQLITE_OK) {
                return fail(QStringLiteral("The record file cannot be read"));
            }
        } else if (scan.prepare(db_,
                                "SELECT rowid, NUM FROM DATA WHERE rowid > ?1 ORDER BY "
                                "rowid") != SQLITE_OK) {
            return fail(QStringLiteral("The record file cannot be read"));
        } else {
            sqlite3_bind_int64(scan.get(), 1, mark.rowid);
        }
        int rc;
        // The index path gives rows in index order and the mark path in rowid order, since it is
        // bound to rows after the mark.
        while ((rc = sqlite3_step(scan.get())) == SQLITE_ROW) {
            Entry entry{sqlite3_column_int64(scan.get(), 0), -1};
            const unsigned char* text = sqlite3_column_text(scan.get(), 1);  // NULL: nullptr
            const int size = sqlite3_column_bytes(scan.get(), 1);
            // An empty NUM stays -1, like NULL, and its row is deleted. Any other text that
            // canonical_number refuses becomes 0, and its row is renumbered.
            if (text != nullptr && size > 0) {
                entry.number = canonical_number(text, size).value_or(0);
            }
            entries.push_back(entry);
        }
        if (rc != SQLITE_DONE) {
            return fail(QStringLiteral("The record file cannot be read"));
        }
    }
    // Records which path ran and how many rows it read.
    last_tidy_ = {whole, std::int64_t(entries.size())};
    if (entries.empty() && !whole) {
        return mark.count;  // nothing after the mark: nothing to write either
    }
    if (whole) {
        // A whole tidy numbers from nothing, so rows are counted from 1 again.
        mark = {};
        // When every row already has its place, nothing is written and the mark moves to the
        // largest rowid: rows 2, 5 and 7 numbered 1, 2 and 3 give the mark (7, 3).
        if (numbered_in_row_order(entries)) {
            for (const Entry& entry : entries) {
                mark.rowid = std::max(mark.rowid, entry.rowid);
            }
            mark.count = std::int64_t(entries.size());
            entries.clear();
        } else {
            std::sort(entries.begin(), entries.end(),
                      [](const Entry& a, const Entry& b) { return a.rowid < b.rowid; });
        }
    }
    // Walks the rows in rowid order. Unnumbered rows are deleted and the others take the next
    // count: with the mark at count 10, a row numbered 12 becomes 11. Only rows whose number
    // differs are rewritten.
    for (const Entry& entry : entries) {
        if (entry.number < 0) {
            StatementUse use(statements_->delete_row);
            sqlite3_bind_int64(*use, 1, entry.rowid);
            if (sqlite3_step(*use) != SQLITE_DONE) {
                return fail(QStringLiteral("A row without a number cannot be removed"));
            }
            continue;
        }
        ++mark.count;
        mark.rowid = entry.rowid;
        if (entry.number != mark.count) {
            StatementUse use(statements_->set_num);
            const QByteArray text = QByteArray::number(mark.count);
            // The number is stored as text, the form canonical_number reads back.
            sqlite3_bind_text(*use, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(*use, 2, entry.rowid);
            if (sqlite3_step(*use) != SQLITE_DONE) {
                return fail(QStringLiteral("The rows cannot be renumbered"));
            }
        }
    }
    // The mark is written in the same transaction as the numbers it describes, so both commit
    // together or neither does.
    if (DbStatus marked = write_tidy_mark(mark); !marked) {
        return marked;
    }
    return mark.count;
}

DbResult<std::int64_t> RecordDatabase::tidy_and_count() {
    if (!is_open()) {
        return DbStatus::failure(QStringLiteral("No record file is open"));
    }
    // Cleared first, so a failure leaves no account of an earlier tidy.
    last_tidy_ = {};
    // The write lock is taken first, so no other connection appends between the
    // reading of the numbers and their rewriting.
    if (DbStatus begun = exec("BEGIN IMMEDIATE", "The record file cannot be tidied"); !begun) {
        return begun;
    }
    // Every failure after BEGIN rolls back, so a partly renumbered file is not committed.
    auto rollback = [this](DbStatus status) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return status;
    };
    const auto mark = valid_tidy_mark();
    if (!mark) {
        return rollback(mark.status());
    }
    // With nothing known tidy, the numbers are read from the index, a small fraction of
    // the rows.
    const bool whole = !mark.value() || mark.value()->count == 0;
    // Without a mark the tidy starts from (0, 0). With one, the rows after its rowid are numbered
    // on from its count.
    const auto kept = tidy_after(mark.value().value_or(TidyMark{}), whole);
    if (!kept) {
        return rollback(kept.status());
    }
    if (DbStatus committed = exec("COMMIT", "The tidied record file cannot be saved"); !committed) {
        // A failed COMMIT is still rolled back, so the connection does not stay inside the
        // transaction.
        return rollback(committed);
    }
    return kept;
}

DbStatus RecordDatabase::add_run_fields() {
    if (!is_open()) {
        return DbStatus::failure(QStringLiteral("No record file is open"));
    }
    if (has_run_fields()) {
        return {};
    }
    // Each missing field is added on its own, so a file that has TimeMs but not Run gains only
    // Run.
    const std::pair<bool*, const QString*> fields[] = {{&has_time_ms_, &kTimeMsField},
                                                       {&has_run_, &kRunField}};
    for (const auto& [present, name] : fields) {
        if (*present) {
            continue;
        }
        // The flag is set only once its column exists. If the second column fails, the statements
        // stay as prepared before, without it.
        const QByteArray add = "ALTER TABLE DATA ADD COLUMN " + name->toLatin1() + " TEXT";
        if (DbStatus added = exec(add.constData(), "A field cannot be added to the record file");
            !added) {
            return added;
        }
        *present = true;
    }
    // Prepared again, so that append and the row reads include the new fields.
    return prepare_statements();
}

DbStatus RecordDatabase::append(const QString& num, const QString& time,
                                const std::array<QString, kRecordChannelCount>& channels,
                                const QString& time_ms, const QString& run) {
    if (!is_open()) {
        return DbStatus::failure(QStringLiteral("No record file is open"));
    }
    // A row that carries TimeMs or Run adds those fields to the file first. Rows with both null
    // leave the table unchanged.
    if ((!time_ms.isNull() || !run.isNull()) && !has_run_fields()) {
        if (DbStatus added = add_run_fields(); !added) {
            return added;
        }
    }
    const auto engine_failed = [this](const QString& what) {
        // Busy and locked errors are marked as locked, so callers can tell them from other
        // failures.
        const int code = sqlite3_errcode(db_) & 0xff;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
            return DbStatus::locked(
                fail(QStringLiteral("The scan cannot be stored yet: another program is "
                                    "writing to the record file"))
                    .error());
        }
        return fail(what);
    };
    if (sqlite3_get_autocommit(db_) == 0) {  // inside a transaction: it would not be durable
        return DbStatus::failure(QStringLiteral("The scan was stored inside an open transaction"));
    }
    // The row and the tidy mark's move are one commit, synced once.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return engine_failed(QStringLiteral("The scan cannot be stored"));
    }
    const auto rollback = [this](DbStatus status) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return status;
    };
    // -1 when the count could not be read, which leaves the mark unmoved below.
    std::int64_t free_before = -1;
    {
        StatementUse use(statements_->freelist);
        if (sqlite3_step(*use) == SQLITE_ROW) {
            free_before = sqlite3_column_int64(*use, 0);
        }
    }
    {
        StatementUse use(statements_->append);
        int rc = bind_text(*use, 1, num);
        if (rc == SQLITE_OK) {
            // Time is not stored as NULL: a null time becomes ''.
            rc = bind_text(*use, 2, time.isNull() ? QStringLiteral("") : time);
        }
        for (int c = 0; c < kRecordChannelCount && rc == SQLITE_OK; ++c) {
            rc = bind_text(*use, 3 + c, channels[c]);
        }
        // The last two values are bound only when has_run_fields() holds, the case in which
        // prepare_statements listed them.
        if (has_run_fields() && rc == SQLITE_OK) {
            rc = bind_text(*use, kRecordFieldCount + 1, time_ms);
            if (rc == SQLITE_OK) {
                rc = bind_text(*use, kRecordFieldCount + 2, run);
            }
        }
        if (rc != SQLITE_OK || sqlite3_step(*use) != SQLITE_DONE) {
            return rollback(engine_failed(QStringLiteral("The scan cannot be stored")));
        }
    }
    // The file stays known tidy when the row continues the numbering of the marked rows
    // and nothing else changed since (the mark stands at the row before and no page was
    // freed): the next tidy then reads nothing.
    const std::optional<std::int64_t> number = stored_scan_number(num);
    // A NUM that is not a canonical number leaves the mark where it is, so the next tidy renumbers
    // this row.
    if (number && free_before >= 0) {
        // Prepared on first use. If preparation fails, as it does when there is no TIDY_MARK
        // table, the mark is not moved.
        if (statements_->advance_mark.get() == nullptr) {
            (void)statements_->advance_mark.prepare(
                db_,
                "UPDATE TIDY_MARK SET Rowid = ?1, Count = ?2, Free = (SELECT freelist_count FROM "
                "pragma_freelist_count) WHERE Count = ?2 - 1 AND Free = ?3 AND Rowid = "
                "coalesce((SELECT max(rowid) FROM DATA WHERE rowid < ?1), 0)");
        }
        if (statements_->advance_mark.get() != nullptr) {
            StatementUse use(statements_->advance_mark);
            // With the mark at (rowid 40, count 30), a new row at rowid 41 numbered 31 matches,
            // and the mark becomes (41, 31). Numbered 32, or placed after a row later than 40, it
            // matches nothing, and the UPDATE still ends with SQLITE_DONE.
            sqlite3_bind_int64(*use, 1, sqlite3_last_insert_rowid(db_));
            sqlite3_bind_int64(*use, 2, *number);
            sqlite3_bind_int64(*use, 3, free_before);
            if (sqlite3_step(*use) != SQLITE_DONE) {
                return rollback(engine_failed(QStringLiteral("The scan cannot be stored")));
            }
        }
    }
    // With synchronous FULL, this one commit syncs the row and the mark together.
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return rollback(engine_failed(QStringLiteral("The scan cannot be stored")));
    }
    return {};
}

DbResult<std::int64_t> RecordDatabase::begin_run(const QString& start, const QString& setup) {
    if (!is_open()) {
        return DbStatus::failure(QStringLiteral("No record file is open"));
    }
    // Made outside the transaction below, in a commit of its own.
    if (DbStatus made = exec(kMakeRuns, "The record file's table of runs cannot be made"); !made) {
        return made;
    }
    // Taking the write lock first means no other connection writes between reading the largest Run
    // and inserting the next one.
    if (DbStatus begun = exec("BEGIN IMMEDIATE", "The run cannot be noted in the record file");
        !begun) {
        return begun;
    }
    const auto rollback = [this](DbStatus status) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return status;
    };
    // CAST compares Runs stored as text by value. With no runs max gives NULL, read as -1, so the
    // first run is 1.
    const auto last = single_number("SELECT max(CAST(Run AS INTEGER)) FROM RUNS");
    if (!last) {
        return rollback(last.status());
    }
    const std::int64_t run = std::max<std::int64_t>(last.value(), 0) + 1;
    Statement insert;
    int rc = insert.prepare(db_, "INSERT INTO RUNS (Run, Start, Setup) VALUES (?1, ?2, ?3)");
    if (rc == SQLITE_OK) {
        rc = sqlite3_bind_int64(insert.get(), 1, run);
    }
    if (rc == SQLITE_OK) {
        rc = bind_text(insert.get(), 2, start);
    }
    if (rc == SQLITE_OK) {
        rc = bind_text(insert.get(), 3, setup);
    }
    if (rc != SQLITE_OK || sqlite3_step(insert.get()) != SQLITE_DONE) {
        return rollback(fail(QStringLiteral("The run cannot be noted in the record file")));
    }
    if (DbStatus committed = exec("COMMIT", "The run cannot be noted in the record file");
        !committed) {
        return rollback(committed);
    }
    return run;
}

DbStatus RecordDatabase::end_run(std::int64_t run, const QString& end) {
    if (!is_open()) {
        return DbStatus::failure(QStringLiteral("No record file is open"));
    }
    Statement update;
    int rc = update.prepare(db_, "UPDATE RUNS SET \"End\" = ?1 WHERE Run = ?2");
    if (rc == SQLITE_OK) {
        rc = bind_text(update.get(), 1, end);
    }
    if (rc == SQLITE_OK) {
        rc = sqlite3_bind_int64(update.get(), 2, run);
    }
    // A run number that matches no row still ends with SQLITE_DONE, since the UPDATE then changes
    // nothing.
    if (rc != SQLITE_OK || sqlite3_step(update.get()) != SQLITE_DONE) {
        return fail(QStringLiteral("The end of the run cannot be noted in the record file"));
    }
    return {};
}

DbResult<std::vector<RunRecord>> RecordDatabase::runs() {
    if (!is_open()) {
        return DbStatus::failure(QStringLiteral("No record file is open"));
    }
    std::vector<RunRecord> runs;
    bool ok = false;
    // A file in which no run was begun has no RUNS table, and the list is empty.
    if (!has_table("RUNS", &ok)) {
        if (!ok) {
            return fail(QStringLiteral("The record file cannot be read"));
        }
        return runs;
    }
    Statement read;
    // rowid orders rows that share a Run value.
    if (read.prepare(db_, "SELECT Run, Start, \"End\", Setup FROM RUNS ORDER BY Run, rowid") !=
        SQLITE_OK) {
        return fail(QStringLiteral("The runs cannot be read"));
    }
    int rc;
    while ((rc = sqlite3_step(read.get())) == SQLITE_ROW) {
        runs.push_back({sqlite3_column_int64(read.get(), 0), column_text(read.get(), 1),
                        column_text(read.get(), 2), column_text(read.get(), 3)});
    }
    if (rc != SQLITE_DONE) {
        return fail(QStringLiteral("The runs cannot be read"));
    }
    return runs;
}

DbStatus RecordDatabase::append_event(const QString& time, const QString& event) {
    if (!is_open()) {
        return DbStatus::failure(QStringLiteral("No record file is open"));
    }
    // The table is made on first use.
    if (DbStatus made = exec("CREATE TABLE IF NOT EXISTS RUN_EVENTS (Time TEXT, Event TEXT)",
                             "The run's events cannot be kept");
        !made) {
        return made;
    }
    Statement insert;
    int rc = insert.prepare(db_, "INSERT INTO RUN_EVENTS (Time, Event) VALUES (?, ?)");
    if (rc == SQLITE_OK) {
        // A null time is stored as '', as append does with Time.
        rc = bind_text(insert.get(), 1, time.isNull() ? QStringLiteral("") : time);
    }
    if (rc == SQLITE_OK) {
        rc = bind_text(insert.get(), 2, event);
    }
    if (rc != SQLITE_OK || sqlite3_step(insert.get()) != SQLITE_DONE) {
        // The code is read before fail builds the message. Busy and locked failures are marked as
        // locked, as in append.
        const int code = sqlite3_errcode(db_) & 0xff;
        const DbStatus failed = fail(QStringLiteral("The run's event cannot be stored"));
        return code == SQLITE_BUSY || code == SQLITE_LOCKED ? DbStatus::locked(failed.error())
                                                            : failed;
    }
    return {};
}

DbResult<std::vector<std::pair<QString, QString>>> RecordDatabase::run_events() {
    if (!is_open()) {
        return DbStatus::failure(QStringLiteral("No record file is open"));
    }
    std::vector<std::pair<QString, QString>> events;
    Statement find;
    if (find.prepare(db_,
                     "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                     "name = 'RUN_EVENTS'") != SQLITE_OK ||
        sqlite3_step(find.get()) != SQLITE_ROW) {
        return fail(QStringLiteral("The record file cannot be read"));
    }
    // No RUN_EVENTS table means no events yet, not an error.
    if (sqlite3_column_int(find.get(), 0) == 0) {
        return events;
    }
    Statement read;
    if (read.prepare(db_, "SELECT Time, Event FROM RUN_EVENTS ORDER BY rowid") != SQLITE_OK) {
        return fail(QStringLiteral("The run's events cannot be read"));
    }
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(read.get())) == SQLITE_ROW) {
        events.emplace_back(column_text(read.get(), 0), column_text(read.get(), 1));
    }
    if (rc != SQLITE_DONE) {
        return fail(QStringLiteral("The run's events cannot be read"));
    }
    return events;
}

DbResult<std::int64_t> RecordDatabase::row_count() {
    if (!is_open()) {
        return DbStatus::failure(QStringLiteral("No record file is open"));
    }
    // One read transaction, so the mark and the rows are seen as of one moment.
    if (DbStatus begun = exec("BEGIN", "The rows cannot be counted"); !begun) {
        return begun;
    }
    // The errors from these two are returned only after the COMMIT ends the read transaction.
    const auto mark = valid_tidy_mark();
    const auto last = single_number("SELECT max(rowid) FROM DATA");
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (!mark) {
        return mark.status();
    }
    if (!last) {
        return last.status();
    }
    // When the mark stands at the last row, its count is the answer: a mark of (41, 31) with max
    // rowid 41 gives 31. An empty DATA gives -1, raised to 0, which matches a mark at rowid 0.
    if (mark.value() && std::max<std::int64_t>(last.value(), 0) == mark.value()->rowid) {
        return mark.value()->count;
    }
    // Otherwise every row is counted, including unnumbered ones, since nothing is tidied here.
    StatementUse use(statements_->count);
    if (sqlite3_step(*use) != SQLITE_ROW) {
        return fail(QStringLiteral("The rows cannot be counted"));
    }
    return std::int64_t{sqlite3_column_int64(*use, 0)};
}

namespace {

// Steps a row query to its end; false when the engine failed on the way.
bool read_rows(sqlite3_stmt* stmt, std::vector<RecordRow>& rows) {
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        rows.push_back(read_row(stmt));
    }
    return rc == SQLITE_DONE;
}

}  // namespace

DbResult<std::vector<RecordRow>> RecordDatabase::rows_after(std::int64_t after_rowid, int limit) {
    if (!is_open()) {
        return DbStatus::failure(QStringLiteral("No record file is open"));
    }
    StatementUse use(statements_->rows_after);
    sqlite3_bind_int64(*use, 1, after_rowid);
    // A negative limit becomes 0 and gives no rows, because the engine reads a negative LIMIT as
    // no limit.
    sqlite3_bind_int(*use, 2, std::max(limit, 0));
    std::vector<RecordRow> rows;
    if (!read_rows(*use, rows)) {
        return fail(QStringLiteral("The rows cannot be read"));
    }
    return rows;
}

DbResult<std::vector<ChannelCell>> RecordDatabase::channel_cells(int channel, const char* where,
                                                                 const QByteArray& first,
                                                                 int limit) {
    if (!is_open()) {
        return DbStatus::failure(QStringLiteral("No record file is open"));
    }
    if (channel < 0 || channel >= kRecordChannelCount) {
        return DbStatus::failure(QStringLiteral("There is no channel %1").arg(channel + 1));
    }
    // The column name comes from the fixed field list, never from outside input.
    const QByteArray sql = "SELECT rowid, NUM, " +
                           record_field_names()[std::size_t(2 + channel)].toLatin1() +
                           " FROM DATA WHERE " + where + " ORDER BY rowid LIMIT ?2";
    // where must use ?1 for first. The rows come in rowid order, cut to ?2.
    Statement statement;
    if (statement.prepare(db_, sql) != SQLITE_OK) {
        return fail(QStringLiteral("The rows cannot be read"));
    }
    // ?1 is always bound as text. NUM compares with the text the file stores, and channel_after
    // casts it back to an integer.
    sqlite3_bind_text(statement.get(), 1, first.constData(), int(first.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(statement.get(), 2, std::max(limit, 0));
    std::vector<ChannelCell> cells;
    // The whole page is reserved at once, since limit is one page.
    cells.reserve(std::size_t(std::max(limit, 0)));
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        cells.push_back({sqlite3_column_int64(statement.get(), 0), column_text(statement.get(), 1),
                         column_text(statement.get(), 2)});
    }
    if (rc != SQLITE_DONE) {
        return fail(QStringLiteral("The rows cannot be read"));
    }
    return cells;
}

DbResult<std::vector<ChannelCell>> RecordDatabase::channel_from_number(int channel,
                                                                       std::int64_t number,
                                                                       int limit) {
    // As with rows_from_num, a number that no row has gives no cells.
    return channel_cells(channel,
                         "rowid >= (SELECT rowid FROM DATA WHERE NUM = ?1 ORDER BY rowid LIMIT 1)",
                         QByteArray::number(number), limit);
}

DbResult<std::vector<ChannelCell>> RecordDatabase::channel_after(int channel,
                                                                 std::int64_t after_rowid,
                                                                 int limit) {
    // rowid compares as a number with the bound text's integer value.
    return channel_cells(channel, "rowid > CAST(?1 AS INTEGER)", QByteArray::number(after_rowid),
                         limit);
}

DbResult<std::vector<RecordRow>> RecordDatabase::rows_with_num(std::int64_t number) {
    if (!is_open()) {
        return DbStatus::failure(QStringLiteral("No record file is open"));
    }
    StatementUse use(statements_->rows_with_num);
    // The number is bound as its canonical text, so a row whose NUM is "07" does not match 7.
    const QByteArray text = QByteArray::number(number);
    sqlite3_bind_text(*use, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    std::vector<RecordRow> rows;
    if (!read_rows(*use, rows)) {
        return fail(QStringLiteral("The row cannot be read"));
    }
    return rows;
}

DbResult<std::vector<RecordRow>> RecordDatabase::rows_from_number(std::int64_t number, int limit) {
    std::vector<RecordRow> rows;
    // The visitor always returns true, so every row up to limit is kept.
    const DbStatus read = visit_rows_from_number(number, limit, [&rows](const RecordRow& row) {
        rows.push_back(row);
        return true;
    });
    if (!read) {
        return read;
    }
    return rows;
}

DbResult<std::vector<RecordRow>> RecordDatabase::rows_from_number(std::int64_t number, int limit,
                                                                  int max_chars) {
    std::vector<RecordRow> rows;
    const DbStatus read =
        visit_cut_rows_from_number(number, limit, max_chars, [&rows](const CutRow& cut) {
            // Each view is copied into a QString before the next step moves the statement on.
            RecordRow& row = rows.emplace_back();
            row.rowid = cut.rowid;
            for (int i = 0; i < kRecordFieldCount; ++i) {
                row.fields[i] = view_text(cut.fields[i]);
            }
            row.time_ms = view_text(cut.time_ms);
            row.run = view_text(cut.run);
            return true;
        });
    if (!read) {
        return read;
    }
    return rows;
}

DbStatus RecordDatabase::visit_rows_from_number(
    std::int64_t number, int limit, const std::function<bool(const RecordRow&)>& visit) {
    return step_rows_from_number(number, limit,
                                 [&visit](sqlite3_stmt* stmt) { return visit(read_row(stmt)); });
}

DbStatus RecordDatabase::visit_cut_rows_from_number(
    std::int64_t number, int limit, int max_chars,
    const std::function<bool(const CutRow&)>& visit) {
    // A negative max_chars becomes 0, which cuts each text to empty. Those read back as '', and
    // NULL stays null.
    const int cut = std::max(max_chars, 0);
    return step_rows_from_number(number, limit, [&visit, cut](sqlite3_stmt* stmt) {
        return visit(read_cut_row(stmt, cut));
    });
}

DbStatus RecordDatabase::step_rows_from_number(std::int64_t number, int limit,
                                               const std::function<bool(sqlite3_stmt*)>& take) {
    if (!is_open()) {
        return DbStatus::failure(QStringLiteral("No record file is open"));
    }
    StatementUse use(statements_->rows_from_num);
    const QByteArray text = QByteArray::number(number);
    sqlite3_bind_text(*use, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(*use, 2, std::max(limit, 0));
    int rc;
    while ((rc = sqlite3_step(*use)) == SQLITE_ROW) {
        // A visitor returning false ends the read with success; StatementUse then resets the
        // query.
        if (!take(*use)) {
            return {};
        }
    }
    if (rc != SQLITE_DONE) {
        return fail(QStringLiteral("The rows cannot be read"));
    }
    return {};
}

DbStatus RecordDatabase::update_row(const RecordRow& row) {
    if (!is_open()) {
        return DbStatus::failure(QStringLiteral("No record file is open"));
    }
    StatementUse use(statements_->update_row);
    int rc = SQLITE_OK;
    // Binds NUM, Time and the channels; TimeMs and Run keep their stored values.
    for (int i = 0; i < kRecordFieldCount && rc == SQLITE_OK; ++i) {
        rc = bind_text(*use, i + 1, row.fields[i]);
    }
    if (rc == SQLITE_OK) {
        rc = sqlite3_bind_int64(*use, kRecordFieldCount + 1, row.rowid);
    }
    if (rc != SQLITE_OK || sqlite3_step(*use) != SQLITE_DONE) {
        return fail(QStringLiteral("The row cannot be changed"));
    }
    // No changed row means the rowid is no longer there, for instance after a tidy deleted it.
    if (sqlite3_changes(db_) == 0) {
        return DbStatus::failure(QStringLiteral("The row to change is no longer in the file"));
    }
    return {};
}

DbStatus RecordDatabase::delete_row(std::int64_t rowid) {
    if (!is_open()) {
        return DbStatus::failure(QStringLiteral("No record file is open"));
    }
    StatementUse use(statements_->delete_row);
    sqlite3_bind_int64(*use, 1, rowid);
    if (sqlite3_step(*use) != SQLITE_DONE) {
        return fail(QStringLiteral("The row cannot be deleted"));
    }
    // sqlite3_changes counts the rows this DELETE removed: 0 when the rowid is absent.
    if (sqlite3_changes(db_) == 0) {
        return DbStatus::failure(QStringLiteral("The row to delete is no longer in the file"));
    }
    return {};
}

DbResult<RecordDatabase::StorageSettings> RecordDatabase::storage_settings() {
    if (!is_open()) {
        return DbStatus::failure(QStringLiteral("No record file is open"));
    }
    StorageSettings settings;
    for (const char* pragma : {"PRAGMA journal_mode", "PRAGMA synchronous", "PRAGMA busy_timeout",
                               "PRAGMA trusted_schema"}) {
        Statement query;
        if (query.prepare(db_, pragma) != SQLITE_OK || sqlite3_step(query.get()) != SQLITE_ROW) {
            return fail(QStringLiteral("The record file's settings cannot be read"));
        }
        if (qstrcmp(pragma, "PRAGMA journal_mode") == 0) {
            settings.journal_mode = column_text(query.get(), 0);
        } else if (qstrcmp(pragma, "PRAGMA synchronous") == 0) {
            settings.synchronous = sqlite3_column_int(query.get(), 0);
        } else if (qstrcmp(pragma, "PRAGMA busy_timeout") == 0) {
            settings.busy_timeout_ms = sqlite3_column_int(query.get(), 0);
        } else {
            settings.trusted_schema = sqlite3_column_int(query.get(), 0) != 0;
        }
    }
    int defensive = 0;
    // -1 asks for the current value without changing it.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
    settings.defensive = defensive != 0;
    return settings;
}

bool is_allowed_record_name(QStringView name) {
    // A leading dot would hide the file or resemble the names create builds under; ".." and the
    // separators checked below keep the name inside its folder.
    if (name.isEmpty() || name.startsWith(u'.') || name.contains(u"..") || !name.isValidUtf16() ||
        name.front().isSpace() || name.back().isSpace()) {
        return false;
    }
    for (const QChar c : name) {
        // Refuses control characters, the characters Windows forbids in file names, and direction
        // controls, which can make a name display in a different order from its characters.
        if (c.unicode() < 0x20 || c.category() == QChar::Other_Control ||
            QStringView(u"/\\<>:\"|?*").contains(c) || is_direction_control(c)) {
            return false;
        }
    }
    // Length is counted in UTF-8 bytes, the unit of kMaxRecordNameBytes.
    return name.toUtf8().size() <= kMaxRecordNameBytes;
}

bool is_direction_control(QChar c) {
    // The Arabic letter mark, the left-to-right and right-to-left marks, the embeddings and
    // overrides U+202A to U+202E, and the isolates U+2066 to U+2069.
    const char16_t u = c.unicode();
    return u == 0x061c || u == 0x200e || u == 0x200f || (u >= 0x202a && u <= 0x202e) ||
           (u >= 0x2066 && u <= 0x2069);
}

QByteArray record_engine_path(const QString& path) {
    const QFileInfo info(path);
    // canonicalPath resolves links in the folder only. It is empty when the folder does not exist,
    // and the path is then used as given.
    const QString folder = info.absoluteDir().canonicalPath();
    return QFile::encodeName(folder.isEmpty() ? path : QDir(folder).filePath(info.fileName()));
}

QString record_file_path(const QString& db_folder, const QString& name) {
    // Folder "/data" and name "run1" give "/data/run1.mdb".
    return QDir(db_folder).filePath(name + QStringLiteral(".mdb"));
}

}  // namespace quillon
