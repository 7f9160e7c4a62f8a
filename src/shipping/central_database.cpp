/*
 * Checks libpq connection strings, then holds one PostgreSQL connection through which readings are
 * shipped to the central readings table. connect() starts a non-blocking connection and polls it
 * against a deadline and a stop flag; when asked, it also checks or creates the schema under a
 * transaction-scoped advisory lock. Batches go as COPY text, either with send() or with the
 * streamed begin_copy, put_copy and end_copy sequence, straight into readings. When a unique key
 * clash fails that COPY, end_copy sends the whole text again through a temporary table with ON
 * CONFLICT DO NOTHING. conn_ and cancel_ are set and cleared together under cancel_mutex_ so that
 * cancel() can run from another thread, and copy_sent_ carries the streamed COPY's state between
 * its calls.
 */
#include "shipping/central_database.h"

#include <libpq-fe.h>

#include <poll.h>

#include <QStringList>
#include <chrono>
#include <memory>

namespace quillon {

namespace {

// Lets Result free a PGresult with PQclear when it leaves scope, so each early return below
// releases it.
struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Frees the option array from PQconninfoParse through PQconninfoFree when Options leaves scope.
struct OptionsDeleter {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
using Options = std::unique_ptr<PQconninfoOption, OptionsDeleter>;

// Central tables: one reading a row (the long form), keyed so that a reading sent
// twice is stored once, and the wide form as a view.
constexpr const char* kSchemaStatements[] = {
    "CREATE TABLE IF NOT EXISTS schema_version ("
    " version integer PRIMARY KEY,"
    " applied timestamptz NOT NULL DEFAULT now())",
    "CREATE TABLE IF NOT EXISTS readings ("
    " bench text NOT NULL,"
    " serial text NOT NULL,"
    " model text NOT NULL,"
    " record text NOT NULL,"
    " run bigint,"
    " num bigint NOT NULL,"
    " channel smallint NOT NULL,"
    " function text NOT NULL,"
    " unit text NOT NULL,"
    " time timestamptz,"
    " value double precision,"
    " text text,"
    " PRIMARY KEY (bench, serial, record, num, channel))",
    "CREATE INDEX IF NOT EXISTS readings_time ON readings (time)",
    // How far a bench's record got, asked at every connection.
    "CREATE INDEX IF NOT EXISTS readings_shipped ON readings (bench, record, num)",
    "CREATE OR REPLACE VIEW scans AS SELECT bench, serial, model, record, run, num,"
    " min(time) AS time,"
    " max(value) FILTER (WHERE channel = 1) AS ch1, max(value) FILTER (WHERE channel = 2) AS ch2,"
    " max(value) FILTER (WHERE channel = 3) AS ch3, max(value) FILTER (WHERE channel = 4) AS ch4,"
    " max(value) FILTER (WHERE channel = 5) AS ch5, max(value) FILTER (WHERE channel = 6) AS ch6,"
    " max(value) FILTER (WHERE channel = 7) AS ch7, max(value) FILTER (WHERE channel = 8) AS ch8,"
    " max(value) FILTER (WHERE channel = 9) AS ch9,"
    " max(value) FILTER (WHERE channel = 10) AS ch10,"
    " max(value) FILTER (WHERE channel = 11) AS ch11,"
    " max(value) FILTER (WHERE channel = 12) AS ch12,"
    " max(value) FILTER (WHERE channel = 13) AS ch13,"
    " max(value) FILTER (WHERE channel = 14) AS ch14,"
    " max(value) FILTER (WHERE channel = 15) AS ch15,"
    " max(value) FILTER (WHERE channel = 16) AS ch16,"
    " max(value) FILTER (WHERE channel = 17) AS ch17,"
    " max(value) FILTER (WHERE channel = 18) AS ch18,"
    " max(value) FILTER (WHERE channel = 19) AS ch19,"
    " max(value) FILTER (WHERE channel = 20) AS ch20"
    " FROM readings GROUP BY bench, serial, model, record, run, num",
    "INSERT INTO schema_version (version) VALUES (1) ON CONFLICT DO NOTHING",
};

// libpq messages end in a newline; trimming lets them sit inside a sentence.
QString trimmed_message(const char* message) {
    return QString::fromUtf8(message).trimmed();
}

// Installed as the notice processor so server notices, such as the one CREATE ... IF NOT EXISTS
// gives for an existing object, are dropped instead of printed to stderr.
void ignore_notice(void*, const char*) {}

}  // namespace

// Empty when the text parses and sets no non-empty password, otherwise a message for the user;
// PQconninfoParse takes both the key=value and the URI form.
QString connection_text_problem(const QString& connection) {
    char* error = nullptr;
    const Options options(PQconninfoParse(connection.toUtf8().constData(), &error));
    if (!options) {
        const QString reason =
            error != nullptr ? trimmed_message(error) : QStringLiteral("out of memory");
        // The error text belongs to libpq and is released with PQfreemem before returning.
        PQfreemem(error);
        return QStringLiteral(
                   "The connection string cannot be read: %1. Write it as "
                   "postgresql://user@host/database or host=... dbname=...")
            .arg(reason);
    }
    // The array ends at an entry with a null keyword; options the string did not set have a null
    // val.
    for (const PQconninfoOption* option = options.get(); option->keyword != nullptr; ++option) {
        // An empty password (password=) passes, since nothing would be stored.
        if (qstrcmp(option->keyword, "password") == 0 && option->val != nullptr &&
            option->val[0] != '\0') {
            return QStringLiteral(
                "The connection string holds a password, which would be kept in plain text. "
                "Remove it and put the password in ~/.pgpass (a line "
                "host:port:database:user:password, readable by you alone) or in the "
                "environment variable PGPASSWORD.");
        }
    }
    return {};
}

// Builds user@host:port/database from the parsed options for messages, never reading the password.
// Text that cannot be parsed gives an empty result, or "the default server" when it is empty.
QString describe_server(const QString& connection) {
    char* error = nullptr;
    const Options options(PQconninfoParse(connection.toUtf8().constData(), &error));
    PQfreemem(error);
    if (!options) {
        return connection.isEmpty() ? QStringLiteral("the default server") : QString();
    }
    QString user, host, port, database;
    for (const PQconninfoOption* option = options.get(); option->keyword != nullptr; ++option) {
        if (option->val == nullptr || option->val[0] == '\0') {
            continue;
        }
        const QString value = QString::fromUtf8(option->val);
        if (qstrcmp(option->keyword, "user") == 0) {
            user = value;
        } else if (qstrcmp(option->keyword, "host") == 0 ||
                   (host.isEmpty() && qstrcmp(option->keyword, "hostaddr") == 0)) {
            host = value;
        } else if (qstrcmp(option->keyword, "port") == 0) {
            port = value;
        } else if (qstrcmp(option->keyword, "dbname") == 0) {
            database = value;
        }
    }
    QString text = host.isEmpty() ? QStringLiteral("the local server") : host;
    if (!port.isEmpty()) {
        text += u':' + port;
    }
    if (!user.isEmpty()) {
        text = user + u'@' + text;
    }
    if (!database.isEmpty()) {
        text += u'/' + database;
    }
    return text;
}

CentralDatabase::~CentralDatabase() {
    disconnect();
}

QString CentralDatabase::connect(const QString& connection, bool create_schema,
                                 const std::atomic<bool>* stop) {
    // Drops any earlier connection first, so a failed connect leaves the object disconnected.
    disconnect();
    const QByteArray text = connection.toUtf8();
    // Defaults before the connection string, which may override them; the encoding after.
    const char* const keywords[] = {
        "application_name", "keepalives_idle", "keepalives_interval", "keepalives_count",
        "tcp_user_timeout", "dbname",          "client_encoding",     nullptr};
    const char* const values[] = {"quillon",        "10",   "5",    "3", "30000",
                                  text.constData(), "UTF8", nullptr};
    // The last argument, expand_dbname=1, makes libpq parse the dbname value as a whole connection
    // string and apply its entries at that place in the list.
    PGconn* conn = PQconnectStartParams(keywords, values, 1);
    // Null only when libpq could not allocate the connection object.
    if (conn == nullptr) {
        return QStringLiteral("out of memory");
    }
    // Step by step, so that a host that never answers holds nobody up for long and a
    // program that ends is not held up at all.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    // Starting at WRITING makes the first round wait until the socket is writable, which is what
    // libpq expects before the first PQconnectPoll.
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    QString problem;
    // The loop ends on OK, FAILED or a bad status. Stop and deadline are checked each round, at
    // most about 100 ms apart.
    while (PQstatus(conn) != CONNECTION_BAD && polling != PGRES_POLLING_OK &&
           polling != PGRES_POLLING_FAILED) {
        if (stop != nullptr && stop->load()) {
            problem = QStringLiteral("given up: shipping was stopped");
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            problem = QStringLiteral("no answer within %1 s").arg(kConnectTimeoutMs / 1000);
            break;
        }
        // The socket is fetched again each round because it can change while libpq connects.
        pollfd wait{PQsocket(conn),
                    static_cast<short>(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        // Waits at most 100 ms so that stop and the deadline are seen promptly. A negative fd
        // skips the wait and lets PQconnectPoll report. A poll error (-1) also counts as ready.
        const int ready = wait.fd >= 0 ? ::poll(&wait, 1, 100) : 0;
        if (ready != 0 || wait.fd < 0) {
            polling = PQconnectPoll(conn);
        }
    }
    // A failure from libpq itself, rather than from stop or timeout, takes libpq's own message.
    if (problem.isEmpty() && PQstatus(conn) != CONNECTION_OK) {
        problem = trimmed_message(PQerrorMessage(conn));
    }
    if (!problem.isEmpty()) {
        PQfinish(conn);
        return problem;
    }
    PQsetNoticeProcessor(conn, ignore_notice, nullptr);
    {
        // cancel_ is created under the same mutex cancel() takes, so a concurrent cancel sees
        // either no connection or a matching pair.
        const std::lock_guard lock(cancel_mutex_);
        conn_ = conn;
        cancel_ = PQgetCancel(conn);
    }
    if (create_schema) {
        // this-> is needed because the parameter create_schema hides the member function.
        problem = this->create_schema();
        if (!problem.isEmpty()) {
            disconnect();
            return problem;
        }
        // A batch's commit need not wait for the server's disk: the shipper takes how far
        // it got from the server at every connection, so batches a server crash loses
        // after their commit are sent again from the record files, stored once.
        problem = exec("SET synchronous_commit TO off");
        if (!problem.isEmpty()) {
            disconnect();
            return problem;
        }
    }
    return {};
}

// Frees the cancel object and finishes the connection under the mutex, so cancel() never uses a
// freed cancel_. It does nothing when already closed; the destructor and connect rely on that.
void CentralDatabase::disconnect() {
    const std::lock_guard lock(cancel_mutex_);
    if (cancel_ != nullptr) {
        PQfreeCancel(cancel_);
        cancel_ = nullptr;
    }
    if (conn_ != nullptr) {
        PQfinish(conn_);
        conn_ = nullptr;
    }
}

// PQcancel asks the server over a separate connection; its error text is discarded, and the
// statement in flight fails on its own thread.
void CentralDatabase::cancel() {
    const std::lock_guard lock(cancel_mutex_);
    if (cancel_ != nullptr) {
        char error[256];
        PQcancel(cancel_, error, sizeof error);
    }
}

QString CentralDatabase::server_version() const {
    if (conn_ == nullptr) {
        return {};
    }
    const int version = PQserverVersion(conn_);
    // PQserverVersion gives, for example, 150018: 150018 / 10000 = 15 and 150018 % 10000 = 18,
    // giving "PostgreSQL 15.18".
    return QStringLiteral("PostgreSQL %1.%2").arg(version / 10000).arg(version % 10000);
}

QString CentralDatabase::failure() const {
    return conn_ == nullptr ? QStringLiteral("not connected")
                            : trimmed_message(PQerrorMessage(conn_));
}

// Runs one statement without parameters. A statement returning rows also counts as success, and
// its rows are dropped. On failure it returns the connection's latest error message.
QString CentralDatabase::exec(const char* sql) {
    if (conn_ == nullptr) {
        return failure();
    }
    const Result result(PQexec(conn_, sql));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        return failure();
    }
    return {};
}

// The whole check and create runs in one transaction holding an advisory lock, which COMMIT or
// ROLLBACK releases.
QString CentralDatabase::create_schema() {
    // Under the lock, so that of benches starting together one creates the tables and
    // the others find them; a bench that finds them needs no right to create anything.
    QString problem = exec("BEGIN");
    if (problem.isEmpty()) {
        // Every caller uses the same key, so concurrent benches queue here until the first one
        // commits.
        problem = exec("SELECT pg_advisory_xact_lock(4281975361)");
    }
    // After an earlier failure a placeholder 0 stands in; problem is already set, so the later
    // branches skip.
    DbResult<int> version = problem.isEmpty() ? schema_version() : DbResult<int>(0);
    if (problem.isEmpty() && !version) {
        problem = version.error();
    }
    // A newer version ends with a rollback and leaves the server unchanged.
    if (problem.isEmpty() && version.value() > kCentralSchemaVersion) {
        (void)exec("ROLLBACK");
        return QStringLiteral(
                   "the central tables are of version %1, newer than this program's "
                   "%2: update Quillon on this bench")
            .arg(version.value())
            .arg(kCentralSchemaVersion);
    }
    // Statements run only when the server is behind. Each uses IF NOT EXISTS, OR REPLACE or ON
    // CONFLICT, so running them on a partly built schema adds only what is missing.
    if (problem.isEmpty() && version.value() < kCentralSchemaVersion) {
        for (const char* statement : kSchemaStatements) {
            problem = exec(statement);
            if (!problem.isEmpty()) {
                break;
            }
        }
    }
    if (problem.isEmpty()) {
        problem = exec("COMMIT");
    }
    // The rollback also ends a transaction left open by a failed statement or COMMIT; its own
    // result is ignored.
    if (!problem.isEmpty()) {
        (void)exec("ROLLBACK");
        return QStringLiteral("the central tables could not be created: %1").arg(problem);
    }
    return {};
}

// Asks whether the table exists before reading it, so a server without central tables gives 0
// instead of an error that would abort the open transaction.
DbResult<int> CentralDatabase::schema_version() {
    if (conn_ == nullptr) {
        return DbStatus::failure(failure());
    }
    const Result exists(PQexec(conn_, "SELECT to_regclass('schema_version') IS NOT NULL"));
    if (PQresultStatus(exists.get()) != PGRES_TUPLES_OK || PQntuples(exists.get()) != 1) {
        return DbStatus::failure(failure());
    }
    // A boolean comes back in text form as "t" or "f".
    if (qstrcmp(PQgetvalue(exists.get(), 0, 0), "t") != 0) {
        return 0;
    }
    // coalesce turns an empty table into version 0.
    const Result result(PQexec(conn_, "SELECT coalesce(max(version), 0) FROM schema_version"));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) != 1) {
        return DbStatus::failure(failure());
    }
    return QByteArray(PQgetvalue(result.get(), 0, 0)).toInt();
}

// One row per record of this bench: the highest num, and the newest time as
// YYYY-MM-DDTHH:MM:SS.mmmZ. A record with no timed reading gives a null, which PQgetvalue returns
// as an empty string, so time stays empty.
DbResult<std::map<QString, CentralDatabase::Shipped>> CentralDatabase::shipped_numbers(
    const QString& bench) {
    if (conn_ == nullptr) {
        return DbStatus::failure(failure());
    }
    const QByteArray name = bench.toUtf8();
    const char* const params[] = {name.constData()};
    const Result result(PQexecParams(conn_,
                                     "SELECT record, max(num), to_char(max(time) AT TIME ZONE "
                                     "'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"') "
                                     "FROM readings WHERE bench = $1 GROUP BY record",
                                     1, nullptr, params, nullptr, nullptr, 0));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
        return DbStatus::failure(failure());
    }
    std::map<QString, Shipped> numbers;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        numbers[QString::fromUtf8(PQgetvalue(result.get(), row, 0))] = {
            QByteArray(PQgetvalue(result.get(), row, 1)).toLongLong(),
            QString::fromUtf8(PQgetvalue(result.get(), row, 2))};
    }
    return numbers;
}

