#include "windows/record_plot_surface.h"

#include <QPaintEvent>
#include <QPainter>

#include "graph/record_plot_painter.h"

namespace quillon {

RecordPlotSurface::RecordPlotSurface(QWidget* parent)
    : QWidget(parent), background_(graph::record_plot_background()), picture_(background_) {
    setObjectName(QStringLiteral("draw_pic"));
    setAccessibleName(QStringLiteral("Record plot"));
    setFixedSize(record_plot::kPixels);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void RecordPlotSurface::show_trace(const TraceView& trace) {
    picture_ = background_;
    graph::paint_record_trace(picture_, trace);
    update();
}

void RecordPlotSurface::clear() {
    picture_ = background_;
    update();
}

void RecordPlotSurface::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.drawImage(event->rect(), picture_, event->rect());
}

}  // namespace quillon
