/*
 * Runs the main window against one simulated 20-channel meter bound in the fixture, starting with
 * the Start button and ending through a hook the harness's event pump calls while the run goes on.
 * Clicking Start returns only once the run has stopped, so every check after the click sees the
 * finished run. The first test checks the button states during the run, the channel, data and
 * summary tables, the record file and the return to idle. The second closes the window mid-run and
 * expects no messages, no open sessions and one record row per scan.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "acquisition/program_state.h"
#include "instrument/builtin_visa.h"
#include "instrument/transport.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/program_folder.h"
#include "records/record_database.h"
#include "support/main_form_harness.h"
#include "support/qt_application.h"
#include "support/scripted_dialogs.h"
#include "windows/app_services.h"
#include "windows/data_table_form.h"
#include "windows/main_form.h"

namespace quillon {
namespace {

using visa::BuiltinVisa;
using visa::ResourceEntry;

// A run started and stopped from the main window, against a simulated meter bound as
// the operator would bind it.
class MainFormRunTest : public ::testing::Test, protected testing::MainFormHarness {
  protected:
    // One simulated meter, found as resource row 0.
    MainFormRunTest()
        : MainFormHarness({ResourceEntry::simulated_instrument("USB0::1::SIM3002::INSTR",
                                                               "DM-3058E", "SIM3002", 2)}) {
        // Bound here, so each test starts with slot 0 holding the meter.
        bind_rows({0});
    }
};

TEST_F(MainFormRunTest, StartFillsTheTablesUntilStop) {
    ASSERT_EQ(state_.instruments.found_count, 1);
    // The data table is opened before Start, so it gathers every scan of the run.
    find<QToolButton>("DATATable")->click();
    DataTableForm* table = form_->data_table();
    ASSERT_NE(table, nullptr);

    bool checked_run_state = false;
    // The hook runs inside the run's event pumping. It returns early when no run is active or the
    // bench is stopping, so Stop is not clicked again while the stop is under way.
    events_.set_hook([&] {
        if (!form_->run_active() || form_->bench().stopping()) {
            return;
        }
        // The running state is checked once, at the first scan.
        if (!checked_run_state && state_.scan_number[0] == 1) {
            // While running: Start and data save off, Stop and the data table on.
            EXPECT_FALSE(enabled("StartReading"));
            EXPECT_FALSE(enabled("dbSet"));
            EXPECT_FALSE(enabled("Exit_comm"));
            EXPECT_TRUE(enabled("StopReading"));
            EXPECT_TRUE(enabled("DATATable"));
            checked_run_state = true;
        }
        // Stopping at the fifth scan; the check at the end shows no sixth scan is stored after the
        // click.
        if (state_.scan_number[0] >= 5) {
            form_->findChild<QToolButton*>("StopReading")->click();
        }
    });

    find<QToolButton>("StartReading")->click();

    EXPECT_TRUE(checked_run_state);
    // The only message is the end-of-job notice, with no timeout or other error.
    EXPECT_EQ(dialogs_.texts(), std::vector<QString>{QStringLiteral("End of Job.")});
    EXPECT_EQ(state_.scan_number[0], 5);
    // The channel table shows the newest readings, the data table every scan.
    auto* channels = find<QTableWidget>("Channel_MSFlexGrid_0");
    const ScanRow& newest = state_.value_grid[0].at(4);
    // Readings 0 and 19 of the newest scan land in cells (1,0) and (3,9) of the channel grid.
    EXPECT_EQ(channels->item(1, 0)->text(), newest.readings[0]);
    EXPECT_EQ(channels->item(3, 9)->text(), newest.readings[19]);
    EXPECT_EQ(table->grid(0)->model()->rowCount(), 5);
    // Five rows, one per scan, and 22 columns for the 20 channels and two more.
    EXPECT_EQ(table->grid(0)->model()->columnCount(), 22);
    auto* summary = find<QTableWidget>("ScanControl_MSFlexGrid");
    EXPECT_EQ(summary->item(0, 4)->text(), state_.value_grid[0].at(0).time_text)
        << "the summary shows when the first scan was taken";

    // Every scan shown is in the record file.
    RecordDatabase database;
    // The run writes its record file as `db/Record1.mdb` under the harness's folder.
    ASSERT_TRUE(database.open(QDir(dir_.path()).filePath("db/Record1.mdb")).ok());
    // A limit of 100 is far above five, so any extra stored row would show up in the count.
    const auto rows = database.rows_after(0, 100);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows.value().size(), 5u);
    EXPECT_EQ(rows.value()[4].channel(19), newest.readings[19]);

    // Back to the idle state.
    EXPECT_TRUE(enabled("StartReading"));
    EXPECT_TRUE(enabled("dbSet"));
    EXPECT_TRUE(enabled("Command1"));
}

TEST_F(MainFormRunTest, ClosingTheWindowDuringARunStopsWithoutMessages) {
    events_.set_hook([&] {
        // `isVisible` keeps the hook from closing the window a second time on later events.
        if (form_->run_active() && state_.scan_number[0] >= 2 && form_->isVisible()) {
            form_->close();
        }
    });
    form_->show();

    find<QToolButton>("StartReading")->click();

    EXPECT_FALSE(form_->run_active());
    EXPECT_TRUE(dialogs_.texts().empty()) << "no Timeout and no End of Job. after closing";
    // Closing ends the run with every meter session closed.
    EXPECT_EQ(visa_.open_session_count(), 0);
    RecordDatabase database;
    ASSERT_TRUE(database.open(QDir(dir_.path()).filePath("db/Record1.mdb")).ok());
    // Each scan taken before the close is in the record file, one row per scan number.
    EXPECT_EQ(database.row_count().value(), static_cast<std::int64_t>(state_.scan_number[0]));
}

}  // namespace
}  // namespace quillon
