#include "windows/graph_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <cstring>

#include "graph/graph_painter.h"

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
    // At least the picture's size; a larger window stretches the picture to fill it.
    setMinimumSize(graph::kPlotPixels);
    resize(graph::kPlotPixels);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (int mode = 0; mode < TrendGraph::kBackgroundCount; ++mode) {
        pictures_[mode] = graph::background_picture(mode).convertToFormat(QImage::Format_RGB32);
    }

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

const QImage& GraphWidget::background() const {
    if (graph_.printed_background() && !printed_.isNull()) {
        return printed_;
    }
    return pictures_[graph_.background_mode()];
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
    // Line and marker keep their size on a stretched plot; they lie where the stretched
    // picture shows their level and point.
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

void GraphWidget::compose(QImage& picture) const {
    const QImage& field = background();
    if (picture.size() != field.size() || picture.format() != field.format()) {
        picture = QImage(field.size(), field.format());
    }
    // Into the picture's own pixels: no new image each time.
    std::memcpy(picture.bits(), field.constBits(), static_cast<std::size_t>(field.sizeInBytes()));
    graph::paint_traces(picture, graph_.traces());
    const bool dark = graph_.background_mode() >= 2;
    graph::paint_y_labels(picture, graph_.y_axis_labels(), graph::kUnitsPerPixel, dark);
}

QImage GraphWidget::plot_image() const {
    QImage image;
    compose(image);
    return image;
}

QImage GraphWidget::adopt_current_image() {
    printed_ = plot_image();
    graph_.use_printed_background();
    return printed_;
}

void GraphWidget::paintEvent(QPaintEvent* event) {
    // The traces are painted again only when they have changed; moving the hover marker
    // or uncovering part of the plot just shows the picture already made.
    if (!painted_valid_ || painted_revision_ != graph_.picture_revision()) {
        compose(painted_);
        painted_revision_ = graph_.picture_revision();
        painted_valid_ = true;
    }
    QPainter painter(this);
    if (size() == painted_.size()) {
        painter.drawImage(event->rect(), painted_, event->rect());
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), painted_);
    }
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
