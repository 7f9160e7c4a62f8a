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

// Turns the replies to "fetch?" into scans for one slot. The reply is the readings of
// the measuring channels in channel order, comma-separated, one scan after another.
// A scan is complete when every measuring channel has had its entry, or, in a run
// of N channel readings, when the N-th reading has arrived. Readings of a scan that is
// not complete when a reply ends are kept and the next reply continues with the next
// measuring channel, so no reading is shifted to another channel.
class ReadingDistributor {
  public:
    // A new run: forget any partial scan and the reading total.
    void reset();

    // Distributes one whole reply (the pieces of a long reply joined first) and returns
    // the scans it completes, oldest first.
    // count_value: N when the slot ends after N channel readings (count mode 0), else 0.
    // fetch_times: the time texts of the scans this fetch delivers, in scan order; the
    // k-th scan completed by this reply takes entry k (empty when there is none).
    std::vector<DistributedScan> distribute(const QString& reply, const ChannelPlan& plan,
                                            int count_value, const QStringList& fetch_times);

    // The newest readings of the slot's channels: the last complete scan until the
    // next scan takes its first entry, then the scan in progress.
    const std::array<QString, kMaxChannels>& current_readings() const { return current_; }

    // Index, among the plan's measuring channels, of the channel that takes the next
    // entry (0 = the next entry starts a new scan).
    int next_position() const { return next_position_; }
    // Non-empty readings assigned since the last reset.
    int total() const { return total_; }

  private:
    std::array<QString, kMaxChannels> current_ = blank_readings();
    int next_position_ = 0;  // index into the plan's measuring channels
    int total_ = 0;          // readings assigned in this run (for the N-reading end)
    int assigned_ = 0;       // readings assigned to the scan in progress

    static std::array<QString, kMaxChannels> blank_readings();
};

// A current channel's reading: the voltage across the shunt divided by its resistance
// plus the current offset, written as decimal_text (the general number format with "."
// as the decimal point whatever the locale, as instruments write readings; the table,
// the record file and the graph all read it back). The reading is read with "." as the
// decimal point. A blank reading, one without a number, a shunt of 0 and a result that
// is not a finite number leave the reading as it is.
QString convert_current(const QString& reading, double shunt_ohms, double current_offset);

}  // namespace quillon
