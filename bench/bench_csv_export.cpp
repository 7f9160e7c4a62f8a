// CSV export of a whole 100 000-row record (22 fields, a third of the channels blank,
// as a 10-channel card leaves them in a 20-field record) beside the SQLite shell's own
// CSV output of the same table (`sqlite3 -csv -header`, when the shell is installed),
// both writing a file in the same temporary folder. The goal: the export in at most 1 s
// and no slower than the shell.

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>

#include "record_file_builder.h"
#include "records/csv_export.h"

namespace {

using quillon::CsvExport;
using quillon::CsvTarget;

constexpr int kRows = 100000;

class ExportFolder {
  public:
    ExportFolder() {
        if (!dir_.isValid()) {
            std::abort();
        }
        quillon::bench::build_record_file(
            record(), kRows, [](int i) { return std::to_string(i + 1); },
            [](int i, int c) {
                return c >= 14 ? std::string(" ")
                               : "+1.2345" + std::to_string((i + 1) % 100) + "E-0" +
                                     std::to_string(c % 10);
            });
    }

    QString record() const { return dir_.filePath(QStringLiteral("Record1.mdb")); }
    QString out() const { return dir_.filePath(QStringLiteral("out.csv")); }

  private:
    QTemporaryDir dir_;
};

const ExportFolder& folder() {
    static const ExportFolder made;
    return made;
}

void BM_CsvExportWholeRecord(benchmark::State& state) {
    folder();  // made before the timing
    for (auto _ : state) {
        CsvExport job(folder().record(), folder().out(), CsvTarget::Replace);
        if (job.run() != CsvExport::Outcome::Written || job.rows_written() != kRows) {
            return state.SkipWithError(job.error().toStdString().c_str());
        }
    }
    state.counters["bytes"] = static_cast<double>(QFileInfo(folder().out()).size());
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_CsvExportWholeRecord)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same table through the SQLite shell, its output sent straight to a file.
void BM_Sqlite3ShellCsv(benchmark::State& state) {
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty()) {
        return state.SkipWithError("the sqlite3 shell is not installed");
    }
    const QString out = folder().out() + QStringLiteral(".shell");  // the folder made now
    for (auto _ : state) {
        QProcess process;
        process.setStandardOutputFile(out);
        process.start(shell, {QStringLiteral("-csv"), QStringLiteral("-header"), folder().record(),
                              QStringLiteral("SELECT * FROM DATA")});
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            return state.SkipWithError("the sqlite3 shell failed");
        }
    }
    state.counters["bytes"] = static_cast<double>(QFileInfo(out).size());
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_Sqlite3ShellCsv)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
