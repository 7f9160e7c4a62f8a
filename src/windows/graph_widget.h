#pragma once

#include <QImage>
#include <QWidget>

#include "graph/graph_painter.h"
#include "graph/trend_graph.h"

namespace quillon {

// The plot area (drawmain_pic): paints the background picture and the graph's traces,
// carries the reference line (Line1) and the hover marker (Shape1), and hands mouse
// moves to the graph's readout in plot units.
class GraphWidget final : public QWidget, private GraphListener {
    Q_OBJECT

  public:
    GraphWidget(TrendGraph& graph, QWidget* parent = nullptr);
    ~GraphWidget() override;

    // Follows the graph's state: reference line, hover marker and traces.
    void sync();
    // The plot's current image at the widget's size: background picture, traces and
    // the Y axis numbers, without the overlays.
    QImage plot_image();
    // Makes the current image the background picture (printing does this).
    QImage adopt_current_image();
    // Where a point in plot units lies on the widget as it is now, the plot drawn over
    // all of it; and back.
    QPointF to_widget(double x_units, double y_units) const;
    QPointF to_units(QPointF at) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void graph_changed() override { sync(); }
    void graph_run_prepared() override {}
    // The picture the graph shows now, made again only when it changed.
    const QImage& current_picture();
    // Background, traces and Y axis numbers into picture at the widget's size, reusing
    // its pixels.
    void compose(QImage& picture);

    TrendGraph& graph_;
    graph::PlotPainter painter_;
    QImage printed_;
    QImage printed_shown_;  // printed_ at the widget's size
    // The picture last painted (made once, painted over in place) and the graph's
    // revision and widget size it shows.
    QImage painted_;
    std::uint64_t painted_revision_ = 0;
    bool painted_valid_ = false;
    QWidget* line_ = nullptr;    // Line1
    QWidget* marker_ = nullptr;  // Shape1
};

}  // namespace quillon
