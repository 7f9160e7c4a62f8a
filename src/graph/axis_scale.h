#pragma once

#include <QString>
#include <optional>

// Numbers a technician reads off a plot: the unit of a channel's readings, values with
// an SI prefix ("2 mV", "500 µV"), 1-2-5 divisions and the scale that makes a set of
// readings fill a plot.
namespace quillon::axis {

// The unit of a channel's readings from its function as the settings grid names it
// ("DCV" V, "DCI" A, "2W" Ω, "FREQ" Hz, "PER" s, temperatures °C); empty when the
// function has none (relays, "NONE", not yet read back).
QString function_unit(const QString& function);

// The smallest value of the 1-2-5 series (… 0.5, 1, 2, 5, 10 …) at or above value;
// 1 for a value that is not above 0.
double division_at_least(double value);

// The SI prefix shown for numbers of the size of magnitude in unit: the power of 1000
// at or below it, from p to G; none for an empty unit or °C.
struct Prefix {
    double factor = 1;
    QString symbol;
};
Prefix prefix_for(double magnitude, const QString& unit);

// A quantity with its prefixed unit and six significant digits: "2 mV", "500 µV",
// "23.4 °C"; a bare number when unit is empty.
QString quantity_text(double value, const QString& unit);

// A grid line's value in the prefix of the division between lines, with the decimals
// the division needs (more, up to three, when the value lies between them): with a
// division of 0.002 V, 0.004 is "4 mV" and 0.0045 "4.5 mV".
QString axis_value_text(double value, double division, const QString& unit);

// The scale that shows readings low..high within a plot of 10 divisions whose reference
// line lies divisions_above divisions below the top: a 1-2-5 division and the value at
// the reference line (a whole number of divisions), the readings' band centred as far
// as whole divisions allow. Nothing when either bound is not finite or low > high.
struct Fit {
    double division = 1;
    double reference_value = 0;
    friend bool operator==(const Fit&, const Fit&) = default;
};
std::optional<Fit> fit_readings(double low, double high, int divisions_above);

}  // namespace quillon::axis
