#include "records/record_statistics.h"

#include <sqlite3.h>

#include <QDir>
#include <QString>
#include <charconv>
#include <cmath>

#include "records/csv_text.h"
#include "records/record_snapshot.h"

namespace quillon {

namespace {

// A stop is noticed within this many rows (a few milliseconds).
constexpr std::int64_t kRowsBetweenStopChecks = 4096;

DbStatus unreadable(const QString& path, const QString& reason) {
    return DbStatus::failure(
        QStringLiteral("The figures of %1 could not be worked out: %2 Open the record file "
                       "again to try once more.")
            .arg(QDir::toNativeSeparators(path), reason));
}

DbStatus stopped(const QString& path) {
    return unreadable(path, QStringLiteral("the work was stopped before its end."));
}

// "SELECT Ch1, ..., Ch20 FROM DATA"
QByteArray channels_query() {
    QByteArray sql = "SELECT ";
    for (int c = 0; c < kRecordChannelCount; ++c) {
        sql += (c > 0 ? ", " : "") + record_field_names()[2 + c].toLatin1();
    }
    return sql + " FROM DATA";
}

}  // namespace

void add_stored_reading(ChannelStatistics& channel, QByteArrayView utf8) {
    // Most fields of a channel the instrument does not measure are one blank.
    if (utf8.isEmpty() || (utf8.size() == 1 && utf8.front() == ' ')) {
        channel.add_blank();
        return;
    }
    if (is_decimal_number(utf8)) {
        const char* first = utf8.data() + (utf8.front() == '+' ? 1 : 0);
        const char* last = utf8.data() + utf8.size();
        double value = 0;
        const auto [end, error] = std::from_chars(first, last, value);
        if (error == std::errc() && end == last) {
            if (std::abs(value) >= kOverloadMagnitude) {
                channel.add_overload();
            } else {
                channel.add_number(value);
            }
            return;
        }
    }
    channel.add(QString::fromUtf8(utf8));
}

DbResult<RecordStatistics> record_statistics(const QString& path, std::stop_token stop) {
    {
        RecordDatabase record;
        if (const DbStatus opened = record.open(path); !opened) {
            return opened;
        }
    }
    if (stop.stop_requested()) {
        return stopped(path);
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
        if (++figures.rows % kRowsBetweenStopChecks == 0 && stop.stop_requested()) {
            return stopped(path);
        }
        for (int c = 0; c < kRecordChannelCount; ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(rows, c));
            add_stored_reading(figures.channels[static_cast<std::size_t>(c)],
                               QByteArrayView(text, text ? sqlite3_column_bytes(rows, c) : 0));
        }
    }
    if (rc != SQLITE_DONE) {
        return unreadable(path, snapshot.error());
    }
    return figures;
}

}  // namespace quillon
