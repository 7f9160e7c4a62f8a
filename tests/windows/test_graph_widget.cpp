#include "windows/graph_widget.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "acquisition/program_state.h"
#include "graph/axis_scale.h"
#include "graph/graph_painter.h"
#include "instrument/builtin_visa.h"
#include "instrument/transport.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/number_text.h"
#include "platform/printer.h"
#include "platform/program_folder.h"
#include "support/main_form_harness.h"
#include "support/pdf_file_printer.h"
#include "support/qt_application.h"
#include "support/scripted_dialogs.h"
#include "windows/app_services.h"
#include "windows/connect_form.h"
#include "windows/main_form.h"

namespace quillon {
namespace {

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);

QRgb rgb_of(ColorValue value) {
    return to_qcolor(value).rgb();
}

// What the tabled look puts at pixel (x, y) of a background.
QRgb tabled_pixel(int mode, int x, int y) {
    const bool grid_row = y % 34 == 0 && y > 0 && y < 340;
    const bool grid_column = x % 51 == 0 && x > 0 && x < 1020;
    switch (mode) {
        case 0:
        case 1: {
            if (y == 0 || x == 0 || x == 1020) {
                return kBlack;
            }
            const bool on = mode == 1 && ((grid_row && x % 2 == 0) || (grid_column && y % 2 == 0));
            return on ? kBlack : kWhite;
        }
        case 3: {
            const bool on = (grid_row && x % 4 < 2) || (grid_column && y % 4 < 2);
            return on ? kWhite : kBlack;
        }
        default:
            return kBlack;
    }
}

TEST(GraphBackgrounds, EveryPixelAsTabled) {
    testing::application();
    for (int mode = 0; mode < 4; ++mode) {
        const QImage image = graph::background_picture(mode);
        ASSERT_EQ(image.size(), QSize(1021, 340));
        int wrong = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) != tabled_pixel(mode, x, y) && ++wrong < 5) {
                    ADD_FAILURE() << "mode " << mode << " at " << x << "," << y;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "mode " << mode;
    }
    // The gridlines fall where the tabled positions say (spot checks of the count).
    const QImage grid = graph::background_picture(3);
    EXPECT_EQ(grid.pixel(51, 0), kWhite);
    EXPECT_EQ(grid.pixel(51, 2), kBlack);
    EXPECT_EQ(grid.pixel(969, 1), kWhite);
    EXPECT_EQ(grid.pixel(0, 306), kWhite);
    EXPECT_EQ(grid.pixel(1020, 200), kBlack);
}

struct GridCase {
    QSize size;
    // Where the gridlines of division 1 and 5 across and 1 and 10 along fall, by hand:
    // row k at k × height / 10, column c at c × 51 × width / 1021, whole pixels down.
    int row1;
    int row5;
    int column1;
    int column10;
};

void PrintTo(const GridCase& c, std::ostream* os) {
    *os << c.size.width() << "x" << c.size.height();
}

class GraphBackgroundSizes : public ::testing::TestWithParam<GridCase> {};

// At any size the background has one-pixel gridlines where the plot's divisions fall
// and its edges on the outermost pixels, as the traces are drawn at that size.
TEST_P(GraphBackgroundSizes, GridlinesWhereTheDivisionsFall) {
    testing::application();
    const GridCase& c = GetParam();
    const int width = c.size.width();
    const int height = c.size.height();
    const QImage dashed = graph::background_picture(3, c.size);
    ASSERT_EQ(dashed.size(), c.size);
    // Column 8 and row 8 lie on no gridline and on the dashes' lit part.
    for (const int row : {c.row1, c.row5}) {
        EXPECT_EQ(dashed.pixel(8, row), kWhite) << "row " << row;
        EXPECT_EQ(dashed.pixel(8, row - 1), kBlack) << "row " << row;
        EXPECT_EQ(dashed.pixel(8, row + 1), kBlack) << "row " << row;
        EXPECT_EQ(dashed.pixel(10, row), kBlack) << "row " << row << ": dashes 2 on, 2 off";
    }
    for (const int column : {c.column1, c.column10}) {
        EXPECT_EQ(dashed.pixel(column, 8), kWhite) << "column " << column;
        EXPECT_EQ(dashed.pixel(column - 1, 8), kBlack) << "column " << column;
        EXPECT_EQ(dashed.pixel(column + 1, 8), kBlack) << "column " << column;
    }
    // Nine rows and nineteen columns of dashes, no more.
    int grid_rows = 0;
    for (int y = 0; y < height; ++y) {
        grid_rows += dashed.pixel(8, y) == kWhite && dashed.pixel(9, y) == kWhite;
    }
    EXPECT_EQ(grid_rows, 9);
    int grid_columns = 0;
    for (int x = 0; x < width; ++x) {
        grid_columns += dashed.pixel(x, 8) == kWhite && dashed.pixel(x, 9) == kWhite;
    }
    EXPECT_EQ(grid_columns, 19);

    const QImage white = graph::background_picture(0, c.size);
    EXPECT_EQ(white.pixel(0, height / 2), kBlack);
    EXPECT_EQ(white.pixel(width - 1, height / 2), kBlack);
    EXPECT_EQ(white.pixel(width / 2, 0), kBlack);
    EXPECT_EQ(white.pixel(width / 2, height - 1), kWhite) << "no edge along the bottom";
    EXPECT_EQ(white.pixel(1, 1), kWhite);
    EXPECT_EQ(white.pixel(width - 2, height - 1), kWhite);
}

