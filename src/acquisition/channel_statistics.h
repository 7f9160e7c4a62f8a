#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include "acquisition/run_interfaces.h"
#include "scan/channel_readback.h"

namespace quillon {

// Instruments report a reading beyond their range as 9.9E+37 (of either sign).
constexpr double kOverloadMagnitude = 9.9e37;

// What a reading text is to the figures: a number, an overload (or a number too large
// to hold) or a blank (" ", or anything that does not start with a number).
enum class ReadingKind { Number, Overload, Blank };
ReadingKind classify_reading(const QString& reading, double value);
ReadingKind classify_reading(const QString& reading);

// Running figures of one channel's readings, O(1) per reading: count, minimum, maximum,
// mean and the sample standard deviation (divisor n - 1) by Welford's updates, which
// keep their precision when the readings sit on a large offset. Overloads and blanks
// are counted apart and are not in the figures.
class ChannelStatistics {
  public:
    // Takes a reading as the run or a record file holds it; value is the number the
    // text starts with (Scan::values), read from the text when not given.
    void add(const QString& reading, double value);
    void add(const QString& reading);
    // Takes a number that is known to be a reading (an overload value is still one).
    void add_number(double value);
    void add_overload() { ++overloads_; }
    void add_blank() { ++blanks_; }
    // Takes in the figures of other readings of the channel, as if each had been added
    // (Chan's pairwise update, as stable as Welford's; the last bits may differ).
    void merge(const ChannelStatistics& other);

    std::int64_t count() const { return count_; }
    std::int64_t overloads() const { return overloads_; }
    std::int64_t blanks() const { return blanks_; }
    // Meaningful once count() is above 0.
    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }
    double mean() const { return mean_; }
    // Sample standard deviation; none below two readings.
    std::optional<double> standard_deviation() const;

  private:
    std::int64_t count_ = 0;
    std::int64_t overloads_ = 0;
    std::int64_t blanks_ = 0;
    double minimum_ = 0;
    double maximum_ = 0;
    double mean_ = 0;
    double squares_ = 0;  // sum of squared distances from the running mean
};

// The figures of every slot's channels over the scans of one run. A channel that takes
// no reading (as the slot's plan says) gathers nothing, so its " " is no blank.
class RunStatistics {
  public:
    // The slot starts afresh with the channels its plan says measure.
    void reset(int slot, const ChannelPlan& plan);
    // One scan of the slot; scans of a slot outside the table are passed over.
    void take_scan(const Scan& scan);
    // A slot or channel outside the table gives empty figures.
    const ChannelStatistics& channel(int slot, int channel) const;

  private:
    struct Slot {
        ChannelPlan plan;
        std::array<ChannelStatistics, kMaxChannels> channels;
    };
    std::array<Slot, kSlotTableSize> slots_;
};

}  // namespace quillon
