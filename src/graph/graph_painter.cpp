#include "graph/graph_painter.h"

#include <QLineF>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "scan/settings_model.h"

namespace quillon::graph {

namespace {

// Segments are cut to this band around the plot (in pixels), so that an overload's
// climb of 9.9e8 units stays within what the rasteriser handles.
constexpr double kBandMargin = 16;

bool dotted_on(int i) {
    return i % 2 == 0;  // every other pixel
}
bool dashed_on(int i) {
    return i % 4 < 2;  // 2 pixels on, 2 off
}

QPointF at_height(const QPointF& a, const QPointF& b, double y) {
    const double t = (y - a.y()) / (b.y() - a.y());
    return {a.x() + t * (b.x() - a.x()), y};
}

// Index range [first, last] of the points that can touch the pixel columns left..right
// − 1; false when none.
bool visible_range(const TraceView& trace, double x_scale, int left, int right_end, int& first,
                   int& last) {
    first = 0;
    last = trace.count - 1;
    if (trace.x_step <= 0) {
        return last >= 0;
    }
    // Points beyond the edges (and a pen's width) are not visited at all.
    const double margin = 2 / x_scale;
    const double right = right_end / x_scale + margin;
    const double from = std::ceil((left / x_scale - margin - trace.x_first) / trace.x_step);
    const double to = std::floor((right - trace.x_first) / trace.x_step) + 1;
    if (from > last || to < 0) {
        return false;
    }
    first = static_cast<int>(std::max(0.0, from));
    last = static_cast<int>(std::min<double>(last, to));
    return true;
}

// Which columns of the image a trace of each dash lights, worked out once a picture.
class DashColumns {
  public:
    explicit DashColumns(int width) {
        for (int dash = 0; dash < kDashCount; ++dash) {
            lit_[dash].resize(static_cast<std::size_t>(std::max(width, 0)));
            for (int x = 0; x < width; ++x) {
                lit_[dash][static_cast<std::size_t>(x)] = dash_on(dash, x) ? 1 : 0;
            }
        }
    }
    const char* of(int dash) const {
        return lit_[static_cast<std::size_t>(std::clamp(dash, 0, kDashCount - 1))].data();
    }

  private:
    static constexpr int kDashCount = 4;
    std::array<std::vector<char>, kDashCount> lit_;
};

// floor for values above −64, without a library call.
int floor_of(double v) {
    return static_cast<int>(v + 64.0) - 64;
}

// A strip of a picture: the columns from..to − 1 of it, column by column from bits, and
// how plot units map onto the picture.
struct Canvas {
    QRgb* bits = nullptr;
    int width = 0;
    int height = 0;
    PlotScale scale;
    int from = 0;
    int to = 0;
    QRgb* column(int x) const { return bits + static_cast<qsizetype>(x - from) * height; }
};

// The rows a run from height low to high (pixels) lights on a picture height rows high;
// first > last when none. Beyond a pixel or two from the plot a run is cut at its edge
// anyway.
inline std::pair<int, int> rows_of_run(double low, double high, int height) {
    constexpr double top = -2;
    const double bottom = height + 2;
    return {std::max(0, floor_of(std::clamp(low, top, bottom))),
            std::min(height - 1, floor_of(std::clamp(high, top, bottom)))};
}

// Rows first..last of a column (none when last < first). A run is a few dozen pixels
// at most, where a general fill spends more on its start and end than on the pixels:
// blocks of four or eight, the last block overlapping the one before.
inline void fill_run(QRgb* column, int first, int last, QRgb colour) {
    const int count = last - first + 1;
    if (count < 4) {
        for (int y = first; y <= last; ++y) {
            column[y] = colour;
        }
        return;
    }
    const std::array<QRgb, 8> block{colour, colour, colour, colour, colour, colour, colour, colour};
    QRgb* at = column + first;
    QRgb* const end = column + last + 1;
    if (count < 8) {
        std::memcpy(at, block.data(), 4 * sizeof(QRgb));
        std::memcpy(end - 4, block.data(), 4 * sizeof(QRgb));
        return;
    }
    for (; end - at >= 8; at += 8) {
        std::memcpy(at, block.data(), sizeof block);
    }
    std::memcpy(end - 8, block.data(), sizeof block);
}

// Lights the run of column c from height low to high (pixels, cut to the picture),
// where the painter writes now and the dash lights the column.
void put_run(const Canvas& canvas, const char* lit, int c, double low, double high, QRgb colour) {
    if (c < canvas.from || c >= canvas.to || lit[c] == 0) {
        return;
    }
    const auto [first, last] = rows_of_run(low, high, canvas.height);
    fill_run(canvas.column(c), first, last, colour);
}

// A one-pixel trace whose points lie less than a pixel apart: every segment stays
// within one column or joins two neighbouring ones, so the trace is one vertical run of
// pixels per column (a segment across two columns gives each the part above its
// width), written straight into the image. A segment is split between the columns at
// its true heights and only then cut to the plot: cut first, a climb far beyond the
// plot would lean across both columns instead of rising in the first.
class ColumnSpans {
  public:
    ColumnSpans(const Canvas& canvas, QRgb colour, const char* lit)
        : canvas_(canvas), colour_(colour), lit_(lit) {}
    ~ColumnSpans() { flush(); }
    ColumnSpans(const ColumnSpans&) = delete;
    ColumnSpans& operator=(const ColumnSpans&) = delete;