DbResult<qint64> CentralDatabase::reading_count(const QString& bench) {
    if (conn_ == nullptr) {
        return DbStatus::failure(failure());
    }
    const QByteArray name = bench.toUtf8();
    const char* const params[] = {name.constData()};
    const Result result(PQexecParams(conn_, "SELECT count(*) FROM readings WHERE bench = $1", 1,
                                     nullptr, params, nullptr, nullptr, 0));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
        return DbStatus::failure(failure());
    }
    // count(*) always yields one row, so row 0 exists once the status is OK.
    return QByteArray(PQgetvalue(result.get(), 0, 0)).toLongLong();
}

// Needs conn_ open. Only PGRES_COPY_IN counts as success; the server then waits for data.
QString CentralDatabase::start_copy(const char* statement) {
    const Result copy(PQexec(conn_, statement));
    return PQresultStatus(copy.get()) == PGRES_COPY_IN ? QString() : failure();
}

// A null message to PQputCopyEnd completes the COPY, and a non-null one makes the server fail it.
// Every pending result is then drained, and the first failing one supplies the message and sets
// *duplicate from its SQLSTATE. *duplicate is written only on failure, so callers set it
// beforehand.
QString CentralDatabase::finish_copy(bool sent, bool* duplicate) {
    QString problem;
    const bool ended = PQputCopyEnd(conn_, sent ? nullptr : "not sent") == 1;
    // PQgetResult must return null before the connection takes another command.
    while (Result end{PQgetResult(conn_)}) {
        if (PQresultStatus(end.get()) != PGRES_COMMAND_OK && problem.isEmpty()) {
            problem = failure();
            const char* state = PQresultErrorField(end.get(), PG_DIAG_SQLSTATE);
            *duplicate = state != nullptr && qstrcmp(state, "23505") == 0;  // unique_violation
        }
    }
    // Even when every result succeeded, a piece that was not sent or a failed end counts as
    // failure.
    if (problem.isEmpty() && !(sent && ended)) {
        problem = failure();
    }
    return problem;
}

