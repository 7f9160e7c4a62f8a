/*
 * Turns the plot window's box texts and a channel's stored reading texts into what the painter and
 * axes need: checked scan ranges, a divisor and offset, one trace of Y positions, and labels for
 * both axes. plot_trace and fit_scale read readings through leading_number and skip blank texts
 * and absent rows. trace_view only points at a Trace's ys, so the Trace must outlive the view.
 * y_labels should get the same Scale as plot_trace, and x_labels the trace's x_step, so that
 * labels match the drawn points.
 */
#include "graph/record_plot.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "graph/axis_scale.h"
#include "platform/number_text.h"
#include "scan/decimal_text.h"

namespace quillon::record_plot {

std::vector<QString> channel_names() {
    std::vector<QString> names;
    for (int channel = 1; channel <= 20; ++channel) {
        names.push_back(QStringLiteral("CH%1").arg(channel));
    }
    return names;
}

// A count above kMostScans turns off "all" and selects the range option instead: 25001 scans gives
// all_enabled and all_selected false and range_enabled true.
std::optional<RangeOptions> range_options(std::int64_t count) {
    if (count <= 0) {
        return std::nullopt;
    }
    RangeOptions options;
    options.all_enabled = count <= kMostScans;
    options.all_selected = options.all_enabled;
    // A single scan has no range to choose.
    options.range_enabled = count != 1;
    return options;
}

bool is_plottable_choice(const QString& record_name, const QString& channel_name) {
    return channel_name.contains(QLatin1String("CH")) && record_name.contains(QLatin1String("Rec"));
}

// A divisor of 0 or below keeps the default 1 and its text "1". The offset and its text are always
// rewritten from what was read.
Scale read_scale(const QString& division_text, const QString& offset_text) {
    Scale scale;
    const double division = decimal_value(division_text);
    if (division > 0) {
        scale.division = division;
        scale.division_text = decimal_text(division);
    }
    scale.offset = decimal_value(offset_text);
    scale.offset_text = decimal_text(scale.offset);
    return scale;
}

// Example with count 40000: start "0" and stop "30000" become 1 and 30000; the span of 29999
// exceeds 25001, so the result is kRangeTooLong. Start "5" and stop "5" fails start < stop and
// gives kBadRange.
RangeCheck check_range(const QString& start_text, const QString& stop_text, std::int64_t count) {
    RangeCheck check{std::nullopt, start_text, stop_text, {}};
    // The boxes take digits only, but a long run of them is still read as a number.
    double start = leading_number(start_text);
    double stop = leading_number(stop_text);
    if (start < 1) {
        start = 1;
        check.start_text = QStringLiteral("1");
    }
    if (stop > double(count)) {
        stop = double(count);
        check.stop_text = whole_number_text(stop);
    }
    // Start 1 and stop 25001 span 25000 scans: the most a plot takes.
    if (start > 0 && start < stop && stop - start <= double(kMostScans)) {
        // Converting to int64 drops any fraction, and the texts are rewritten to the whole numbers
        // actually used.
        const ScanRange range{std::int64_t(start), std::int64_t(stop)};
        check.accepted = range;
        check.start_text = QString::number(range.first);
        check.stop_text = QString::number(range.last);
        return check;
    }
    check.message = stop - start > double(kMostScans) + 1 ? kRangeTooLong : kBadRange;
    return check;
}

ScanRange whole_record(std::int64_t count) {
    // Counts of 0 and 1 both give {1, 2}.
    return {1, std::max<std::int64_t>(count, 2)};
}

std::int64_t slider_scan(std::int64_t value, std::int64_t count) {
    return std::min(value, count);
}

bool is_blank_reading(const QString& text) {
    return text.trimmed().isEmpty();
}

namespace {

// Y of a reading, kept within kRiseLimit of the reference level.
double reading_y(double value, double factor, double offset, double centre) {
    // Y grows downwards, so a large positive reading such as an overload of 9.9E+37 is pinned at
    // the top limit.
    if (value > kRiseLimit) {
        return kReferenceY - kRiseLimit;
    }
    if (value < -kRiseLimit) {
        return kReferenceY + kRiseLimit;
    }
    // 0 × an infinite factor (a divisor far below any reading) is 0, not NaN.
    const double rise = value == centre ? 0 : (value - centre) * factor;
    // Clamping again after the offset is added keeps a shifted trace within the same band.
    return std::clamp(kReferenceY - rise + offset, kReferenceY - kRiseLimit,
                      kReferenceY + kRiseLimit);
}

}  // namespace

Trace plot_trace(const std::vector<std::optional<QString>>& texts, ScanRange range,
                 const Scale& scale) {
    Trace trace;
    const std::int64_t span = range.last - range.first;
    // Example: span 100 gives 8745 / 100 / 0.975 ≈ 89.7 units per scan, so the last scan lies at
    // about 8969 units, past the 8745-unit width. A span of 0 uses a step of 1.
    trace.x_step = span > 0 ? kWidth / double(span) / kWidthShare : 1;
    trace.origin_x = -trace.x_step;
    // kDivision is 495 units, so a divisor of 2 gives 247.5 plot units per reading unit.
    const double factor = kDivision / scale.division;
    // An inverted range has a negative size and yields no points.
    const auto points = std::size_t(std::max<std::int64_t>(range.size(), 0));
    // Every point starts as NaN, so rows without text stay undrawn.
    trace.ys.assign(points, std::numeric_limits<double>::quiet_NaN());
    const std::size_t given = std::min(points, texts.size());
    for (std::size_t k = 0; k < given; ++k) {
        const std::optional<QString>& text = texts[k];
        if (text && !is_blank_reading(*text)) {
            trace.ys[k] = reading_y(leading_number(*text), factor, scale.offset, scale.centre);
        }
    }
    return trace;
}

TraceView trace_view(const Trace& trace, ColorValue color) {
    TraceView view;
    view.color = color;
    view.width_px = 1;
    view.origin_x = trace.origin_x;
    view.origin_y = trace.origin_y;
    view.x_first = 0;
    view.x_step = trace.x_step;
    view.ys = trace.ys.data();
    view.count = int(trace.ys.size());
    return view;
}

std::optional<Scale> fit_scale(const std::vector<std::optional<QString>>& texts) {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const std::optional<QString>& text : texts) {
        if (!text || is_blank_reading(*text)) {
            continue;
        }
        const double value = leading_number(*text);
        // Readings beyond ±kRiseLimit are left out so an overload cannot stretch the fit. When
        // nothing is left, low stays infinite and high stays minus infinite.
        if (std::isfinite(value) && std::abs(value) <= kRiseLimit) {
            low = std::min(low, value);
            high = std::max(high, value);
        }
    }
    // Asks for a fit with five divisions on each side of the middle line.
    const std::optional<axis::Fit> fit = axis::fit_readings(low, high, kDivisionCount / 2);
    if (!fit) {
        return std::nullopt;
    }
    Scale scale;
    scale.division = fit->division;
    scale.division_text = decimal_text(fit->division);
    scale.centre = fit->reference_value;
    return scale;
}

