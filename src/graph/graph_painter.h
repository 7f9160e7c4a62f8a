#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "graph/trend_graph.h"

namespace quillon::graph {

// The plot area in pixels; plot units are 1/15 pixel.
constexpr QSize kPlotPixels(1021, 340);
constexpr double kUnitsPerPixel = 15.0;
constexpr int kGridRows = 10;
constexpr int kGridColumns = 20;

// Pixels a plot unit takes across and down on a picture of the plot.
struct PlotScale {
    double x = 1.0 / kUnitsPerPixel;
    double y = 1.0 / kUnitsPerPixel;
};
// The scale of a picture of the whole plot at the given size (kPlotPixels: 1/15 either
// way).
PlotScale plot_scale(QSize pixels);

// The background picture of a mode (0 white, 1 white with dotted black gridlines,
// 2 black, 3 black with dashed white gridlines): at kPlotPixels as tabled; at another
// size its edges and gridlines where the plot's divisions fall there, one pixel wide.
QImage background_picture(int mode, QSize size = kPlotPixels);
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
                  TraceDetail detail = TraceDetail::PerColumn, PlotScale scale = {});

// Paints pictures of the plot, background and traces, a strip of columns at a time,
// each strip's pixels kept column by column: a trace's run of pixels in a column is one
// contiguous write into memory the processor holds close, and the strip goes into the
// image once, finished. Where points lie less than a pixel apart, each trace's runs are
// worked out first, reading its points once in order. It keeps its buffers from one
// picture to the next.
class PlotPainter {
  public:
    // Into image, made a 32-bit image of that size where it is not one: the background
    // picture of mode at that size, then the traces.
    void paint(QImage& image, QSize size, int mode, const std::vector<TraceView>& traces,
               PlotScale scale);
    // The traces over the picture image holds (32-bit).
    void paint_over(QImage& image, const std::vector<TraceView>& traces, PlotScale scale);

  private:
    void paint_strips(QImage& image, int mode, const std::vector<TraceView>& traces,
                      PlotScale scale);

    // Per trace, per column: the first and last row of its run (none: first > last).
    std::vector<std::array<std::uint16_t, 2>> runs_;
    std::vector<char> ruled_;  // per trace: its runs are in runs_
    std::vector<QRgb> strip_;
};

}  // namespace quillon::graph
