// The trend graph's work after a scan and on a mouse move, with the longest history it
// keeps: 4 slots × 20 channels × 10002 points, and the 10001 scan rows per slot the
// hover readout reads. A refresh is the graph taking each slot's scan, its update
// (shift, coordinates) and painting the 1021 × 340 plot; it is measured painting only
// the visible part column by column and, for comparison, painting every segment. The
// widget cases measure each interaction through the plot widget's own paint, at the
// plot's made size (the main window's at start-up) and in a larger main window.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "acquisition/program_state.h"
#include "graph/graph_painter.h"
#include "graph/trend_graph.h"
#include "windows/graph_widget.h"

namespace quillon {
namespace {

void ensure_application() {
    if (QCoreApplication::instance() == nullptr) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_trend_graph";
        static char* argv[] = {name, nullptr};
        // Never destroyed: at exit Qt's own statics may already be gone, and
        // QApplication's destructor then crashes.
        new QApplication(argc, argv);
    }
}

class FullGraph {
  public:
    explicit FullGraph(int window) : graph_(state_), background_(graph::background_picture(3)) {
        ensure_application();
        std::mt19937 random(11);
        std::normal_distribution<double> noise(0, 0.4);
        state_.instruments.found_count = kSlotCount;
        const int scans = TrendGraph::kMaxPoints + 500;
        for (int s = 0; s < kSlotCount; ++s) {
            state_.instruments.slot_table[s].channel_count = kMaxChannels;
            state_.scan_number[s] = scans;
            ScanRow row;
            row.readings.fill(QStringLiteral("+1.50000000E+00"));
            state_.value_grid[s].reset(kMaxChannels);
            for (int n = scans - ScanRowTable::kCapacity + 1; n <= scans; ++n) {
                row.scan_number = n;
                state_.value_grid[s].append(row);
            }
            for (int c = 0; c < kMaxChannels; ++c) {
                ChannelSetting& channel = state_.scan.channels[s][c];
                channel.channel_function = QStringLiteral("DCV");
                channel.channel_color = rgb_value(40 + 10 * c, 60 * s, 255 - 10 * c);
                std::vector<double> history(TrendGraph::kHistorySize);
                for (int k = 0; k < TrendGraph::kHistorySize; ++k) {
                    history[k] = 2.5 * std::sin(k / (30.0 + 7 * c + s)) + noise(random);
                }
                graph_.load_history(s, c, history);
            }
        }
        for (int i = 0; i < 97; ++i) {
            readings_.push_back(2.5 * std::sin(i / 5.0) + noise(random));
        }
        graph_.choose_x_window(QString::number(window));
    }

    void paint(graph::TraceDetail detail) { paint_traces(graph_.traces(), detail); }
    void paint_traces(const std::vector<TraceView>& traces, graph::TraceDetail detail) {
        canvas_ = background_;
        graph::paint_traces(canvas_, traces, detail);
        benchmark::DoNotOptimize(canvas_.constBits());
    }

    // A new reading on every channel, as a completed scan of every slot brings.
    void next_readings() {
        ++scan_;
        for (int s = 0; s < kSlotCount; ++s) {
            Scan scan;
            scan.slot = s;
            for (int c = 0; c < kMaxChannels; ++c) {
                scan.values[c] = readings_[(scan_ + 7 * c + 3 * s) % readings_.size()];
            }
            graph_.take_scan(scan);
        }
    }

    TrendGraph& graph() { return graph_; }
    ProgramState& state() { return state_; }
    // The stored Y row of a slot's newest point: one a scan row the run appended (the
    // scan numbers themselves go on from a record file's).
    int top_row(int slot) const { return static_cast<int>(state_.value_grid[slot].appended()); }