std::vector<AxisLabel> y_labels(const Scale& scale, const QString& unit) {
    std::vector<AxisLabel> labels;
    // Example with centre 0, offset 0 and divisor 2: row 0 at Y 0 reads 2475 / 495 × 2 = 10, and
    // row 10 reads −10.
    for (int row = 0; row <= kDivisionCount; ++row) {
        const double y = row * kDivision;
        // Y = H / 2 − (v − centre) × kDivision / division + offset, solved for v.
        const double value =
            scale.centre + (kReferenceY + scale.offset - y) / kDivision * scale.division;
        labels.push_back({y, axis::axis_value_text(value, scale.division, unit)});
    }
    return labels;
}

QString range_unit(const std::vector<FunctionFrom>& functions, ScanRange range) {
    std::optional<QString> unit;
    for (std::size_t i = 0; i < functions.size(); ++i) {
        // Each function is in force up to one scan before the next one's from_num; the last one
        // has no end.
        const std::int64_t until = i + 1 < functions.size()
                                       ? functions[i + 1].from_num - 1
                                       : std::numeric_limits<std::int64_t>::max();
        if (functions[i].from_num > range.last || until < range.first) {
            continue;
        }
        const QString in_force = axis::function_unit(functions[i].function);
        if (unit && *unit != in_force) {
            return {};
        }
        unit = in_force;
    }
    return unit.value_or(QString());
}

QString readout_text(const QString& stored, const QString& unit) {
    if (unit.isEmpty() || !starts_with_number(stored)) {
        return stored;
    }
    return stored + u' ' + unit;
}

std::vector<std::pair<double, QString>> x_labels(ScanRange range, double x_step) {
    std::vector<std::pair<double, QString>> labels;
    const std::int64_t span = range.last - range.first;
    if (span <= 0 || !(x_step > 0)) {
        return labels;
    }
    // Whole scans: a step of at least one.
    const auto step =
        std::max<std::int64_t>(1, std::llround(axis::division_at_least(double(span) / 5)));
    // The first label goes on the smallest multiple of step at or after first. With first 7 and
    // step 20, that is (7 + 19) / 20 × 20 = 20.
    for (std::int64_t scan = (range.first + step - 1) / step * step; scan <= range.last;
         scan += step) {
        const double x = double(scan - range.first) * x_step / kUnitsPerPixel;
        // Labels more than half a pixel past the right edge are dropped, since the last scans lie
        // beyond it.
        if (x < kPixels.width() + 0.5) {
            labels.emplace_back(x, QString::number(scan));
        }
    }
    return labels;
}

}  // namespace quillon::record_plot
