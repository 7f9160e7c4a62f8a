#include "windows/graph_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace quillon {

namespace {

// The hover marker: a filled red circle.
class HoverMarker final : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 0, 0));
        p.drawEllipse(rect());
    }
};

int to_pixels(double units) {
    return static_cast<int>(std::lround(units / graph::kUnitsPerPixel));
}

}  // namespace

GraphWidget::GraphWidget(TrendGraph& graph, QWidget* parent) : QWidget(parent), graph_(graph) {
    setObjectName(QStringLiteral("drawmain_pic"));
    setAccessibleName(QStringLiteral("Trend graph"));
    // At least the plot's made size; in a larger window the plot is drawn over all of it.
    setMinimumSize(graph::kPlotPixels);
    resize(graph::kPlotPixels);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);

    line_ = new QWidget(this);
    line_->setObjectName(QStringLiteral("Line1"));
    line_->setAttribute(Qt::WA_TransparentForMouseEvents);
    line_->setAutoFillBackground(true);
    QPalette red = line_->palette();
    red.setColor(QPalette::Window, QColor(192, 0, 0));
    line_->setPalette(red);

    marker_ = new HoverMarker(this);
    marker_->setObjectName(QStringLiteral("Shape1"));
    marker_->setAttribute(Qt::WA_TransparentForMouseEvents);
    const int size = to_pixels(TrendGraph::kMarkerSize);
    marker_->resize(size, size);
    marker_->hide();
    sync();
    graph_.add_listener(this);
}

GraphWidget::~GraphWidget() {
    graph_.remove_listener(this);
}

QPointF GraphWidget::to_widget(double x_units, double y_units) const {
    return {x_units / graph::kUnitsPerPixel * width() / graph::kPlotPixels.width(),
            y_units / graph::kUnitsPerPixel * height() / graph::kPlotPixels.height()};
}

QPointF GraphWidget::to_units(QPointF at) const {
    return {at.x() * graph::kPlotPixels.width() / width() * graph::kUnitsPerPixel,
            at.y() * graph::kPlotPixels.height() / height() * graph::kUnitsPerPixel};
}

void GraphWidget::sync() {
    // Line and marker keep their size on a larger plot; they lie where it shows their
    // level and point.
    const int line_y = static_cast<int>(std::lround(to_widget(0, graph_.reference_line_y()).y()));
    line_->setGeometry(0, line_y, width(), 1);
    if (graph_.marker_visible()) {
        const QPointF point = to_widget(graph_.marker_left() + TrendGraph::kMarkerOffset,
                                        graph_.marker_top() + TrendGraph::kMarkerOffset);
        const double offset = TrendGraph::kMarkerOffset / graph::kUnitsPerPixel;
        marker_->move(static_cast<int>(std::lround(point.x() - offset)),
                      static_cast<int>(std::lround(point.y() - offset)));
        marker_->show();
    } else {
        marker_->hide();
    }
    update();
}

void GraphWidget::compose(QImage& picture) {
    // Drawn at the widget's own size: stretching a picture of the made size costs more
    // than the whole paint, and blurs the lines.
    const graph::PlotScale scale = graph::plot_scale(size());
    if (graph_.printed_background() && !printed_.isNull()) {
        // Printed at another size: stretched once to this one.
        if (printed_shown_.size() != size()) {
            printed_shown_ =
                printed_.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_RGB32);
        }
        picture = printed_shown_;
        painter_.paint_over(picture, graph_.traces(), scale);
    } else {
        // Into the picture's own pixels: no new image each time.
        painter_.paint(picture, size(), graph_.background_mode(), graph_.traces(), scale);
    }
    const bool dark = graph_.background_mode() >= 2;
    graph::paint_y_labels(picture, graph_.y_axis_labels(), 1 / scale.y, dark);
}

const QImage& GraphWidget::current_picture() {
    if (!painted_valid_ || painted_revision_ != graph_.picture_revision() ||
        painted_.size() != size()) {
        compose(painted_);
        painted_revision_ = graph_.picture_revision();
        painted_valid_ = true;
    }
    return painted_;
}

QImage GraphWidget::plot_image() {
    return current_picture();
}

QImage GraphWidget::adopt_current_image() {
    printed_ = plot_image();
    printed_shown_ = printed_;
    graph_.use_printed_background();
    return printed_;
}

void GraphWidget::paintEvent(QPaintEvent* event) {
    // The traces are painted again only when they have changed; moving the hover marker
    // or uncovering part of the plot just shows the picture already made.
    const QImage& picture = current_picture();
    QPainter painter(this);
    painter.drawImage(event->rect(), picture, event->rect());
}

void GraphWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    sync();
}

void GraphWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = to_units(event->position());
    graph_.show_point_readout(at.x(), at.y());
}

}  // namespace quillon
