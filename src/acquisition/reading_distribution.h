#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <vector>

#include "instrument/instrument_tables.h"
#include "scan/channel_readback.h"

namespace quillon {

// One complete scan taken from a fetch reply: the reading text of every channel of the
// slot (" " for channels without a reading) and its time text.
struct DistributedScan {
    std::array<QString, kMaxChannels> readings;
    QString time_text;
};

// What one fetch reply gave: its complete scans, oldest first, or, when the reply is not
// what the slot's instrument was asked for, why (and no scans at all).
struct Distribution {
    std::vector<DistributedScan> scans;
    QString fault;
};

// Turns one reply to "fetch?" into scans for one slot. The reply is the readings of the
// measuring channels in channel order, comma-separated, one scan after another; it must
// hold whole scans: a multiple of the measuring channels, or, in a run of N channel
// readings, exactly N entries (the last scan then ends with the N-th). A reply with one
// entry too many or too few, or with a line end inside it (a stray line, a line feed in
// the middle) or text where a number belongs (a stray line) would put readings on the
// wrong channels from there on, so none of it is taken. Readings never carry over from one reply to
// the next. count_value: N when the slot ends after N channel readings (count mode 0), else 0.
// fetch_times: the time texts of the scans this fetch delivers, in scan order; the
// k-th scan takes entry k (empty when there is none).
Distribution distribute_reply(const QString& reply, const ChannelPlan& plan, int count_value,
                              const QStringList& fetch_times);

// A current channel's reading: the voltage across the shunt divided by its resistance
// plus the current offset, written as decimal_text (the general number format with "."
// as the decimal point whatever the locale, as instruments write readings; the table,
// the record file and the graph all read it back). The reading is read with "." as the
// decimal point. A blank reading, one without a number, a shunt of 0 and a result that
// is not a finite number leave the reading as it is.
QString convert_current(const QString& reading, double shunt_ohms, double current_offset);

}  // namespace quillon
