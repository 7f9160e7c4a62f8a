/*
 * Exports a record file's table DATA as CSV text in one run. run() checks the target path, opens
 * the record file once through RecordDatabase as a check, then reads it through Reader, whose two
 * statements are prepared on one RecordSnapshot. Reader turns each row into a CSV line, and run()
 * gathers the lines into pieces of about kChunkBytes and writes them to an ExportFile made by
 * files_. For Add, copy_earlier_export first copies the old file, after checking its title line
 * and its last line end. Progress goes out through rows_total_ and rows_written_ and a cancel
 * comes in through cancelled_, all atomics shared with another thread, while a failure sets error_
 * through fail().
 */
#include "records/csv_export.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <utility>

#include "records/csv_text.h"
#include "records/record_database.h"
#include "records/record_page_model.h"
#include "records/record_snapshot.h"

namespace quillon {

namespace {

// Text written to the output in one piece; cancel and progress are looked at between
// pieces.
constexpr qsizetype kChunkBytes = 256 * 1024;
// The longest first line looked at in a file to add to: far more than 22 titles.
constexpr qint64 kMaxTitleBytes = 64 * 1024;

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// The four message builders differ only in their advice: another folder for a write failure,
// another file name for a refused target, opening the record again for a read failure, and a
// matching CSV file for Add.
QString cannot_write(const QString& path, const QString& reason) {
    return QStringLiteral("Could not write %1: %2. Nothing was changed; choose another folder.")
        .arg(native(path), reason);
}

QString refused(const QString& path, const QString& reason) {
    return QStringLiteral("Could not write %1: %2. Nothing was changed; choose another file name.")
        .arg(native(path), reason);
}

QString unreadable(const QString& path, const QString& reason) {
    return QStringLiteral(
               "Could not write %1: the record file could not be read. %2 Nothing was "
               "changed; open the record file again and export once more.")
        .arg(native(path), reason);
}

QString not_added(const QString& path, const QString& reason) {
    return QStringLiteral(
               "Could not add to %1: %2. Nothing was changed; choose a CSV file "
               "exported from a record with the same fields, or export to a new "
               "file with CSV.")
        .arg(native(path), reason);
}

// Compares the 16-byte header: the 15 characters of "SQLite format 3" and the NUL that a length of
// 16 takes in. A file that cannot be opened, or that is shorter, counts as no database.
bool is_sqlite_database(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(16) == QByteArrayView("SQLite format 3", 16);
}

// The title of a field of table DATA: the browser's column titles for the record's own
// fields, the field's name for any other.
QString field_title(const QString& name) {
    // A negative index means the name is not one of the record's own fields; otherwise the same
    // index picks the browser's title.
    const int index = record_field_index(name);
    return index < 0 ? name : RecordPageModel::titles()[index];
}

}  // namespace

// Table DATA whole, in row order, from a snapshot of the record file.
class CsvExport::Reader {
  public:
    // Empty on success, else the engine's reason.
    QString open(const QString& path) {
        // The snapshot must open first, because both statements below are prepared on it.
        if (QString problem = snapshot_.open(path); !problem.isEmpty()) {
            return problem;
        }
        // count(*) is stepped once here for total(). rows_ is left unstepped, so title_line can
        // read its column names before next_line steps through it.
        sqlite3_stmt* count = snapshot_.prepare("SELECT count(*) FROM DATA");
        rows_ = snapshot_.prepare("SELECT * FROM DATA ORDER BY rowid");
        // A failed prepare or a failed count step gives the snapshot's error text.
        if (count == nullptr || rows_ == nullptr || sqlite3_step(count) != SQLITE_ROW) {
            return snapshot_.error();
        }
        total_ = sqlite3_column_int64(count, 0);
        return {};
    }

    std::int64_t total() const { return total_; }

    // The title line: a title per field of DATA, in the table's order.
    QByteArray title_line() const {
        QStringList titles;
        // The column names come from the prepared statement, so they are known before any row is
        // stepped, even for an empty table.
        for (int i = 0; i < sqlite3_column_count(rows_); ++i) {
            titles << field_title(QString::fromUtf8(sqlite3_column_name(rows_, i)));
        }
        QByteArray line;
        append_csv_line(line, std::span<const QString>(titles.constData(), titles.size()));
        return line;
    }

    // Appends the next row's line to out; false at the end or on a failure (failed()).
    bool next_line(QByteArray& out) {
        // SQLITE_DONE is the normal end. Any code other than SQLITE_ROW marks the read as failed,
        // so run() reports it instead of committing a short file.
        const int rc = sqlite3_step(rows_);
        if (rc != SQLITE_ROW) {
            failed_ = rc != SQLITE_DONE;
            return false;
        }
        const int columns = sqlite3_column_count(rows_);
        for (int i = 0; i < columns; ++i) {
            if (i > 0) {
                out += ',';
            }
            // A NULL field gives a null pointer, which becomes an empty view and so an empty
            // field; a number comes as SQLite's text of it. The byte count is asked after the
            // text, so it counts that converted text.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(rows_, i));
            append_csv_field(out, QByteArrayView(text, text ? sqlite3_column_bytes(rows_, i) : 0));
        }
        out += "\r\n";
        return true;
    }

    bool failed() const { return failed_; }
    QString error() const { return snapshot_.error(); }

