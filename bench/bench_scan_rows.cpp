// Cost of appending one scan row to a full scan table (10001 rows), alone and with
// the views that show it listening: a plain table view and the data table window, which
// also keeps its view on the newest row; and of an append to a table that is still
// growing, near its capacity.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableView>
#include <array>

#include "acquisition/scan_rows.h"
#include "windows/data_table_form.h"

namespace {

using quillon::ScanRow;
using quillon::ScanRowTable;

QApplication& application() {
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        static int argc = 1;
        static char name[] = "bench_scan_rows";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

ScanRow make_row(double number, int channels) {
    ScanRow row;
    row.scan_number = number;
    row.time_text = QStringLiteral("2024/05/06 12:34:56:789");
    for (int c = 0; c < quillon::kMaxChannels; ++c) {
        row.readings[c] = c < channels ? QStringLiteral("+1.23456789E+00") : " ";
    }
    return row;
}

// Fills the table to capacity, then times one append per iteration.
void append_at_capacity(benchmark::State& state, ScanRowTable& table, bool event_pass) {
    constexpr int kChannels = 20;
    ScanRow row = make_row(0, kChannels);
    double number = 0;
    while (table.size() < ScanRowTable::kCapacity) {
        row.scan_number = ++number;
        table.append(row);
    }
    QApplication::processEvents();
    for (auto _ : state) {
        row.scan_number = ++number;
        table.append(row);
        if (event_pass) {
            QApplication::processEvents();
        }
    }
    benchmark::DoNotOptimize(table.size());
    state.counters["rows"] = table.size();
}

void BM_AppendAtCapacity_NoView(benchmark::State& state) {
    application();
    ScanRowTable table;
    table.reset(20);
    append_at_capacity(state, table, false);
}
BENCHMARK(BM_AppendAtCapacity_NoView);

void BM_AppendAtCapacity_TableView(benchmark::State& state) {
    application();
    ScanRowTable table;
    table.reset(20);
    QTableView view;
    view.setModel(&table);
    view.resize(800, 480);
    view.show();
    append_at_capacity(state, table, false);
}
BENCHMARK(BM_AppendAtCapacity_TableView);

// Appends at 9001 to 10000 rows, where each append inserts a row into the view.
void BM_AppendNearCapacity_TableView(benchmark::State& state) {
    application();
    ScanRowTable table;
    QTableView view;
    view.setModel(&table);
    view.resize(800, 480);
    view.show();
    ScanRow row = make_row(0, 20);
    for (auto _ : state) {
        if (table.size() == ScanRowTable::kCapacity - 1 || table.empty()) {
            state.PauseTiming();
            table.reset(20);
            for (int n = 1; n <= ScanRowTable::kCapacity - 1001; ++n) {
                row.scan_number = n;
                table.append(row);
            }
            QApplication::processEvents();
            state.ResumeTiming();
        }
        row.scan_number += 1;
        table.append(row);
    }
    benchmark::DoNotOptimize(table.size());
}
BENCHMARK(BM_AppendNearCapacity_TableView);

// The data table window shown, its view following the newest row.
void BM_AppendAtCapacity_DataTableForm(benchmark::State& state) {
    application();
    quillon::InstrumentTables instruments;
    instruments.found_count = 1;
    instruments.slot_table[0].channel_count = 20;
    instruments.connect_scan_device << QStringLiteral("SN12345678 20 Channel");
    std::array<ScanRowTable, quillon::kSlotTableSize> value_grid;
    value_grid[0].reset(20);
    quillon::DataTableForm form(instruments, value_grid);
    form.show();
    append_at_capacity(state, value_grid[0], false);
}
BENCHMARK(BM_AppendAtCapacity_DataTableForm);

// As the run does it: each stored scan is followed by one pass of the event loop, in
// which the shown window lays out and repaints its table. The argument is the row count
// the table keeps around (10001: full; fewer: refilled to it every 200 appends).
void BM_AppendWithRepaint_DataTableForm(benchmark::State& state) {
    application();
    const int rows = static_cast<int>(state.range(0));
    quillon::InstrumentTables instruments;
    instruments.found_count = 1;
    instruments.slot_table[0].channel_count = 20;
    instruments.connect_scan_device << QStringLiteral("SN12345678 20 Channel");
    std::array<ScanRowTable, quillon::kSlotTableSize> value_grid;
    ScanRowTable& table = value_grid[0];
    quillon::DataTableForm form(instruments, value_grid);
    form.show();
    ScanRow row = make_row(0, 20);
    const auto refill = [&] {
        table.reset(20);
        for (int n = 1; n <= rows; ++n) {
            row.scan_number = n;
            table.append(row);
        }
        QApplication::processEvents();
    };
    refill();
    for (auto _ : state) {
        if (table.size() >= rows + 200) {
            state.PauseTiming();
            refill();
            state.ResumeTiming();
        }
        row.scan_number += 1;
        table.append(row);
        QApplication::processEvents();
    }
    benchmark::DoNotOptimize(table.size());
}
BENCHMARK(BM_AppendWithRepaint_DataTableForm)->Arg(10)->Arg(ScanRowTable::kCapacity);

}  // namespace