INSTANTIATE_TEST_SUITE_P(Sizes, GraphBackgroundSizes,
                         ::testing::Values(GridCase{QSize(1021, 340), 34, 170, 51, 510},
                                           GridCase{QSize(1514, 627), 62, 313, 75, 756},
                                           GridCase{QSize(2042, 680), 68, 340, 102, 1020}),
                         [](const ::testing::TestParamInfo<GridCase>& info) {
                             return std::to_string(info.param.size.width()) + "x" +
                                    std::to_string(info.param.size.height());
                         });

// A graph of one slot of ten channels in a plot widget.
class GraphWidgetTest : public ::testing::Test {
  protected:
    GraphWidgetTest() : graph_(state_) {
        testing::application();
        state_.instruments.found_count = 1;
        state_.instruments.slot_table[0].channel_count = 10;
        for (int c = 0; c < kMaxChannels; ++c) {
            state_.scan.channels[0][c].channel_function = QStringLiteral("DCV");
            state_.scan.channels[0][c].channel_color = rgb_value(0, 255 - 10 * c, 10 * c);
        }
        widget_ = std::make_unique<GraphWidget>(graph_);
        graph_.prepare_for_run();
        state_.value_grid[0].reset(10);
        graph_.reset_trace_origin(0);
    }

    // Channel c reads level(c, scan).
    template <typename Level>
    void scans(int count, Level level) {
        for (int i = 0; i < count; ++i) {
            ScanRow row;
            Scan taken;
            state_.scan_number[0] += 1;
            row.scan_number = state_.scan_number[0];
            taken.scan_number = row.scan_number;
            for (int c = 0; c < 10; ++c) {
                row.readings[c] = QString::number(level(c, i));
                taken.readings[c] = row.readings[c];
                taken.values[c] = level(c, i);
            }
            state_.value_grid[0].append(row);
            graph_.take_scan(taken);
            graph_.refresh_graph();
        }
    }

    QRgb colour(int channel) { return rgb_of(state_.scan.channels[0][channel].channel_color); }

    ProgramState state_;
    TrendGraph graph_;
    std::unique_ptr<GraphWidget> widget_;
};

TEST_F(GraphWidgetTest, TracesLieWhereTheirReadingsSay) {
    // Channel 0 at +1 division, channel 1 at −2 divisions: level lines at 136 and 238 px.
    scans(30, [](int c, int) { return c == 0 ? 1.0 : c == 1 ? -2.0 : 4.0; });
    const QImage image = widget_->plot_image();
    for (const int x : {0, 1, 300, 700, 1019, 1020}) {
        EXPECT_EQ(image.pixel(x, 136), colour(0)) << x;
        EXPECT_EQ(image.pixel(x, 238), colour(1)) << x;
    }
    EXPECT_EQ(image.pixel(300, 120), kBlack);
    EXPECT_EQ(image.pixel(300, 34), colour(2 + 7)) << "the last channel drawn lies on top";

    // A step between position 9 (reading 0) and position 10 (reading 1) of channel 0.
    graph_.prepare_for_run();
    state_.scan_number[0] = 0;
    state_.value_grid[0].reset(10);
    scans(30, [](int c, int i) { return c != 0 ? 4.0 : i >= 20 ? 0.0 : 1.0; });
    const QImage step = widget_->plot_image();
    const int x9 = static_cast<int>(9 * 765.75 / 15);  // 459
    EXPECT_EQ(step.pixel(x9 - 20, 170), colour(0));
    EXPECT_EQ(step.pixel(x9 + 71, 136), colour(0));
    EXPECT_NE(step.pixel(x9 - 20, 136), colour(0));
}

