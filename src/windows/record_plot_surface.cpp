/*
 * Keeps a prebuilt background image and a picture made from it plus one trace and its axis labels;
 * each change repaints the picture once, and paint events only copy or scale it onto the widget.
 */
#include "windows/record_plot_surface.h"

#include <QPaintEvent>
#include <QPainter>

#include "graph/graph_painter.h"
#include "graph/record_plot_painter.h"

namespace quillon {

RecordPlotSurface::RecordPlotSurface(QWidget* parent)
    : QWidget(parent), background_(graph::record_plot_background()), picture_(background_) {
    setObjectName(QStringLiteral("draw_pic"));
    setAccessibleName(QStringLiteral("Record plot"));
    // At least the picture's size; a larger window stretches the picture to fill it.
    setMinimumSize(record_plot::kPixels);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Each paint covers the whole widget, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void RecordPlotSurface::show_trace(const TraceView& trace, const std::vector<AxisLabel>& y_labels,
                                   const std::vector<std::pair<double, QString>>& x_labels) {
    // Starting from the background drops the previous trace and labels.
    picture_ = background_;
    graph::paint_record_trace(picture_, trace);
    graph::paint_y_labels(picture_, y_labels, record_plot::kUnitsPerPixel, true);
    graph::paint_x_labels(picture_, x_labels, true);
    update();
}

void RecordPlotSurface::clear() {
    picture_ = background_;
    update();
}

void RecordPlotSurface::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // At the same size only the exposed area is copied; otherwise the whole picture is scaled to
    // the widget.
    if (size() == picture_.size()) {
        painter.drawImage(event->rect(), picture_, event->rect());
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), picture_);
    }
}

}  // namespace quillon
