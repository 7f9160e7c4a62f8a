#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <span>

namespace quillon {

// Appends one line of comma-separated text (RFC 4180) in UTF-8: every field between
// double quotes, a double quote inside a field doubled, the line ended by CR LF. Such
// a file reads back field for field in spreadsheet programs and CSV readers with their
// default settings, whatever the fields hold (commas, quotes, line breaks).
void append_csv_line(QByteArray& out, std::span<const QString> fields);

// Whether text is one decimal number and nothing else: an optional sign, digits with at
// most one decimal point, an optional exponent ("+1.058372E+00", "-3.2E-01", "9.9E+37").
bool is_decimal_number(QStringView text);
bool is_decimal_number(QByteArrayView text);

// A field as a spreadsheet should take it. Spreadsheets run a field that begins with
// =, +, - or @ (also after a tab or a carriage return) as a formula, quoted or not, so
// such a field gets a single quote in front and shows as the text it is (OWASP's advice
// against CSV injection). A decimal number keeps its sign and stays a number.
QString spreadsheet_text(const QString& field);

// Appends one field of a record's row as an export writes it, from the field's UTF-8
// text: nothing at all for a field that is empty or only blanks (a channel without a
// reading reads as missing, not as the text " "); otherwise the field between double
// quotes with every quote doubled, and the single quote of spreadsheet_text in front of
// formula text. Numbers are written exactly as stored.
void append_csv_field(QByteArray& out, QByteArrayView utf8);

}  // namespace quillon