    // Coordinates in pixels, x never far left of the plot; y anywhere. per_dx is
    // 1 / (x1 − x0), which a trace of evenly spaced points works out once.
    void segment(double x0, double y0, double x1, double y1, double per_dx) {
        const int c0 = floor_of(x0);
        const int c1 = floor_of(x1);
        if (c0 == c1) {
            extend(c0, y0, y1);
            return;
        }
        const double dy = y1 - y0;
        if (c1 < c0) {
            for (int c = c0; c != c1 - 1; --c) {
                extend(c, y0 + std::clamp((c - x0) * per_dx, 0.0, 1.0) * dy,
                       y0 + std::clamp((c + 1 - x0) * per_dx, 0.0, 1.0) * dy);
            }
            return;
        }
        // Rightwards, each column from where the segment enters it to where it leaves:
        // the first from the start, the last to the end.
        double from = y0;
        for (int c = c0; c < c1; ++c) {
            const double to = y0 + std::clamp((c + 1 - x0) * per_dx, 0.0, 1.0) * dy;
            extend(c, from, to);
            from = to;
        }
        extend(c1, from, y1);
    }
    void flush() {
        if (open_) {
            open_ = false;
            put_run(canvas_, lit_, column_, low_, high_, colour_);
        }
    }

  private:
    void extend(int c, double ya, double yb) {
        const double low = std::min(ya, yb);
        const double high = std::max(ya, yb);
        if (open_ && c == column_) {
            low_ = std::min(low_, low);
            high_ = std::max(high_, high);
            return;
        }
        flush();
        open_ = true;
        column_ = c;
        low_ = low;
        high_ = high;
    }

