#pragma once

#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstdint>
#include <stop_token>

#include "acquisition/channel_statistics.h"
#include "records/record_database.h"

namespace quillon {

// The figures of a record file's channels over all its rows: per channel the count,
// minimum, maximum, mean and sample standard deviation (divisor n - 1) of its readings,
// with overloads (9.9E+37 of either sign) and blanks (" ", or text without a number)
// counted apart, as the run's channel statistics count them.
struct RecordStatistics {
    std::int64_t rows = 0;
    std::array<ChannelStatistics, kRecordChannelCount> channels{};

    // Whether channel index (0..19) took any reading in the record: a channel the
    // instrument did not measure holds blanks only.
    bool measured(int index) const {
        const ChannelStatistics& c = channels.at(static_cast<std::size_t>(index));
        return c.count() > 0 || c.overloads() > 0;
    }
};

// Adds a reading as a record file stores it (UTF-8) to a channel's figures, exactly as
// ChannelStatistics::add takes its text; a plain decimal number, the common case, is
// read without making a QString of it.
void add_stored_reading(ChannelStatistics& channel, QByteArrayView utf8);

// Reads the channels Ch1 to Ch20 of every row of the record file at path in one pass,
// from a snapshot of the file, so a run may go on storing into it. The file must pass
// the record file check; a failure comes back as a sentence for the operator naming the
// file. Safe on any thread; a stop requested through stop ends the pass early with a
// failure (whoever asked no longer wants the figures).
DbResult<RecordStatistics> record_statistics(const QString& path, std::stop_token stop = {});

}  // namespace quillon
