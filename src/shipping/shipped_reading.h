#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>
#include <string_view>

namespace quillon {

// One reading as the central database keeps it: a row of table readings.
struct ShippedReading {
    QString serial;
    QString model;
    QString record;
    std::optional<qint64> run;  // none for files written before runs were numbered
    qint64 num = 0;
    int channel = 1;  // 1 .. 20
    QString function;
    QString unit;
    QString time;  // ISO 8601 in UTC with milliseconds; empty when the row's time is unreadable
    std::optional<double> value;  // none for a blank or a text that is no number
    QString text;                 // the reading as the meter sent it
};

// The unit of a channel function as the settings window names it ("DCV" -> "V", "4W" ->
// "Ω", "TCOUPL" -> "°C"); empty for functions without one ("NONE", relays).
QString unit_of_function(QStringView function);

// The number a reading text holds when the whole text (blanks around it aside) is one
// finite decimal number ("+1.058372E+00", "9.9E+37"); none for a blank, an overload
// word or anything else.
std::optional<double> reading_value(QStringView text);
// The same for a reading as the record file holds it, in UTF-8.
std::optional<double> reading_value(std::string_view utf8);

// Whether a reading as the record file holds it (UTF-8; null for NULL) is blank, as
// QString::trimmed sees blanks: a channel that holds nothing.
bool blank_reading(std::string_view utf8);

// A scan's time in UTC as ISO 8601 with milliseconds ("2026-12-17T05:21:07.125Z"), from
// the file's millisecond time (ISO 8601 with its offset) when there is one, else from
// the Time text, read as local time: year, month and day, a blank, hours, minutes and
// seconds, each group joined by any one separator, optionally ":" and milliseconds
// ("2026/12/17 05:21:07", "2026.12.17 05:21:07:042"). Empty when neither can be read.
QString scan_time_utc(const QString& time_ms, const QString& time_text);
// The same from the fields in UTF-8, as ASCII text.
QByteArray scan_time_utc(std::string_view time_ms, std::string_view time_text);

// Appends one field to a line of PostgreSQL's COPY text format: backslash, tab, line
// feed and carriage return escaped, NUL characters (which no text value may hold)
// dropped, and \N for a missing value.
void append_copy_field(QByteArray& line, const QString& text);
void append_copy_field(QByteArray& line, std::string_view utf8);
void append_copy_null(QByteArray& line);
// A value in its shortest form that reads back as the same double.
void append_copy_number(QByteArray& line, double value);

// One reading as a line of COPY text in the column order of the readings table
// (bench, serial, model, record, run, num, channel, function, unit, time, value, text),
// with its line feed.
void append_copy_line(QByteArray& out, const QString& bench, const ShippedReading& reading);

}  // namespace quillon
