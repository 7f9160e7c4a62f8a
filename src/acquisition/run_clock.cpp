/*
 * Turns the run clock's local time into the three forms the acquisition run needs: seconds since
 * midnight for interval arithmetic, a scan time stamp whose date and time separators follow the
 * caller's locale, and a correction for an interval that crosses midnight. The functions share no
 * state, so they can be called in any order.
 */
#include "acquisition/run_clock.h"

#include <cmath>

namespace quillon {

namespace {

// The first character of a date or time format that separates its fields ("/" in
// "M/d/yy", "." in "dd.MM.yy"), or the fallback when the format has none.
QChar format_separator(const QString& format, QChar fallback) {
    // Text inside single quotes is literal in a locale format, so its characters are never taken
    // as the separator.
    bool quoted = false;
    for (const QChar ch : format) {
        if (ch == QChar(u'\'')) {
            quoted = !quoted;
            continue;
        }
        // Letters are field codes and blanks only pad, so the first other character is the
        // separator: "dd.MM.yy" gives '.'.
        if (!quoted && !ch.isLetter() && !ch.isSpace()) {
            return ch;
        }
    }
    return fallback;
}

}  // namespace

double seconds_of_day(const QDateTime& now) {
    const QTime time = now.time();
    // 14:05:09.042 gives 50400 + 300 + 9 + 0.042 = 50709.042.
    return time.hour() * 3600.0 + time.minute() * 60.0 + time.second() + time.msec() * 0.001;
}

QString timestamp_text(const QDateTime& now, bool with_ms, const QLocale& locale) {
    const QChar date_separator = format_separator(locale.dateFormat(QLocale::ShortFormat), u'/');
    const QChar time_separator = format_separator(locale.timeFormat(QLocale::ShortFormat), u':');
    const QDate date = now.date();
    const QTime time = now.time();
    // %2 and %6 each appear twice, so both date gaps share one separator and both time gaps share
    // the other.
    QString text = QStringLiteral("%1%2%3%2%4 %5%6%7%6%8")
                       .arg(date.year(), 4, 10, QChar(u'0'))
                       .arg(date_separator)
                       .arg(date.month(), 2, 10, QChar(u'0'))
                       .arg(date.day(), 2, 10, QChar(u'0'))
                       .arg(time.hour(), 2, 10, QChar(u'0'))
                       .arg(time_separator)
                       .arg(time.minute(), 2, 10, QChar(u'0'))
                       .arg(time.second(), 2, 10, QChar(u'0'));
    if (with_ms) {
        // The milliseconds always join with ":", whatever the locale's time separator is.
        text += QStringLiteral(":%1").arg(time.msec(), 3, 10, QChar(u'0'));
    }
    return text;
}

double wrap_midnight(double now, double target) {
    // Target 86390 (23:59:50) and now 20 (00:00:20): they lie 86370 apart, so now becomes 86420
    // and counts as past the target.
    return std::fabs(now - target) > 3600.0 ? now + 86400.0 : now;
}

}  // namespace quillon