TEST_F(GraphWidgetTest, ReferenceLineAndHoverMarkerOverThePlot) {
    scans(5, [](int, int) { return 3.0; });
    QImage grab = widget_->grab().toImage();
    const QRgb reference = qRgb(192, 0, 0);
    EXPECT_EQ(grab.pixel(500, 170), reference);
    EXPECT_EQ(grab.pixel(500, 169), grab.pixel(500, 171));
    graph_.move_reference(-1);
    grab = widget_->grab().toImage();
    EXPECT_EQ(grab.pixel(500, 136), reference);
    EXPECT_NE(grab.pixel(500, 170), reference);

    // Hovering the newest point (reading 3, now at 8 divisions above the top edge... the
    // reference moved up, so the point lies at 4 × 34 − 3 × 34 = 34 px).
    QMouseEvent move(QEvent::MouseMove, QPointF(0, 34), QPointF(0, 34), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(widget_.get(), &move);
    ASSERT_TRUE(graph_.marker_visible());
    auto* marker = widget_->findChild<QWidget*>(QStringLiteral("Shape1"));
    ASSERT_NE(marker, nullptr);
    EXPECT_FALSE(marker->isHidden());
    EXPECT_EQ(marker->geometry(), QRect(-2, 32, 7, 7));
    grab = widget_->grab().toImage();
    EXPECT_EQ(grab.pixel(1, 35), qRgb(255, 0, 0));
}

// The plot shows what composing its picture anew gives after every change: traces
// painted once stay under a new background and are painted again when they change.
TEST_F(GraphWidgetTest, ShownPictureFollowsEveryChange) {
    scans(300, [](int c, int i) { return std::sin(i / (7.0 + c)) * 3 + c * 0.2 - 1; });
    graph_.choose_x_window(QStringLiteral("200"));
    auto composed = [&] {
        QImage image = graph::background_picture(graph_.background_mode());
        graph::paint_traces(image, graph_.traces());
        graph::paint_y_labels(image, graph_.y_axis_labels(), graph::kUnitsPerPixel,
                              graph_.background_mode() >= 2);
        return image.convertToFormat(QImage::Format_RGB32);
    };
    auto shown = [&] {
        // The plot's own paint, without the reference line and marker over it.
        QImage image(widget_->size(), QImage::Format_RGB32);
        widget_->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image;
    };
    struct Step {
        const char* name;
        std::function<void()> change;
        bool shows_other = true;  // whether the picture differs from the one before
    };
    const Step steps[] = {
        {"as drawn", [] {}},
        {"white background with grid", [&] { graph_.set_background(1); }},
        {"hover", [&] { graph_.show_point_readout(TrendGraph::kWidth / 2.0, 2550); }, false},
        {"white background", [&] { graph_.set_background(0); }},
        {"refresh", [&] { scans(1, [](int c, int) { return c * 0.5 - 2; }); }},
        {"page older", [&] { graph_.page_older(); }},
        {"reference up", [&] { graph_.move_reference(-1); }},
        {"hidden trace", [&] { graph_.set_trace_visible(0, 3, false); }},
        // Every channel has the same unit and scale: the same numbers.
        {"axis trace",
         [&] {
             graph_.select_axis_trace({0, 5});
         },
         false},
        {"black background", [&] { graph_.set_background(2); }},
        {"X window", [&] { graph_.choose_x_window(QStringLiteral("2000")); }},
        {"black background with grid", [&] { graph_.set_background(3); }},
    };
    QImage before;
    for (const auto& [name, change, shows_other] : steps) {
        change();
        const QImage image = shown();
        const QImage expected = composed();
        ASSERT_EQ(image.size(), expected.size()) << name;
        int differing = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                differing += image.pixel(x, y) != expected.pixel(x, y);
            }
        }
        EXPECT_EQ(differing, 0) << name;
        EXPECT_EQ(image != before, shows_other) << name;
        before = image;
    }
}

// Pixels of a that have no pixel of b of the same colour at most one pixel away.
int unmatched_pixels(const QImage& a, const QImage& b) {
    int unmatched = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) == kBlack) {
                continue;
            }
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy) {
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    const QPoint p(x + dx, y + dy);
                    near = b.valid(p) && b.pixel(p) == a.pixel(x, y);
                }
            }
            unmatched += !near;
        }
    }
    return unmatched;
}

// Lit pixels per column of a picture.
std::vector<int> lit_per_column(const QImage& image) {
    std::vector<int> lit(static_cast<std::size_t>(image.width()), 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            lit[static_cast<std::size_t>(x)] += image.pixel(x, y) != kBlack;
        }
    }
    return lit;
}

struct PaintingCase {
    int window;
    // Pixels a column may differ by: a row at each end of a line, and where a steep
    // segment passes to the next column, which the painter places to 1/64 pixel: the
    // steepest segment of the data below climbs about 11 divisions (374 pixels as made)
    // in one step, so 374 / step / 64 rows.
    int column_tolerance;
    QSize size = graph::kPlotPixels;  // the picture's
};

void PrintTo(const PaintingCase& c, std::ostream* os) {
    *os << "X window " << c.window << " at " << c.size.width() << "x" << c.size.height();
}

class GraphPaintingTest : public GraphWidgetTest,
                          public ::testing::WithParamInterface<PaintingCase> {};

