#pragma once

#include <QImage>
#include <QWidget>
#include <utility>
#include <vector>

#include "graph/trend_graph.h"

namespace quillon {

// The record plot's drawing surface (draw_pic): the gridded background with at most
// one trace, painted into a picture once per change and shown from it.
class RecordPlotSurface final : public QWidget {
    Q_OBJECT

  public:
    explicit RecordPlotSurface(QWidget* parent = nullptr);

    // The trace over the background, with the axis numbers (Y in plot units, X in
    // pixels) written in.
    void show_trace(const TraceView& trace, const std::vector<AxisLabel>& y_labels = {},
                    const std::vector<std::pair<double, QString>>& x_labels = {});
    // Back to the background alone.
    void clear();
    // What the surface shows.
    const QImage& picture() const { return picture_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage background_;
    QImage picture_;
};

}  // namespace quillon
