#pragma once

#include <QString>

#include "records/export_file.h"
#include "records/record_database.h"
#include "records/record_page_model.h"
#include "records/record_paging.h"
#include "records/record_removal.h"

namespace quillon {

// What the record browser does, without its window: opening a record file at its first
// page, paging, deleting a file and exporting pages as comma-separated text. Every
// display opens the file, tidies it (rows without a number go, the rest are numbered
// 1, 2, 3 ... in row order), counts it, reads the page with one query (each field cut
// to what a cell shows) and closes it again, so a run may store into the same file
// meanwhile.
class RecordBrowser {
  public:
    // At most this many pages per export.
    static constexpr int kExportPages = 10;

    enum class Shown {
        Page,         // a page is on show
        Empty,        // the file has no rows
        NotSelected,  // the selection is not a record file
        Failed,       // the file cannot be opened or read (error() says why)
    };

    explicit RecordBrowser(QString db_folder);

    // "Open" with the selected list text: page 1 of that file in the folder "db"; a
    // text without "mdb" is no record file.
    Shown open(const QString& selected);
    // "Next", "Previous": the neighbouring page of the file opened last.
    Shown next();
    Shown previous();

    // "Deleted" acts only on names that contain "Record".
    static bool may_delete(const QString& selected);
    // Deletes the selected file of the folder "db" unless it is in use.
    RemovalOutcome delete_file(const QString& selected) const;

    // Writes the page on show and up to nine following pages to the file at path, each
    // with its title line and its rows read whole from the record file; moves on a page
    // after each page written unless it was the file's last. The file is made or
    // replaced whole, and only once everything was written: on any failure (the folder
    // may not be written, the disk is full, a page cannot be read) it stays as it was and
    // the failure says which file and why, for the operator. A symbolic link or an
    // SQLite database (a record file chosen by mistake) at path is refused.
    DbStatus export_csv(const QString& path);
    // Where exports write; the program's own unless a test sets one (kept by reference).
    void set_export_files(const ExportFiles& files) { export_files_ = &files; }

    const QString& db_folder() const { return db_folder_; }
    const QString& open_record_path() const { return open_record_path_; }
    const RecordPager& pager() const { return pager_; }
    RecordPageModel& model() { return model_; }
    const RecordPageModel& model() const { return model_; }
    // Why the last display failed.
    const QString& error() const { return error_; }

  private:
    Shown show_record_page();
    DbStatus write_csv_page(RecordDatabase& database, ExportFile& out, const QString& path) const;

    QString db_folder_;
    QString open_record_path_;
    RecordPager pager_;
    RecordPageModel model_;
    QString error_;
    const ExportFiles* export_files_;
};

}  // namespace quillon
