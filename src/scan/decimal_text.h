#pragma once

#include <QString>

namespace quillon {

// Numbers the program writes into settings texts for itself to read later (division
// after parsing, interval seconds, converted currents) carry "." as the decimal point
// whatever the locale, so a text written in one locale reads back the same in another.

// The general number format with "." as the decimal point: up to 15 significant digits,
// no digit grouping, exponent form for very small or large values (5E-06, 1E+20), as
// instruments write their readings.
QString decimal_text(double value);

// leading_number of the text with "," read as the decimal point as well, so texts
// written in a comma locale ("0,5") read back as written. 0 when there is no number.
double decimal_value(const QString& text);

// Whether the whole text, blanks at its ends aside, is one number (an optional sign,
// digits with "." or "," as the decimal point, an optional exponent). Empty text is not.
bool is_decimal_number(const QString& text);

}  // namespace quillon
