#include "records/record_browser.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <utility>

#include "records/csv_text.h"
#include "records/record_database.h"

namespace quillon {

RecordBrowser::RecordBrowser(QString db_folder) : db_folder_(std::move(db_folder)) {}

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
    const auto rows = database.rows_from_number(pager_.page_first(), static_cast<int>(count));
    if (!rows) {
        error_ = rows.error();
        pager_.empty();
        model_.clear();
        return Shown::Failed;
    }
    model_.set_page(pager_.page_first(), pager_.page_rows(), rows.value());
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

bool RecordBrowser::export_csv(const QString& path) {
    if (!pager_.csv_enabled()) {
        return false;
    }
    // Text appended to a database (a record file chosen by mistake) would ruin it.
    if (QFile existing(path); existing.open(QIODevice::ReadOnly) &&
                              existing.read(16) == QByteArrayView("SQLite format 3", 16)) {
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        return false;
    }
    for (int pass = 0; pass < kExportPages; ++pass) {
        const QByteArray text = csv_page(model_);
        if (file.write(text) != text.size()) {
            return false;
        }
        if (pager_.at_last_page()) {
            break;
        }
        if (next() != Shown::Page) {
            return false;
        }
    }
    return file.flush();
}

QByteArray csv_page(const RecordPageModel& page) {
    QByteArray text;
    // About 22 short fields a line.
    text.reserve((page.rowCount() + 1) * 400);
    append_csv_line(text, RecordPageModel::titles());
    for (int row = 0; row < page.rowCount(); ++row) {
        append_csv_line(text, page.fields(row));
    }
    return text;
}

}  // namespace quillon
