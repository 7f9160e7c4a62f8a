#pragma once

#include <QString>

namespace quillon {

// The four boxes of one interval group of the settings window (HH, MM, SS, mSec).
struct IntervalFields {
    QString hour = QStringLiteral("0");
    QString minute = QStringLiteral("0");
    QString second = QStringLiteral("0");
    QString millisecond = QStringLiteral("500");

    friend bool operator==(const IntervalFields&, const IntervalFields&) = default;
};

// The box of a group that the operator changed.
enum class IntervalUnit { Hour, Minute, Second, Millisecond };

// Status-label messages of the interval clamp.
inline const QString kIntervalRangeMessage =
    QStringLiteral("<< Timer Set , Range = 0 ~ 3600 (s) >>");
inline const QString kIntervalNumberMessage = QStringLiteral("<< Please input Number... >>");

// The interval clamp of one group: keeps an interval within 0 to 3600 seconds.
// setTime stores the edited unit and the four texts; Protect normalises only the edited
// field (hour: at least two digits, above 1 becomes "1"; minute and second: at least two
// digits, above 59 becomes "59"; millisecond: at least three digits, above 999 becomes
// "999"), then, when the total exceeds 3600 s, resets the group to "01", "00", "00",
// "000" with kIntervalRangeMessage in ErrMsg (else ErrMsg is empty). Exactly one hour
// passes. The texts must be numbers (is_decimal_number); clamp_interval checks that.
class ProtectTime {
  public:
    void setTime(IntervalUnit unit, const QString& hour_text, const QString& minute_text,
                 const QString& second_text, const QString& millisecond_text);
    void Protect();

    IntervalUnit unit = IntervalUnit::Hour;
    QString hour = QStringLiteral("0");
    QString minute = QStringLiteral("0");
    QString second = QStringLiteral("0");
    QString millisecond = QStringLiteral("500");
    QString ErrMsg;
};

// What a change of one time box makes of its group.
struct IntervalClamp {
    IntervalFields fields;  // the four boxes' new texts
    QString message;        // the status label's text (empty when all is well)
    QString seconds;        // the group's interval in seconds, decimal_text
};

// The whole handler of a changed time box: when all four texts are numbers, setTime and
// Protect on `clamp`; otherwise the group becomes "00", "00", "00", "500" with
// kIntervalNumberMessage. The seconds are hour x 3600 + minute x 60 + second +
// millisecond / 1000 of the result; the caller writes them to the channel seconds and
// the pending timer_value (group 1) or the scan seconds and scan_interval (group 2).
IntervalClamp clamp_interval(ProtectTime& clamp, IntervalUnit edited, const IntervalFields& texts);

// The status label of the two interval groups. A clamp's message stays until the
// interval it is about changes: when "1" "30" becomes one hour with the range message,
// the next keystroke that leaves the hour as it is ("00" typed over the minutes) keeps
// the message, so the operator sees why the value is not what was typed.
class IntervalStatus {
  public:
    // After a box of `group` changed: `before` is the group's seconds before the change.
    void changed(int group, const QString& before, const IntervalClamp& clamp);
    void clear();
    const QString& text() const { return text_; }

  private:
    QString text_;
    int group_ = -1;  // the group the message is about
};

// A seconds text split into the four boxes, without leading zeros: the whole seconds
// (truncated) as hours, minutes and seconds, the fraction rounded to milliseconds
// ("0.5" -> 0, 0, 0, 500; "10" -> 0, 0, 10, 0). Reads "." and "," (decimal_value).
IntervalFields split_seconds(const QString& seconds_text);

// hour x 3600 + minute x 60 + second + millisecond / 1000 of four number texts, as
// decimal_text ("0.5", "10", "3600").
QString interval_seconds(const IntervalFields& fields);

}  // namespace quillon
