#pragma once

#include <QByteArray>
#include <QString>
#include <span>

namespace quillon {

// Appends one line of comma-separated text (RFC 4180) in UTF-8: every field between
// double quotes, a double quote inside a field doubled, the line ended by CR LF. Such
// a file reads back field for field in spreadsheet programs and CSV readers with their
// default settings, whatever the fields hold (commas, quotes, line breaks).
void append_csv_line(QByteArray& out, std::span<const QString> fields);

}  // namespace quillon
