#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace quillon {

// The local clock as seconds of the day, with milliseconds.
double seconds_of_day(const QDateTime& now);

// The time text of a scan: year (4 digits), month and day joined by the locale's date
// separator, a blank, hours (00-23), minutes and seconds joined by its time
// separator, and with_ms adds ":" and three millisecond digits, for example
// 2015/03/07 14:05:09:042.
QString timestamp_text(const QDateTime& now, bool with_ms, const QLocale& locale);

// now + 86400 when now and target lie more than an hour apart (an interval that
// crosses midnight), else now. Intervals are at most an hour.
double wrap_midnight(double now, double target);

}  // namespace quillon
