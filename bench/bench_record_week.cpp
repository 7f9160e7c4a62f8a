// Record review at a week's scale: a record file of 10 000, 100 000 and 1 000 000 scans
// (a week at one scan a second is about 600 000). Measured as the operator meets them:
// the record browser showing a page (the file opened, tidied and counted, the page read
// and closed again, through RecordBrowser and RecordPager, and every cell's text read from
// the grid's model as Record View reads them to size its columns), the record plot reading one
// channel of 25 000 scans through RecordChannelReader, and counting the rows when a file
// is picked. A file another program wrote is tidied whole once; that first open is
// measured apart. Files live in a temporary folder under the system's temporary
// directory.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdlib>
#include <map>
#include <string>

#include "record_file_builder.h"
#include "records/record_browser.h"
#include "records/record_channel_reader.h"
#include "records/record_database.h"

namespace {

using namespace quillon;

constexpr int kPlotScans = 25000;

const QTemporaryDir& folder() {
    static const QTemporaryDir dir = [] {
        QTemporaryDir made;
        if (!made.isValid()) {
            std::abort();
        }
        return made;
    }();
    return dir;
}

QString file_name(int rows) {
    return QStringLiteral("Record%1.mdb").arg(rows);
}

// A file of `rows` numbered scans of 20 readings, as written by another program (or by
// this one before it kept files tidy as they are written).
QString written_file(int rows) {
    static std::map<int, QString> made;
    auto found = made.find(rows);
    if (found == made.end()) {
        const QString path = QDir(folder().path()).filePath(file_name(rows));
        bench::build_record_file(
            path, rows, [](int i) { return std::to_string(i + 1); },
            [](int i, int c) {
                return "+1.2345" + std::to_string((i + 1) % 100) + "E-0" + std::to_string(c % 10);
            });
        found = made.emplace(rows, path).first;
    }
    return found->second;
}

// The same file once a record window or run has opened it: tidy and marked.
QString kept_file(int rows) {
    static std::map<int, bool> tidied;
    const QString path = written_file(rows);
    if (!tidied[rows]) {
        RecordDatabase db;
        if (!db.open(path) || !db.tidy_and_count()) {
            std::abort();
        }
        tidied[rows] = true;
    }
    return path;
}

// Record View sizes each column to its widest text on the page, so it reads every cell:
// a model that made its texts only when asked pays for them here.
qsizetype read_every_cell(const RecordPageModel& model) {
    qsizetype chars = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < RecordPageModel::kColumnCount; ++column) {
            chars += model.cell(row, column).size();
        }
    }
    return chars;
}

// "Open" in the record browser: page 1.
void BM_Browser_OpenFirstPage(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    kept_file(rows);
    RecordBrowser browser(folder().path());
    for (auto _ : state) {
        if (browser.open(file_name(rows)) != RecordBrowser::Shown::Page) {
            state.SkipWithError(browser.error().toStdString().c_str());
            break;
        }
        benchmark::DoNotOptimize(read_every_cell(browser.model()));
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_Browser_OpenFirstPage)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// "Next" through the file: each page is one display (open, tidy, count, read, close).
void BM_Browser_NextPage(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    kept_file(rows);
    RecordBrowser browser(folder().path());
    if (browser.open(file_name(rows)) != RecordBrowser::Shown::Page) {
        state.SkipWithError(browser.error().toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        if (!browser.pager().next_enabled()) {
            state.PauseTiming();
            (void)browser.open(file_name(rows));
            state.ResumeTiming();
        }
        if (browser.next() != RecordBrowser::Shown::Page) {
            state.SkipWithError(browser.error().toStdString().c_str());
            break;
        }
        benchmark::DoNotOptimize(read_every_cell(browser.model()));
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_Browser_NextPage)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// The record plot's read of the newest 25 000 scans of one channel, file opened and
// tidied first as Draw does.
void BM_Plot_ReadNewest25000(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const QString path = kept_file(rows);
    const std::int64_t first = std::max(1, rows - kPlotScans + 1);
    for (auto _ : state) {
        RecordChannelReader reader;
        const auto count = reader.open_and_tidy(path);
        const auto texts = reader.channel_texts(0, first, rows);
        if (!count || count.value() != rows || !texts) {
            state.SkipWithError("the record file cannot be read");
            break;
        }
        benchmark::DoNotOptimize(texts.value().data());
    }
    state.counters["points"] = static_cast<double>(rows - first + 1);
}
BENCHMARK(BM_Plot_ReadNewest25000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// Picking a file in the plot window counts its rows.
void BM_CountRows(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const QString path = kept_file(rows);
    for (auto _ : state) {
        const auto count = count_record_rows(path);
        if (!count || count.value() != rows) {
            state.SkipWithError("the record file cannot be counted");
            break;
        }
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_CountRows)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The one whole tidy of a file from elsewhere (it has no mark yet).
void BM_FirstOpenOfAFileFromElsewhere(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const QString source = written_file(rows);
    const QString copy = QDir(folder().path()).filePath(QStringLiteral("Copy.mdb"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(copy);
        if (!QFile::copy(source, copy)) {
            state.SkipWithError("the record file cannot be copied");
            break;
        }
        {
            // As another program leaves it: without the mark.
            sqlite3* raw = nullptr;
            sqlite3_open(QFile::encodeName(copy).constData(), &raw);
            sqlite3_exec(raw, "DROP TABLE IF EXISTS TIDY_MARK", nullptr, nullptr, nullptr);
            sqlite3_close(raw);
        }
        {
            RecordDatabase db;
            state.ResumeTiming();
            if (!db.open(copy) || !db.tidy_and_count()) {
                state.SkipWithError("the record file cannot be tidied");
                break;
            }
        }
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_FirstOpenOfAFileFromElsewhere)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
