/*
 * Turns a stored scan's fields into the parts of one PostgreSQL COPY line for the readings table:
 * reading texts become numbers, scan times become UTC ISO 8601 text, and text fields are escaped.
 * Each reader and writer comes in a QString form and a UTF-8 string_view form. The view forms take
 * a byte-level fast path for pure ASCII input and otherwise convert to QString and defer to the Qt
 * form, so both forms give the same results. append_copy_line joins the field writers in the
 * table's column order.
 */
#include "shipping/shipped_reading.h"

#include <QDateTime>
#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace quillon {

namespace {

// The gate for every fast path: a byte of 0x80 or above belongs to a multi-byte UTF-8 sequence,
// whose blanks and digits only Qt's reading judges.
bool is_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// QChar::isSpace for ASCII.
bool is_ascii_space(char c) {
    // The range '\t' .. '\r' covers tab, line feed, vertical tab, form feed and carriage return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view trimmed_ascii(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_ascii_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

QString from_utf8(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Digits at text[at .. at + count) as a number; -1 when any is not a digit.
int digits_at(std::string_view text, std::size_t at, std::size_t count) {
    // There is no bounds check, so callers must fix the text's length first; iso_time_in_utc
    // checks the size before every call.
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
std::int64_t days_from_civil(int year, int month, int day) {
    // Counts years from March, so a leap day falls at the end of the shifted year. Example:
    // 1970-01-01 becomes year 1969, era 4, year_of_era 369, day_of_year 306, day_of_era 135080,
    // and 4 * 146097 + 135080 - 719468 = 0. With the years passed here (1001 .. 9998), year stays
    // positive, so plain division gives the era.
    year -= month <= 2 ? 1 : 0;
    const int era = year / 400;
    const int year_of_era = year - era * 400;
    const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return std::int64_t{era} * 146097 + day_of_era - 719468;
}

void civil_from_days(std::int64_t days, int& year, int& month, int& day) {
    // The inverse of days_from_civil: 719468 moves day 0 to 0000-03-01, and the same March-first
    // shift is undone at the end, so 0 gives back 1970-01-01.
    days += 719468;
    const auto era = static_cast<int>(days / 146097);
    const auto day_of_era = static_cast<int>(days - std::int64_t{era} * 146097);
    const int year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int shifted_month = (5 * day_of_year + 2) / 153;
    day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    month = shifted_month + (shifted_month < 10 ? 3 : -9);
    year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
}

int days_in_month(int year, int month) {
    // month must be 1 .. 12. iso_time_in_utc checks it earlier in the same condition, which
    // short-circuits before this lookup.
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The millisecond time as this program writes it ("2026-12-17T05:21:07.125+01:00", or
// with "Z"), in UTC, by arithmetic alone; none for any other form, which Qt then reads.
std::optional<QByteArray> iso_time_in_utc(std::string_view text) {
    // "2026-12-17T05:21:07.125" has 23 characters: 24 with "Z" and 29 with an offset such as
    // "+01:00".
    if (text.size() != 24 && text.size() != 29) {
        return std::nullopt;
    }
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
        text[19] != '.') {
        return std::nullopt;
    }
    const int year = digits_at(text, 0, 4);
    const int month = digits_at(text, 5, 2);
    const int day = digits_at(text, 8, 2);
    const int hour = digits_at(text, 11, 2);
    const int minute = digits_at(text, 14, 2);
    const int second = digits_at(text, 17, 2);
    const int ms = digits_at(text, 20, 3);
    // Years well inside four digits, so that the UTC time has four as well.
    if (year < 1001 || year > 9998 || month < 1 || month > 12 || day < 1 ||
        day > days_in_month(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59 || ms < 0) {
        return std::nullopt;
    }
    int offset_minutes = 0;
    if (text.size() == 24) {
        if (text[23] != 'Z') {
            return std::nullopt;
        }
    } else {
        const char sign = text[23];
        const int offset_hours = digits_at(text, 24, 2);
        const int offset_rest = digits_at(text, 27, 2);
        if ((sign != '+' && sign != '-') || text[26] != ':' || offset_hours < 0 ||
            offset_hours > 14 || offset_rest < 0 || offset_rest > 59) {
            return std::nullopt;
        }
        // The offset in signed minutes: "+01:00" gives 60 and "-05:30" gives -330. It is
        // subtracted below to reach UTC.
        offset_minutes = (offset_hours * 60 + offset_rest) * (sign == '-' ? -1 : 1);
    }
    // Example: "2026-12-17T05:21:07.125+01:00" has its local milliseconds reduced by 3,600,000,
    // which gives "2026-12-17T04:21:07.125Z".
    const std::int64_t local_ms = days_from_civil(year, month, day) * 86400000 +
                                  (hour * 3600 + minute * 60 + second) * std::int64_t{1000} + ms;
    const std::int64_t utc_ms = local_ms - offset_minutes * std::int64_t{60000};
    // Floors the division for times before 1970, so in_day stays within 0 .. 86399999. A utc_ms of
    // -1 gives day -1 and in_day 86399999, which is 1969-12-31T23:59:59.999Z.
    const std::int64_t days = utc_ms >= 0 ? utc_ms / 86400000 : (utc_ms - 86399999) / 86400000;
    const auto in_day = static_cast<int>(utc_ms - days * 86400000);
    int utc_year = 0, utc_month = 0, utc_day = 0;
    civil_from_days(days, utc_year, utc_month, utc_day);
    // The year stays at four digits, so the 24 characters plus the terminating NUL fit in 32.
    char out[32];
    const int length = std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                                     utc_year, utc_month, utc_day, in_day / 3600000,
                                     in_day / 60000 % 60, in_day / 1000 % 60, in_day % 1000);
    return QByteArray(out, length);
}

void append_escaped(QByteArray& line, const char* text, qsizetype size) {
    // run marks the start of the stretch not yet copied. Plain bytes are copied in one append per
    // stretch, and only escaped bytes break a stretch. NUL maps to an empty escape, so it is
    // dropped.
    const char* run = text;
    const char* const end = text + size;
    for (const char* at = text; at != end; ++at) {
        const char* escape = nullptr;
        switch (*at) {
            case '\\':
                escape = "\\\\";
                break;
            case '\t':
                escape = "\\t";
                break;
            case '\n':
                escape = "\\n";
                break;
            case '\r':
                escape = "\\r";
                break;
            case '\0':
                escape = "";
                break;
            default:
                continue;
        }
        line.append(run, at - run);
        line.append(escape);
        run = at + 1;
    }
    line.append(run, end - run);
}

}  // namespace

QString unit_of_function(QStringView function) {
    static const std::pair<const char16_t*, const char16_t*> kUnits[] = {
        {u"DCV", u"V"},    {u"ACV", u"V"},      {u"DCI", u"A"},   {u"ACI", u"A"},
        {u"2W", u"Ω"},     {u"4W", u"Ω"},       {u"FREQ", u"Hz"}, {u"PER", u"s"},
        {u"PERIOD", u"s"}, {u"TCOUPL", u"°C"},  {u"TCO", u"°C"},  {u"TEMP", u"°C"},
        {u"RTD", u"°C"},   {u"TRTD", u"°C"},    {u"FRTD", u"°C"}, {u"FTH", u"°C"},
        {u"THER", u"°C"},  {u"4W,TEMP", u"°C"},
    };
    // The match is exact and case-sensitive; "4W,TEMP" matches only as a whole text. An unknown
    // function returns a null QString.
    for (const auto& [name, unit] : kUnits) {
        if (function == QStringView(name)) {
            return QString::fromUtf16(unit);
        }
    }
    return {};
}

std::optional<double> reading_value(QStringView text) {
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    // Qt reads "nan" and "inf" as numbers; a meter's reading is a decimal number.
    for (const QChar c : trimmed) {
        if (!(c.isDigit() || c == u'+' || c == u'-' || c == u'.' || c == u'e' || c == u'E')) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> reading_value(std::string_view utf8) {
    if (!is_ascii(utf8)) {
        return reading_value(QStringView(from_utf8(utf8)));
    }
    // Trims by the same ASCII blanks that QStringView::trimmed would remove, so the fast path and
    // Qt's reading agree on where the number starts.
    const std::string_view text = trimmed_ascii(utf8);
    if (text.empty()) {
        return std::nullopt;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')) {
            return std::nullopt;
        }
    }
    // A plain decimal number comes out the same from either reader, both rounding
    // correctly; for anything else (a zero, a value beyond double's normal range, a
    // second sign) Qt's reading decides.
    std::string_view number = text;
    // std::from_chars takes no leading plus, so one plus is dropped before it reads.
    if (number.front() == '+') {
        number.remove_prefix(1);
    }
    // "+-1" would be -1 once its plus is dropped.
    const bool two_signs = text.front() == '+' && !number.empty() && number.front() == '-';
    if (!two_signs) {
        double value = 0;
        const auto [end, error] =
            std::from_chars(number.data(), number.data() + number.size(), value);
        if (error == std::errc() && end == number.data() + number.size() && std::isnormal(value)) {
            return value;
        }
    }
    // At this point text is all ASCII, so Latin-1 maps its bytes to the same characters that UTF-8
    // would. Zeros such as "0.000" and subnormal results end up here.
    return reading_value(
        QStringView(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()))));
}

bool blank_reading(std::string_view utf8) {
    // Pure ASCII is trimmed bytewise. Anything else goes through Qt so that non-ASCII blanks count
    // as QString::trimmed sees them.
    return is_ascii(utf8) ? trimmed_ascii(utf8).empty() : from_utf8(utf8).trimmed().isEmpty();
}

QString scan_time_utc(const QString& time_ms, const QString& time_text) {
    QDateTime time;
    if (!time_ms.trimmed().isEmpty()) {
        // Qt::ISODateWithMs accepts offsets and "Z". A text it cannot read leaves time invalid,
        // and the Time text is tried instead.
        time = QDateTime::fromString(time_ms.trimmed(), Qt::ISODateWithMs);
    }
    if (!time.isValid()) {
        static const QRegularExpression kTimeText(QStringLiteral(
            R"(^\s*(\d{4})\D(\d{1,2})\D(\d{1,2})\s+(\d{1,2})\D(\d{1,2})\D(\d{1,2})(?:\D(\d{1,3}))?\s*$)"));
        const QRegularExpressionMatch match = kTimeText.match(time_text);
        if (!match.hasMatch()) {
            return {};
        }
        auto part = [&match](int group) { return match.captured(group).toInt(); };
        const QDate date(part(1), part(2), part(3));
        // "42" after the seconds are milliseconds written with three digits: "042".
        const int ms =
            match.captured(7).isEmpty() ? 0 : match.captured(7).leftJustified(3, u'0').toInt();
        const QTime clock(part(4), part(5), part(6), ms);
        if (!date.isValid() || !clock.isValid()) {
            return {};
        }
        // The time is read in this machine's time zone. It is checked again because a date and a
        // clock that are each valid can still fail to form a valid local time.
        time = QDateTime(date, clock, Qt::LocalTime);
        if (!time.isValid()) {
            return {};
        }
    }
    // The same shape as the fast path's output, so either path gives identical text for the same
    // instant.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QByteArray scan_time_utc(std::string_view time_ms, std::string_view time_text) {
    // Only the program's own millisecond form is read by arithmetic. Any other form, non-ASCII
    // fields and empty fields all take the Qt path with both fields, whose result is ASCII, so
    // toLatin1 loses nothing.
    if (is_ascii(time_ms)) {
        if (std::optional<QByteArray> utc = iso_time_in_utc(trimmed_ascii(time_ms))) {
            return *utc;
        }
    }
    return scan_time_utc(from_utf8(time_ms), from_utf8(time_text)).toLatin1();
}

void append_copy_field(QByteArray& line, const QString& text) {
    // Qt's UTF-8 output replaces anything it cannot encode, so the escaping below sees valid
    // UTF-8.
    const QByteArray utf8 = text.toUtf8();
    append_escaped(line, utf8.constData(), utf8.size());
}

void append_copy_field(QByteArray& line, std::string_view utf8) {
    if (is_ascii(utf8)) {
        append_escaped(line, utf8.data(), static_cast<qsizetype>(utf8.size()));
    } else {
        // Through Qt's reading of UTF-8, which replaces bytes that are no UTF-8, as the
        // rest of the program reads the file.
        append_copy_field(line, from_utf8(utf8));
    }
}

void append_copy_number(QByteArray& line, double value) {
    char text[32];
    // to_chars without a format gives the shortest text that reads back as the same double. If it
    // fails, nothing is appended and the field is left empty.
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    line.append(text, error == std::errc() ? end - text : 0);
}

void append_copy_null(QByteArray& line) {
    line += "\\N";
}

// Writes twelve tab-separated fields. A missing run, an empty time and a null text each become \N,
// but an empty non-null text stays an empty field.
void append_copy_line(QByteArray& out, const QString& bench, const ShippedReading& reading) {
    append_copy_field(out, bench);
    out += '\t';
    append_copy_field(out, reading.serial);
    out += '\t';
    append_copy_field(out, reading.model);
    out += '\t';
    append_copy_field(out, reading.record);
    out += '\t';
    if (reading.run) {
        out += QByteArray::number(*reading.run);
    } else {
        append_copy_null(out);
    }
    out += '\t';
    out += QByteArray::number(reading.num);
    out += '\t';
    out += QByteArray::number(reading.channel);
    out += '\t';
    append_copy_field(out, reading.function);
    out += '\t';
    append_copy_field(out, reading.unit);
    out += '\t';
    if (reading.time.isEmpty()) {
        append_copy_null(out);
    } else {
        // The time is appended without escaping because scan_time_utc only produces ASCII digits
        // and separators.
        out += reading.time.toLatin1();
    }
    out += '\t';
    if (reading.value) {
        append_copy_number(out, *reading.value);
    } else {
        append_copy_null(out);
    }
    out += '\t';
    if (reading.text.isNull()) {
        append_copy_null(out);
    } else {
        append_copy_field(out, reading.text);
    }
    out += '\n';
}

}  // namespace quillon