  private:
    RecordSnapshot snapshot_;
    sqlite3_stmt* rows_ = nullptr;
    std::int64_t total_ = 0;
    bool failed_ = false;
};

CsvExport::CsvExport(QString record_path, QString target_path, CsvTarget how,
                     const ExportFiles& files)
    : record_path_(std::move(record_path)),
      target_path_(std::move(target_path)),
      how_(how),
      files_(files) {}

CsvExport::Outcome CsvExport::fail(QString message) {
    error_ = std::move(message);
    return Outcome::Failed;
}

// Checks only what the path is before anything is read; run() checks for a link once more after
// opening the output.
QString CsvExport::target_problem() const {
    const QFileInfo target(target_path_);
    if (target.isSymLink()) {
        return QStringLiteral("it is a symbolic link, and an export does not write through links");
    }
    if (target.isDir()) {
        return QStringLiteral("it is a folder");
    }
    // Replacing a database (a record file chosen by mistake) would destroy it.
    if (is_sqlite_database(target_path_)) {
        return QStringLiteral("it is a database, not a text file");
    }
    // Replace may make a new file, but Add needs one to copy.
    if (how_ == CsvTarget::Add && !target.exists()) {
        return QStringLiteral("it does not exist");
    }
    return {};
}

bool CsvExport::copy_earlier_export(const QByteArray& title, ExportFile& out) {
    QFile earlier(target_path_);
    if (!earlier.open(QIODevice::ReadOnly)) {
        error_ = not_added(target_path_, earlier.errorString());
        return false;
    }
    // readLine keeps the line end, so the line matches only with the title's CR LF. An empty file
    // gives an empty line and is refused.
    if (earlier.readLine(kMaxTitleBytes) != title) {
        error_ = not_added(target_path_,
                           QStringLiteral("its first line is not the title line of this "
                                          "record's fields, so it is not an export of such a "
                                          "record"));
        return false;
    }
    // Back to the start: the old title line is copied as well, so the new rows need no title of
    // their own.
    earlier.seek(0);
    QByteArray tail;
    while (!earlier.atEnd()) {
        const QByteArray piece = earlier.read(kChunkBytes);
        // When atEnd is false but nothing was read, the read failed.
        if (piece.isEmpty()) {
            error_ = not_added(target_path_, earlier.errorString());
            return false;
        }
        // Only the end of the last piece counts after the loop. A last row without CR LF would let
        // the first new row run on from it.
        tail = piece.right(2);
        if (!out.write(piece)) {
            error_ = cannot_write(target_path_, out.error());
            return false;
        }
    }
    if (tail != "\r\n") {
        error_ = not_added(target_path_, QStringLiteral("its last line is cut off"));
        return false;
    }
    return true;
}

CsvExport::Outcome CsvExport::run() {
    // Add and Replace word a refused target differently; only Add advises choosing a matching CSV
    // file.
    if (const QString problem = target_problem(); !problem.isEmpty()) {
        return fail(how_ == CsvTarget::Add ? not_added(target_path_, problem)
                                           : refused(target_path_, problem));
    }
    // The record's own check: a file that is no record file is never read.
    {
        // This RecordDatabase closes at the end of the block, before Reader opens its own
        // connection.
        RecordDatabase record;
        if (const DbStatus opened = record.open(record_path_); !opened) {
            return fail(unreadable(target_path_, opened.error()));
        }
    }
    Reader reader;
    if (const QString problem = reader.open(record_path_); !problem.isEmpty()) {
        return fail(unreadable(target_path_, problem));
    }
    // The total is set before any row is written, so a watcher sees it while rows_written is still
    // 0.
    rows_total_.store(reader.total(), std::memory_order_relaxed);
    const QByteArray title = reader.title_line();

    // out is owned here, and every return before commit() drops it uncommitted.
    const std::unique_ptr<ExportFile> out = files_.make(target_path_);
    if (!out->open()) {
        return fail(cannot_write(target_path_, out->error()));
    }
    // A link put in place meanwhile would be written through; the output is dropped.
    if (QFileInfo(target_path_).isSymLink()) {
        return fail(refused(target_path_, QStringLiteral("it is a symbolic link, and an export "
                                                         "does not write through links")));
    }
    if (how_ == CsvTarget::Add) {
        if (!copy_earlier_export(title, *out)) {
            return Outcome::Failed;
        }
    }
    // With Replace, the first piece starts with the title line; with Add, the copied file already
    // holds it.
    QByteArray text = how_ == CsvTarget::Replace ? title : QByteArray();
    // A piece may pass kChunkBytes by the one line that crosses the limit, so a quarter more is
    // reserved: 262144 + 65536 = 327680 bytes.
    text.reserve(kChunkBytes + kChunkBytes / 4);
    std::int64_t rows = 0;
    bool more = true;
    while (more) {
        if (cancelled_.load(std::memory_order_relaxed)) {
            return Outcome::Cancelled;
        }
        // A row is counted only while the piece stays under kChunkBytes. The row that fills the
        // piece leaves the loop uncounted, and the next line adds it. At the end, next_line
        // appends nothing and more is false, so nothing is added.
        while ((more = reader.next_line(text)) && text.size() < kChunkBytes) {
            ++rows;
        }
        rows += more ? 1 : 0;
        if (!out->write(text)) {
            return fail(cannot_write(target_path_, out->error()));
        }
        text.truncate(0);
        // The count is stored after each write, so rows_written never counts rows that are only in
        // memory.
        rows_written_.store(rows, std::memory_order_relaxed);
    }
    // A failed step ends the loop just as the table's end does; only this check tells them apart,
    // before anything is committed.
    if (reader.failed()) {
        return fail(unreadable(target_path_, reader.error()));
    }
    // A cancel that arrives after the last piece still leaves the target unchanged.
    if (cancelled_.load(std::memory_order_relaxed)) {
        return Outcome::Cancelled;
    }
    if (!out->commit()) {
        return fail(cannot_write(target_path_, out->error()));
    }
    return Outcome::Written;
}

}  // namespace quillon