TEST_P(GraphPaintingTest, VisiblePartGivesTheSamePictureAsEverySegment) {
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 0.3);
    graph_.choose_x_window(QString::number(GetParam().window));
    // Smooth noisy traces (the plot spans ±5 divisions around the reference) with single
    // overloads either way, runs of overloads, and stretches above or below the plot.
    scans(3000, [&](int c, int i) {
        const double smooth = std::sin(i / (40.0 + c)) * 3 + noise(random);
        if (i % 13 == c) {
            return c % 2 == 0 ? 9.9e37 : -9.9e37;
        }
        if (i % 211 < 4) {
            return 9.9e37;
        }
        if (i % 17 >= 5 && i % 17 < 8) {
            return c % 2 == 0 ? 7.5 + smooth : -9 + smooth;
        }
        return smooth;
    });
    graph_.clear_and_rebuild();
    graph_.page_older();  // paged by one column: the newest point lies left of the plot
    const auto traces = graph_.traces();
    ASSERT_EQ(traces.size(), 10u);
    // Each trace alone, so that no trace hides another: the two pictures light the same
    // pixels up to where a line's pixel is rounded to, and column by column the same
    // number of them (an overload rises in the column it starts in; a trace beyond the
    // plot lights nothing).
    for (const TraceView& trace : traces) {
        auto render = [&](graph::TraceDetail detail) {
            QImage image = graph::background_picture(2, GetParam().size);
            graph::paint_traces(image, {trace}, detail, graph::plot_scale(GetParam().size));
            return image;
        };
        // Paging moves by whole readings, so at X windows 1000 and 2000 a point may lie
        // exactly on the plot's right edge (x = 1021.0 px); a spike from there belongs to
        // no column, and the painters may light it in the last one or not. That column is
        // left out.
        const QRect compared(0, 0, GetParam().size.width() - 1, GetParam().size.height());
        const QImage merged = render(graph::TraceDetail::PerColumn).copy(compared);
        const QImage every = render(graph::TraceDetail::EverySegment).copy(compared);
        const std::vector<int> merged_lit = lit_per_column(merged);
        const std::vector<int> every_lit = lit_per_column(every);
        int lit = 0;
        int columns_apart = 0;
        for (std::size_t x = 0; x < every_lit.size(); ++x) {
            lit += every_lit[x];
            const int apart = std::abs(merged_lit[x] - every_lit[x]);
            if (apart > GetParam().column_tolerance && ++columns_apart <= 3) {
                ADD_FAILURE() << "column " << x << ": " << merged_lit[x] << " pixels painted per "
                              << "column, " << every_lit[x] << " segment by segment";
            }
        }
        EXPECT_GT(lit, 1000);
        EXPECT_EQ(columns_apart, 0);
        EXPECT_EQ(unmatched_pixels(merged, every), 0);
        EXPECT_EQ(unmatched_pixels(every, merged), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(XWindows, GraphPaintingTest,
                         ::testing::Values(PaintingCase{20, 2 + 1}, PaintingCase{200, 2 + 2},
                                           PaintingCase{1000, 2 + 6}, PaintingCase{2000, 2 + 12},
                                           // Drawn larger: 627 / 340 as high, 690 pixels a
                                           // climb. 1513 wide, as 1021, puts no point on a
                                           // column's edge but at the plot's (1514 would put
                                           // reading 1000 of 2000 there, which either column
                                           // may show).
                                           PaintingCase{200, 2 + 2, QSize(1513, 627)},
                                           PaintingCase{2000, 2 + 15, QSize(1513, 627)}),
                         [](const ::testing::TestParamInfo<PaintingCase>& info) {
                             const QSize size = info.param.size;
                             const std::string at = size == graph::kPlotPixels
                                                        ? std::string()
                                                        : "At" + std::to_string(size.width()) +
                                                              "x" + std::to_string(size.height());
                             return "XWindow" + std::to_string(info.param.window) + at;
                         });

// Columns of row y (and the rows either side) showing colour.
std::vector<int> columns_lit(const QImage& image, int y, QRgb colour) {
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        for (int dy = -1; dy <= 1; ++dy) {
            if (image.pixel(x, y + dy) == colour) {
                columns.push_back(x);
                break;
            }
        }
    }
    return columns;
}

struct PagedSpikeCase {
    int window;
    int pages;
};

void PrintTo(const PagedSpikeCase& c, std::ostream* os) {
    *os << "X window " << c.window << ", " << c.pages << " pages older";
}

class PagedLabelsTest : public GraphWidgetTest,
                        public ::testing::WithParamInterface<PagedSpikeCase> {};

// One reading of channel 0 stands 4 divisions up; everything else reads 0. Wherever the
// spike is drawn, the left label's scan number minus the spike's scan, in readings of
// the X window, is where it must lie: after paging and after Stop's rebuild alike.
TEST_P(PagedLabelsTest, SpikeLiesWhereTheLabelsScanNumbersSay) {
    const PagedSpikeCase& c = GetParam();
    graph_.choose_x_window(QString::number(c.window));
    for (int channel = 1; channel < 10; ++channel) {
        graph_.set_trace_visible(0, channel, false);
    }
    const int count = c.window + 50;
    const int spike = count - c.pages - c.window / 4;  // a quarter across once paged
    scans(count, [&](int, int i) { return i + 1 == spike ? 4.0 : 0.0; });
    graph_.clear_and_rebuild();
    graph_.update_axis_labels();
    for (int p = 0; p < c.pages; ++p) {
        graph_.page_older();
    }
    const double pixels_per_reading = double(graph::kPlotPixels.width()) / c.window;
    for (const char* stage : {"paged", "stopped"}) {
        if (QString::fromLatin1(stage) == QStringLiteral("stopped")) {
            graph_.clear_and_rebuild();  // what Stop does, also with no run going on
        }
        const int left = graph_.left_label().toInt();
        ASSERT_EQ(left, count - c.pages) << stage;
        EXPECT_EQ(graph_.right_label().toInt(), left - c.window) << stage;
        QImage image(widget_->size(), QImage::Format_RGB32);
        widget_->render(&image);
        // The spike's top, 4 divisions above the reference level (170 − 4 × 34 px).
        const std::vector<int> lit = columns_lit(image, 170 - 4 * 34, colour(0));
        ASSERT_FALSE(lit.empty()) << stage << ": the spike is not on the plot";
        const double expected = (left - spike) * pixels_per_reading;
        EXPECT_NEAR(lit.front(), expected, 2.0) << stage;
        EXPECT_NEAR(lit.back(), expected, 2.0 + pixels_per_reading) << stage;
    }
}

INSTANTIATE_TEST_SUITE_P(XWindows, PagedLabelsTest,
                         ::testing::Values(PagedSpikeCase{20, 3}, PagedSpikeCase{200, 7},
                                           PagedSpikeCase{2000, 30}),
                         [](const ::testing::TestParamInfo<PagedSpikeCase>& info) {
                             return "XWindow" + std::to_string(info.param.window);
                         });

// The numbers of the Y axis are written into the plot's picture, in the trace's unit.
TEST_F(GraphWidgetTest, YAxisNumbersAreDrawnAtTheRightEdge) {
    scans(5, [](int, int) { return 1.0; });
    QImage plain = graph::background_picture(3);
    graph::paint_traces(plain, graph_.traces());
    const QImage labelled = widget_->plot_image();
    // Only near the right edge does the picture differ from background and traces.
    int changed_right = 0;
    int changed_elsewhere = 0;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            if (plain.pixel(x, y) != labelled.pixel(x, y)) {
                (x > plain.width() - 80 ? changed_right : changed_elsewhere) += 1;
            }
        }
    }
    EXPECT_GT(changed_right, 100);
    EXPECT_EQ(changed_elsewhere, 0);
    const std::vector<AxisLabel> labels = graph_.y_axis_labels();
    ASSERT_EQ(labels.size(), 11u);
    EXPECT_EQ(labels[0].text, QStringLiteral("5 V"));
    EXPECT_EQ(labels[5].text, QStringLiteral("0 V"));
    EXPECT_EQ(labels[10].text, QStringLiteral("-5 V"));
}