QString CentralDatabase::copy(const char* statement, const QByteArray& copy_text, bool* duplicate) {
    if (QString problem = start_copy(statement); !problem.isEmpty()) {
        return problem;
    }
    // The whole text goes in one PQputCopyData call, with its size narrowed to int.
    const bool sent =
        PQputCopyData(conn_, copy_text.constData(), static_cast<int>(copy_text.size())) == 1;
    return finish_copy(sent, duplicate);
}

namespace {

// Both COPY targets use this column order; incoming is LIKE readings, so INSERT ... SELECT * lines
// up with it.
constexpr const char* kCopyColumns =
    " (bench, serial, model, record, run, num, channel, function, unit, time, value, text) "
    "FROM STDIN";

}  // namespace

// On a live connection only the transaction is rolled back, keeping the connection for the next
// batch; otherwise the connection is closed so the next connect starts fresh.
void CentralDatabase::give_up() {
    if (conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK) {
        (void)exec("ROLLBACK");
    } else {
        disconnect();
    }
}

QString CentralDatabase::begin_copy() {
    // Straight into the table: a batch the server lacks, as every batch after a connection
    // is. One of them already there (sent before a failure, or by another program on the
    // same files) fails the whole COPY, and end_copy sends the batch again through a table
    // of its own, keeping what is new.
    copy_sent_ = true;
    QString problem = exec("BEGIN");
    if (problem.isEmpty()) {
        problem = start_copy((QByteArray("COPY readings") + kCopyColumns).constData());
    }
    if (!problem.isEmpty()) {
        give_up();
    }
    return problem;
}

