#pragma once

#include <QString>
#include <cstdint>

namespace quillon {

// The numeric value at the start of text, read like BASIC's Val(): blanks, tabs and
// line feeds are ignored anywhere, an optional sign, "." as the decimal point whatever
// the locale, an optional exponent (E or e, optional sign); reading stops at the first
// character that cannot belong to the number. 0 when there is no number. A value too
// large for a double gives the largest finite double of its sign, one too small gives 0.
double leading_number(const QString& text);

// The nearest 16-bit integer (halves to the even neighbour); 0 when the value is out of
// range or not a number. Counts and card codes are held as 16-bit integers.
std::int16_t to_int16(double value);

// The text without the blanks at its ends; tabs, carriage returns and line feeds stay.
QString trim_blanks(const QString& text);

// leading_number scaled by a unit-prefix letter at the very end of the text
// (p n u m k K M G T); "M" and "m" differ.
double parse_si_value(const QString& text);

// Whether leading_number finds a number at the start of text (it reads 0 both for "0"
// and for text without a number): an optional sign, then a digit or "." and a digit,
// blanks, tabs and line feeds left out.
bool starts_with_number(const QString& text);

// A count or scan number as text: a whole number without a fraction or exponent, any
// other value in the general format with 15 significant digits.
QString whole_number_text(double value);

}  // namespace quillon
