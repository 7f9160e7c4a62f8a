#include "records/record_browser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <optional>
#include <utility>

#include "records/csv_text.h"
#include "records/record_database.h"

namespace quillon {

namespace {

// Text written in one piece to the export file.
constexpr qsizetype kExportChunkBytes = 64 * 1024;

const QString kLinkReason =
    QStringLiteral("it is a symbolic link, and an export does not write through links");

// The operator's messages of a failed export: which file, why, and what to do now.
DbStatus export_failed(const QString& path, const QString& reason) {
    return DbStatus::failure(
        QStringLiteral("Could not write %1: %2. Nothing was changed; choose another folder.")
            .arg(QDir::toNativeSeparators(path), reason));
}

DbStatus export_refused(const QString& path, const QString& reason) {
    return DbStatus::failure(
        QStringLiteral("Could not write %1: %2. Nothing was changed; choose another file name.")
            .arg(QDir::toNativeSeparators(path), reason));
}

DbStatus export_unreadable(const QString& path, const QString& reason) {
    return DbStatus::failure(QStringLiteral("Could not write %1: the record file could not be "
                                            "read. %2 Nothing was changed; open the record "
                                            "file again and export once more.")
                                 .arg(QDir::toNativeSeparators(path), reason));
}

const ExportFiles& program_export_files() {
    static const ExportFiles files;
    return files;
}

bool is_sqlite_database(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(16) == QByteArrayView("SQLite format 3", 16);
}

// A data row as the export writes it: every field as a spreadsheet should take it.
RecordPageModel::Fields csv_fields(const std::array<QString, kRecordFieldCount>& fields) {
    RecordPageModel::Fields out;
    for (int i = 0; i < kRecordFieldCount; ++i) {
        out[i] = spreadsheet_text(fields[i]);
    }
    return out;
}

}  // namespace

RecordBrowser::RecordBrowser(QString db_folder)
    : db_folder_(std::move(db_folder)), export_files_(&program_export_files()) {}

RecordBrowser::Shown RecordBrowser::open(const QString& selected) {
    // Without a record file selected, the page on show stays as it is (with its
    // paging).
    if (!selected.contains(QLatin1String("mdb"), Qt::CaseSensitive)) {
        return Shown::NotSelected;
    }
    pager_.open_file();
    open_record_path_ = QDir(db_folder_).filePath(selected);
    return show_record_page();
}

RecordBrowser::Shown RecordBrowser::next() {
    pager_.next();
    return show_record_page();
}

RecordBrowser::Shown RecordBrowser::previous() {
    pager_.previous();
    return show_record_page();
}

RecordBrowser::Shown RecordBrowser::show_record_page() {
    error_.clear();
    RecordDatabase database;
    DbResult<std::int64_t> total = DbStatus::failure(QStringLiteral("No record file is open"));
    if (DbStatus opened = database.open(open_record_path_); !opened) {
        total = opened;
    } else {
        total = database.tidy_and_count();
    }
    if (!total) {
        error_ = total.error();
        pager_.empty();
        model_.clear();
        return Shown::Failed;
    }
    if (total.value() == 0) {
        pager_.empty();
        model_.clear();
        return Shown::Empty;
    }
    pager_.fit_to_total(total.value());
    const std::int64_t count = std::min(pager_.page_rows(), RecordPager::kPageRows);
    RecordPageModel::Page page(pager_.page_first(), pager_.page_rows());
    const DbStatus read = database.visit_cut_rows_from_number(
        pager_.page_first(), static_cast<int>(count), RecordPageModel::kReadChars,
        [&page](const CutRow& row) {
            page.place(row);
            return true;
        });
    if (!read) {
        error_ = read.error();
        pager_.empty();
        model_.clear();
        return Shown::Failed;
    }
    model_.set_page(std::move(page));
    return Shown::Page;
}

bool RecordBrowser::may_delete(const QString& selected) {
    return selected.contains(QLatin1String("Record"), Qt::CaseSensitive);
}

RemovalOutcome RecordBrowser::delete_file(const QString& selected) const {
    // A list entry is a plain name in the folder; anything else is not deleted here.
    if (selected.isEmpty() || selected.contains(u'/') || selected == QLatin1String(".") ||
        selected == QLatin1String("..")) {
        return RemovalOutcome::Failed;
    }
    return remove_record_file(QDir(db_folder_).filePath(selected));
}

DbStatus RecordBrowser::export_csv(const QString& path) {
    if (!pager_.csv_enabled()) {
        return DbStatus::failure(QStringLiteral("There is no page on show to export."));
    }
    const auto is_link = [&path] { return QFileInfo(path).isSymLink(); };
    if (is_link()) {
        return export_refused(path, kLinkReason);
    }
    if (QFileInfo(path).isDir()) {
        return export_refused(path, QStringLiteral("it is a folder"));
    }
    // Replacing a database (a record file chosen by mistake) would destroy it.
    if (is_sqlite_database(path)) {
        return export_refused(path, QStringLiteral("it is a database, not a text file"));
    }
    RecordDatabase database;
    if (const DbStatus opened = database.open(open_record_path_); !opened) {
        return export_unreadable(path, opened.error());
    }
    const std::unique_ptr<ExportFile> out = export_files_->make(path);
    if (!out->open()) {
        return export_failed(path, out->error());
    }
    // A link put in place meanwhile would be written through; the output is dropped.
    if (is_link()) {
        return export_refused(path, kLinkReason);
    }
    for (int pass = 0; pass < kExportPages; ++pass) {
        if (DbStatus written = write_csv_page(database, *out, path); !written) {
            return written;
        }
        if (pager_.at_last_page()) {
            break;
        }
        if (next() != Shown::Page) {
            return export_unreadable(path, error_);
        }
    }
    if (!out->commit()) {
        return export_failed(path, out->error());
    }
    return {};
}

// The page on show: the title line, then one line per scan number of the page, each
// row read whole from the file and written out as it is read.
DbStatus RecordBrowser::write_csv_page(RecordDatabase& database, ExportFile& out,
                                       const QString& path) const {
    const std::int64_t first = pager_.page_first();
    const std::int64_t end = first + pager_.page_rows();
    QByteArray text;
    append_csv_line(text, RecordPageModel::titles());
    bool written = true;
    const auto flush = [&] {
        written = out.write(text);
        text.clear();
        return written;
    };
    // A scan number without a row is an empty line, as the grid shows it.
    std::int64_t next_number = first;
    const auto empty_lines_until = [&](std::int64_t number) {
        for (; next_number < number; ++next_number) {
            append_csv_line(text, RecordPageModel::Fields{});
        }
    };
    const DbStatus read = database.visit_rows_from_number(
        first, static_cast<int>(std::min(pager_.page_rows(), RecordPager::kPageRows)),
        [&](const RecordRow& row) {
            const std::optional<std::int64_t> number = stored_scan_number(row.num());
            if (!number || *number < next_number || *number >= end) {
                return true;
            }
            empty_lines_until(*number);
            append_csv_line(text, csv_fields(row.fields));
            ++next_number;
            return text.size() < kExportChunkBytes || flush();
        });
    if (written && read) {
        empty_lines_until(end);
        flush();
    }
    if (!written) {
        return export_failed(path, out.error());
    }
    if (!read) {
        return export_unreadable(path, read.error());
    }
    return {};
}

}  // namespace quillon