    const Canvas& canvas_;
    QRgb colour_;
    const char* lit_;
    bool open_ = false;
    int column_ = 0;
    double low_ = 0;
    double high_ = 0;
};

// Whether the trace breaks between point k − 1 and point k.
bool broken_before(const TraceView& trace, int k) {
    return k > 0 && trace.breaks != nullptr && trace.breaks[k - 1] != 0;
}

bool dense(const TraceView& trace, const PlotScale& scale) {
    return trace.width_px <= 1 && trace.x_step > 0 && trace.x_step * scale.x < 1;
}

// Whether points first..last all have a reading and none starts after a break.
bool unbroken(const TraceView& trace, int first, int last) {
    bool gap = false;
    for (int k = first; k <= last; ++k) {
        gap |= std::isnan(trace.ys[k]);
    }
    for (int k = std::max(first, 1); trace.breaks != nullptr && k <= last; ++k) {
        gap |= trace.breaks[k - 1] != 0;
    }
    return !gap;
}

// Where a dense trace's pen stands before point first (pixels), whether it is there
// (a start or point with a reading) and how far the first point lies right of it.
struct PenStart {
    double x = 0;
    double y = 0;
    bool drawn = false;
    double dx = 0;
    double per_dx = 0;  // 1 / dx, or 0
};

PenStart pen_start(const TraceView& trace, const PlotScale& scale, int first) {
    const double step = trace.x_step * scale.x;
    const double x_first = trace.x_first * scale.x;
    PenStart pen;
    pen.x = first == 0 ? trace.origin_x * scale.x : x_first + (first - 1) * step;
    pen.y = (first == 0 ? trace.origin_y : trace.ys[first - 1]) * scale.y;
    pen.drawn = !std::isnan(pen.x) && !std::isnan(pen.y);
    // The start need not lie a step before the first point.
    pen.dx = x_first + first * step - pen.x;
    pen.per_dx = pen.dx != 0 ? 1 / pen.dx : 0;
    return pen;
}

// Whether a dense trace's points first..last are drawn as one line: each has a reading
// and is joined to the one before, the pen's start included and left of the first.
bool unbroken_from(const TraceView& trace, const PenStart& pen, int first, int last) {
    return pen.drawn && pen.dx >= 0 && unbroken(trace, first, last);
}

// What ColumnSpans makes of points first..last of a dense trace whose pen is drawn and
// left of the first: put(c, low, high) for each column c from the pen's on, the lowest
// and highest the line reaches over the column's width, its edges included. Stops, and
// returns false, at the first point without a reading or after a break (where a column
// may hold two runs).
template <typename Put>
bool trace_runs(const TraceView& trace, const PlotScale& scale, int first, int last,
                const PenStart& pen, Put put) {
    const double step = trace.x_step * scale.x;
    const double per_step = 1 / step;
    const double x_first = trace.x_first * scale.x;
    const double to_rows = scale.y;
    double x0 = pen.x;
    double y0 = pen.y;
    double per_dx = pen.per_dx;
    int column = floor_of(x0);
    double low = y0;
    double high = y0;
    for (int k = first; k <= last; ++k) {
        const double x1 = x_first + k * step;
        const double y1 = trace.ys[k] * to_rows;
        if (std::isnan(y1) || broken_before(trace, k)) {
            return false;
        }
        const int c1 = floor_of(x1);
        if (c1 == column) {
            low = std::min(low, y1);
            high = std::max(high, y1);
        } else {
            // The segment's height where it leaves the column; the columns it crosses
            // whole (only from a pen farther back) span the heights at their edges.
            const double dy = y1 - y0;
            double edge = y0 + std::clamp((column + 1 - x0) * per_dx, 0.0, 1.0) * dy;
            put(column, std::min(low, edge), std::max(high, edge));
            for (int c = column + 1; c < c1; ++c) {
                const double next = y0 + std::clamp((c + 1 - x0) * per_dx, 0.0, 1.0) * dy;
                put(c, std::min(edge, next), std::max(edge, next));
                edge = next;
            }
            column = c1;
            low = std::min(edge, y1);
            high = std::max(edge, y1);
        }
        x0 = x1;
        y0 = y1;
        per_dx = per_step;
    }
    put(column, low, high);
    return true;
}

void paint_dense_trace(const Canvas& canvas, const TraceView& trace, const char* lit) {
    int first = 0;
    int last = 0;
    if (!visible_range(trace, canvas.scale.x, canvas.from, canvas.to, first, last)) {
        return;
    }
    const double step = trace.x_step * canvas.scale.x;
    const double per_step = 1 / step;
    const double x_first = trace.x_first * canvas.scale.x;
    const double to_rows = canvas.scale.y;
    const QRgb colour = to_qcolor(trace.color).rgb();
    const PenStart pen = pen_start(trace, canvas.scale, first);
    if (unbroken_from(trace, pen, first, last)) {
        trace_runs(trace, canvas.scale, first, last, pen, [&](int c, double low, double high) {
            put_run(canvas, lit, c, low, high, colour);
        });
        return;
    }
    double px = pen.x;
    double py = pen.y;
    bool previous = pen.drawn;
    double per_dx = pen.per_dx;
    ColumnSpans spans(canvas, colour, lit);
    for (int k = first; k <= last; ++k) {
        const double x = x_first + k * step;
        const double y = trace.ys[k] * to_rows;
        if (std::isnan(trace.ys[k])) {
            spans.flush();
            previous = false;
            per_dx = per_step;
            continue;
        }
        if (broken_before(trace, k)) {
            // The runs either side of a break stay apart, also within one column.
            spans.flush();
        } else if (previous) {
            spans.segment(px, py, x, y, per_dx);
        }
        per_dx = per_step;
        px = x;
        py = y;
        previous = true;
    }
}

// Straight lines written into the image, one pixel per column (flat lines) or per row
// (steep ones), as the painter's one-pixel pen lights them; a two-pixel pen lights the
// two pixels whose centres lie within a pixel of the line.
class LineWriter {
  public:
    LineWriter(const Canvas& canvas, QRgb colour, int width, const char* lit)
        : canvas_(canvas),
          colour_(colour),
          lit_(lit),
          wide_(width > 1),
          centre_(wide_ ? 0.5 : 0.0) {}

