/*
 * Reads one channel of a record file for plotting. RecordChannelReader keeps one RecordDatabase
 * open; open_and_tidy must open and renumber it before channel_texts pages through the channel's
 * cells, starting at the row numbered first. The two free functions each open a RecordDatabase of
 * their own, which closes when it leaves scope.
 */
#include "records/record_channel_reader.h"

#include <algorithm>

namespace quillon {

namespace {

// Channel indices run from 0; the message counts from 1, as Ch1 is index 0.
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
    // One slot per scan number: first 5 and last 7 give three slots, for scans 5, 6 and 7.
    texts.resize(std::size_t(last - first + 1));
    // After tidying, a row's number is its place in row order: the range is the run of
    // rows that starts at the row numbered first. The channel's field alone comes a page
    // per query: whole rows would create and free twenty-one texts more per scan.
    constexpr std::int64_t kPage = 1000;
    std::int64_t remaining = last - first + 1;
    // The first page starts at the earliest row whose NUM is first. If no row has that number, the
    // page is empty and every slot stays empty.
    auto cells = db_.channel_from_number(channel, first, int(std::min(remaining, kPage)));
    while (cells && !cells.value().empty()) {
        for (ChannelCell& cell : cells.value()) {
            bool whole = false;
            const std::int64_t number = cell.num.toLongLong(&whole);
            // Skips NUM texts that are not whole numbers and any number outside first to last.
            if (!whole || number < first || number > last) {
                continue;
            }
            std::optional<QString>& text = texts[std::size_t(number - first)];
            // Pages come in rowid order, so the earliest row with a number fills its slot.
            if (!text) {
                text = std::move(cell.text);
            }
        }
        // Rows read, not slots filled, use up the range, so skipped rows count too.
        remaining -= std::int64_t(cells.value().size());
        if (remaining <= 0) {
            break;
        }
        // Later pages continue after the last rowid seen, in row order, whatever their numbers.
        cells = db_.channel_after(channel, cells.value().back().rowid,
                                  int(std::min(remaining, kPage)));
    }
    if (!cells) {
        return cells.status();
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
    // The number is looked up as its canonical text. The first matching row in rowid order gives
    // the text.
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
