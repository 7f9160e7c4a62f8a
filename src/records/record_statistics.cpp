#include "records/record_statistics.h"

#include <sqlite3.h>

#include <QDir>
#include <QString>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>

#include "records/csv_text.h"
#include "records/record_snapshot.h"

namespace quillon {

namespace {

// A stop is noticed within this many rows (a few milliseconds).
constexpr std::int64_t kRowsBetweenStopChecks = 4096;
// A large record is read in parts side by side, each of at least this many rows.
constexpr std::int64_t kRowsPerPart = 20000;
constexpr std::int64_t kMostParts = 4;

DbStatus unreadable(const QString& path, const QString& reason) {
    return DbStatus::failure(
        QStringLiteral("The figures of %1 could not be worked out: %2 Open the record file "
                       "again to try once more.")
            .arg(QDir::toNativeSeparators(path), reason));
}

// A plain decimal reading, as instruments write them ("+1.058372E+00"), worked out
// without a library call: at most 15 significant digits make a whole number that a
// double holds exactly, and a power of ten up to 1e22 is exact too, so the one multiply
// or divide rounds the decimal value correctly, as from_chars does. Anything else (more
// digits, larger exponents, other text) is left to the general reading: nothing.
std::optional<double> quick_decimal(QByteArrayView utf8) {
    static constexpr std::array<double, 23> kTens = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr int kMostSignificant = 15;
    constexpr int kMostExponentDigits = 4;
    const char* at = utf8.data();
    const char* const end = at + utf8.size();
    const bool negative = at != end && *at == '-';
    if (at != end && (*at == '+' || *at == '-')) {
        ++at;
    }
    std::uint64_t whole = 0;
    int significant = 0;
    int digits = 0;
    int scale = 0;  // the power of ten of the last digit taken
    const auto take_digits = [&](bool fraction) {
        for (; at != end && *at >= '0' && *at <= '9'; ++at) {
            ++digits;
            if (whole == 0 && *at == '0') {
                scale -= fraction ? 1 : 0;  // a leading zero holds no significant digit
                continue;
            }
            whole = whole * 10 + std::uint64_t(*at - '0');
            scale -= fraction ? 1 : 0;
            ++significant;
        }
    };
    take_digits(false);
    if (at != end && *at == '.') {
        ++at;
        take_digits(true);
    }
    if (digits == 0 || significant > kMostSignificant) {
        return std::nullopt;
    }
    if (at != end && (*at == 'e' || *at == 'E')) {
        ++at;
        const bool down = at != end && *at == '-';
        if (at != end && (*at == '+' || *at == '-')) {
            ++at;
        }
        int exponent = 0;
        int exponent_digits = 0;
        for (; at != end && *at >= '0' && *at <= '9'; ++at) {
            if (++exponent_digits > kMostExponentDigits) {
                return std::nullopt;
            }
            exponent = exponent * 10 + (*at - '0');
        }
        if (exponent_digits == 0) {
            return std::nullopt;
        }
        scale += down ? -exponent : exponent;
    }
    if (at != end || scale < -22 || scale > 22) {
        return std::nullopt;
    }
    const auto value = static_cast<double>(whole);
    const double magnitude =
        scale < 0 ? value / kTens[std::size_t(-scale)] : value * kTens[std::size_t(scale)];
    return negative ? -magnitude : magnitude;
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
    if (const std::optional<double> value = quick_decimal(utf8)) {
        // Overloads (9.9E+37) lie beyond what the quick reading takes.
        channel.add_number(*value);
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

namespace {

// Rows by rowid, both included.
struct RowidRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
};

// The figures of the rows of one range (all rows when there is none) on snapshot.
DbResult<RecordStatistics> read_figures(RecordSnapshot& snapshot, const QString& path,
                                        std::optional<RowidRange> range,
                                        const std::stop_token& stop) {
    sqlite3_stmt* rows = snapshot.prepare(
        range ? channels_query() + " WHERE rowid BETWEEN ?1 AND ?2" : channels_query());
    if (rows == nullptr) {
        return unreadable(path, snapshot.error());
    }
    if (range) {
        sqlite3_bind_int64(rows, 1, range->first);
        sqlite3_bind_int64(rows, 2, range->last);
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

// How many parts the rows rowids first to last are read in: one per kRowsPerPart, at
// most one per core and kMostParts.
int part_count(std::int64_t first, std::int64_t last) {
    const std::int64_t span = last - first + 1;
    const auto cores = static_cast<std::int64_t>(std::max(1U, std::thread::hardware_concurrency()));
    return static_cast<int>(std::clamp<std::int64_t>(span / kRowsPerPart, 1,
                                                     std::min<std::int64_t>(cores, kMostParts)));
}

}  // namespace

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
    // The rowids the snapshot holds, from the ends of the table's tree.
    sqlite3_stmt* ends = snapshot.prepare("SELECT min(rowid), max(rowid) FROM DATA");
    if (ends == nullptr || sqlite3_step(ends) != SQLITE_ROW) {
        return unreadable(path, snapshot.error());
    }
    const std::int64_t first = sqlite3_column_int64(ends, 0);
    const std::int64_t last = sqlite3_column_int64(ends, 1);
    const int parts = sqlite3_column_type(ends, 0) == SQLITE_NULL ? 1 : part_count(first, last);
    sqlite3_reset(ends);
    if (parts == 1) {
        return read_figures(snapshot, path, std::nullopt, stop);
    }
    // A large record is read in parts of rowids side by side, each on a snapshot of its
    // own. Rows only ever come after the largest rowid this snapshot holds, which bounds
    // the last part, so a later snapshot adds none; a tidy in between may have taken
    // away rows without a scan number, which this snapshot may still count.
    std::vector<RowidRange> ranges;
    const std::int64_t step = (last - first) / parts + 1;
    for (std::int64_t from = first; from <= last; from += step) {
        ranges.push_back({from, std::min(last, from + step - 1)});
    }
    std::vector<DbResult<RecordStatistics>> results(ranges.size(), RecordStatistics{});
    {
        std::vector<std::jthread> workers;
        for (std::size_t part = 1; part < ranges.size(); ++part) {
            workers.emplace_back([&, part] {
                RecordSnapshot own;
                if (const QString problem = own.open(path); !problem.isEmpty()) {
                    results[part] = unreadable(path, problem);
                    return;
                }
                results[part] = read_figures(own, path, ranges[part], stop);
            });
        }
        results[0] = read_figures(snapshot, path, ranges[0], stop);
    }
    RecordStatistics figures;
    for (const DbResult<RecordStatistics>& part : results) {
        if (!part) {
            return part;
        }
        figures.rows += part.value().rows;
        for (std::size_t c = 0; c < figures.channels.size(); ++c) {
            figures.channels[c].merge(part.value().channels[c]);
        }
    }
    return figures;
}

}  // namespace quillon
