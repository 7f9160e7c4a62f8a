#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>
#include <utility>
#include <vector>

#include "graph/trend_graph.h"

namespace quillon::graph {

// The plot area in pixels; plot units are 1/15 pixel.
constexpr QSize kPlotPixels(1021, 340);
constexpr double kUnitsPerPixel = 15.0;
constexpr int kGridRows = 10;
constexpr int kGridColumns = 20;

// The background picture of a mode (0 white, 1 white with dotted black gridlines,
// 2 black, 3 black with dashed white gridlines), kPlotPixels in size.
QImage background_picture(int mode);
// A small copy of a background for its tool bar button.
QIcon background_icon(int mode);
// The reference level's right-pointing marker, 12 × 19 pixels.
QImage reference_marker_picture();
// The reference up / down buttons' arrows.
QIcon reference_arrow_icon(bool up);

// Whether a trace of the given dash (TraceView::dash) lights pixel column x (x >= 0).
bool dash_on(int dash, int x);

enum class TraceDetail {
    // Only the visible part, written straight into the image: where points lie less
    // than a pixel apart, one run of pixels per column from the lowest to the highest
    // point the segments reach there; otherwise line by line. The picture matches
    // drawing every segment to within a pixel's rounding, column by column, also for
    // overloads and traces beyond the plot.
    PerColumn,
    // Every segment of every trace through QPainter, each line on its own and solid (for
    // comparison).
    EverySegment,
};

// Writes Y axis numbers into a picture of a plot at its right edge, each just below its
// grid line (the bottom one just above it); Y in plot units of units_per_pixel. Light
// text for a dark field, dark for a light one.
void paint_y_labels(QImage& image, const std::vector<AxisLabel>& labels, double units_per_pixel,
                    bool dark);
// Writes X axis numbers along the bottom of a picture of a plot, centred at X (pixels)
// under a short tick.
void paint_x_labels(QImage& image, const std::vector<std::pair<double, QString>>& labels,
                    bool dark);

// Paints the traces (in plot units) onto an image of the plot (32-bit pixels).
void paint_traces(QImage& image, const std::vector<TraceView>& traces,
                  TraceDetail detail = TraceDetail::PerColumn);

}  // namespace quillon::graph
