#include "graph/record_plot_painter.h"

#include <QColor>
#include <algorithm>
#include <cmath>

#include "graph/graph_painter.h"

namespace quillon::graph {

namespace {

// The pixels a 2-pixel line at the given position takes: the one before it and its
// own, kept inside the picture (so the edges' lines lie fully on it).
int line_start(int division, int size) {
    const int position =
        static_cast<int>(std::lround(division * double(size) / record_plot::kDivisionCount));
    return std::clamp(position - 1, 0, size - 2);
}

}  // namespace

QImage record_plot_background() {
    QImage image(record_plot::kPixels, QImage::Format_RGB32);
    image.fill(qRgb(0, 0, 0));
    const int width = image.width();
    const int height = image.height();
    auto horizontal = [&](int division, QRgb colour) {
        const int top = line_start(division, height);
        for (int y = top; y < top + 2; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            std::fill(line, line + width, colour);
        }
    };
    auto vertical = [&](int division, QRgb colour) {
        const int left = line_start(division, width);
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            line[left] = colour;
            line[left + 1] = colour;
        }
    };
    constexpr int kMiddle = record_plot::kDivisionCount / 2;
    const QRgb grid = qRgb(0, 96, 96);
    // Lines at every tenth, none along the top edge; the middle ones last, so they run
    // through the others.
    for (int division = 0; division <= record_plot::kDivisionCount; ++division) {
        if (division != kMiddle) {
            vertical(division, grid);
            if (division > 0) {
                horizontal(division, grid);
            }
        }
    }
    const QRgb middle = qRgb(0, 128, 128);
    horizontal(kMiddle, middle);
    vertical(kMiddle, middle);
    return image;
}

void paint_record_trace(QImage& picture, const TraceView& trace) {
    paint_traces(picture, {trace});
}

}  // namespace quillon::graph
