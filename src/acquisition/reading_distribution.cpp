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

std::array<QString, kMaxChannels> blank_readings() {
    std::array<QString, kMaxChannels> readings;
    readings.fill(QStringLiteral(" "));
    return readings;
}

// Whether `entries` entries are whole scans of the slot.
bool whole_scans(qsizetype entries, int measuring, int count_value) {
    if (count_value > 0) {
        return entries == count_value;
    }
    return entries > 0 && entries % measuring == 0;
}

// starts_with_number on a view, so no entry is copied to be checked: a sign, then a
// digit or a point and a digit.
bool looks_like_number(QStringView text) {
    qsizetype at = 0;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        ++at;
    }
    if (at < text.size() && text[at] == u'.') {
        ++at;
    }
    return at < text.size() && text[at] >= u'0' && text[at] <= u'9';
}

QString readings_text(qsizetype count) {
    return count == 1 ? QStringLiteral("1 reading") : QStringLiteral("%1 readings").arg(count);
}

}  // namespace

// Each entry between commas is the turn of the next measuring channel. A non-empty entry
// (trimmed of blanks) must be a number and becomes the channel's reading; an empty one leaves the
// channel at " ". A scan of only empty entries holds nothing to store; it still had its time, so
// later scans keep theirs. The empty text after a final "," is no entry when the
// entries before it are whole scans.
Distribution distribute_reply(const QString& reply, const ChannelPlan& plan, int count_value,
                              const QStringList& fetch_times) {
    Distribution result;
    const MeasuringChannels measuring = measuring_channels(plan);
    if (measuring.count == 0) {
        return result;  // nothing takes a reading: nothing to store
    }
    // One terminator (LF or CR LF) and blanks may end the reply; a line end anywhere
    // else means the reply is not one message of readings.
    QStringView text(reply);
    while (!text.isEmpty() && (text.back() == u'\n' || text.back() == u'\r' ||
                               text.back() == u' ' || text.back() == u'\t')) {
        text.chop(1);
    }
    if (text.contains(u'\n') || text.contains(u'\r')) {
        result.fault = QStringLiteral("sent a reply of more than one line");
        return result;
    }

    if (text.trimmed().isEmpty()) {
        result.fault = QStringLiteral("sent an empty reply");
        return result;
    }

    QList<QStringView> entries = text.split(u',');
    for (const QStringView entry : entries) {
        const QStringView reading = entry.trimmed();
        if (!reading.isEmpty() && !looks_like_number(reading)) {
            // Instruments send readings as numbers (an overload too); text here is a
            // stray line or a reply to another command.
            result.fault = QStringLiteral("sent \"%1\" where a reading was due")
                               .arg(reading.left(40).toString());
            return result;
        }
    }
    if (entries.size() > 1 && entries.back().trimmed().isEmpty() &&
        whole_scans(entries.size() - 1, measuring.count, count_value)) {
        entries.removeLast();
    }
    if (!whole_scans(entries.size(), measuring.count, count_value)) {
        result.fault =
            count_value > 0
                ? QStringLiteral("sent %1 where %2 were due")
                      .arg(readings_text(entries.size()), readings_text(count_value))
                : QStringLiteral("sent %1, which is not a whole number of scans of %2")
                      .arg(readings_text(entries.size()), readings_text(measuring.count));
        return result;
    }

    std::array<QString, kMaxChannels> current = blank_readings();
    int position = 0;  // index into the measuring channels
    int assigned = 0;  // readings in the scan being filled
    int completed = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QStringView entry = entries[i].trimmed();
        if (!entry.isEmpty()) {
            current[measuring.channel[position]] = entry.toString();
            ++assigned;
        }
        ++position;
        if (position == measuring.count || i + 1 == entries.size()) {
            if (assigned > 0) {
                result.scans.push_back({current, fetch_times.value(completed)});
            }
            ++completed;
            current = blank_readings();
            position = 0;
            assigned = 0;
        }
    }
    return result;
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
