// Record plot speed: drawing one channel of 25000 stored scans as the operator does
// (Draw in the window: tidy and read the file, place the points, paint the plot), and
// each of those steps alone. The record file lives in a temporary program folder
// under the system's temporary directory.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QString>
#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "graph/record_plot.h"
#include "graph/record_plot_painter.h"
#include "record_file_builder.h"
#include "records/record_channel_reader.h"
#include "records/record_database.h"
#include "support/fixed_folder.h"
#include "support/qt_application.h"
#include "support/scripted_dialogs.h"
#include "windows/record_view_draw.h"

namespace {

using namespace quillon;

constexpr int kScans = 25000;

// A program folder with its "db" folder, removed at exit.
const QTemporaryDir& folder() {
    static const QTemporaryDir dir = [] {
        QTemporaryDir made;
        if (!made.isValid() || !QDir(made.path()).mkdir(QStringLiteral("db"))) {
            std::abort();
        }
        return made;
    }();
    return dir;
}

// db/Record1.mdb as a run leaves it: 25000 numbered scans of 20 instrument readings
// (a slow sine on Ch1) and their times.
QString record_file() {
    static const QString path = [] {
        const QString file = QDir(folder().path()).filePath(QStringLiteral("db/Record1.mdb"));
        bench::build_record_file(
            file, kScans, [](int i) { return std::to_string(i + 1); },
            [](int i, int c) {
                return QByteArray::number(std::sin((i + 1) / 500.0 + c) * 3, 'E', 8)
                    .prepend('+')
                    .toStdString();
            });
        return file;
    }();
    return path;
}

const record_plot::ScanRange kRange{1, kScans};

std::vector<std::optional<QString>> read_channel(benchmark::State& state) {
    RecordChannelReader reader;
    const auto count = reader.open_and_tidy(record_file());
    const auto texts = reader.channel_texts(0, kRange.first, kRange.last);
    if (!count || count.value() != kScans || !texts) {
        state.SkipWithError("the record file cannot be read");
        return {};
    }
    return texts.value();
}

// Draw in the window: the path the operator's click takes, plot and slider readout.
void BM_RecordDraw_Window(benchmark::State& state) {
    testing::application();
    record_file();
    FixedFolder program(folder().path());
    testing::ScriptedDialogs dialogs;
    Record_View_Draw window(dialogs, program);
    window.open();
    auto* draw = window.findChild<QPushButton*>(QStringLiteral("Command1"));
    for (auto _ : state) {
        draw->click();
    }
    if (!dialogs.texts().empty()) {
        state.SkipWithError(dialogs.texts().front().toStdString().c_str());
    }
    state.counters["points"] = kScans;
}
BENCHMARK(BM_RecordDraw_Window)->Unit(benchmark::kMillisecond);

// Read, place and paint without the window.
void BM_RecordPlot_ReadPlacePaint(benchmark::State& state) {
    record_file();
    const QImage background = graph::record_plot_background();
    for (auto _ : state) {
        const auto texts = read_channel(state);
        const record_plot::Trace trace = record_plot::plot_trace(texts, kRange, {});
        QImage picture = background;
        graph::paint_record_trace(picture, record_plot::trace_view(trace, 255));
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(BM_RecordPlot_ReadPlacePaint)->Unit(benchmark::kMillisecond);

// The steps alone: tidy and read one channel ...
void BM_RecordPlot_Read(benchmark::State& state) {
    record_file();
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_channel(state).size());
    }
}
BENCHMARK(BM_RecordPlot_Read)->Unit(benchmark::kMillisecond);

// ... place the points ...
void BM_RecordPlot_Place(benchmark::State& state) {
    record_file();
    const auto texts = read_channel(state);
    for (auto _ : state) {
        const record_plot::Trace trace = record_plot::plot_trace(texts, kRange, {});
        benchmark::DoNotOptimize(trace.ys.data());
    }
}
BENCHMARK(BM_RecordPlot_Place)->Unit(benchmark::kMillisecond);

// ... and paint them.
void BM_RecordPlot_Paint(benchmark::State& state) {
    record_file();
    const record_plot::Trace trace = record_plot::plot_trace(read_channel(state), kRange, {});
    const QImage background = graph::record_plot_background();
    for (auto _ : state) {
        QImage picture = background;
        graph::paint_record_trace(picture, record_plot::trace_view(trace, 255));
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(BM_RecordPlot_Paint)->Unit(benchmark::kMillisecond);

}  // namespace
