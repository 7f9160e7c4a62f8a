#pragma once

#include <QRect>
#include <QSize>

#include "graph/trend_graph.h"

#include <array>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QSlider;
class QToolButton;
class QWidget;

namespace quillon {

class GraphWidget;

// The trend graph's part of the main window: the plot, the reference marker with its
// label and up/down buttons, the scan numbers and paging arrows under the plot, the X
// window and Y scale choices with Fit and the division's value, the legend that hides
// and shows traces, and the hover readout by the pointed point. It shows what the graph
// tells its listeners and hands the controls' choices to the graph.
class GraphPanel final : private GraphListener {
  public:
    // Where the plot lies in the main window's central area, and the bottom of the panel.
    static constexpr QRect kPlotRect{44, 10, 1021, 340};
    static constexpr int kAxisRowTop = kPlotRect.bottom() + 4;
    static constexpr int kAxisRowHeight = 22;
    static constexpr int kControlsRowHeight = 34;
    static constexpr int kBottom = kAxisRowTop + kAxisRowHeight + kControlsRowHeight;

    GraphPanel(TrendGraph& graph, QWidget* central);
    ~GraphPanel() override;
    GraphPanel(const GraphPanel&) = delete;
    GraphPanel& operator=(const GraphPanel&) = delete;

    GraphWidget* plot() const { return plot_; }
    // Start-up: 20 readings across, the traces fitted to the plot, no paging.
    void apply_defaults();
    // Fits the visible traces to the plot (the Fit button).
    void fit();
    // Puts the reference marker and the hover readout back by the plot after it changed
    // size.
    void follow_plot();

  private:
    void build_area(QWidget* central);
    void build_controls(QWidget* central);
    void connect_controls();

    void graph_changed() override;
    void graph_run_prepared() override;
    void show_legend();
    void place_reference_marker();
    void show_readout();
    void legend_selection_changed();

    TrendGraph& graph_;
    QWidget* central_;
    GraphWidget* plot_ = nullptr;
    QLabel* row_stat_ = nullptr;
    QLabel* ref_label_ = nullptr;
    QToolButton* up_draw_ = nullptr;
    QToolButton* down_draw_ = nullptr;
    QComboBox* x_axis_combo_ = nullptr;
    QComboBox* y_scale_combo_ = nullptr;
    QToolButton* fit_button_ = nullptr;
    QLabel* division_label_ = nullptr;
    QListWidget* legend_ = nullptr;
    std::vector<LegendEntry> legend_entries_;
    bool filling_legend_ = false;
    QFrame* readout_ = nullptr;
    QLabel* text3_ = nullptr;
    QLineEdit* text1_ = nullptr;
    std::array<QLabel*, 4> x_ticks_{};
    QLabel* xaxis_stop_ = nullptr;
    QLabel* xaxis_start_ = nullptr;
    QToolButton* page_older_ = nullptr;  // Command1
    QToolButton* page_newer_ = nullptr;  // Command2
    QSlider* slider_ = nullptr;
};

}  // namespace quillon
