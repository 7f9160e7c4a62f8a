// What lies over the trend graph follows the plot's size as the main window grows: the
// reference marker and its label beside the reference line, the hover marker on the
// point under the mouse and the readout beside it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "graph/graph_painter.h"
#include "support/main_form_harness.h"
#include "windows/graph_widget.h"

namespace quillon {
namespace {

struct OverlayCase {
    const char* name;
    QSize window;  // the main window's size; invalid: as made (its smallest)
};

void PrintTo(const OverlayCase& c, std::ostream* os) {
    *os << c.name;
}

// One slot of four channels with flat traces two or more divisions apart, at one unit a
// division and 200 readings across (one-pixel lines).
class GraphOverlays : public ::testing::TestWithParam<OverlayCase>,
                      protected testing::MainFormHarness {
  protected:
    static constexpr int kChannels = 4;
    static constexpr double kLevels[kChannels] = {3.0, 1.0, -1.0, -3.5};
    static constexpr ColorValue kColours[kChannels] = {rgb_value(0, 255, 0), rgb_value(0, 160, 255),
                                                       rgb_value(255, 255, 0),
                                                       rgb_value(255, 0, 255)};

    GraphOverlays() : MainFormHarness({}), graph_(form_->trend_graph()) {
        form_->show();
        resize_window(GetParam().window);
        state_.instruments.found_count = 1;
        state_.instruments.slot_table[0].channel_count = kChannels;
        for (int c = 0; c < kChannels; ++c) {
            state_.scan.channels[0][c].channel_function = QStringLiteral("DCV");
            state_.scan.channels[0][c].channel_color = kColours[c];
        }
        graph_.prepare_for_run();
        state_.value_grid[0].reset(kChannels);
        graph_.reset_trace_origin(0);
        graph_.choose_y_scale(QStringLiteral("1"));
        graph_.choose_x_window(QStringLiteral("200"));
        for (int i = 0; i < 300; ++i) {
            ScanRow row;
            Scan taken;
            state_.scan_number[0] += 1;
            row.scan_number = state_.scan_number[0];
            taken.scan_number = row.scan_number;
            for (int c = 0; c < kChannels; ++c) {
                taken.values[c] = kLevels[c];
                row.readings[c] = taken.readings[c] = QString::number(kLevels[c]);
            }
            state_.value_grid[0].append(row);
            graph_.take_scan(taken);
            graph_.refresh_graph();
        }
        QApplication::processEvents();
    }

    void resize_window(QSize size) {
        form_->resize(size.isValid() ? size : form_->minimumSize());
        QApplication::processEvents();
    }

    GraphWidget* plot() { return form_->plot(); }
    // How many screen pixels one pixel of the plot's picture takes, across and down.
    QPointF stretch() {
        return {plot()->width() / double(graph::kPlotPixels.width()),
                plot()->height() / double(graph::kPlotPixels.height())};
    }
    // A point in plot units where the stretched plot shows it, in the plot's pixels.
    QPointF on_screen(double x_units, double y_units) {
        return {x_units / graph::kUnitsPerPixel * stretch().x(),
                y_units / graph::kUnitsPerPixel * stretch().y()};
    }
    QRgb colour(int channel) {
        return to_qcolor(state_.scan.channels[0][channel].channel_color).rgb();
    }

    // Where the plot shows the channel's trace in column x: the middle of the rows nearest
    // its colour (a stretched picture blends a line's edges into the field).
    QPoint trace_on_screen(int channel, int x) {
        const QImage shown = plot()->grab().toImage();
        const QColor want = QColor::fromRgb(colour(channel));
        auto distance = [&](int y) {
            const QColor seen = shown.pixelColor(x, y);
            return std::abs(seen.red() - want.red()) + std::abs(seen.green() - want.green()) +
                   std::abs(seen.blue() - want.blue());
        };
        int best = 1000;
        for (int y = 0; y < shown.height(); ++y) {
            best = std::min(best, distance(y));
        }
        int first = -1;
        int last = -1;
        for (int y = 0; y < shown.height() && best < 200; ++y) {
            if (distance(y) == best) {
                first = first < 0 ? y : first;
                last = y;
            }
        }
        return first < 0 ? QPoint(-1, -1) : QPoint(x, (first + last) / 2);
    }
    // Column of the plot as shown where point j of the traces lies.
    int point_column(int j) {
        return static_cast<int>(std::lround(on_screen(graph_.x_grid(0, j + 1, 0).value(), 0).x()));
    }

    void move_mouse(QPoint at) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), plot()->mapToGlobal(QPointF(at)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(plot(), &move);
        QApplication::processEvents();
    }