void CentralDatabase::put_copy(const char* data, qsizetype size) {
    // A piece the server refused (it ended the COPY) leaves the rest to end_copy.
    if (copy_sent_ && size > 0) {
        // Once a piece fails, copy_sent_ stays false and later pieces are dropped, so end_copy
        // ends the COPY with an error.
        copy_sent_ = PQputCopyData(conn_, data, static_cast<int>(size)) == 1;
    }
}

// The reason makes the server fail the COPY and discard its rows; the results are drained before
// the rollback.
void CentralDatabase::abort_copy(const char* reason) {
    (void)PQputCopyEnd(conn_, reason);
    while (Result end{PQgetResult(conn_)}) {
    }
    give_up();
}

// Example: a batch of scans 101 to 110 where 101 to 103 are already stored. The COPY fails on 101
// and is rolled back, and the retry through incoming stores only 104 to 110.
QString CentralDatabase::end_copy(const QByteArray& copy_text) {
    bool duplicate = false;
    QString problem = finish_copy(copy_sent_, &duplicate);
    if (problem.isEmpty()) {
        problem = exec("COMMIT");
    }
    // The retry needs a live connection; a clash on a broken one goes to give_up.
    if (!problem.isEmpty() && duplicate && PQstatus(conn_) == CONNECTION_OK) {
        (void)exec("ROLLBACK");
        problem = exec("BEGIN");
        if (problem.isEmpty()) {
            // Made when first needed: most connections never meet a reading twice.
            problem = exec(
                "CREATE TEMP TABLE IF NOT EXISTS incoming (LIKE readings) "
                "ON COMMIT DELETE ROWS");
        }
        // ON COMMIT DELETE ROWS empties incoming at each commit, so every retry starts from an
        // empty table.
        if (problem.isEmpty()) {
            problem = copy((QByteArray("COPY incoming") + kCopyColumns).constData(), copy_text,
                           &duplicate);
        }
        if (problem.isEmpty()) {
            // Rows whose key exists are skipped and the others are inserted.
            problem = exec("INSERT INTO readings SELECT * FROM incoming ON CONFLICT DO NOTHING");
        }
        if (problem.isEmpty()) {
            problem = exec("COMMIT");
        }
    }
    if (!problem.isEmpty()) {
        give_up();
    }
    return problem;
}

// The unstreamed form: the whole text goes as a single piece.
QString CentralDatabase::send(const QByteArray& copy_text) {
    if (QString problem = begin_copy(); !problem.isEmpty()) {
        return problem;
    }
    put_copy(copy_text.constData(), copy_text.size());
    return end_copy(copy_text);
}

}  // namespace quillon
