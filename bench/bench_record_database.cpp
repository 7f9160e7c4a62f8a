// Record file speed: storing one scan durably, opening (tidy and count) a large file,
// and fetching one row by its number. Files live in a temporary folder under the
// system's temporary directory.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QFile>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "record_file_builder.h"
#include "records/record_database.h"

namespace {

namespace fs = std::filesystem;
using quillon::DbStatus;
using quillon::kRecordChannelCount;
using quillon::RecordDatabase;

constexpr int kRows = 100000;
constexpr int kNullRows = 1000;

// A temporary folder for the benchmark's files, removed at exit.
class BenchFolder {
  public:
    BenchFolder() {
        std::string pattern = (fs::temp_directory_path() / "quillon-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path_ = pattern;
    }
    ~BenchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    QString file(const char* name) const { return QString::fromStdString((path_ / name).string()); }

  private:
    fs::path path_;
};

BenchFolder& folder() {
    static BenchFolder f;
    return f;
}

std::array<QString, kRecordChannelCount> readings() {
    std::array<QString, kRecordChannelCount> values;
    for (int c = 0; c < kRecordChannelCount; ++c) {
        values[c] = QStringLiteral("+1.23456%1E-03").arg(c, 2, 10, QLatin1Char('0'));
    }
    return values;
}

void fail(benchmark::State& state, const QString& what) {
    state.SkipWithError(what.toStdString().c_str());
}

// A record file of `rows` rows of 20 readings each, filled in one transaction; row i
// (from 0) has no number when null_every > 0 and i % null_every == null_every / 2.
QString build_file(const char* name, int rows, int null_every) {
    const QString path = folder().file(name);
    const auto values = readings();
    int number = 0;
    quillon::bench::build_record_file(
        path, rows,
        [&](int i) -> std::optional<std::string> {
            if (null_every > 0 && i % null_every == null_every / 2) {
                return std::nullopt;
            }
            return std::to_string(++number);
        },
        [&](int, int c) { return values[c].toStdString(); });
    return path;
}

const QString& clean_file() {
    static const QString path = build_file("clean.mdb", kRows, 0);
    return path;
}

const QString& nulls_template() {
    static const QString path = build_file("nulls-template.mdb", kRows, kRows / kNullRows);
    return path;
}

// One durable append: the row is committed and synced when append returns.
void BM_AppendDurableRow(benchmark::State& state) {
    const QString path = folder().file("append.mdb");
    QFile::remove(path);
    if (DbStatus created = RecordDatabase::create(path); !created) {
        return fail(state, created.error());
    }
    RecordDatabase db;
    if (DbStatus opened = db.open(path); !opened) {
        return fail(state, opened.error());
    }
    const auto values = readings();
    std::vector<double> micros;
    std::int64_t number = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const DbStatus appended =
            db.append(QString::number(++number), QStringLiteral("2015/03/07 14:05:09:123"), values);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        if (!appended) {
            return fail(state, appended.error());
        }
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p90_us"] = micros[micros.size() * 9 / 10];
    state.counters["max_us"] = micros.back();
}
BENCHMARK(BM_AppendDurableRow)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Open, tidy and count a 100 000-row file with nothing to change.
void BM_OpenTidyCountClean(benchmark::State& state) {
    const QString& path = clean_file();
    for (auto _ : state) {
        RecordDatabase db;
        if (DbStatus opened = db.open(path); !opened) {
            return fail(state, opened.error());
        }
        const auto count = db.tidy_and_count();
        if (!count || count.value() != kRows) {
            return fail(state, QStringLiteral("wrong count"));
        }
        (void)db.close();
    }
}
BENCHMARK(BM_OpenTidyCountClean)->UseRealTime()->Unit(benchmark::kMillisecond);

// The part of the above that is opening and closing alone.
void BM_OpenCloseOnly(benchmark::State& state) {
    const QString& path = clean_file();
    for (auto _ : state) {
        RecordDatabase db;
        if (DbStatus opened = db.open(path); !opened) {
            return fail(state, opened.error());
        }
        (void)db.close();
    }
}
BENCHMARK(BM_OpenCloseOnly)->UseRealTime()->Unit(benchmark::kMillisecond);

// Open, tidy and count a 100 000-row file with 1 000 rows without a number spread
// through it (from row 50 on, so nearly every row is renumbered). The file is copied
// afresh outside the timing. With close: the closing also writes the changes from the
// journal into the file.
void open_tidy_count_nulls(benchmark::State& state, bool time_close) {
    const QString& source = nulls_template();
    const QString path = folder().file("nulls.mdb");
    for (auto _ : state) {
        state.PauseTiming();
        for (const char* suffix : {"", "-wal", "-shm"}) {
            QFile::remove(path + QLatin1String(suffix));
        }
        if (!QFile::copy(source, path)) {
            return fail(state, QStringLiteral("cannot copy the template"));
        }
        state.ResumeTiming();
        RecordDatabase db;
        if (DbStatus opened = db.open(path); !opened) {
            return fail(state, opened.error());
        }
        const auto count = db.tidy_and_count();
        if (!count || count.value() != kRows - kNullRows) {
            return fail(state, QStringLiteral("wrong count"));
        }
        if (!time_close) {
            state.PauseTiming();
        }
        (void)db.close();
        if (!time_close) {
            state.ResumeTiming();
        }
    }
}
void BM_OpenTidyCountNulls(benchmark::State& state) {
    open_tidy_count_nulls(state, false);
}
void BM_OpenTidyCountNullsAndClose(benchmark::State& state) {
    open_tidy_count_nulls(state, true);
}
BENCHMARK(BM_OpenTidyCountNulls)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OpenTidyCountNullsAndClose)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// Fetch the row whose NUM is n, for random n, in a 100 000-row file.
void BM_FetchRowByNum(benchmark::State& state) {
    RecordDatabase db;
    if (DbStatus opened = db.open(clean_file()); !opened) {
        return fail(state, opened.error());
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(1, kRows);
    for (auto _ : state) {
        const auto rows = db.rows_with_num(pick(random));
        if (!rows || rows.value().size() != 1) {
            return fail(state, QStringLiteral("row not found"));
        }
        benchmark::DoNotOptimize(rows.value().front().channel(0));
    }
}
BENCHMARK(BM_FetchRowByNum)->Unit(benchmark::kMicrosecond);

}  // namespace
