#include "records/record_statistics.h"

#include <sqlite3.h>

#include <QDir>
#include <QString>

#include "records/record_snapshot.h"

namespace quillon {

namespace {

DbStatus unreadable(const QString& path, const QString& reason) {
    return DbStatus::failure(
        QStringLiteral("The figures of %1 could not be worked out: %2 Open the record file "
                       "again to try once more.")
            .arg(QDir::toNativeSeparators(path), reason));
}

// "SELECT Ch1, ..., Ch20 FROM DATA"
QByteArray channels_query() {
    QByteArray sql = "SELECT ";
    for (int c = 0; c < kRecordChannelCount; ++c) {
        sql += (c > 0 ? ", " : "") + record_field_names()[2 + c].toLatin1();
    }
    return sql + " FROM DATA";
}

bool only_blanks(const char* text, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        if (text[i] != ' ') {
            return false;
        }
    }
    return true;
}

}  // namespace

DbResult<RecordStatistics> record_statistics(const QString& path) {
    {
        RecordDatabase record;
        if (const DbStatus opened = record.open(path); !opened) {
            return opened;
        }
    }
    RecordSnapshot snapshot;
    if (const QString problem = snapshot.open(path); !problem.isEmpty()) {
        return unreadable(path, problem);
    }
    sqlite3_stmt* rows = snapshot.prepare(channels_query());
    if (rows == nullptr) {
        return unreadable(path, snapshot.error());
    }
    RecordStatistics figures;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
        ++figures.rows;
        for (int c = 0; c < kRecordChannelCount; ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(rows, c));
            const int bytes = sqlite3_column_bytes(rows, c);
            ChannelStatistics& channel = figures.channels[static_cast<std::size_t>(c)];
            // Most fields of a channel the instrument does not measure are one blank.
            if (text == nullptr || only_blanks(text, bytes)) {
                channel.add_blank();
            } else {
                channel.add(QString::fromUtf8(text, bytes));
            }
        }
    }
    if (rc != SQLITE_DONE) {
        return unreadable(path, snapshot.error());
    }
    return figures;
}

}  // namespace quillon
