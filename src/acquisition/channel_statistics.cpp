/*
 * Sorts each reading text into a number, an overload or a blank, and keeps per channel a running
 * count, minimum, maximum, mean and sum of squared distances, so each reading costs constant time.
 * The add overloads classify a reading and route it to add_number, add_overload or add_blank, and
 * merge folds in figures gathered elsewhere. RunStatistics holds a ChannelPlan and a
 * ChannelStatistics array for each slot. take_scan feeds only the channels the plan marks as
 * measuring, so reset must set a slot's plan before its scans arrive.
 */
#include "acquisition/channel_statistics.h"

#include <algorithm>
#include <cmath>

#include "platform/number_text.h"

namespace quillon {

ReadingKind classify_reading(const QString& reading, double value) {
    if (!starts_with_number(reading)) {
        return ReadingKind::Blank;
    }
    // leading_number holds a value too large for a double as the largest finite one.
    if (!std::isfinite(value) || std::abs(value) >= kOverloadMagnitude) {
        return ReadingKind::Overload;
    }
    return ReadingKind::Number;
}

ReadingKind classify_reading(const QString& reading) {
    return classify_reading(reading, leading_number(reading));
}

void ChannelStatistics::add(const QString& reading, double value) {
    switch (classify_reading(reading, value)) {
        case ReadingKind::Number:
            add_number(value);
            break;
        case ReadingKind::Overload:
            add_overload();
            break;
        case ReadingKind::Blank:
            add_blank();
            break;
    }
}

void ChannelStatistics::add(const QString& reading) {
    add(reading, leading_number(reading));
}

void ChannelStatistics::add_number(double value) {
    ++count_;
    // The first number sets minimum, maximum and mean directly, and its sum of squares is 0, which
    // standard_deviation reports as no value until a second number arrives.
    if (count_ == 1) {
        minimum_ = maximum_ = mean_ = value;
        squares_ = 0;
        return;
    }
    minimum_ = std::min(minimum_, value);
    maximum_ = std::max(maximum_, value);
    // Welford: the mean moves by the new distance over n, and the squares grow by the
    // product of the distances from the old and the new mean.
    const double before = value - mean_;
    // Example: readings 10 then 14 give before = 4 and a mean of 12, then squares += 4 * (14 - 12)
    // = 8, so the deviation is sqrt(8 / 1), about 2.83.
    mean_ += before / static_cast<double>(count_);
    squares_ += before * (value - mean_);
}

void ChannelStatistics::merge(const ChannelStatistics& other) {
    overloads_ += other.overloads_;
    blanks_ += other.blanks_;
    // Overload and blank counts are added even when other holds no numbers. In that case other's
    // minimum, maximum and mean are only defaults and must not be mixed in.
    if (other.count_ == 0) {
        return;
    }
    if (count_ == 0) {
        count_ = other.count_;
        minimum_ = other.minimum_;
        maximum_ = other.maximum_;
        mean_ = other.mean_;
        squares_ = other.squares_;
        return;
    }
    const auto mine = static_cast<double>(count_);
    const auto theirs = static_cast<double>(other.count_);
    const double both = mine + theirs;
    // Example: {1, 3} (mean 2, squares 2) merged with {5} (mean 5, squares 0) gives between = 3
    // and a mean of 2 + 3 * (1/3) = 3, and squares = 2 + 0 + 9 * (2/3) = 8, the same as adding 1,
    // 3 and 5 one by one.
    const double between = other.mean_ - mean_;
    mean_ += between * (theirs / both);
    squares_ += other.squares_ + between * between * (mine * theirs / both);
    minimum_ = std::min(minimum_, other.minimum_);
    maximum_ = std::max(maximum_, other.maximum_);
    // The count grows last because the mean and squares updates above need the counts from before
    // the merge.
    count_ += other.count_;
}

std::optional<double> ChannelStatistics::standard_deviation() const {
    if (count_ < 2) {
        return std::nullopt;
    }
    return std::sqrt(squares_ / static_cast<double>(count_ - 1));
}

void RunStatistics::reset(int slot, const ChannelPlan& plan) {
    if (slot < 0 || slot >= kSlotTableSize) {
        return;
    }
    // Replaces the slot's plan and clears every channel's figures, overload and blank counts
    // included.
    slots_[slot] = Slot{plan, {}};
}

void RunStatistics::take_scan(const Scan& scan) {
    if (scan.slot < 0 || scan.slot >= kSlotTableSize) {
        return;
    }
    Slot& slot = slots_[scan.slot];
    // Clamped so that a plan claiming more channels than the array holds reads no further than
    // kMaxChannels.
    const int channel_count = std::min(slot.plan.channel_count, kMaxChannels);
    for (int c = 0; c < channel_count; ++c) {
        if (slot.plan.measuring[c]) {
            slot.channels[c].add(scan.readings[c], scan.values[c]);
        }
    }
}

const ChannelStatistics& RunStatistics::channel(int slot, int channel) const {
    // A shared empty object, so a request out of range reads count 0 without any caller check.
    static const ChannelStatistics kNone;
    if (slot < 0 || slot >= kSlotTableSize || channel < 0 || channel >= kMaxChannels) {
        return kNone;
    }
    return slots_[slot].channels[channel];
}

}  // namespace quillon
