#pragma once

#include <QImage>

#include "graph/record_plot.h"

namespace quillon::graph {

// The record plot's background picture, record_plot::kPixels in size: black with a
// 10 × 10 grid of lines 2 pixels wide in RGB(0, 96, 96) at every tenth of the height
// and width (the left, right and bottom edges included), the middle horizontal and
// vertical line in RGB(0, 128, 128).
QImage record_plot_background();

// Paints a trace onto a picture of the plot as the trend graph paints its traces: only
// what can reach the picture, one run of pixels per column where points lie closer
// than a pixel.
void paint_record_trace(QImage& picture, const TraceView& trace);

}  // namespace quillon::graph
