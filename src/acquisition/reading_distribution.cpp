#include "acquisition/reading_distribution.h"

#include <QList>
#include <QStringView>
#include <algorithm>
#include <cmath>

#include "platform/number_text.h"
#include "scan/decimal_text.h"
#include "scan/settings_model.h"

namespace quillon {

namespace {

// The plan's measuring channels in channel order.
struct MeasuringChannels {
    std::array<int, kMaxChannels> channel{};
    int count = 0;
};

MeasuringChannels measuring_channels(const ChannelPlan& plan) {
    MeasuringChannels list;
    const int channel_count = std::clamp(plan.channel_count, 0, kMaxChannels);
    for (int c = 0; c < channel_count; ++c) {
        if (plan.measuring[c]) {
            list.channel[list.count++] = c;
        }
    }
    return list;
}

}  // namespace

std::array<QString, kMaxChannels> ReadingDistributor::blank_readings() {
    std::array<QString, kMaxChannels> readings;
    readings.fill(QStringLiteral(" "));
    return readings;
}

void ReadingDistributor::reset() {
    current_ = blank_readings();
    assigned_ = 0;
    next_position_ = 0;
    total_ = 0;
}

// Each entry between commas is the turn of the next measuring channel. A non-empty entry
// (trimmed of blanks and line ends) becomes the channel's reading and counts toward the
// total; an empty one leaves the channel at " " and does not count. The first turn of a
// scan blanks every channel, so a scan never shows readings of the one before.
//
// Empty replies carry no readings. The empty text after a final "," is the last
// channel's empty entry while a scan is open, and no entry at all when the reply's
// readings have just completed a scan: a reply normally ends at a scan's end, and
// giving that text a turn would start every later scan one channel late.
std::vector<DistributedScan> ReadingDistributor::distribute(const QString& reply,
                                                            const ChannelPlan& plan,
                                                            int count_value,
                                                            const QStringList& fetch_times) {
    std::vector<DistributedScan> scans;
    int completed = 0;  // scans this reply ends, with or without readings
    const MeasuringChannels measuring = measuring_channels(plan);
    if (measuring.count == 0) {
        // Nothing takes a reading: store nothing, stay at the start of a scan.
        next_position_ = 0;
        return scans;
    }
    if (next_position_ >= measuring.count) {
        // The plan shrank since the last reply; the partial scan cannot continue.
        next_position_ = 0;
    }
    const QStringView text(reply);
    if (text.trimmed().isEmpty()) {
        return scans;
    }

    const QList<QStringView> entries = text.split(u',');
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QStringView entry = entries[i].trimmed();
        const bool last = i + 1 == entries.size();
        if (last && entry.isEmpty() && next_position_ == 0) {
            break;
        }
        if (next_position_ == 0) {
            current_ = blank_readings();
            assigned_ = 0;
        }
        bool reached_count = false;
        if (!entry.isEmpty()) {
            current_[measuring.channel[next_position_]] = entry.toString();
            ++total_;
            ++assigned_;
            reached_count = count_value > 0 && total_ == count_value;
        }
        ++next_position_;
        if (next_position_ == measuring.count || reached_count) {
            // A scan of only empty entries holds nothing to store; it still had its
            // time. fetch_times.value gives an empty text when there is no entry k.
            if (assigned_ > 0) {
                scans.push_back({current_, fetch_times.value(completed)});
            }
            ++completed;
            next_position_ = 0;
        }
    }
    return scans;
}

QString convert_current(const QString& reading, double shunt_ohms, double current_offset) {
    if (!starts_with_number(reading)) {
        return reading;  // " " or a text such as an overload mark
    }
    // A shunt of 0 (or an overflow) gives no finite current: keep what the instrument sent.
    const double current = leading_number(reading) / shunt_ohms + current_offset;
    if (!std::isfinite(current)) {
        return reading;
    }
    return decimal_text(current);
}

}  // namespace quillon
