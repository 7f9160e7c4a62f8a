#pragma once

#include <QString>

namespace quillon {

// The ranges of the settings window's spinners. Each spinner is bound to its box: a
// step writes the box's text, so the box's own change handler and clamp run.
struct SpinnerRange {
    int minimum = 0;
    int maximum = 0;
};
inline constexpr SpinnerRange kChannelCountSpinner{1, 2000};  // "After N Channel"
inline constexpr SpinnerRange kScanCountSpinner{1, 1000};     // "After N Scan"
inline constexpr SpinnerRange kHourSpinner{0, 1};
inline constexpr SpinnerRange kMinuteSpinner{0, 59};
inline constexpr SpinnerRange kSecondSpinner{0, 59};
inline constexpr SpinnerRange kMillisecondSpinner{0, 999};

// Upper limits of the two count boxes.
inline constexpr int kChannelCountLimit = kChannelCountSpinner.maximum;
inline constexpr int kScanCountLimit = kScanCountSpinner.maximum;

// The count values a count mode can hold: "After N Channel" (0) what its box allows,
// "After N Scan" (1) what its box allows, and "By Pressing Stop Button" (2) whatever
// either box last held or the channel count (Set replaces it with the channel count).
// Another mode gives {0, 0}.
SpinnerRange count_value_range(int count_mode);
// A count value text that mode `count_mode` can hold: a whole number in its range.
bool is_count_value(const QString& text, int count_mode);

// The interval boxes (HH, MM, SS, mSec and their clamp) hold 0 to an hour in whole
// milliseconds.
inline constexpr int kIntervalLimitSeconds = 3600;
// A seconds text (decimal point "." or ",") that the interval boxes can show.
bool is_interval_seconds(const QString& text);

// The count boxes' text after a change: a number greater than 0 stays as typed unless
// it is above `limit`, which gives the limit as text; empty, zero, negative and
// non-numeric text gives "1".
QString clamp_count_text(const QString& text, int limit);

// The count boxes' text while the operator types: clamp_count_text, except that an
// emptied box stays empty, so Backspace then "5" gives "5" and not "15". The box takes
// its minimum when it loses focus; until then Set (clamp_count_text) reads it as "1".
QString count_text_while_typing(const QString& text, int limit);

// "After N Scan" keeps the count as the nearest whole number ("2.6" -> "3").
QString whole_count_text(const QString& text);

// The keys the ten number boxes accept: the digits 0-9 and backspace. `key` is a
// Qt::Key value, `text` the text the key types.
bool is_number_box_key(int key, const QString& text);

}  // namespace quillon