    // The hover marker and the readout lie by the hovered point, as the plot shows it now.
    void expect_readout_by_point(const char* stage) {
        ASSERT_TRUE(graph_.marker_visible()) << stage;
        const QPointF point = on_screen(graph_.marker_left() + TrendGraph::kMarkerOffset,
                                        graph_.marker_top() + TrendGraph::kMarkerOffset);
        auto* marker = plot()->findChild<QWidget*>(QStringLiteral("Shape1"));
        ASSERT_NE(marker, nullptr);
        EXPECT_TRUE(marker->isVisible()) << stage;
        const QRectF circle(marker->geometry());
        EXPECT_NEAR(circle.center().x(), point.x(), 2) << stage;
        EXPECT_NEAR(circle.center().y(), point.y(), 2) << stage;
        const QImage shown = plot()->grab().toImage();
        EXPECT_EQ(shown.pixel(point.toPoint()), qRgb(255, 0, 0)) << stage << ": no marker drawn";

        // Beside the point: its nearest corner a gap off the point, either way.
        auto* box = find<QFrame>("Readout_Box");
        ASSERT_TRUE(box->isVisible()) << stage;
        const QPointF in_area = QPointF(plot()->pos()) + point;
        auto gap_off = [](double from, double size, double at) {
            return std::min(std::abs(from - at - 10), std::abs(at - (from + size) - 10));
        };
        EXPECT_LE(gap_off(box->x(), box->width(), in_area.x()), 2) << stage;
        EXPECT_LE(gap_off(box->y(), box->height(), in_area.y()), 2) << stage;
        EXPECT_TRUE(plot()->geometry().contains(box->geometry())) << stage;
        EXPECT_GT(box->width(), 40) << stage << ": the box keeps the size of its text";
    }

    TrendGraph& graph_;
};

TEST_P(GraphOverlays, ReferenceMarkerAndLabelSitOnTheReferenceLine) {
    auto* marker = find<QLabel>("row_stat");
    auto* label = find<QLabel>("ref_label");
    auto* line = plot()->findChild<QWidget*>(QStringLiteral("Line1"));
    ASSERT_NE(line, nullptr);
    struct Step {
        const char* button;
        int clicks;
    };
    // As made, three divisions up, then six down.
    for (const Step& step : {Step{"UpDraw", 0}, Step{"UpDraw", 3}, Step{"DownDraw", 6}}) {
        for (int click = 0; click < step.clicks; ++click) {
            find<QToolButton>(step.button)->click();
        }
        QApplication::processEvents();
        const std::string stage =
            "division " + std::to_string(graph_.ref_division()) + " after " + step.button;
        // The red line lies where the graph's reference level is on the stretched plot.
        const double line_y = on_screen(0, graph_.reference_line_y()).y();
        EXPECT_NEAR(line->y(), line_y, 1.0) << stage;
        const QImage shown = plot()->grab().toImage();
        EXPECT_EQ(shown.pixel(plot()->width() / 3, line->y()), qRgb(192, 0, 0)) << stage;
        // The marker points at it from just left of the plot, its label left of the marker.
        const double in_area = plot()->y() + line->y();
        EXPECT_NEAR(marker->y() + marker->height() / 2.0, in_area + 0.5, 1.5) << stage;
        EXPECT_EQ(marker->geometry().right() + 2, plot()->x()) << stage;
        EXPECT_LE(label->y(), in_area) << stage;
        EXPECT_GE(label->geometry().bottom(), in_area) << stage;
        EXPECT_LT(label->geometry().right(), marker->x()) << stage;
    }
    // And again after the window changes size.
    resize_window(form_->size() + QSize(150, 120));
    const double in_area = plot()->y() + on_screen(0, graph_.reference_line_y()).y();
    EXPECT_NEAR(marker->y() + marker->height() / 2.0, in_area + 0.5, 1.5) << "resized";
    EXPECT_LE(label->y(), in_area) << "resized";
    EXPECT_GE(label->geometry().bottom(), in_area) << "resized";
}

TEST_P(GraphOverlays, HoverReadsTheTraceUnderTheMouseAndShowsItThere) {
    // Each trace where the plot shows it at a point a third of the way across: the
    // readout names that trace, its marker covers the point and the box stands beside it.
    const int column = point_column(66);
    for (int channel = 0; channel < kChannels; ++channel) {
        const QPoint at = trace_on_screen(channel, column);
        ASSERT_GE(at.y(), 0) << "channel " << channel << " is not on the plot";
        move_mouse(at);
        ASSERT_TRUE(graph_.readout_trace().has_value()) << "channel " << channel;
        EXPECT_EQ(graph_.readout_trace()->channel, channel);
        EXPECT_EQ(graph_.readout_value(), QString::number(kLevels[channel]));
        const std::string stage = "channel " + std::to_string(channel);
        expect_readout_by_point(stage.c_str());
        const QPointF point = on_screen(graph_.marker_left() + TrendGraph::kMarkerOffset,
                                        graph_.marker_top() + TrendGraph::kMarkerOffset);
        // The point read out is the one under the mouse, to a pointer's reach.
        EXPECT_NEAR(point.x(), at.x(), 2.5 * stretch().x()) << stage;
        EXPECT_NEAR(point.y(), at.y(), 1.5 * stretch().y()) << stage;
    }
    // Between traces nothing is hit: the readout stays on the last one.
    const QPoint gap =
        trace_on_screen(1, column) - QPoint(0, static_cast<int>(std::lround(17 * stretch().y())));
    move_mouse(gap);
    EXPECT_EQ(graph_.readout_trace()->channel, kChannels - 1);

    // The window changes size with the readout showing: marker and box move with the point.
    resize_window(form_->size() + QSize(200, 100));
    expect_readout_by_point("resized");
}

INSTANTIATE_TEST_SUITE_P(Sizes, GraphOverlays,
                         ::testing::Values(OverlayCase{"AsMade", QSize()},
                                           OverlayCase{"Larger", QSize(1600, 1000)}),
                         [](const ::testing::TestParamInfo<OverlayCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quillon
