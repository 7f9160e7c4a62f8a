#include "graph/graph_painter.h"

#include <QLineF>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "scan/settings_model.h"

namespace quillon::graph {

namespace {

constexpr int kGridRowPixels = 34;
constexpr int kGridColumnPixels = 51;
// Segments are cut to this band around the plot (in pixels), so that an overload's
// climb of 9.9e8 units stays within what the rasteriser handles.
constexpr double kBandMargin = 16;

bool dotted_on(int i) {
    return i % 2 == 0;  // every other pixel
}
bool dashed_on(int i) {
    return i % 4 < 2;  // 2 pixels on, 2 off
}

void draw_grid(QImage& image, QRgb colour, bool (*on)(int)) {
    const int width = image.width();
    const int height = image.height();
    for (int row = 1; row < kGridRows; ++row) {
        const int y = row * kGridRowPixels;
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            if (on(x)) {
                line[x] = colour;
            }
        }
    }
    for (int column = 1; column < kGridColumns; ++column) {
        const int x = column * kGridColumnPixels;
        for (int y = 0; y < height; ++y) {
            if (on(y)) {
                reinterpret_cast<QRgb*>(image.scanLine(y))[x] = colour;
            }
        }
    }
}

QPointF at_height(const QPointF& a, const QPointF& b, double y) {
    const double t = (y - a.y()) / (b.y() - a.y());
    return {a.x() + t * (b.x() - a.x()), y};
}

// Index range [first, last] of the points that can touch the plot; false when none.
bool visible_range(const TraceView& trace, int& first, int& last) {
    first = 0;
    last = trace.count - 1;
    if (trace.x_step <= 0) {
        return last >= 0;
    }
    // Points beyond the plot's edges (and a pen's width) are not visited at all.
    const double margin = 2 * kUnitsPerPixel;
    const double right = kPlotPixels.width() * kUnitsPerPixel + margin;
    const double from = std::ceil((-margin - trace.x_first) / trace.x_step);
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

// The pixels of a picture and the columns from..to − 1 of it that a painter writes.
struct Canvas {
    QRgb* bits = nullptr;
    qsizetype stride = 0;  // pixels a line
    int width = 0;
    int height = 0;
    int from = 0;
    int to = 0;
};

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

    // Coordinates in pixels, x never far left of the plot; y anywhere.
    void segment(double x0, double y0, double x1, double y1) {
        const int c0 = floor_of(x0);
        const int c1 = floor_of(x1);
        if (c0 == c1) {
            extend(c0, y0, y1);
            return;
        }
        const double dx = x1 - x0;
        const double dy = y1 - y0;
        if (c1 < c0) {
            for (int c = c0; c != c1 - 1; --c) {
                extend(c, y0 + std::clamp((c - x0) / dx, 0.0, 1.0) * dy,
                       y0 + std::clamp((c + 1 - x0) / dx, 0.0, 1.0) * dy);
            }
            return;
        }
        // Rightwards, each column from where the segment enters it to where it leaves:
        // the first from the start, the last to the end.
        double from = y0;
        for (int c = c0; c < c1; ++c) {
            const double to = y0 + std::clamp((c + 1 - x0) / dx, 0.0, 1.0) * dy;
            extend(c, from, to);
            from = to;
        }
        extend(c1, from, y0 + dy);
    }
    void flush() {
        if (!open_) {
            return;
        }
        open_ = false;
        if (column_ < canvas_.from || column_ >= canvas_.to || lit_[column_] == 0) {
            return;
        }
        // Beyond a pixel or two from the plot a run is cut at its edge anyway.
        constexpr double top = -2;
        const double bottom = canvas_.height + 2;
        const int first = std::max(0, floor_of(std::clamp(low_, top, bottom)));
        const int last = std::min(canvas_.height - 1, floor_of(std::clamp(high_, top, bottom)));
        QRgb* pixel = canvas_.bits + first * canvas_.stride + column_;
        for (int y = first; y <= last; ++y, pixel += canvas_.stride) {
            *pixel = colour_;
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

bool dense(const TraceView& trace) {
    return trace.width_px <= 1 && trace.x_step > 0 && trace.x_step < kUnitsPerPixel;
}

void paint_dense_trace(const Canvas& canvas, const TraceView& trace, const char* lit) {
    int first = 0;
    int last = 0;
    if (!visible_range(trace, first, last)) {
        return;
    }
    constexpr double to_pixels = 1.0 / kUnitsPerPixel;
    const double step = trace.x_step * to_pixels;
    const double x_first = trace.x_first * to_pixels;
    ColumnSpans spans(canvas, to_qcolor(trace.color).rgb(), lit);
    double px = first == 0 ? trace.origin_x * to_pixels : x_first + (first - 1) * step;
    double py = (first == 0 ? trace.origin_y : trace.ys[first - 1]) * to_pixels;
    bool previous = !std::isnan(px) && !std::isnan(py);
    for (int k = first; k <= last; ++k) {
        const double x = x_first + k * step;
        const double y = trace.ys[k] * to_pixels;
        if (std::isnan(trace.ys[k])) {
            spans.flush();
            previous = false;
            continue;
        }
        if (broken_before(trace, k)) {
            // The runs either side of a break stay apart, also within one column.
            spans.flush();
        } else if (previous) {
            spans.segment(px, py, x, y);
        }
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
            canvas_.bits[y * canvas_.stride + x] = colour_;
        }
    }

    const Canvas& canvas_;
    QRgb colour_;
    const char* lit_;
    bool wide_;
    double centre_;  // a wide pen's pixels lie either side of the line
};

// Cuts a segment to the band around the plot; false when it lies wholly outside.
bool cut_to_band(QPointF& a, QPointF& b) {
    constexpr double low = -kBandMargin;
    constexpr double high = kPlotPixels.height() + kBandMargin;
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
// two points, no break between them, and reaches the band around the plot, cut to it.
template <typename Line>
void for_each_segment(const TraceView& trace, int first, int last, Line line) {
    auto point = [&](int k) {
        return QPointF((trace.x_first + k * trace.x_step) / kUnitsPerPixel,
                       trace.ys[k] / kUnitsPerPixel);
    };
    QPointF previous =
        first == 0 ? QPointF(trace.origin_x / kUnitsPerPixel, trace.origin_y / kUnitsPerPixel)
                   : point(first - 1);
    for (int k = first; k <= last; ++k) {
        const QPointF next = point(k);
        QPointF a = previous;
        QPointF b = next;
        if (!std::isnan(a.x()) && !std::isnan(a.y()) && !std::isnan(b.y()) &&
            !broken_before(trace, k) && cut_to_band(a, b)) {
            line(a, b);
        }
        previous = next;
    }
}

void paint_sparse_trace(const Canvas& canvas, const TraceView& trace, const char* lit) {
    int first = 0;
    int last = 0;
    if (!visible_range(trace, first, last)) {
        return;
    }
    LineWriter writer(canvas, to_qcolor(trace.color).rgb(), trace.width_px, lit);
    for_each_segment(trace, first, last,
                     [&](const QPointF& a, const QPointF& b) { writer.line(a, b); });
}

// Every segment of a trace through the painter, each line on its own (the picture the
// others are held to): drawn as one polyline, the painter would shift a segment's
// pixels to join it to the one before.
void paint_every_segment(QPainter& painter, const TraceView& trace) {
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
    for_each_segment(trace, 0, trace.count - 1,
                     [&](const QPointF& a, const QPointF& b) { lines.emplace_back(a, b); });
    painter.drawLines(lines.data(), static_cast<int>(lines.size()));
}

void paint_columns(const Canvas& canvas, const std::vector<TraceView>& traces,
                   const DashColumns& dashes) {
    for (const TraceView& trace : traces) {
        if (dense(trace)) {
            paint_dense_trace(canvas, trace, dashes.of(trace.dash));
        } else {
            paint_sparse_trace(canvas, trace, dashes.of(trace.dash));
        }
    }
}

void paint_visible_part(QImage& image, const std::vector<TraceView>& traces) {
    const DashColumns dashes(image.width());
    const Canvas canvas{reinterpret_cast<QRgb*>(image.bits()),
                        image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb)),
                        image.width(),
                        image.height(),
                        0,
                        image.width()};
    paint_columns(canvas, traces, dashes);
}

}  // namespace

bool dash_on(int dash, int x) {
    // Pixels on and period of each dash, column by column: solid, long, short, dotted.
    static constexpr std::array<std::pair<int, int>, 4> kDashes = {
        {{1, 1}, {9, 12}, {4, 7}, {2, 4}}};
    const auto [on, period] = kDashes[static_cast<std::size_t>(std::clamp(dash, 0, 3))];
    return x % period < on;
}

QImage background_picture(int mode) {
    QImage image(kPlotPixels, QImage::Format_RGB32);
    const QRgb black = qRgb(0, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    const bool white_field = mode == 0 || mode == 1;
    image.fill(white_field ? white : black);
    if (white_field) {
        // Edges along the top, left and right; none along the bottom.
        auto* top = reinterpret_cast<QRgb*>(image.scanLine(0));
        std::fill(top, top + image.width(), black);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            line[0] = black;
            line[image.width() - 1] = black;
        }
    }
    if (mode == 1) {
        draw_grid(image, black, dotted_on);
    } else if (mode == 3) {
        draw_grid(image, white, dashed_on);
    }
    return image;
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

void paint_traces(QImage& image, const std::vector<TraceView>& traces, TraceDetail detail) {
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32 &&
        image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(QImage::Format_RGB32);
    }
    if (detail == TraceDetail::PerColumn) {
        paint_visible_part(image, traces);
        return;
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const TraceView& trace : traces) {
        paint_every_segment(painter, trace);
    }
}

}  // namespace quillon::graph
