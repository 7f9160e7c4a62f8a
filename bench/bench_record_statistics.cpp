// The figures of every channel of a 100 000-row record (count, minimum, maximum, mean,
// sample standard deviation, overloads and blanks), as Record View works them out when
// a file is opened. Goal: at most 100 ms.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <string>

#include "record_file_builder.h"
#include "records/record_statistics.h"

namespace {

constexpr int kRows = 100000;

// Ten measured channels with an overload now and then, ten never measured (" ").
class StatisticsFolder {
  public:
    StatisticsFolder() {
        if (!dir_.isValid()) {
            std::abort();
        }
        quillon::bench::build_record_file(
            record(), kRows, [](int i) { return std::to_string(i + 1); },
            [](int i, int c) {
                if (c >= 10) {
                    return std::string(" ");
                }
                return i % 997 == 0 ? std::string("+9.900000E+37")
                                    : "+1.2345" + std::to_string((i + 1) % 100) + "E-0" +
                                          std::to_string(c % 10);
            });
    }

    QString record() const { return dir_.filePath(QStringLiteral("Record1.mdb")); }

  private:
    QTemporaryDir dir_;
};

const StatisticsFolder& folder() {
    static const StatisticsFolder made;
    return made;
}

void BM_RecordStatistics(benchmark::State& state) {
    folder();  // made before the timing
    for (auto _ : state) {
        const auto figures = quillon::record_statistics(folder().record());
        if (!figures || figures.value().rows != kRows || !figures.value().measured(0)) {
            return state.SkipWithError("the figures were not worked out");
        }
        benchmark::DoNotOptimize(figures.value().channels[0].mean());
    }
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_RecordStatistics)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