    void line(const QPointF& a, const QPointF& b) {
        const double dx = b.x() - a.x();
        const double dy = b.y() - a.y();
        if (std::abs(dx) >= std::abs(dy)) {
            const int from =
                std::max(canvas_.from, static_cast<int>(std::floor(std::min(a.x(), b.x()))));
            const int to =
                std::min(canvas_.to - 1, static_cast<int>(std::floor(std::max(a.x(), b.x()))));
            for (int x = from; x <= to; ++x) {
                const double t = dx == 0 ? 0 : std::clamp((x + 0.5 - a.x()) / dx, 0.0, 1.0);
                const int y = static_cast<int>(std::floor(a.y() + t * dy + centre_));
                put(x, y);
                if (wide_) {
                    put(x, y - 1);
                }
            }
            return;
        }
        const int from = std::max(0, static_cast<int>(std::floor(std::min(a.y(), b.y()))));
        const int to =
            std::min(canvas_.height - 1, static_cast<int>(std::floor(std::max(a.y(), b.y()))));
        for (int y = from; y <= to; ++y) {
            const double t = std::clamp((y + 0.5 - a.y()) / dy, 0.0, 1.0);
            const int x = static_cast<int>(std::floor(a.x() + t * dx + centre_));
            put(x, y);
            if (wide_) {
                put(x - 1, y);
            }
        }
    }

  private:
    void put(int x, int y) {
        if (x >= canvas_.from && x < canvas_.to && y >= 0 && y < canvas_.height && lit_[x] != 0) {
            canvas_.column(x)[y] = colour_;
        }
    }

