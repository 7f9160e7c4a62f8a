/*
 * Turns a channel's function name into a unit, picks 1-2-5 divisions and SI prefixes, formats
 * quantities and grid values, and fits a reading range into a 10-division plot. The two text
 * functions share one path: prefix_for chooses the power of 1000, and the scaled number goes
 * through without_negative_zero and then with_unit. fit_readings starts from division_at_least of
 * a tenth of the span and steps up the series until the band fits.
 */
#include "graph/axis_scale.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cmath>

namespace quillon::axis {

namespace {

// Plot height in divisions; fit_readings centres the readings' band within these.
constexpr int kDivisions = 10;
// Rounding slack when a value is compared with a series step it should equal.
constexpr double kSlack = 1e-9;

}  // namespace

QString function_unit(const QString& function) {
    // Temperatures first: "4W,TEMP" is a temperature, not a resistance.
    static const std::array<std::pair<const char*, const char*>, 12> kUnits = {{
        {"TEMP", "°C"},
        {"TCO", "°C"},
        {"RTD", "°C"},
        {"THER", "°C"},
        {"FTH", "°C"},
        {"DCV", "V"},
        {"ACV", "V"},
        {"DCI", "A"},
        {"ACI", "A"},
        {"2W", "Ω"},
        {"4W", "Ω"},
        {"FREQ", "Hz"},
    }};
    // Checked before the table, so a function holding "NONE" together with a unit name still has
    // no unit.
    if (function.contains(QLatin1String("NONE"))) {
        return {};
    }
    // Substring match in table order, first hit wins; the temperature entries come first so they
    // beat "4W".
    for (const auto& [name, unit] : kUnits) {
        if (function.contains(QLatin1String(name))) {
            return QString::fromUtf8(unit);
        }
    }
    if (function.startsWith(QLatin1String("PER"))) {
        return QStringLiteral("s");
    }
    return {};
}

double division_at_least(double value) {
    // The negated comparison also sends NaN to 1.
    if (!(value > 0) || !std::isfinite(value)) {
        return 1;
    }
    // Example: 0.3 gives log10 −0.52, decade 0.1, and the loop returns 0.5.
    const double decade = std::pow(10.0, std::floor(std::log10(value)));
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
        // The slack lets a value that misses a step only by rounding return that step rather than
        // the next one.
        if (value <= step * decade * (1 + kSlack)) {
            return step * decade;
        }
    }
    return 10 * decade;
}

Prefix prefix_for(double magnitude, const QString& unit) {
    static const std::array<const char*, 8> kSymbols = {"p", "n", "µ", "m", "", "k", "M", "G"};
    constexpr int kUnitIndex = 4;
    // Temperatures read in plain degrees: "0.5 °C", not "500 m°C".
    if (unit.isEmpty() || unit == QStringLiteral("°C") || !(magnitude > 0) ||
        !std::isfinite(magnitude)) {
        return {};
    }
    // Example: 0.002 gives log10 −2.7, divided by 3 is −0.9, floored to −1, so index 3 is "m" with
    // factor 0.001.
    int index = kUnitIndex + static_cast<int>(std::floor(std::log10(magnitude * (1 + kSlack)) / 3));
    index = std::clamp(index, 0, int(kSymbols.size()) - 1);
    return {std::pow(1000.0, index - kUnitIndex), QString::fromUtf8(kSymbols[index])};
}

namespace {

QString with_unit(const QString& number, const Prefix& prefix, const QString& unit) {
    if (unit.isEmpty()) {
        return number;
    }
    return number + QLatin1Char(' ') + prefix.symbol + unit;
}

// "-0" reads as a sign where there is none.
QString without_negative_zero(QString number) {
    // Matches "-0", "-0." and "-0.000", but not "-0.01".
    static const QRegularExpression zero(QStringLiteral("^-0(\\.0*)?$"));
    if (zero.match(number).hasMatch()) {
        number.remove(0, 1);
    }
    return number;
}

}  // namespace

QString quantity_text(double value, const QString& unit) {
    const Prefix prefix = prefix_for(std::abs(value), unit);
    return with_unit(without_negative_zero(QString::number(value / prefix.factor, 'g', 6)), prefix,
                     unit);
}

QString axis_value_text(double value, double division, const QString& unit) {
    const Prefix prefix = prefix_for(std::abs(division), unit);
    const double step = std::abs(division) / prefix.factor;
    const double number = value / prefix.factor;
    // Step 0.5 gives 1 decimal and step 2 gives 0. With division 0.002 V and value 0.0045, the
    // number 4.5 rounds to 5, which misses, so the loop adds one decimal: "4.5 mV".
    int decimals = step > 0 && std::isfinite(step)
                       ? std::max(0, static_cast<int>(std::ceil(-std::log10(step) - kSlack)))
                       : 0;
    // An offset between grid values gets the decimals that show it, up to three more.
    for (int extra = 0; extra < 3; ++extra) {
        const double scale = std::pow(10.0, decimals);
        if (std::abs(std::round(number * scale) / scale - number) <= 1e-6 * step) {
            break;
        }
        ++decimals;
    }
    return with_unit(without_negative_zero(QString::number(number, 'f', decimals)), prefix, unit);
}

std::optional<Fit> fit_readings(double low, double high, int divisions_above) {
    if (!std::isfinite(low) || !std::isfinite(high) || low > high) {
        return std::nullopt;
    }
    const int above = std::clamp(divisions_above, 0, kDivisions);
    // A flat trace gets divisions of about a hundredth of its size (1 for zero).
    const double largest = std::max(std::abs(low), std::abs(high));
    // Low = high = 3 gives span 0.03 and division 0.005; both zero gives span 10 and division 1.
    const double span = high > low ? high - low : largest > 0 ? largest * 1e-2 : kDivisions;
    Fit fit;
    double division = division_at_least(span / kDivisions);
    // Aligned to whole divisions the band may need one more: the next steps up fit.
    for (int tries = 0; tries < 4; ++tries) {
        // The slack keeps a bound lying on a grid line from being pushed out a whole division.
        const double first = std::floor(low / division + kSlack);
        const double last = std::ceil(high / division - kSlack);
        const double needed = std::max(last - first, 0.0);
        if (needed <= kDivisions) {
            // Spare divisions go half below the band (rounded down), the rest above.
            const double bottom = first - std::floor((kDivisions - needed) / 2);
            fit.division = division;
            // The top of the plot is bottom + 10. Example: 0.3..1.25 with 5 above gives division
            // 0.1, bottom 3 and reference 0.8.
            fit.reference_value = (bottom + (kDivisions - above)) * division;
            return fit;
        }
        // A value just past the current step makes division_at_least return the next step instead
        // of the same one.
        division = division_at_least(division * (1 + 1e-6));
    }
    return std::nullopt;
}

}  // namespace quillon::axis
