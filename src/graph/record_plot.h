#pragma once

#include <QSize>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "graph/trend_graph.h"
#include "scan/settings_model.h"

// The record plot without its window: what the plot window's choices allow, how Draw
// reads its boxes, and where one stored channel's readings lie on the plot. The window
// reads the rows and hands their texts in; nothing here touches a file.
namespace quillon::record_plot {

// The surface in plot units, 15 to the pixel as in the trend graph; origin top-left, Y
// downwards. H is what gives the offset its meaning: one division is H / 10 units.
constexpr int kUnitsPerPixel = 15;
constexpr QSize kPixels(583, 330);
constexpr double kWidth = kPixels.width() * kUnitsPerPixel;    // W
constexpr double kHeight = kPixels.height() * kUnitsPerPixel;  // H, 4950
constexpr int kDivisionCount = 10;
constexpr double kDivision = kHeight / kDivisionCount;
constexpr double kReferenceY = kHeight / 2;
// Farthest a point is drawn from the reference level; readings beyond ±9.9e8 (an
// instrument's overload reads 9.9E+37) are drawn there.
constexpr double kRiseLimit = 9.9e8;
// Most scans a plot may span (last − first); larger files are drawn by range.
constexpr std::int64_t kMostScans = 25000;
// The points run over this share of the width; the last 2.5 % lie beyond the edge.
constexpr double kWidthShare = 0.975;

inline const QString kRecordIsNull = QStringLiteral("The Record is NULL.");
inline const QString kSelectRecordOrChannel = QStringLiteral("Please select a Record or Channel");
inline const QString kRangeTooLong = QStringLiteral(
    "The range \"Drawing data from ... to ...\" spans more than 25000 scans, the most one plot "
    "shows. Make the last scan at most 25000 above the first, then press Draw again.");
inline const QString kBadRange = QStringLiteral(
    "The range \"Drawing data from ... to ...\" cannot be drawn: the first scan must be 1 or "
    "more and the last scan above it, at most 25000 scans further and no further than the "
    "record's last scan. Correct the two boxes, then press Draw again.");

// The channel list's entries, "CH1" … "CH20".
std::vector<QString> channel_names();

// What a record of count scans lets the window offer.
struct RangeOptions {
    bool all_enabled = true;    // "Drawing with all."
    bool all_selected = true;   // else the range option is selected
    bool range_enabled = true;  // the range option
};
// Nothing (no drawing, no slider) for an empty record.
std::optional<RangeOptions> range_options(std::int64_t count);

// Whether Draw may go on with the record and channel chosen: the channel is one of the
// list's and the record's name is a record's ("Rec"); both compared case-sensitively.
bool is_plottable_choice(const QString& record_name, const QString& channel_name);

// The divisor and offset as Draw uses them, with the texts it writes back into their
// boxes: a divisor that is no number or not above 0 becomes 1, an offset that is no
// number 0.
struct Scale {
    double division = 1;
    double offset = 0;
    QString division_text = QStringLiteral("1");
    QString offset_text = QStringLiteral("0");
    // The reading on the middle line: 0 for the boxes' scale, chosen by a fit.
    double centre = 0;
};
Scale read_scale(const QString& division_text, const QString& offset_text);

// Scan numbers first to last, both included.
struct ScanRange {
    std::int64_t first = 1;
    std::int64_t last = 1;
    std::int64_t size() const { return last - first + 1; }
    friend bool operator==(const ScanRange&, const ScanRange&) = default;
};

// The range boxes checked against a record of count scans. A start below 1 becomes 1
// and a stop above count becomes count (the boxes show both); an accepted range is
// written back as whole numbers, a refused one comes with its message.
struct RangeCheck {
    std::optional<ScanRange> accepted;
    QString start_text;
    QString stop_text;
    QString message;  // when refused
};
RangeCheck check_range(const QString& start_text, const QString& stop_text, std::int64_t count);

// The range "Drawing with all." plots: every scan, and 1 to 2 for a single one so the
// plot and the slider have a span.
ScanRange whole_record(std::int64_t count);

// The scan the slider may show at value: no further than the record's last scan.
std::int64_t slider_scan(std::int64_t value, std::int64_t count);

// Whether a stored reading text is blank: a channel without a reading.
bool is_blank_reading(const QString& text);

// One channel plotted over a range: the pen starts one step left of the first scan at
// the reference level; scan first + k lies at X = k × x_step, Y = ys[k]. NaN marks a
// blank reading or a scan the file does not hold: no point, so neither segment touching
// it is drawn, and the trace resumes at the next reading without a connecting line.
struct Trace {
    double origin_x = 0;
    double origin_y = kReferenceY;
    double x_step = 1;
    std::vector<double> ys;
};

// texts[k] is the stored text of scan range.first + k, or nothing when the file has no
// such row; texts beyond the range are ignored, missing ones count as absent rows.
// Y = H / 2 − (reading − centre) × H / 10 / division + offset: one division of the grid
// stands for the divisor, the offset moves the trace down in plot units.
Trace plot_trace(const std::vector<std::optional<QString>>& texts, ScanRange range,
                 const Scale& scale);

// What the painter draws of a trace, in the colour given; valid while trace lives.
TraceView trace_view(const Trace& trace, ColorValue color);

// The scale that makes the readings among texts fill the plot: a 1-2-5 divisor, no
// offset and the middle line on a whole number of divisions. Blanks, absent rows and
// overloads are left out; nothing when no reading is left.
std::optional<Scale> fit_scale(const std::vector<std::optional<QString>>& texts);

// The reading at each of the 11 horizontal grid lines (top to bottom), Y in plot units,
// in unit with the prefix of a division ("5 mV"); bare numbers when unit is empty.
std::vector<AxisLabel> y_labels(const Scale& scale, const QString& unit = {});

// The function that measured a channel from scan number from_num on, as the record file
// notes it when a run starts (the trend graph's channel function names).
struct FunctionFrom {
    std::int64_t from_num = 1;
    QString function;
};

// The unit of a channel's readings over range, from the functions noted for it (oldest
// first; each in force up to the next one's from_num): the unit they all give over the
// range; none when nothing is noted there or when they differ, since one axis cannot
// show two.
QString range_unit(const std::vector<FunctionFrom>& functions, ScanRange range);

// The slider's readout of a stored text: the text as stored, followed by the unit when
// it holds a reading; a blank or other text stays as it is.
QString readout_text(const QString& stored, const QString& unit);

// Scan numbers along the X axis at 1-2-5 steps, about five across: X in pixels of the
// surface.
std::vector<std::pair<double, QString>> x_labels(ScanRange range, double x_step);

}  // namespace quillon::record_plot