    const Canvas& canvas_;
    QRgb colour_;
    const char* lit_;
    bool wide_;
    double centre_;  // a wide pen's pixels lie either side of the line
};

// Cuts a segment to the band around a plot height pixels high; false when it lies
// wholly outside.
bool cut_to_band(QPointF& a, QPointF& b, int height) {
    constexpr double low = -kBandMargin;
    const double high = height + kBandMargin;
    if ((a.y() < low && b.y() < low) || (a.y() > high && b.y() > high)) {
        return false;
    }
    const QPointF from = a;
    const QPointF to = b;
    if (from.y() < low || from.y() > high) {
        a = at_height(from, to, from.y() < low ? low : high);
    }
    if (to.y() < low || to.y() > high) {
        b = at_height(from, to, to.y() < low ? low : high);
    }
    return true;
}

// Calls line(a, b) in pixels for each segment ending at points first..last that joins
// two points, no break between them, and reaches the band around a plot height pixels
// high, cut to it.
template <typename Line>
void for_each_segment(const TraceView& trace, const PlotScale& scale, int height, int first,
                      int last, Line line) {
    auto point = [&](int k) {
        return QPointF((trace.x_first + k * trace.x_step) * scale.x, trace.ys[k] * scale.y);
    };
    QPointF previous =
        first == 0 ? QPointF(trace.origin_x * scale.x, trace.origin_y * scale.y) : point(first - 1);
    for (int k = first; k <= last; ++k) {
        const QPointF next = point(k);
        QPointF a = previous;
        QPointF b = next;
        if (!std::isnan(a.x()) && !std::isnan(a.y()) && !std::isnan(b.y()) &&
            !broken_before(trace, k) && cut_to_band(a, b, height)) {
            line(a, b);
        }
        previous = next;
    }
}

void paint_sparse_trace(const Canvas& canvas, const TraceView& trace, const char* lit) {
    int first = 0;
    int last = 0;
    if (!visible_range(trace, canvas.scale.x, canvas.from, canvas.to, first, last)) {
        return;
    }
    LineWriter writer(canvas, to_qcolor(trace.color).rgb(), trace.width_px, lit);
    for_each_segment(trace, canvas.scale, canvas.height, first, last,
                     [&](const QPointF& a, const QPointF& b) { writer.line(a, b); });
}

// Every segment of a trace through the painter, each line on its own (the picture the
// others are held to): drawn as one polyline, the painter would shift a segment's
// pixels to join it to the one before.
void paint_every_segment(QPainter& painter, const TraceView& trace, const PlotScale& scale,
                         int height) {
    if (trace.count <= 0) {
        return;
    }
    QPen pen(to_qcolor(trace.color));
    pen.setWidth(trace.width_px);
    pen.setCosmetic(trace.width_px <= 1);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    std::vector<QLineF> lines;
    lines.reserve(static_cast<std::size_t>(trace.count));
    for_each_segment(trace, scale, height, 0, trace.count - 1,
                     [&](const QPointF& a, const QPointF& b) { lines.emplace_back(a, b); });
    painter.drawLines(lines.data(), static_cast<int>(lines.size()));
}

bool is_32_bit(const QImage& image) {
    return image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32 ||
           image.format() == QImage::Format_ARGB32_Premultiplied;
}

// Columns of a picture painted together: 64 of a 340-pixel-high plot take 87 KiB, which
// the processor's second-level cache holds while every trace is painted into them.
constexpr int kStripColumns = 64;

// What PlotPainter paints the traces on: a background picture, or the image's own.
constexpr int kImageBackground = -1;

// Grid line i of count across a picture size pixels wide or high: where division i
// of the plot begins, on the pixel it falls in (at kPlotPixels exactly as tabled).
int grid_line(int i, int count, int size, int made) {
    return static_cast<int>(static_cast<qint64>(i) * (made / count) * size / made);
}

// The background picture of a mode at a size, a column at a time.
class Background {
  public:
    Background(int mode, int width, int height)
        : width_(width),
          height_(height),
          white_field_(mode == 0 || mode == 1),
          field_(white_field_ ? kWhite : kBlack),
          ink_(white_field_ ? kBlack : kWhite),
          on_(mode == 1   ? dotted_on
              : mode == 3 ? dashed_on
                          : nullptr),
          gridline_(static_cast<std::size_t>(std::max(width, 0)), 0) {
        for (int row = 1; row < kGridRows; ++row) {
            rows_[static_cast<std::size_t>(row - 1)] =
                grid_line(row, kGridRows, height, kPlotPixels.height());
        }
        for (int column = 1; column < kGridColumns && on_ != nullptr; ++column) {
            const int x = grid_line(column, kGridColumns, width, kPlotPixels.width());
            if (x < width) {
                gridline_[static_cast<std::size_t>(x)] = 1;
            }
        }
    }