class GraphWidgetSizes : public GraphWidgetTest, public ::testing::WithParamInterface<QSize> {};

// However large the plot is drawn, each Y axis number sits just below its gridline
// without covering it, and a trace reading that number lies on that gridline.
TEST_P(GraphWidgetSizes, AxisNumbersAndTracesMeetTheirGridlines) {
    widget_->resize(GetParam());
    // Channel 0 reads 1 (4 gridlines down), channel 1 reads −3 (the eighth); the others
    // are hidden.
    for (int channel = 2; channel < 10; ++channel) {
        graph_.set_trace_visible(0, channel, false);
    }
    scans(30, [](int c, int) { return c == 0 ? 1.0 : -3.0; });
    const int width = widget_->width();
    const int height = widget_->height();
    const QImage shown = widget_->plot_image();
    ASSERT_EQ(shown.size(), GetParam());
    const QImage field = graph::background_picture(3, GetParam());
    const std::vector<AxisLabel> labels = graph_.y_axis_labels();
    ASSERT_EQ(labels.size(), 11u);
    for (int k = 1; k < 10; ++k) {
        const int gridline = k * height / 10;
        // The number's field and text lie in the rows below the gridline, at the right.
        int below = 0;
        int on_line = 0;
        for (int x = width - 60; x < width - 3; ++x) {
            for (int y = gridline + 2; y < gridline + 12; ++y) {
                below += shown.pixel(x, y) != field.pixel(x, y);
            }
            on_line += shown.pixel(x, gridline) != field.pixel(x, gridline);
        }
        EXPECT_GT(below, 20) << labels[static_cast<std::size_t>(k)].text.toStdString();
        // Only a trace may cross the gridline there.
        const bool trace_row = k == 4 || k == 8;
        EXPECT_EQ(on_line == 0, !trace_row) << "gridline " << k;
    }
    EXPECT_EQ(labels[4].text, QStringLiteral("1 V"));
    EXPECT_EQ(labels[8].text, QStringLiteral("-3 V"));
    for (const int x : {width / 5, width / 2}) {
        EXPECT_EQ(shown.pixel(x, 4 * height / 10), colour(0)) << x;
        EXPECT_EQ(shown.pixel(x, 8 * height / 10), colour(1)) << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, GraphWidgetSizes,
                         ::testing::Values(QSize(1021, 340), QSize(1514, 627), QSize(1333, 512)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return std::to_string(info.param.width()) + "x" +
                                    std::to_string(info.param.height());
                         });

TEST_F(GraphWidgetTest, PrintedTracesStayWhenThePlotGrows) {
    scans(25, [](int c, int) { return c == 0 ? 1.0 : 4.0; });
    widget_->adopt_current_image();
    graph_.prepare_for_run();
    state_.scan_number[0] = 0;
    ASSERT_TRUE(graph_.traces().empty());
    widget_->resize(2042, 680);
    // Twice the size: the printed trace (row 136) at twice its height, stretched smoothly.
    const QImage grown = widget_->plot_image();
    ASSERT_EQ(grown.size(), QSize(2042, 680));
    const QColor want = QColor::fromRgb(colour(0));
    auto distance = [&](int y) {
        const QColor seen = grown.pixelColor(1000, y);
        return std::abs(seen.red() - want.red()) + std::abs(seen.green() - want.green()) +
               std::abs(seen.blue() - want.blue());
    };
    int nearest = 0;
    for (int y = 1; y < grown.height(); ++y) {
        nearest = distance(y) < distance(nearest) ? y : nearest;
    }
    EXPECT_NEAR(nearest, 272.5, 1.5);
    EXPECT_LT(distance(nearest), 100);
    graph_.set_background(3);
    EXPECT_EQ(widget_->plot_image().pixel(1000, 272),
              graph::background_picture(3, QSize(2042, 680)).pixel(1000, 272));
}

TEST_F(GraphWidgetTest, PrintingMakesOneLandscapePageAndKeepsTheImageUntilABackgroundClick) {
    scans(25, [](int c, int) { return c == 0 ? 1.0 : 4.0; });
    QTemporaryDir dir;
    PdfFilePrinter printer(dir.filePath(QStringLiteral("graph.pdf")));
    ASSERT_TRUE(printer.print_image(widget_->adopt_current_image()));
    QFile pdf(printer.path());
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_EQ(
        bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "),
        1);
    // A landscape page: wider than high.
    const QRegularExpressionMatch box =
        QRegularExpression(QStringLiteral("/MediaBox \\[\\s*0\\s+0\\s+([\\d.]+)\\s+([\\d.]+)"))
            .match(QString::fromLatin1(bytes));
    ASSERT_TRUE(box.hasMatch());
    EXPECT_GT(box.captured(1).toDouble(), box.captured(2).toDouble());
    EXPECT_TRUE(bytes.contains("/Subtype /Image"));
    EXPECT_TRUE(bytes.contains("/Width 1021"));

    // A new run's cleared plot still shows the printed traces.
    graph_.prepare_for_run();
    state_.scan_number[0] = 0;
    EXPECT_TRUE(graph_.traces().empty());
    EXPECT_EQ(widget_->plot_image().pixel(500, 136), colour(0));
    graph_.set_background(3);
    EXPECT_EQ(widget_->plot_image().pixel(500, 136), graph::background_picture(3).pixel(500, 136));
}

// The graph in the main window over a run of a simulated 20-channel meter.
class MainFormGraphTest : public ::testing::Test, protected testing::MainFormHarness {
  protected:
    MainFormGraphTest()
        : MainFormHarness({visa::ResourceEntry::simulated_instrument("USB0::1::SIM3002::INSTR",
                                                                     "DM-3058E", "SIM3002", 2)}) {
        bind_rows({0});
    }

    QString label(const char* name) { return find<QLabel>(name)->text(); }

    void run_scans(int count) {
        events_.set_hook([this, count] {
            if (form_->run_active() && !form_->bench().stopping() &&
                state_.scan_number[0] >= count) {
                form_->findChild<QToolButton*>("StopReading")->click();
            }
        });
        find<QToolButton>("StartReading")->click();
        events_.set_hook({});
    }
};

TEST_F(MainFormGraphTest, StartUpDefaultsAndControls) {
    EXPECT_EQ(label("Xaxis_stop"), QStringLiteral("20"));
    EXPECT_EQ(label("Xaxis_start"), QStringLiteral("0"));
    auto* x_combo = find<QComboBox>("X_Axis_Combo");
    ASSERT_EQ(x_combo->count(), 6);
    EXPECT_EQ(x_combo->currentText(), QStringLiteral("20"));
    EXPECT_EQ(x_combo->itemText(5), QStringLiteral("2000"));
    auto* y_combo = find<QComboBox>("Y_scal_Combo");
    ASSERT_EQ(y_combo->count(), 41);
    // Fitted from the start; the list of divisions stays for the operator.
    EXPECT_TRUE(form_->trend_graph().fitting());
    EXPECT_EQ(y_combo->currentIndex(), -1);
    EXPECT_EQ(y_combo->placeholderText(), QStringLiteral("Fit"));
    EXPECT_NE(find<QToolButton>("Fit_Button"), nullptr);
    EXPECT_EQ(y_combo->itemText(0), QStringLiteral("20000"));
    EXPECT_EQ(y_combo->itemText(40), QStringLiteral("1n"));
    EXPECT_EQ(form_->trend_graph().background_mode(), 3);
    EXPECT_EQ(form_->trend_graph().ref_division(), 5);
    EXPECT_FALSE(find<QToolButton>("Command1")->isEnabled());
    EXPECT_FALSE(find<QToolButton>("Command2")->isEnabled());
    const std::pair<const char*, const char*> buttons[] = {
        {"Change_White_Graph", "White Background"},
        {"Change_WhiteGrid_Graph", "White Background and Show Gridlines"},
        {"Change_Black_Graph", "Black Background "},
        {"Change_Black_Grid_Graph", "Black Background and Show Gridlines"}};
    for (const auto& [name, tip] : buttons) {
        auto* button = find<QToolButton>(name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolTip(), QString::fromLatin1(tip));
        EXPECT_FALSE(button->icon().isNull());
    }
    EXPECT_NE(find<QToolButton>("UpDraw"), nullptr);
    EXPECT_NE(find<QToolButton>("DownDraw"), nullptr);
    EXPECT_EQ(form_->findChild<QWidget*>("Command4"), nullptr);
}

TEST_F(MainFormGraphTest, RunDrawsHoverReadsPagingAndPrinting) {
    run_scans(25);
    ASSERT_EQ(state_.scan_number[0], 25);
    EXPECT_EQ(label("Xaxis_stop"), QStringLiteral("25"));
    EXPECT_EQ(label("Xaxis_start"), QStringLiteral("5"));
    TrendGraph& graph = form_->trend_graph();
    EXPECT_EQ(graph.traces().size(), 20u);

    // Hover the newest point of channel 1: the readout shows its stored reading text.
    const double y = graph.y_grid(0, 25, 0).value();
    QMouseEvent move(QEvent::MouseMove, QPointF(0.5, y / 15), QPointF(0.5, y / 15), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form_->plot(), &move);
    ASSERT_TRUE(graph.marker_visible());
    ASSERT_TRUE(graph.readout_trace().has_value());
    const int channel = graph.readout_trace()->channel;
    const ScanRow& newest = state_.value_grid[0].at(24);
    EXPECT_EQ(graph.readout_value(), newest.readings[channel]);
    // Instrument and channel; the reading in volts with the scan number and its time.
    EXPECT_EQ(find<QLabel>("Text3")->text(), QStringLiteral("SIM3002 #1 · CH %1").arg(channel + 1));
    EXPECT_EQ(
        find<QLineEdit>("Text1")->text(),
        QStringLiteral("%1 · scan 25 · %2")
            .arg(axis::quantity_text(leading_number(newest.readings[channel]), QStringLiteral("V")),
                 newest.time_text));
    EXPECT_FALSE(find<QFrame>("Readout_Box")->isHidden());

    // Paging after the stop.
    auto* older = find<QToolButton>("Command1");
    ASSERT_TRUE(older->isEnabled());
    older->click();
    EXPECT_EQ(label("Xaxis_stop"), QStringLiteral("24"));
    EXPECT_EQ(label("Xaxis_start"), QStringLiteral("4"));
    find<QToolButton>("Command2")->click();
    EXPECT_EQ(label("Xaxis_stop"), QStringLiteral("25"));

    // The reference marker follows the reference level.
    auto* marker = find<QLabel>("row_stat");
    const int top = marker->y();
    find<QToolButton>("UpDraw")->click();
    EXPECT_EQ(marker->y(), top - 34);
    EXPECT_FALSE(graph.marker_visible());

    // X window choice: labels and traces at the new scale.
    auto* x_combo = find<QComboBox>("X_Axis_Combo");
    x_combo->setCurrentIndex(1);
    emit x_combo->textActivated(x_combo->currentText());
    EXPECT_EQ(label("Xaxis_start"), QStringLiteral("0"));
    EXPECT_DOUBLE_EQ(graph.x_step(), TrendGraph::kWidth / 200.0);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("print.pdf"));
    form_->set_printer(std::make_unique<PdfFilePrinter>(path));
    find<QToolButton>("PrintSet")->click();
    EXPECT_TRUE(graph.printed_background());
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.readAll().startsWith("%PDF"));
    find<QToolButton>("Change_White_Graph")->click();
    EXPECT_FALSE(graph.printed_background());
    EXPECT_EQ(graph.background_mode(), 0);
}

