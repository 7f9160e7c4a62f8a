#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <vector>

namespace quillon {

// A record file as the record browser lists it.
struct RecordFileEntry {
    QString name;  // the file's name in the folder "db"
    std::int64_t size = 0;
    QDateTime modified;  // when it was last changed (invalid when unknown)
};

// The record files of the folder (list_record_files), in name order with numbers
// compared by value (Record2 before Record10), each with its size and time of change.
std::vector<RecordFileEntry> record_file_entries(const QString& db_folder);

}  // namespace quillon