    // Column x, height pixels from column.
    void column(int x, QRgb* column) const {
        if (white_field_ && (x == 0 || x == width_ - 1)) {
            // Edges along the left and right (and the top); none along the bottom.
            std::fill(column, column + height_, kBlack);
            return;
        }
        if (gridline_[static_cast<std::size_t>(x)] != 0) {
            for (int y = 0; y < height_; ++y) {
                column[y] = on_(y) ? ink_ : field_;
            }
        } else {
            std::fill(column, column + height_, field_);
        }
        if (on_ != nullptr && on_(x)) {
            for (const int y : rows_) {
                if (y < height_) {
                    column[y] = ink_;
                }
            }
        }
        if (white_field_) {
            column[0] = kBlack;
        }
    }

  private:
    static constexpr QRgb kBlack = 0xff000000;
    static constexpr QRgb kWhite = 0xffffffff;
    int width_;
    int height_;
    bool white_field_;
    QRgb field_;
    QRgb ink_;
    bool (*on_)(int);
    std::array<int, kGridRows - 1> rows_{};
    std::vector<char> gridline_;  // per column: a vertical gridline
};

// A dense trace's runs, one per column of a picture width × height (none in a column it
// does not light), into runs; false, and runs undefined, where its points are not one
// line (a missing reading or a break: a column may hold two runs).
bool rule_runs(const TraceView& trace, const PlotScale& scale, int width, int height,
               const char* lit, std::array<std::uint16_t, 2>* runs) {
    if (!dense(trace, scale) || height > 0xffff) {
        return false;
    }
    std::fill(runs, runs + width, std::array<std::uint16_t, 2>{1, 0});
    int first = 0;
    int last = 0;
    if (!visible_range(trace, scale.x, 0, width, first, last)) {
        return true;
    }
    const PenStart pen = pen_start(trace, scale, first);
    return pen.drawn && pen.dx >= 0 &&
           trace_runs(trace, scale, first, last, pen, [&](int c, double low, double high) {
               if (c >= 0 && c < width && lit[c] != 0) {
                   const auto [top, bottom] = rows_of_run(low, high, height);
                   if (top <= bottom) {
                       runs[c] = {static_cast<std::uint16_t>(top),
                                  static_cast<std::uint16_t>(bottom)};
                   }
               }
           });
}

}  // namespace

bool dash_on(int dash, int x) {
    // Pixels on and period of each dash, column by column: solid, long, short, dotted.
    static constexpr std::array<std::pair<int, int>, 4> kDashes = {
        {{1, 1}, {9, 12}, {4, 7}, {2, 4}}};
    const auto [on, period] = kDashes[static_cast<std::size_t>(std::clamp(dash, 0, 3))];
    return x % period < on;
}

PlotScale plot_scale(QSize pixels) {
    return {double(pixels.width()) / kPlotPixels.width() / kUnitsPerPixel,
            double(pixels.height()) / kPlotPixels.height() / kUnitsPerPixel};
}

QImage background_picture(int mode, QSize size) {
    QImage image;
    PlotPainter().paint(image, size, mode, {}, {});
    return image;
}

void PlotPainter::paint(QImage& image, QSize size, int mode, const std::vector<TraceView>& traces,
                        PlotScale scale) {
    if (image.size() != size || !is_32_bit(image)) {
        image = QImage(size, QImage::Format_RGB32);
    }
    paint_strips(image, std::clamp(mode, 0, TrendGraph::kBackgroundCount - 1), traces, scale);
}

void PlotPainter::paint_over(QImage& image, const std::vector<TraceView>& traces, PlotScale scale) {
    if (!is_32_bit(image)) {
        image = image.convertToFormat(QImage::Format_RGB32);
    }
    paint_strips(image, kImageBackground, traces, scale);
}

void PlotPainter::paint_strips(QImage& image, int mode, const std::vector<TraceView>& traces,
                               PlotScale scale) {
    const int width = image.width();
    const int height = image.height();
    if (width <= 0 || height <= 0) {
        return;
    }
    const DashColumns dashes(width);
    const Background background(mode, width, height);
    // Each dense trace's runs, from its points in order; the others (and any whose runs a
    // column could hold two of) are painted strip by strip.
    const std::size_t count = traces.size();
    const auto columns = static_cast<std::size_t>(width);
    runs_.resize(count * columns);
    ruled_.assign(count, 0);
    std::vector<QRgb> colours(count);
    for (std::size_t t = 0; t < count; ++t) {
        const TraceView& trace = traces[t];
        colours[t] = to_qcolor(trace.color).rgb();
        ruled_[t] = rule_runs(trace, scale, width, height, dashes.of(trace.dash),
                              runs_.data() + t * columns)
                        ? 1
                        : 0;
    }
    strip_.resize(static_cast<std::size_t>(kStripColumns) * static_cast<std::size_t>(height));
    uchar* bits = image.bits();
    const qsizetype line_bytes = image.bytesPerLine();
    Canvas canvas{strip_.data(), width, height, scale};
    for (canvas.from = 0; canvas.from < width; canvas.from = canvas.to) {
        canvas.to = std::min(width, canvas.from + kStripColumns);
        if (mode == kImageBackground) {
            for (int y = 0; y < height; ++y) {
                const auto* line = reinterpret_cast<const QRgb*>(bits + y * line_bytes);
                for (int x = canvas.from; x < canvas.to; ++x) {
                    canvas.column(x)[y] = line[x];
                }
            }
        } else {
            for (int x = canvas.from; x < canvas.to; ++x) {
                background.column(x, canvas.column(x));
            }
        }
        for (std::size_t t = 0; t < count; ++t) {
            const TraceView& trace = traces[t];
            if (ruled_[t] != 0) {
                const auto* runs = runs_.data() + t * columns;
                for (int x = canvas.from; x < canvas.to; ++x) {
                    const auto [first, last] = runs[x];
                    fill_run(canvas.column(x), first, last, colours[t]);
                }
            } else if (dense(trace, scale)) {
                paint_dense_trace(canvas, trace, dashes.of(trace.dash));
            } else {
                paint_sparse_trace(canvas, trace, dashes.of(trace.dash));
            }
        }
        // Sixteen rows at a time: a cache line read from each column, a run of the strip's
        // width written into each row.
        for (int y0 = 0; y0 < height; y0 += 16) {
            const int y1 = std::min(height, y0 + 16);
            for (int x = canvas.from; x < canvas.to; ++x) {
                const QRgb* column = canvas.column(x);
                for (int y = y0; y < y1; ++y) {
                    reinterpret_cast<QRgb*>(bits + y * line_bytes)[x] = column[y];
                }
            }
        }
    }
}

QIcon background_icon(int mode) {
    QIcon icon;
    for (const int size : {16, 24, 32}) {
        // A 3:1 field like the plot's, centred in the square.
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        const int height = std::max(6, size * 2 / 3);
        const QRect field(0, (size - height) / 2, size, height);
        const bool white_field = mode == 0 || mode == 1;
        p.fillRect(field, white_field ? Qt::white : Qt::black);
        if (mode == 1 || mode == 3) {
            QPen grid(white_field ? QColor(0, 0, 0) : QColor(255, 255, 255));
            grid.setStyle(white_field ? Qt::DotLine : Qt::DashLine);
            p.setPen(grid);
            for (int i = 1; i < 4; ++i) {
                const int x = field.left() + i * field.width() / 4;
                p.drawLine(x, field.top(), x, field.bottom());
            }
            for (int i = 1; i < 3; ++i) {
                const int y = field.top() + i * field.height() / 3;
                p.drawLine(field.left(), y, field.right(), y);
            }
        }
        p.setPen(white_field ? QColor(0, 0, 0) : QColor(128, 128, 128));
        p.setBrush(Qt::NoBrush);
        p.drawRect(field.adjusted(0, 0, -1, -1));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QImage reference_marker_picture() {
    QImage image(12, 19, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 0, 0));
    const QPointF tip[] = {{0, 0}, {12, 9.5}, {0, 19}};
    p.drawPolygon(tip, 3);
    return image;
}

QIcon reference_arrow_icon(bool up) {
    QIcon icon;
    for (const int size : {16, 24, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(192, 0, 0));
        const double s = size;
        const double top = up ? 0.2 * s : 0.8 * s;
        const double base = up ? 0.75 * s : 0.25 * s;
        const QPointF arrow[] = {{0.5 * s, top}, {0.85 * s, base}, {0.15 * s, base}};
        p.drawPolygon(arrow, 3);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

namespace {

constexpr int kLabelPixels = 10;  // text height of the axis numbers
constexpr int kLabelMargin = 3;

// Axis numbers in a small font on a backing of the field's colour, so a trace under
// them does not hide them.
void paint_label(QPainter& painter, const QRect& box, int flags, const QString& text, bool dark) {
    const QRect bounds = painter.boundingRect(box, flags, text).adjusted(-1, 0, 1, 0);
    const QColor field = dark ? QColor(0, 0, 0, 170) : QColor(255, 255, 255, 190);
    painter.fillRect(bounds, field);
    painter.setPen(dark ? QColor(210, 210, 210) : QColor(40, 40, 40));
    painter.drawText(box, flags, text);
}

QFont label_font() {
    QFont font;
    font.setPixelSize(kLabelPixels);
    return font;
}

}  // namespace

void paint_y_labels(QImage& image, const std::vector<AxisLabel>& labels, double units_per_pixel,
                    bool dark) {
    if (labels.empty()) {
        return;
    }
    QPainter painter(&image);
    painter.setFont(label_font());
    const int height = image.height();
    const int line = painter.fontMetrics().height();
    for (const AxisLabel& label : labels) {
        const int y = static_cast<int>(std::lround(label.y / units_per_pixel));
        // Below its grid line, the bottom one above it.
        const int top = y + line + 2 > height ? y - line - 1 : y + 2;
        const QRect box(0, top, image.width() - kLabelMargin, line);
        paint_label(painter, box, Qt::AlignRight | Qt::AlignTop, label.text, dark);
    }
}

void paint_x_labels(QImage& image, const std::vector<std::pair<double, QString>>& labels,
                    bool dark) {
    if (labels.empty()) {
        return;
    }
    QPainter painter(&image);
    painter.setFont(label_font());
    const int line = painter.fontMetrics().height();
    const int top = image.height() - line - 2;
    for (const auto& [x, text] : labels) {
        const int width = painter.fontMetrics().horizontalAdvance(text) + 2;
        const int left =
            std::clamp(static_cast<int>(std::lround(x)) - width / 2, 1, image.width() - width - 1);
        painter.setPen(dark ? QColor(210, 210, 210) : QColor(40, 40, 40));
        painter.drawLine(static_cast<int>(std::lround(x)), top - 3,
                         static_cast<int>(std::lround(x)), top - 1);
        paint_label(painter, QRect(left, top, width, line), Qt::AlignHCenter | Qt::AlignTop, text,
                    dark);
    }
}

void paint_traces(QImage& image, const std::vector<TraceView>& traces, TraceDetail detail,
                  PlotScale scale) {
    if (!is_32_bit(image)) {
        image = image.convertToFormat(QImage::Format_RGB32);
    }
    if (detail == TraceDetail::PerColumn) {
        PlotPainter().paint_over(image, traces, scale);
        return;
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const TraceView& trace : traces) {
        paint_every_segment(painter, trace, scale, image.height());
    }
}

}  // namespace quillon::graph