  private:
    ProgramState state_;
    TrendGraph graph_;
    std::vector<double> readings_;
    std::size_t scan_ = 0;
    QImage background_;
    QImage canvas_;
};

void BM_RefreshVisibleColumns(benchmark::State& state) {
    FullGraph full(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        full.next_readings();
        full.graph().refresh_graph();
        full.paint(graph::TraceDetail::PerColumn);
    }
}

// The plot widget's sizes: as made, which is also the main window's size at start-up,
// and in a 1600 × 1000 main window.
const QSize kPlotSizes[] = {graph::kPlotPixels, QSize(1514, 627)};

QSize plot_size(const benchmark::State& state) {
    return kPlotSizes[static_cast<std::size_t>(state.range(1))];
}

// The painter alone, background and traces at a plot size.
void BM_PaintPicture(benchmark::State& state) {
    FullGraph full(static_cast<int>(state.range(0)));
    full.next_readings();
    full.graph().refresh_graph();
    graph::PlotPainter painter;
    QImage image;
    const QSize size = plot_size(state);
    for (auto _ : state) {
        painter.paint(image, size, TrendGraph::kStartupBackground, full.graph().traces(),
                      graph::plot_scale(size));
        benchmark::DoNotOptimize(image.constBits());
    }
}

// The same refresh, painting all 10002 points of every trace segment by segment.
void BM_RefreshEverySegment(benchmark::State& state) {
    FullGraph full(static_cast<int>(state.range(0)));
    full.graph().clear_and_rebuild();
    const std::vector<TraceView> whole = full.graph().traces();  // every point, rebuilt
    for (auto _ : state) {
        full.next_readings();
        full.graph().refresh_graph();
        full.paint_traces(whole, graph::TraceDetail::EverySegment);
    }
}

// A mouse move that hits a point: the readout and the repaint from stored coordinates
// (the handler's part), and with the plot widget's paint that follows it.
void hover(benchmark::State& state, bool paint) {
    FullGraph full(static_cast<int>(state.range(0)));
    full.graph().clear_and_rebuild();
    GraphWidget widget(full.graph());
    QImage screen(widget.size(), QImage::Format_RGB32);
    widget.render(&screen);
    const int top = full.top_row(1);
    std::vector<std::pair<double, double>> targets;
    for (int j = 0; j < 20; ++j) {
        const int position = j * static_cast<int>(state.range(0)) / 20;
        targets.emplace_back(full.graph().x_grid(1, position + 1, 7).value(),
                             full.graph().y_grid(1, top - position, 7).value());
    }
    std::size_t next = 0;
    for (auto _ : state) {
        const auto [x, y] = targets[next++ % targets.size()];
        full.graph().show_point_readout(x + 3, y - 2);
        if (paint) {
            widget.render(&screen);  // the paint event that follows the move
            benchmark::DoNotOptimize(screen.constBits());
        }
    }
    if (!full.graph().marker_visible()) {
        state.SkipWithError("the moves hit no point");
    }
}

void BM_HoverMove(benchmark::State& state) {
    hover(state, false);
}
void BM_HoverMoveAndPaint(benchmark::State& state) {
    hover(state, true);
}

// Every interaction as the operator sees it: the graph's work and the plot widget's own
// paint that shows it (the picture composed again only when it changed).
class WidgetPath {
  public:
    // The benchmark's X window and plot size.
    explicit WidgetPath(const benchmark::State& state)
        : full_(static_cast<int>(state.range(0))), widget_(full_.graph()) {
        widget_.resize(plot_size(state));
        full_.graph().clear_and_rebuild();
        full_.graph().update_axis_labels();
        screen_ = QImage(widget_.size(), QImage::Format_RGB32);
        paint();
    }
    void paint() {
        widget_.render(&screen_);
        benchmark::DoNotOptimize(screen_.constBits());
    }
    // A point of slot 1, channel 7 near position j of the window.
    std::pair<double, double> target(int j) {
        const int top = full_.top_row(1);
        return {full_.graph().x_grid(1, j + 1, 7).value() + 3,
                full_.graph().y_grid(1, top - j, 7).value() - 2};
    }
    FullGraph& full() { return full_; }

  private:
    FullGraph full_;
    GraphWidget widget_;
    QImage screen_;
};

void BM_WidgetRefresh(benchmark::State& state) {
    WidgetPath path(state);
    for (auto _ : state) {
        path.full().next_readings();
        path.full().graph().refresh_graph();
        path.paint();
    }
}

// The first mouse move that hits a point after a refresh, with its paint; the refresh
// before it is not measured.
void BM_WidgetFirstHoverAfterRefresh(benchmark::State& state) {
    WidgetPath path(state);
    const auto [x, y] = path.target(0);
    for (auto _ : state) {
        state.PauseTiming();
        path.full().next_readings();
        path.full().graph().refresh_graph();
        path.paint();
        state.ResumeTiming();
        path.full().graph().show_point_readout(x, y);
        path.paint();
    }
    if (!path.full().graph().marker_visible()) {
        state.SkipWithError("the moves hit no point");
    }
}

void BM_WidgetPaging(benchmark::State& state) {
    WidgetPath path(state);
    bool older = true;
    for (auto _ : state) {
        older ? path.full().graph().page_older() : path.full().graph().page_newer();
        older = !older;
        path.paint();
    }
}

void BM_WidgetReferenceMove(benchmark::State& state) {
    WidgetPath path(state);
    int direction = -1;
    for (auto _ : state) {
        path.full().graph().move_reference(direction);
        direction = -direction;
        path.paint();
    }
}

void BM_WidgetBackground(benchmark::State& state) {
    WidgetPath path(state);
    int mode = 0;
    for (auto _ : state) {
        path.full().graph().set_background(mode);
        mode = (mode + 1) % TrendGraph::kBackgroundCount;
        path.paint();
    }
}

double best(const std::vector<double>& runs) {
    return *std::min_element(runs.begin(), runs.end());
}

void windows(benchmark::internal::Benchmark* b) {
    b->Arg(20)
        ->Arg(2000)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(7)
        ->ComputeStatistics("best", best)
        ->ReportAggregatesOnly(true);
}

// The widget cases: X window 20 and 2000, each at both plot sizes.
void windows_and_sizes(benchmark::internal::Benchmark* b) {
    b->ArgsProduct({{20, 2000}, {0, 1}})
        ->ArgNames({"window", "size"})
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(7)
        ->ComputeStatistics("best", best)
        ->ReportAggregatesOnly(true);
}

BENCHMARK(BM_RefreshVisibleColumns)->Apply(windows);
BENCHMARK(BM_PaintPicture)->Apply(windows_and_sizes);
BENCHMARK(BM_RefreshEverySegment)->Apply(windows);
BENCHMARK(BM_HoverMove)->Apply(windows);
BENCHMARK(BM_HoverMoveAndPaint)->Apply(windows);
BENCHMARK(BM_WidgetRefresh)->Apply(windows_and_sizes);
BENCHMARK(BM_WidgetFirstHoverAfterRefresh)->Apply(windows_and_sizes);
BENCHMARK(BM_WidgetPaging)->Apply(windows_and_sizes);
BENCHMARK(BM_WidgetReferenceMove)->Apply(windows_and_sizes);
BENCHMARK(BM_WidgetBackground)->Apply(windows_and_sizes);

}  // namespace
}  // namespace quillon
