/*
 * Implements the interval clamp for the settings window's two time groups. clamp_interval checks
 * that all four box texts are numbers, passes them to a ProtectTime through setTime and then
 * Protect, and returns the normalised texts, the status message and the total seconds.
 * IntervalStatus decides how long a clamp message stays on the label. split_seconds and
 * interval_seconds convert between a seconds text and the four boxes.
 */
#include "scan/protect_time.h"

#include <cmath>

#include "scan/decimal_text.h"

namespace quillon {

namespace {

// This is the upper bound of a group's total; exactly 3600 passes because Protect tests with >.
constexpr double kMaxIntervalSeconds = 3600;

// The value of a number text rounded to a whole number, with at least `digits` digits
// ("5" -> "05"), and `limit` as text when the value exceeds it.
QString normalised(const QString& text, int digits, int limit) {
    // Rounding happens before the limit test, so "59.6" minutes becomes 60 and then "59". The
    // padding applies to the magnitude only, so -5 with two digits gives "-05".
    const double value = std::round(decimal_value(text));
    if (value > limit) {
        return QString::number(limit);
    }
    const QString magnitude =
        QStringLiteral("%1").arg(static_cast<qlonglong>(std::abs(value)), digits, 10, QChar(u'0'));
    return value < 0 ? QChar(u'-') + magnitude : magnitude;
}

double total_seconds(const QString& hour, const QString& minute, const QString& second,
                     const QString& millisecond) {
    return decimal_value(hour) * 3600 + decimal_value(minute) * 60 + decimal_value(second) +
           decimal_value(millisecond) / 1000;
}

}  // namespace

void ProtectTime::setTime(IntervalUnit edited, const QString& hour_text, const QString& minute_text,
                          const QString& second_text, const QString& millisecond_text) {
    // This only stores the texts. Nothing is normalised until Protect runs, which reads `unit` to
    // pick the one field to normalise.
    unit = edited;
    hour = hour_text;
    minute = minute_text;
    second = second_text;
    millisecond = millisecond_text;
}

void ProtectTime::Protect() {
    switch (unit) {
        case IntervalUnit::Hour:
            hour = normalised(hour, 2, 1);
            break;
        case IntervalUnit::Minute:
            minute = normalised(minute, 2, 59);
            break;
        case IntervalUnit::Second:
            second = normalised(second, 2, 59);
            break;
        case IntervalUnit::Millisecond:
            millisecond = normalised(millisecond, 3, 999);
            break;
    }
    // The total is taken after the edited field is normalised. Hour "1" with minute "30" gives
    // 5400 s, so the whole group resets to one hour.
    if (total_seconds(hour, minute, second, millisecond) > kMaxIntervalSeconds) {
        hour = QStringLiteral("01");
        minute = QStringLiteral("00");
        second = QStringLiteral("00");
        millisecond = QStringLiteral("000");
        ErrMsg = kIntervalRangeMessage;
    } else {
        ErrMsg.clear();
    }
}

IntervalClamp clamp_interval(ProtectTime& clamp, IntervalUnit edited, const IntervalFields& texts) {
    IntervalClamp result;
    // Protect reads all four fields, not only the edited one, so a bad text in any box resets the
    // group.
    if (is_decimal_number(texts.hour) && is_decimal_number(texts.minute) &&
        is_decimal_number(texts.second) && is_decimal_number(texts.millisecond)) {
        clamp.setTime(edited, texts.hour, texts.minute, texts.second, texts.millisecond);
        clamp.Protect();
        result.fields = {clamp.hour, clamp.minute, clamp.second, clamp.millisecond};
        result.message = clamp.ErrMsg;
    } else {
        result.fields = {QStringLiteral("00"), QStringLiteral("00"), QStringLiteral("00"),
                         QStringLiteral("500")};
        result.message = kIntervalNumberMessage;
    }
    // The seconds come from the resulting fields, so a number reset yields "0.5" and a range reset
    // yields "3600".
    result.seconds = interval_seconds(result.fields);
    return result;
}

void IntervalStatus::changed(int group, const QString& before, const IntervalClamp& clamp) {
    if (!clamp.message.isEmpty()) {
        text_ = clamp.message;
        group_ = group;
    } else if (group == group_ && clamp.seconds != before) {
        clear();
    }
}

void IntervalStatus::clear() {
    text_.clear();
    group_ = -1;
}

IntervalFields split_seconds(const QString& seconds_text) {
    const double seconds = decimal_value(seconds_text);
    double whole = std::trunc(seconds);
    // The carry keeps the millisecond box below 1000, and for a negative fraction it moves the
    // whole part down by one instead.
    double milliseconds = std::round((seconds - whole) * 1000);
    if (std::abs(milliseconds) >= 1000) {  // 0.9996 is a whole second
        whole += milliseconds > 0 ? 1 : -1;
        milliseconds = 0;
    }
    // Hours, minutes and remaining seconds come from the whole part: 3725 s gives 1, 2 and 5.
    const double hours = std::floor(whole / 3600);
    const double minutes = std::floor((whole - 3600 * hours) / 60);
    const double rest = whole - 60 * minutes - 3600 * hours;
    auto text = [](double value) { return QString::number(static_cast<qlonglong>(value)); };
    return {text(hours), text(minutes), text(rest), text(milliseconds)};
}

QString interval_seconds(const IntervalFields& fields) {
    return decimal_text(
        total_seconds(fields.hour, fields.minute, fields.second, fields.millisecond));
}

}  // namespace quillon
