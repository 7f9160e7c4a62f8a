#include "records/record_channel_reader.h"

#include <algorithm>

namespace quillon {

namespace {

DbStatus channel_checked(int channel) {
    if (channel < 0 || channel >= kRecordChannelCount) {
        return DbStatus::failure(QStringLiteral("There is no channel %1").arg(channel + 1));
    }
    return {};
}

}  // namespace

DbResult<std::int64_t> RecordChannelReader::open_and_tidy(const QString& path) {
    if (DbStatus opened = db_.open(path); !opened) {
        return opened;
    }
    return db_.tidy_and_count();
}

DbResult<std::vector<std::optional<QString>>> RecordChannelReader::channel_texts(
    int channel, std::int64_t first, std::int64_t last) {
    if (DbStatus checked = channel_checked(channel); !checked) {
        return checked;
    }
    std::vector<std::optional<QString>> texts;
    if (last < first) {
        return texts;
    }
    texts.resize(std::size_t(last - first + 1));
    // After tidying, a row's number is its place in row order: the range is the run of
    // rows that starts at the row numbered first. Whole rows come a page per query: 25000
    // of them at once would hold half a million texts and take several times as long.
    constexpr std::int64_t kPage = 1000;
    std::int64_t remaining = last - first + 1;
    auto rows = db_.rows_from_number(first, int(std::min(remaining, kPage)));
    while (rows && !rows.value().empty()) {
        for (RecordRow& row : rows.value()) {
            bool whole = false;
            const std::int64_t number = row.num().toLongLong(&whole);
            if (!whole || number < first || number > last) {
                continue;
            }
            std::optional<QString>& text = texts[std::size_t(number - first)];
            if (!text) {
                text = std::move(row.channel(channel));
            }
        }
        remaining -= std::int64_t(rows.value().size());
        if (remaining <= 0) {
            break;
        }
        rows = db_.rows_after(rows.value().back().rowid, int(std::min(remaining, kPage)));
    }
    if (!rows) {
        return rows.status();
    }
    return texts;
}

DbResult<std::int64_t> count_record_rows(const QString& path) {
    RecordDatabase db;
    if (DbStatus opened = db.open(path); !opened) {
        return opened;
    }
    return db.row_count();
}

DbResult<std::optional<QString>> stored_channel_text(const QString& path, int channel,
                                                     std::int64_t number) {
    if (DbStatus checked = channel_checked(channel); !checked) {
        return checked;
    }
    RecordDatabase db;
    if (DbStatus opened = db.open(path); !opened) {
        return opened;
    }
    auto rows = db.rows_with_num(number);
    if (!rows) {
        return rows.status();
    }
    if (rows.value().empty()) {
        return std::optional<QString>();
    }
    return std::optional<QString>(rows.value().front().channel(channel));
}

}  // namespace quillon