// The legend names each trace by instrument and channel; Space, a click or an assistive
// tool's toggle on an entry hides the trace and shows it again.
TEST_F(MainFormGraphTest, LegendHidesAndShowsTracesByKeyMouseAndAccessibility) {
    run_scans(25);
    TrendGraph& graph = form_->trend_graph();
    auto* legend = find<QListWidget>("Legend_List");
    ASSERT_EQ(legend->count(), 20);
    EXPECT_EQ(legend->item(2)->text(), QStringLiteral("SIM3002 #1 · CH 3"));
    // Channel 3 alone in its colour: its pixels on the plot.
    const QRgb third = rgb_of(state_.scan.channels[0][2].channel_color);
    for (int c = 0; c < 20; ++c) {
        ASSERT_TRUE(c == 2 || state_.scan.channels[0][c].channel_color !=
                                  state_.scan.channels[0][2].channel_color);
    }
    auto lit = [&] {
        const QImage image = form_->plot()->plot_image();
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                count += image.pixel(x, y) == third;
            }
        }
        return count;
    };
    ASSERT_GT(lit(), 50);

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(legend);
    ASSERT_NE(list, nullptr);
    QAccessibleInterface* entry = nullptr;
    for (int i = 0; i < list->childCount(); ++i) {
        if (list->child(i)->text(QAccessible::Name) == QStringLiteral("SIM3002 #1 · CH 3")) {
            entry = list->child(i);
        }
    }
    ASSERT_NE(entry, nullptr);
    // A shown trace's entry is selected; Toggle hides it.
    EXPECT_TRUE(entry->state().selected);
    ASSERT_NE(entry->actionInterface(), nullptr);
    ASSERT_TRUE(entry->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::toggleAction()));
    entry->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(graph.trace_visible(0, 2));
    EXPECT_EQ(lit(), 0);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(legend)->child(2)->state().selected);
    EXPECT_TRUE(graph.trace_visible(0, 3)) << "the others stay";

    // Space on the current entry shows it again.
    legend->setFocus();
    legend->setCurrentRow(2, QItemSelectionModel::NoUpdate);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(legend, &space);
    EXPECT_TRUE(graph.trace_visible(0, 2));
    EXPECT_GT(lit(), 50);

    // A click on the entry's text hides it.
    const QRect text = legend->visualItemRect(legend->item(2));
    const QPoint at(text.right() - 4, text.center().y());
    QMouseEvent press(QEvent::MouseButtonPress, at, legend->viewport()->mapToGlobal(at),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, legend->viewport()->mapToGlobal(at),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(legend->viewport(), &press);
    QCoreApplication::sendEvent(legend->viewport(), &release);
    EXPECT_FALSE(graph.trace_visible(0, 2));
    EXPECT_EQ(legend->item(2)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(graph.trace_visible(0, 3));
}

// Discovery leaves the program's last exchange status at "no more resources"; the graph
// must not take that for a failed instrument.
TEST_F(MainFormGraphTest, TracesStayAfterTheConnectWindowIsClosedWithTheCloseBox) {
    run_scans(25);
    TrendGraph& graph = form_->trend_graph();
    ASSERT_EQ(graph.traces().size(), 20u);

    QTimer::singleShot(0, [this] {
        ConnectForm* window = form_->connect_form();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->isVisible());
        window->close();
    });
    find<QAction>("Connect_to_Instrument_Menu")->trigger();
    ASSERT_EQ(form_->connect_form(), nullptr);
    ASSERT_EQ(state_.instruments.found_count, 1) << "the close box keeps the binding";

    auto* y_combo = find<QComboBox>("Y_scal_Combo");
    y_combo->setCurrentIndex(y_combo->findText(QStringLiteral("2")));
    emit y_combo->textActivated(y_combo->currentText());
    EXPECT_EQ(graph.y_scale_text(), QStringLiteral("2"));
    ASSERT_EQ(graph.traces().size(), 20u);
    // Each channel's newest point at the new scale: its reading at 2 per division of 510
    // units from the reference level at division 5 (held 9.9e8 units from it at most).
    const ScanRow& newest = state_.value_grid[0].at(24);
    for (int channel = 0; channel < 20; ++channel) {
        bool ok = false;
        const double reading = newest.readings[channel].toDouble(&ok);
        ASSERT_TRUE(ok) << newest.readings[channel].toStdString();
        const double rise = std::clamp(reading / 2 * 510, -9.9e8, 9.9e8);
        EXPECT_NEAR(graph.y_grid(0, 25, channel).value_or(NAN), 5 * 510 - rise, 1e-6)
            << "CH " << channel + 1;
    }
    EXPECT_FALSE(form_->run_active()) << "the stopped run stays stopped";
    EXPECT_TRUE(enabled("StartReading"));
}

}  // namespace
}  // namespace quillon
