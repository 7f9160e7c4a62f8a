/*
 * Validates and clamps the text of the settings window's number boxes. It covers the count boxes'
 * text while typing and after a change, the count values each count mode can hold, the seconds the
 * interval boxes can show, and the keys the number boxes accept. Each function is a pure check or
 * conversion of its arguments.
 */
#include "scan/number_boxes.h"

#include <Qt>
#include <algorithm>
#include <cmath>

#include "platform/number_text.h"
#include "scan/decimal_text.h"

namespace quillon {

QString clamp_count_text(const QString& text, int limit) {
    // Text that is not a number, and any value of 0 or less, both give the minimum "1", so "-3"
    // and "abc" come back as "1".
    if (!is_decimal_number(text) || decimal_value(text) <= 0) {
        return QStringLiteral("1");
    }
    // A value above the limit becomes the limit, so "2500" with limit 2000 gives "2000"; a
    // fraction inside the range such as "12.5" is returned as typed.
    if (decimal_value(text) > limit) {
        return QString::number(limit);
    }
    return text;
}

QString count_text_while_typing(const QString& text, int limit) {
    return text.isEmpty() ? text : clamp_count_text(text, limit);
}

QString whole_count_text(const QString& text) {
    return QString::number(to_int16(decimal_value(text)));
}

SpinnerRange count_value_range(int count_mode) {
    switch (count_mode) {
        case 0:
            return kChannelCountSpinner;
        case 1:
            return kScanCountSpinner;
        case 2:
            // Mode 2 takes the union of both spinner ranges, 1 to 2000, because its value may come
            // from either box.
            return {std::min(kChannelCountSpinner.minimum, kScanCountSpinner.minimum),
                    std::max(kChannelCountSpinner.maximum, kScanCountSpinner.maximum)};
        default:
            return {};
    }
}

bool is_count_value(const QString& text, int count_mode) {
    if (!is_decimal_number(text)) {
        return false;
    }
    const double value = decimal_value(text);
    const SpinnerRange range = count_value_range(count_mode);
    // A fraction such as "2.5" fails the floor test. The range.maximum > 0 test rejects every
    // value for an unknown mode, whose range is {0, 0}.
    return value == std::floor(value) && value >= range.minimum && value <= range.maximum &&
           range.maximum > 0;
}

bool is_interval_seconds(const QString& text) {
    if (!is_decimal_number(text)) {
        return false;
    }
    const double seconds = decimal_value(text);
    if (!(seconds >= 0.0 && seconds <= kIntervalLimitSeconds)) {
        return false;
    }
    // Whole milliseconds, allowing for the binary form of a decimal fraction.
    const double milliseconds = seconds * 1000.0;
    // "1.5" gives 1500 ms and passes, while "0.1234" gives 123.4 ms and fails.
    return std::abs(milliseconds - std::round(milliseconds)) < 1e-6;
}

bool is_number_box_key(int key, const QString& text) {
    if (key == Qt::Key_Backspace) {
        return true;
    }
    // Any other key passes only when it types exactly one digit 0-9, so a letter, "-", a decimal
    // point or multi-character text is refused.
    return text.size() == 1 && text.at(0) >= QChar(u'0') && text.at(0) <= QChar(u'9');
}

}  // namespace quillon
