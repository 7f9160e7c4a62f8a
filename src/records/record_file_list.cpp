#include "records/record_file_list.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "records/record_folder.h"

namespace quillon {

namespace {

// Names compared without regard to case, a run of digits by its value: Record2 comes
// before Record10.
bool comes_before(QStringView a, QStringView b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            const qsizetype a_start = i;
            const qsizetype b_start = j;
            while (i < a.size() && a[i].isDigit()) {
                ++i;
            }
            while (j < b.size() && b[j].isDigit()) {
                ++j;
            }
            // Leading zeros do not count; then the longer run is the larger number.
            QStringView a_run = a.sliced(a_start, i - a_start);
            QStringView b_run = b.sliced(b_start, j - b_start);
            while (a_run.size() > 1 && a_run.front() == u'0') {
                a_run = a_run.sliced(1);
            }
            while (b_run.size() > 1 && b_run.front() == u'0') {
                b_run = b_run.sliced(1);
            }
            if (a_run.size() != b_run.size()) {
                return a_run.size() < b_run.size();
            }
            if (const int by_digits = a_run.compare(b_run); by_digits != 0) {
                return by_digits < 0;
            }
            continue;
        }
        const QChar ca = a[i].toCaseFolded();
        const QChar cb = b[j].toCaseFolded();
        if (ca != cb) {
            return ca < cb;
        }
        ++i;
        ++j;
    }
    if ((a.size() - i) != (b.size() - j)) {
        return a.size() - i < b.size() - j;
    }
    return a < b;  // names that differ only in case or zeros keep one order
}

}  // namespace

std::vector<RecordFileEntry> record_file_entries(const QString& db_folder) {
    std::vector<RecordFileEntry> entries;
    const QDir folder(db_folder);
    for (const QString& name : list_record_files(db_folder)) {
        const QFileInfo file(folder.filePath(name));
        entries.push_back({name, file.isFile() ? file.size() : 0, file.lastModified()});
    }
    std::sort(entries.begin(), entries.end(),
              [](const RecordFileEntry& a, const RecordFileEntry& b) {
                  return comes_before(a.name, b.name);
              });
    return entries;
}

}  // namespace quillon
