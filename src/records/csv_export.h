#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>

#include "records/export_file.h"

namespace quillon {

// What an export does with the file it is given.
enum class CsvTarget {
    // The file is made, or replaced whole.
    Replace,
    // The rows go after those of a file this program exported from a record with the same
    // columns (its first line is the same title line); any other file is refused.
    Add,
};

// One export of a whole record file as comma-separated text (RFC 4180, UTF-8, CR LF line
// ends) that spreadsheets and CSV readers (Python's csv module, pandas) take with their
// default settings: one title line ("Scan Cycle", "Time", "CH 1" ... "CH 20", then any
// other field of the file by its name, such as "TimeMs"), then every row of table DATA in
// row order, written as it is read. A number is written as it is stored, so a reader
// takes it as a number; a field that holds no reading (NULL, empty or blanks) is an empty
// field; formula text gets the single quote of spreadsheet_text.
//
// The rows are read in one read transaction of a connection of the export's own, so a run
// may go on storing into the record meanwhile (its later rows are not in this export).
// The text goes through an ExportFile: the file at the target is made or replaced only
// once every row was written, and a failure or a cancel leaves it as it was.
//
// run() may take long; it is meant for a worker thread, while another thread shows
// rows_written() against rows_total() and may cancel().
class CsvExport {
  public:
    enum class Outcome { Written, Cancelled, Failed };

    // files must outlive the export.
    CsvExport(QString record_path, QString target_path, CsvTarget how,
              const ExportFiles& files = saved_export_files());

    // Does the export, once.
    Outcome run();
    // The export stops at its next piece of text and leaves the target as it was.
    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }

    // The rows of the record (0 until they are counted) and the rows written so far.
    std::int64_t rows_total() const { return rows_total_.load(std::memory_order_relaxed); }
    std::int64_t rows_written() const { return rows_written_.load(std::memory_order_relaxed); }
    // After Failed: what went wrong, which file, and what to do, for the operator.
    const QString& error() const { return error_; }

    const QString& target_path() const { return target_path_; }
    CsvTarget how() const { return how_; }

  private:
    class Reader;

    Outcome fail(QString message);
    // The problem of the target that refuses it before anything is read, or empty.
    QString target_problem() const;
    // For Add: copies the file's text to out after checking that it is an export of the
    // same columns (its first line is title and its last line is whole); false with the
    // failure set when it is not or cannot be copied.
    bool copy_earlier_export(const QByteArray& title, ExportFile& out);

    QString record_path_;
    QString target_path_;
    CsvTarget how_;
    const ExportFiles& files_;
    std::atomic<bool> cancelled_{false};
    std::atomic<std::int64_t> rows_total_{0};
    std::atomic<std::int64_t> rows_written_{0};
    QString error_;
};

}  // namespace quillon
