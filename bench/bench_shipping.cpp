// Shipping throughput to a PostgreSQL server on this machine (started from the machine's
// own installation, fsync on), against the limit: a plain COPY of the same rows into a
// table of the same shape (key and indexes) by psql's \copy from a file. One record file
// of 20-channel scans is shipped whole by a new Shipper under a new bench name each
// iteration; the figure is readings per second from the shipper's start until the server
// holds them all (best and median of the iterations), and the ratio to psql's readings per
// second, each shipment against the psql COPY right after it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "record_file_builder.h"
#include "records/record_database.h"
#include "shipping/record_source.h"
#include "shipping/shipper.h"
#include "support/postgres_server.h"

namespace quillon {
namespace {

constexpr int kChannels = 20;

// A record file of `scans` 20-channel scans, its instrument noted as a run would note it.
void build_shipped_file(const QString& path, int scans) {
    bench::build_record_file(
        path, scans, [](int row) { return std::optional<std::string>(std::to_string(row + 1)); },
        [](int row, int channel) {
            std::string text = std::to_string(1 + (row * 7 + channel) % 9);
            text += '.';
            text += std::to_string(100000 + row % 900000);
            text += "E-0";
            text += std::to_string(channel % 4);
            return text;
        });
    ScanSource source{0, QStringLiteral("DM-3058E"), QStringLiteral("BENCH1"), {}};
    for (int channel = 1; channel <= kChannels; ++channel) {
        source.channels.push_back({channel, QStringLiteral("DCV"), QStringLiteral("V")});
    }
    // Noted after the scans, it would hold from the next number: it holds from the first.
    if (!note_scan_source(path, source).isEmpty()) {
        std::abort();
    }
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    const int updated =
        sqlite3_exec(db, "UPDATE SCAN_SOURCES SET FromNum = '1'", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (updated != SQLITE_OK) {
        std::abort();
    }
}

// The same readings the shipper sends, as a COPY text file for psql.
qint64 write_copy_file(const QString& record_path, const QString& bench, const QString& out) {
    RecordSource source;
    if (!source.open(record_path).isEmpty()) {
        std::abort();
    }
    const std::vector<ScanSource> sources = source.sources().value();
    const DbResult<std::vector<StoredScan>> scans = source.scans_after(0, 10000000);
    QByteArray text;
    qint64 readings = 0;
    for (const StoredScan& scan : scans.value()) {
        for (const ShippedReading& reading :
             readings_of_scan(QStringLiteral("Record1"), sources, scan)) {
            append_copy_line(text, bench, reading);
            ++readings;
        }
    }
    QFile file(out);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        std::abort();
    }
    return readings;
}

void BM_ShippingAgainstPlainCopy(benchmark::State& state) {
    const int scans = static_cast<int>(state.range(0));
    if (testing::PostgresServer::binaries_folder().isEmpty()) {
        state.SkipWithError("PostgreSQL is not installed: apt-get install postgresql");
        return;
    }
    testing::PostgresServer server(testing::PostgresServer::Options{true});
    if (const QString problem = server.start(); !problem.isEmpty()) {
        state.SkipWithError(problem.toStdString().c_str());
        return;
    }
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("db"));
    const QString db_folder = dir.filePath(QStringLiteral("db"));
    const QString record = QDir(db_folder).filePath(QStringLiteral("Record1.mdb"));
    build_shipped_file(record, scans);
    const QString copy_file = dir.filePath(QStringLiteral("readings.copy"));
    // The limit's table: the readings table's shape, key and indexes.
    {
        CentralDatabase database;
        if (!database.connect(server.connection(), true).isEmpty()) {
            std::abort();
        }
    }
    if (server.query(QStringLiteral("CREATE TABLE copy_limit (LIKE readings INCLUDING ALL)"))
            .startsWith(QLatin1String("ERROR"))) {
        std::abort();
    }
    const qint64 readings = write_copy_file(record, QStringLiteral("limit"), copy_file);

    // Each iteration's rates, side by side: the machine may be busy with other work, which
    // slows both alike.
    std::vector<double> ship_rates;
    std::vector<double> copy_rates;
    std::vector<double> ratios;
    int iteration = 0;
    for (auto _ : state) {
        Shipper::Options options;
        options.connection = server.connection();
        options.bench = QStringLiteral("bench-%1").arg(iteration++);
        options.db_folder = db_folder;
        options.poll_ms = 20;
        std::atomic<bool> done{false};
        QElapsedTimer timer;
        timer.start();
        {
            Shipper shipper(options, [&done](const ShippingState& shipping) {
                if (shipping.link == ShippingState::Link::Connected && shipping.behind_scans == 0) {
                    done = true;
                }
            });
            while (!done) {
                QThread::msleep(1);
            }
        }
        const double shipped = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(shipped);

        if (server.query(QStringLiteral("TRUNCATE copy_limit"))
                .startsWith(QLatin1String("ERROR"))) {
            std::abort();
        }
        timer.restart();
        if (!server
                 .psql({QStringLiteral("-c"),
                        QStringLiteral("\\copy copy_limit (bench, serial, model, record, run, num, "
                                       "channel, function, unit, time, value, text) FROM '%1'")
                            .arg(copy_file)})
                 .isEmpty()) {
            std::abort();
        }
        const double copied = timer.nsecsElapsed() / 1e9;
        ship_rates.push_back(static_cast<double>(readings) / shipped);
        copy_rates.push_back(static_cast<double>(readings) / copied);
        ratios.push_back(copied / shipped);
    }
    const QString count = server.query(QStringLiteral("SELECT count(*) FROM readings"));
    if (count.toLongLong() != readings * iteration) {
        state.SkipWithError("the server does not hold every reading shipped");
        return;
    }
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const std::size_t middle = values.size() / 2;
        return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    };
    auto best = [](const std::vector<double>& values) {
        return *std::max_element(values.begin(), values.end());
    };
    state.counters["readings"] = static_cast<double>(readings);
    state.counters["shipped_per_s_best"] = best(ship_rates);
    state.counters["shipped_per_s_median"] = median(ship_rates);
    state.counters["psql_copy_per_s_best"] = best(copy_rates);
    state.counters["psql_copy_per_s_median"] = median(copy_rates);
    // Of each iteration's pair, then the median of those.
    state.counters["ratio_to_copy_median"] = median(ratios);
    state.counters["ratio_of_bests"] = best(ship_rates) / best(copy_rates);
}
// 2 500 and 10 000 scans of 20 channels: 50 000 and 200 000 readings.
BENCHMARK(BM_ShippingAgainstPlainCopy)
    ->Arg(2500)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

}  // namespace
}  // namespace quillon
