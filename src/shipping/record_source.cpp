/*
 * Reads SQLite record files for shipping, and notes in them which instrument and channel settings
 * produced their scans. note_scan_source and note_run_sources write SCAN_SOURCES rows keyed by the
 * first scan number they apply to. RecordSource opens a file with query_only set, finds its last
 * number, walks the scans after a given number and reads those source entries back.
 * readings_of_scan and ScanCopyText match each scan to the newest source whose number it has
 * reached and turn it into one reading per channel, as structs or as COPY text lines. Every
 * connection turns off triggers, views and the trusted schema before its first query.
 */
#include "shipping/record_source.h"

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <memory>

#include "acquisition/program_state.h"
#include "scan/channel_readback.h"

namespace quillon {

namespace {

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// sqlite3_close_v2 defers the close until every statement of the connection is finalized.
struct ConnectionDeleter {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionDeleter>;

// How long a pass waits for the run's write to finish before it tries again later.
constexpr int kBusyTimeoutMs = 2000;

// A null handle means sqlite3_open_v2 could not even allocate one.
QString engine_message(sqlite3* db) {
    return db == nullptr ? QStringLiteral("out of memory") : QString::fromUtf8(sqlite3_errmsg(db));
}

// A connection to a record file that trusts nothing in it: no triggers, views or
// schema functions run, no writes outside SQL.
sqlite3* open_connection(const QString& path, QString& problem) {
    sqlite3* db = nullptr;
    // NOMUTEX leaves locking to the single thread using the connection; NOFOLLOW refuses a path
    // that is a symbolic link.
    const int rc = sqlite3_open_v2(
        record_engine_path(path).constData(), &db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        problem = QStringLiteral("The record file %1 cannot be opened: %2")
                      .arg(QDir::toNativeSeparators(path), engine_message(db));
        // A handle can come back even on failure, and it must still be closed.
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    // While another connection holds the write lock, statements retry for up to 2 s before
    // returning SQLITE_BUSY.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return db;
}

// On a prepare error the Statement is empty; callers test it and read the message from the
// connection. Passing the size spares SQLite a search for the terminator.
Statement prepare(sqlite3* db, const QByteArray& sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), static_cast<int>(sql.size()), &statement, nullptr);
    return Statement(statement);
}

// A column as the file holds it; a null data pointer for NULL. Valid until the next step.
std::string_view column_bytes(sqlite3_stmt* statement, int column) {
    // NULL gives a default view whose data pointer is null, which callers tell apart from text.
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
        return {};
    }
    // The text is fetched before the byte count so that the count is of the UTF-8 form.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return {text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))};
}

QString text_of(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString column_text(sqlite3_stmt* statement, int column) {
    return text_of(column_bytes(statement, column));
}

// Only tables count, not views, and the name matches without regard to case. A prepare failure
// reads as absent.
bool table_exists(sqlite3* db, const char* table) {
    Statement query = prepare(
        db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
    if (!query) {
        return false;
    }
    // SQLITE_STATIC fits because every caller passes a string literal.
    sqlite3_bind_text(query.get(), 1, table, -1, SQLITE_STATIC);
    return sqlite3_step(query.get()) == SQLITE_ROW;
}

// Groups SCAN_SOURCES rows into one ScanSource per FromNum, oldest first. Rows with an unreadable
// FromNum are skipped, and channels outside 1..kRecordChannelCount, the placeholder 0 among them,
// are dropped. ok turns false only on a prepare or step error; a missing table gives an empty
// list.
std::vector<ScanSource> read_sources(sqlite3* db, bool& ok) {
    ok = true;
    std::vector<ScanSource> sources;
    if (!table_exists(db, "SCAN_SOURCES")) {
        return sources;
    }
    // The numeric cast sorts "10" after "9", and rowid keeps channels in the order they were
    // written.
    Statement query = prepare(db,
                              "SELECT FromNum, Model, Serial, Channel, Function, Unit "
                              "FROM SCAN_SOURCES ORDER BY CAST(FromNum AS INTEGER), rowid");
    if (!query) {
        ok = false;
        return sources;
    }
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(query.get())) == SQLITE_ROW) {
        const std::optional<std::int64_t> from = stored_scan_number(column_text(query.get(), 0));
        if (!from) {
            continue;
        }
        // Consecutive rows with the same FromNum join one entry, which relies on the ordering
        // above.
        if (sources.empty() || sources.back().from_num != *from) {
            sources.push_back(
                {*from, column_text(query.get(), 1), column_text(query.get(), 2), {}});
        }
        const std::optional<std::int64_t> channel = stored_scan_number(column_text(query.get(), 3));
        if (channel && *channel >= 1 && *channel <= kRecordChannelCount) {
            sources.back().channels.push_back({static_cast<int>(*channel),
                                               column_text(query.get(), 4),
                                               column_text(query.get(), 5)});
        }
    }
    ok = rc == SQLITE_DONE;
    return sources;
}

// from_num is left out, so only the instrument and its channels are compared.
bool same_source(const ScanSource& a, const ScanSource& b) {
    return a.model == b.model && a.serial == b.serial && a.channels == b.channels;
}

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Appends one entry starting at the scan after those stored. BEGIN IMMEDIATE takes the write lock
// at once, so the count and the insert see the same rows.
QString write_source(sqlite3* db, const ScanSource& source) {
    if (!exec(db, "BEGIN IMMEDIATE")) {
        return engine_message(db);
    }
    // The message is taken before ROLLBACK, which could replace it.
    auto give_up = [db] {
        const QString message = engine_message(db);
        exec(db, "ROLLBACK");
        return message;
    };
    if (!exec(db,
              "CREATE TABLE IF NOT EXISTS SCAN_SOURCES (FromNum TEXT, Model TEXT, Serial TEXT, "
              "Channel TEXT, Function TEXT, Unit TEXT)")) {
        return give_up();
    }
    Statement count = prepare(db, "SELECT count(*) FROM DATA WHERE NUM IS NOT NULL AND NUM <> ''");
    if (!count || sqlite3_step(count.get()) != SQLITE_ROW) {
        return give_up();
    }
    // Example: with 41 numbered rows the entry starts at 42.
    const qint64 from_num = sqlite3_column_int64(count.get(), 0) + 1;
    // Finalizes the count statement before the next statements run.
    count.reset();
    bool ok = false;
    const std::vector<ScanSource> noted = read_sources(db, ok);
    if (!ok) {
        return give_up();
    }
    // An unchanged setup writes nothing and still succeeds.
    if (!noted.empty() && same_source(noted.back(), source)) {
        exec(db, "ROLLBACK");
        return {};
    }
    const QByteArray from_text = QByteArray::number(from_num);
    // A run that stored nothing leaves an entry for a number no scan has: this one
    // replaces it.
    Statement drop = prepare(db, "DELETE FROM SCAN_SOURCES WHERE FromNum = ?1");
    if (!drop) {
        return give_up();
    }
    // SQLITE_TRANSIENT makes SQLite copy the bound text.
    sqlite3_bind_text(drop.get(), 1, from_text.constData(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(drop.get()) != SQLITE_DONE) {
        return give_up();
    }
    Statement insert = prepare(db, "INSERT INTO SCAN_SOURCES VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!insert) {
        return give_up();
    }
    std::vector<ScanSource::Channel> channels = source.channels;
    // The placeholder row keeps the instrument's model and serial when no channel measures;
    // read_sources later drops channel 0 but keeps the entry.
    if (channels.empty()) {
        channels.push_back({0, {}, {}});  // the instrument alone, as channel "0"
    }
    const QByteArray model = source.model.toUtf8();
    const QByteArray serial = source.serial.toUtf8();
    for (const ScanSource::Channel& channel : channels) {
        const QByteArray number = QByteArray::number(channel.channel);
        const QByteArray function = channel.function.toUtf8();
        const QByteArray unit = channel.unit.toUtf8();
        // The statement is reset before each row's values are bound again.
        sqlite3_reset(insert.get());
        sqlite3_bind_text(insert.get(), 1, from_text.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert.get(), 2, model.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert.get(), 3, serial.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert.get(), 4, number.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert.get(), 5, function.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert.get(), 6, unit.constData(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(insert.get()) != SQLITE_DONE) {
            return give_up();
        }
    }
    if (!exec(db, "COMMIT")) {
        return give_up();
    }
    return {};
}

}  // namespace

// Refuses a file without DATA before writing, and writes nothing when the source equals the newest
// entry.
QString note_scan_source(const QString& path, const ScanSource& source) {
    QString problem;
    const Connection db(open_connection(path, problem));
    if (!db) {
        return problem;
    }
    if (!table_exists(db.get(), "DATA")) {
        return QStringLiteral("%1 is not a record file: it has no table DATA")
            .arg(QDir::toNativeSeparators(path));
    }
    problem = write_source(db.get(), source);
    if (!problem.isEmpty()) {
        return QStringLiteral("The instrument of the scans could not be noted in %1: %2")
            .arg(QDir::toNativeSeparators(path), problem);
    }
    return {};
}

// Notes every found slot's record file before the run stores scans: the model and serial of its
// found row, and its measuring channels numbered from 1. It returns one message per file that
// failed.
QStringList note_run_sources(const ProgramState& state, const QString& db_folder) {
    QStringList problems;
    const InstrumentTables& instruments = state.instruments;
    for (int slot = 0; slot < instruments.found_count && slot < kSlotCount; ++slot) {
        const QString& name = state.db_name[slot];
        if (name == QLatin1String("0") || !is_allowed_record_name(name)) {
            continue;  // stores nothing, or the run refuses the name itself
        }
        const QString path = record_file_path(db_folder, name);
        // A dangling symbolic link counts as present, so no file is created through it; NOFOLLOW
        // in open_connection then refuses it.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
            // The run creates a missing file the same way; one that fails is its to tell.
            if (!RecordDatabase::create(path)) {
                continue;
            }
        }
        const int row = instruments.slot_table[slot].slot_found_index;
        ScanSource source;
        // A slot whose found row is out of range keeps an empty model and serial.
        if (row >= 0 && row < kMaxFoundRows) {
            source.model = instruments.found[row].found_model;
            source.serial = instruments.found[row].found_serial;
        }
        const ChannelPlan plan = make_channel_plan(state.scan, instruments, slot);
        // The plan counts channels from 0, while the record stores them from 1.
        for (int channel = 0; channel < plan.channel_count && channel < kMaxChannels; ++channel) {
            if (plan.measuring[channel]) {
                const QString& function = state.scan.channels[slot][channel].channel_function;
                source.channels.push_back({channel + 1, function, unit_of_function(function)});
            }
        }
        const QString problem = note_scan_source(path, source);
        if (!problem.isEmpty()) {
            problems << problem;
        }
    }
    return problems;
}

// Uses the newest source whose from_num is at most the scan's num. Example: with sources from 1
// and 42, scan 50 uses 42 and scan 10 uses 1. With no matching source, readings keep an empty
// serial, model, function and unit.
std::vector<ShippedReading> readings_of_scan(const QString& record,
                                             const std::vector<ScanSource>& sources,
                                             const StoredScan& scan) {
    const ScanSource* source = nullptr;
    for (const ScanSource& candidate : sources) {
        if (candidate.from_num <= scan.num) {
            source = &candidate;  // sources come oldest first
        }
    }
    // Indexed by channel number, so entry 0 stays unused.
    std::array<const ScanSource::Channel*, kRecordChannelCount + 1> measured{};
    if (source != nullptr) {
        for (const ScanSource::Channel& channel : source->channels) {
            if (channel.channel >= 1 && channel.channel <= kRecordChannelCount) {
                measured[channel.channel] = &channel;
            }
        }
    }
    const QString time = scan_time_utc(scan.time_ms, scan.time_text);
    std::vector<ShippedReading> readings;
    for (int channel = 1; channel <= kRecordChannelCount; ++channel) {
        const QString& text = scan.readings[channel - 1];
        const ScanSource::Channel* setting = measured[channel];
        // A channel is kept when it is configured or holds non-blank text.
        if (setting == nullptr && text.trimmed().isEmpty()) {
            continue;  // a channel that takes no reading
        }
        ShippedReading reading;
        if (source != nullptr) {
            reading.serial = source->serial;
            reading.model = source->model;
        }
        reading.record = record;
        reading.run = scan.run;
        reading.num = scan.num;
        reading.channel = channel;
        if (setting != nullptr) {
            reading.function = setting->function;
            reading.unit = setting->unit;
        }
        reading.time = time;
        reading.value = reading_value(text);
        reading.text = text;
        readings.push_back(std::move(reading));
    }
    return readings;
}

// Prepares, per source, the head "bench\tserial\tmodel\trecord\t" and per channel the piece
// "\tfunction\tunit\t", so append only joins bytes. none_ serves scans before the first source,
// with empty serial, model, function and unit fields.
ScanCopyText::ScanCopyText(const QString& bench, const QString& record,
                           const std::vector<ScanSource>& sources) {
    auto head = [&bench, &record](const QString& serial, const QString& model) {
        QByteArray text;
        for (const QString* field : {&bench, &serial, &model, &record}) {
            append_copy_field(text, *field);
            text += '\t';
        }
        return text;
    };
    none_.head = head({}, {});
    none_.setting.fill("\t\t\t");
    for (const ScanSource& source : sources) {
        // Copying none_ gives unmeasured channels the blank piece.
        Source prepared = none_;
        prepared.from_num = source.from_num;
        prepared.head = head(source.serial, source.model);
        for (const ScanSource::Channel& channel : source.channels) {
            if (channel.channel >= 1 && channel.channel <= kRecordChannelCount) {
                QByteArray setting = "\t";
                append_copy_field(setting, channel.function);
                setting += '\t';
                append_copy_field(setting, channel.unit);
                setting += '\t';
                prepared.measured[channel.channel] = true;
                prepared.setting[channel.channel] = setting;
            }
        }
        sources_.push_back(std::move(prepared));
    }
}

// Each line holds twelve fields in kCopyColumns order: the head, run or null, num, channel,
// function, unit, time, value and text.
void ScanCopyText::append(QByteArray& out, const StoredScanView& scan) {
    const Source* source = &none_;
    for (const Source& candidate : sources_) {
        if (candidate.from_num <= scan.num) {
            source = &candidate;  // sources come oldest first
        }
    }
    // The key joins both time columns with a NUL between them, so ("1","23") differs from
    // ("12","3"), and consecutive scans with equal columns reuse the converted time.
    QByteArray key(scan.time_ms.data(), static_cast<qsizetype>(scan.time_ms.size()));
    key += '\0';
    key.append(scan.time_text.data(), static_cast<qsizetype>(scan.time_text.size()));
    // The key holds at least the separator and so never matches the empty starting key; the first
    // scan always converts.
    if (key != time_key_) {
        time_ = scan_time_utc(scan.time_ms, scan.time_text);
        time_key_ = key;
    }
    QByteArray prefix = source->head;
    if (scan.run) {
        prefix += QByteArray::number(*scan.run);
    } else {
        append_copy_null(prefix);
    }
    prefix += '\t';
    prefix += QByteArray::number(scan.num);
    prefix += '\t';
    bool any = false;
    for (int channel = 1; channel <= kRecordChannelCount; ++channel) {
        const std::string_view text = scan.readings[channel - 1];
        if (!source->measured[channel] && blank_reading(text)) {
            continue;  // a channel that takes no reading
        }
        any = true;
        out += prefix;
        out += QByteArray::number(channel);
        out += source->setting[channel];
        // An empty conversion means no time was found, and it is written as a COPY null.
        if (time_.isEmpty()) {
            append_copy_null(out);
        } else {
            out += time_;
        }
        out += '\t';
        if (const std::optional<double> value = reading_value(text)) {
            append_copy_number(out, *value);
        } else {
            append_copy_null(out);
        }
        out += '\t';
        // A NULL column, told by its null pointer, becomes a COPY null rather than an empty text.
        if (text.data() == nullptr) {
            append_copy_null(out);
        } else {
            append_copy_field(out, text);
        }
        out += '\n';
    }
    if (any) {
        // Compared as bytes; times in the same ISO 8601 UTC form sort in time order. Only scans
        // that wrote a line count.
        newest_ = std::max(newest_, time_);
    }
}

// Returns the value and resets it, so each call reports only the scans appended since the last
// one.
QString ScanCopyText::take_newest() {
    const QString newest = QString::fromLatin1(newest_);
    newest_.clear();
    return newest;
}

RecordSource::~RecordSource() {
    close();
}

// Closes any previous file first; path_ is kept for messages even when the open fails.
QString RecordSource::open(const QString& path) {
    close();
    path_ = path;
    QString problem;
    db_ = open_connection(path, problem);
    if (db_ == nullptr) {
        return problem;
    }
    // This connection only reads, whatever a bug might ask of it.
    exec(db_, "PRAGMA query_only = 1");
    if (!table_exists(db_, "DATA")) {
        close();
        return QStringLiteral("%1 is not a record file: it has no table DATA")
            .arg(QDir::toNativeSeparators(path));
    }
    // Files without TimeMs or Run get NULL in their place in visit_scans_after.
    has_time_ms_ = has_column("DATA", "TimeMs");
    has_run_ = has_column("DATA", "Run");
    return {};
}

void RecordSource::close() {
    if (db_ != nullptr) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

// Adds the connection's latest SQLite error to the message.
QString RecordSource::fail(const QString& what) const {
    return QStringLiteral("%1 of %2 failed: %3")
        .arg(what, QDir::toNativeSeparators(path_), engine_message(db_));
}

// The table name goes into the SQL text, and every caller passes a literal. The column matches
// without regard to case.
bool RecordSource::has_column(const char* table, const char* column) {
    Statement query =
        prepare(db_, QByteArray("SELECT name FROM pragma_table_info('") + table + "')");
    if (!query) {
        return false;
    }
    while (sqlite3_step(query.get()) == SQLITE_ROW) {
        if (column_text(query.get(), 0).compare(QLatin1String(column), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// The number of the row with the highest rowid, or 0 when DATA is empty.
DbResult<qint64> RecordSource::last_num() {
    Statement query = prepare(db_, "SELECT NUM FROM DATA ORDER BY rowid DESC LIMIT 1");
    if (!query) {
        return DbStatus::failure(fail(QStringLiteral("Reading")));
    }
    const int rc = sqlite3_step(query.get());
    if (rc == SQLITE_DONE) {
        return qint64{0};
    }
    if (rc != SQLITE_ROW) {
        return DbStatus::failure(fail(QStringLiteral("Reading")));
    }
    if (const auto num = stored_scan_number(column_text(query.get(), 0))) {
        return qint64{*num};
    }
    // The newest row has no number (a file from elsewhere): the highest number then.
    Statement highest = prepare(db_, "SELECT max(CAST(NUM AS INTEGER)) FROM DATA");
    if (!highest || sqlite3_step(highest.get()) != SQLITE_ROW) {
        return DbStatus::failure(fail(QStringLiteral("Reading")));
    }
    return qint64{sqlite3_column_int64(highest.get(), 0)};
}

// Calls visit for up to max_scans rows numbered above after_num, in rowid order, and stops early
// when visit returns false; it returns how many were visited. A view is valid only during its
// call.
DbResult<int> RecordSource::visit_scans_after(qint64 after_num, int max_scans, const Visit& visit) {
    // The row numbered after_num + 1 through the index on NUM; in a file from elsewhere
    // without it, the first row of a higher number.
    Statement seek = prepare(db_,
                             "SELECT coalesce((SELECT min(rowid) FROM DATA WHERE NUM = ?1), "
                             "(SELECT min(rowid) FROM DATA WHERE CAST(NUM AS INTEGER) > ?2))");
    if (!seek) {
        return DbStatus::failure(fail(QStringLiteral("Reading")));
    }
    // NUM is stored as text, so the exact match binds it as text: after_num 41 looks for '42'. The
    // fallback casts instead.
    const QByteArray next = QByteArray::number(after_num + 1);
    sqlite3_bind_text(seek.get(), 1, next.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(seek.get(), 2, after_num);
    if (sqlite3_step(seek.get()) != SQLITE_ROW) {
        return DbStatus::failure(fail(QStringLiteral("Reading")));
    }
    // NULL means no row has a higher number, so nothing is visited.
    if (sqlite3_column_type(seek.get(), 0) == SQLITE_NULL) {
        return 0;
    }
    const sqlite3_int64 first_rowid = sqlite3_column_int64(seek.get(), 0);
    QByteArray sql = "SELECT NUM, Time, ";
    sql += has_time_ms_ ? "TimeMs, " : "NULL, ";
    sql += has_run_ ? "Run" : "NULL";
    for (int channel = 1; channel <= kRecordChannelCount; ++channel) {
        sql += ", Ch" + QByteArray::number(channel);
    }
    sql += " FROM DATA WHERE rowid >= ?1 ORDER BY rowid LIMIT ?2";
    Statement rows = prepare(db_, sql);
    if (!rows) {
        return DbStatus::failure(fail(QStringLiteral("Reading")));
    }
    sqlite3_bind_int64(rows.get(), 1, first_rowid);
    // Rows without a usable number are passed over; read a little more to make up.
    sqlite3_bind_int(rows.get(), 2, max_scans + 16);
    int visited = 0;
    int rc = SQLITE_ROW;
    StoredScanView scan;
    while (visited < max_scans && (rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
        const std::optional<std::int64_t> num = stored_scan_number(column_text(rows.get(), 0));
        // Rows numbered at or below after_num are passed over even when they come after
        // first_rowid.
        if (!num || *num <= after_num) {
            continue;
        }
        scan.num = *num;
        // scan is reused across rows, so a missing run must be cleared.
        scan.run.reset();
        if (const auto run = stored_scan_number(column_text(rows.get(), 3))) {
            scan.run = *run;
        }
        // These views point into SQLite's memory and last only until the next step.
        scan.time_text = column_bytes(rows.get(), 1);
        scan.time_ms = column_bytes(rows.get(), 2);
        for (int channel = 0; channel < kRecordChannelCount; ++channel) {
            scan.readings[channel] = column_bytes(rows.get(), 4 + channel);
        }
        ++visited;
        if (!visit(scan)) {
            break;
        }
    }
    // rc stays SQLITE_ROW when the loop ended through max_scans or visit, so only a real step
    // error fails here.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        return DbStatus::failure(fail(QStringLiteral("Reading")));
    }
    return visited;
}

// Copies each view into owned strings, since the views end with their row.
DbResult<std::vector<StoredScan>> RecordSource::scans_after(qint64 after_num, int max_scans) {
    std::vector<StoredScan> scans;
    const DbResult<int> visited =
        visit_scans_after(after_num, max_scans, [&scans](const StoredScanView& view) {
            StoredScan scan;
            scan.num = view.num;
            scan.run = view.run;
            scan.time_ms = text_of(view.time_ms);
            scan.time_text = text_of(view.time_text);
            for (int channel = 0; channel < kRecordChannelCount; ++channel) {
                scan.readings[channel] = text_of(view.readings[channel]);
            }
            scans.push_back(std::move(scan));
            return true;
        });
    if (!visited) {
        return DbStatus::failure(visited.error());
    }
    return scans;
}

DbResult<std::vector<ScanSource>> RecordSource::sources() {
    bool ok = false;
    std::vector<ScanSource> sources = read_sources(db_, ok);
    if (!ok) {
        return DbStatus::failure(fail(QStringLiteral("Reading the instruments")));
    }
    return sources;
}

}  // namespace quillon
