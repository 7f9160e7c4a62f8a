// Record browser speed on a clean 100 000-row record file: showing a page of 1000
// scans (open, tidy and count, the page in one query, the grid's model; and through
// the window, the view included), and exporting ten pages as CSV. Files live in a
// temporary folder under the system's temporary directory.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <memory>
#include <string>

#include "record_file_builder.h"
#include "records/record_browser.h"
#include "records/record_database.h"
#include "support/qt_application.h"
#include "support/scripted_dialogs.h"
#include "windows/record_view_form.h"

namespace {

using quillon::kRecordChannelCount;
using quillon::RecordBrowser;
using quillon::RecordDatabase;

constexpr int kRows = 100000;
const QString kName = QStringLiteral("Record1.mdb");

// The folder "db" with Record1.mdb: kRows scans of 20 readings, numbered 1 to kRows.
class CleanRecordFolder {
  public:
    CleanRecordFolder() {
        if (!dir_.isValid()) {
            std::abort();
        }
        quillon::bench::build_record_file(
            file(kName), kRows, [](int i) { return std::to_string(i + 1); },
            [](int i, int c) {
                return "+1.2345" + std::to_string((i + 1) % 100) + "E-0" + std::to_string(c % 10);
            });
    }

    QString folder() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

  private:
    QTemporaryDir dir_;
};

const CleanRecordFolder& records() {
    static const CleanRecordFolder folder;
    return folder;
}

// Showing one page: the file opened, tidied, counted, the page read and the file
// closed. Page 1 by "Open"; a later page by "Next" from the page before it and
// "Previous" back to it in turn.
void BM_ShowPage(benchmark::State& state) {
    const auto page = state.range(0);
    RecordBrowser browser(records().folder());
    if (browser.open(kName) != RecordBrowser::Shown::Page) {
        return state.SkipWithError(browser.error().toStdString().c_str());
    }
    while (browser.pager().page_first() / 1000 + 2 < page) {
        browser.next();
    }
    bool forward = true;
    for (auto _ : state) {
        const RecordBrowser::Shown shown =
            page == 1 ? browser.open(kName) : (forward ? browser.next() : browser.previous());
        forward = !forward;
        if (shown != RecordBrowser::Shown::Page || browser.model().rowCount() != 1000) {
            return state.SkipWithError("the page was not shown");
        }
    }
}
BENCHMARK(BM_ShowPage)->Arg(1)->Arg(50)->Arg(100)->UseRealTime()->Unit(benchmark::kMillisecond);

// "Open" in the window: the same and the grid laid out for the new page.
void BM_OpenInWindow(benchmark::State& state) {
    quillon::testing::application();
    quillon::testing::ScriptedDialogs dialogs;
    quillon::Record_View_Form window(records().folder(), dialogs);
    window.show();
    auto* open = window.findChild<QPushButton*>(QStringLiteral("Open"));
    for (auto _ : state) {
        window.list()->setCurrentItem(window.list()->topLevelItem(0));
        open->click();
        if (window.grid()->model()->rowCount() != 1000 || !dialogs.texts().empty()) {
            return state.SkipWithError("the page was not shown");
        }
    }
}
BENCHMARK(BM_OpenInWindow)->UseRealTime()->Unit(benchmark::kMillisecond);

// "Next" and "Previous" in turn in the window: the page read, the columns sized to it
// and the grid painted, as the operator sees it.
void BM_TurnPageInWindow(benchmark::State& state) {
    quillon::testing::application();
    quillon::testing::ScriptedDialogs dialogs;
    quillon::Record_View_Form window(records().folder(), dialogs);
    window.show();
    window.list()->setCurrentItem(window.list()->topLevelItem(0));
    window.findChild<QPushButton*>(QStringLiteral("Open"))->click();
    auto* next = window.findChild<QPushButton*>(QStringLiteral("Next"));
    auto* previous = window.findChild<QPushButton*>(QStringLiteral("Previous"));
    bool forward = true;
    for (auto _ : state) {
        (forward ? next : previous)->click();
        forward = !forward;
        window.grid()->viewport()->repaint();
        if (window.grid()->model()->rowCount() != 1000 || !dialogs.texts().empty()) {
            return state.SkipWithError("the page was not shown");
        }
    }
}
BENCHMARK(BM_TurnPageInWindow)->UseRealTime()->Unit(benchmark::kMillisecond);

// "CSV" from page 1: ten pages of 1000 scans into a new file.
void BM_ExportTenPages(benchmark::State& state) {
    const QString out = records().file(QStringLiteral("out.csv"));
    RecordBrowser browser(records().folder());
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(out);
        if (browser.open(kName) != RecordBrowser::Shown::Page) {
            return state.SkipWithError(browser.error().toStdString().c_str());
        }
        state.ResumeTiming();
        if (!browser.export_csv(out) || browser.pager().page_first() != 10001) {
            return state.SkipWithError("the export failed");
        }
    }
    state.counters["bytes"] = static_cast<double>(QFileInfo(out).size());
}
BENCHMARK(BM_ExportTenPages)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
