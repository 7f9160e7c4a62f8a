/*
 * Checks the per-channel statistics at two levels. `StatisticsModelTest` hands built scans first
 * to `RunStatistics` and then to `ChannelStatisticsModel`, which shows slot 1's figures, and
 * compares them with figures worked by hand. `MainFormStatisticsTest` runs the simulated meter
 * from the main window, stopping through an event-pump hook after a given number of stored scans.
 * It then checks the statistics view that replaces the channel table, its column widths, and that
 * a new run starts its figures again from zero.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <cmath>
#include <ostream>

#include "acquisition/program_state.h"
#include "platform/number_text.h"
#include "support/main_form_harness.h"
#include "support/qt_application.h"
#include "windows/channel_statistics_model.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quillon {
namespace {

using visa::ResourceEntry;
using Column = ChannelStatisticsModel::Column;

// Display text of one cell, read through the model's `data()` with the default role.
QString cell(const QAbstractItemModel& model, int row, int column) {
    return model.data(model.index(row, column)).toString();
}

// A 10-channel slot whose channels 1, 2 and 4 measure DC volts, resistance and a
// temperature; channel 3 is off.
class StatisticsModelTest : public ::testing::Test {
  protected:
    // Labels take the form `CH n(FUNC)`, e.g. `CH 4(TEMP)`.
    StatisticsModelTest() {
        testing::application();
        ChannelTableLayout layout;
        for (int c = 0; c < 10; ++c) {
            layout.cells.push_back(
                {0, c, QStringLiteral("CH %1(%2)").arg(c + 1).arg(kFunctions[c]), 0});
            channels_[c].channel_function = QString::fromLatin1(kFunctions[c]);
        }
        plan_.channel_count = 10;
        // Only channels 1, 2 and 4 measure; channel 3 and the rest do not.
        plan_.measuring = {true, true, false, true};
        // The figures for slot 1 are reset from the plan before the model lays out its rows.
        figures_.reset(1, plan_);
        model_.lay_out(layout, plan_, channels_);
    }

    // Hands a scan of slot 1 to the figures and then the table, as the window does.
    void scan(const char* first, const char* second, const char* fourth) {
        Scan scan;
        scan.slot = 1;
        // Unused channels read blank, as a meter's empty channel would.
        scan.readings.fill(QStringLiteral(" "));
        scan.readings[0] = QString::fromLatin1(first);
        scan.readings[1] = QString::fromLatin1(second);
        scan.readings[3] = QString::fromLatin1(fourth);
        for (int c = 0; c < kMaxChannels; ++c) {
            scan.values[c] = leading_number(scan.readings[c]);
        }
        // Figures first, then the table, since the table shows the figures already taken.
        figures_.take_scan(scan);
        model_.show_scan(scan);
    }

    static constexpr const char* kFunctions[10] = {"DCV",  "2W",   "NONE", "TEMP", "NONE",
                                                   "NONE", "NONE", "NONE", "NONE", "NONE"};
    ChannelPlan plan_;
    std::array<ChannelSetting, kChannelTableSize> channels_{};
    RunStatistics figures_;
    // Declared after `figures_`, so the reference it holds is constructed first.
    ChannelStatisticsModel model_{figures_, 1};
};

TEST_F(StatisticsModelTest, ListsTheMeasuringChannelsWithoutFiguresBeforeTheFirstScan) {
    // One row for each measuring channel: 1, 2 and 4.
    ASSERT_EQ(model_.rowCount(), 3);
    EXPECT_EQ(cell(model_, 0, Column::ChannelColumn), QStringLiteral("CH 1(DCV)"));
    EXPECT_EQ(cell(model_, 1, Column::ChannelColumn), QStringLiteral("CH 2(2W)"));
    EXPECT_EQ(cell(model_, 2, Column::ChannelColumn), QStringLiteral("CH 4(TEMP)"));
    EXPECT_EQ(cell(model_, 0, Column::CountColumn), QStringLiteral("0"));
    EXPECT_EQ(cell(model_, 0, Column::MeanColumn), QString());
    EXPECT_EQ(cell(model_, 0, Column::DeviationColumn), QString());
    // Overloads / blanks.
    EXPECT_EQ(cell(model_, 0, Column::OverBlankColumn), QStringLiteral("0 / 0"));
}

TEST_F(StatisticsModelTest, FourScansShowTheHandComputedFiguresWithTheirUnits) {
    scan("+1.000000E+00", "+1.000000E+03", "+2.5E+01");
    // `+9.900000E+37` counts as channel 2's overload and the blank as channel 4's, giving `1 / 1`
    // and `0 / 1` below.
    scan("+2.000000E+00", "+9.900000E+37", " ");
    scan("+3.000000E+00", "+3.000000E+03", "+2.5E+01");
    scan("+4.000000E+00", " ", "+2.5E+01");

    // Channel 1: 1, 2, 3, 4 V; sample standard deviation sqrt(5 / 3) = 1.290994.
    EXPECT_EQ(cell(model_, 0, Column::ReadingColumn), QStringLiteral("+4.000000E+00"));
    EXPECT_EQ(cell(model_, 0, Column::CountColumn), QStringLiteral("4"));
    EXPECT_EQ(cell(model_, 0, Column::MinimumColumn), QStringLiteral("1.000000E+00 V"));
    EXPECT_EQ(cell(model_, 0, Column::MaximumColumn), QStringLiteral("4.000000E+00 V"));
    EXPECT_EQ(cell(model_, 0, Column::MeanColumn), QStringLiteral("2.500000E+00 V"));
    EXPECT_EQ(cell(model_, 0, Column::DeviationColumn), QStringLiteral("1.290994E+00 V"));
    // Channel 2: 1000 and 3000 ohms, an overload and a blank apart; deviation
    // 2000 / sqrt(2) = 1414.214.
    EXPECT_EQ(cell(model_, 1, Column::ReadingColumn), QStringLiteral(" "));
    EXPECT_EQ(cell(model_, 1, Column::CountColumn), QStringLiteral("2"));
    EXPECT_EQ(cell(model_, 1, Column::MeanColumn), QStringLiteral("2.000000E+03 Ω"));
    EXPECT_EQ(cell(model_, 1, Column::DeviationColumn), QStringLiteral("1.414214E+03 Ω"));
    EXPECT_EQ(cell(model_, 1, Column::OverBlankColumn), QStringLiteral("1 / 1"));
    // Channel 4: a temperature's unit is the meter's setting, so none is claimed.
    EXPECT_EQ(cell(model_, 2, Column::MeanColumn), QStringLiteral("2.500000E+01"));
    // Three equal readings of 25 give a deviation of zero.
    EXPECT_EQ(cell(model_, 2, Column::DeviationColumn), QStringLiteral("0.000000E+00"));
    EXPECT_EQ(cell(model_, 2, Column::OverBlankColumn), QStringLiteral("0 / 1"));
}

// A scan of slot 0 leaves the slot 1 model with no reading and a count of 0.
TEST_F(StatisticsModelTest, AnotherSlotsScanChangesNothing) {
    Scan other;
    other.slot = 0;
    other.readings.fill(QStringLiteral("+7.0E+00"));
    other.values.fill(7.0);
    figures_.take_scan(other);
    model_.show_scan(other);
    EXPECT_EQ(cell(model_, 0, Column::ReadingColumn), QString());
    EXPECT_EQ(cell(model_, 0, Column::CountColumn), QStringLiteral("0"));
}

// The main window over a simulated 20-channel meter, bound as the operator binds it.
class MainFormStatisticsTest : public ::testing::Test, protected testing::MainFormHarness {
  protected:
    MainFormStatisticsTest()
        : MainFormHarness({ResourceEntry::simulated_instrument("USB0::1::SIM3002::INSTR",
                                                               "DM-3058E", "SIM3002", 2)}) {
        bind_rows({0});
    }

    // Starts a run and stops it once the slot has stored `scans` scans in this run (the
    // scan numbers go on from the record file's).
    void run_scans(int scans) {
        // The hook stops the run once this run has appended `scans` rows. The `stopping()` guard
        // keeps `stop_run` from being called again while it takes effect.
        events_.set_hook([this, scans] {
            if (form_->run_active() && !form_->bench().stopping() &&
                state_.value_grid[0].appended() >= scans) {
                form_->stop_run();
            }
        });
        find<QToolButton>("StartReading")->click();
        // Cleared so the hook cannot stop a later run.
        events_.set_hook({});
        // `appended` counts only this run's rows, while scan numbers continue from those in the
        // record file.
        ASSERT_EQ(state_.value_grid[0].appended(), scans);
    }

    QTableView* statistics() { return find<QTableView>("Channel_Statistics_0"); }
};

TEST_F(MainFormStatisticsTest, AfterTwoScansTheChannelTabShowsEachChannelsFigures) {
    run_scans(2);
    // The menu item swaps the channel table for the statistics view.
    find<QAction>("Channel_Statistics_Menu")->trigger();
    form_->show();
    QApplication::processEvents();

    QTableView* view = statistics();
    EXPECT_TRUE(view->isVisible());
    EXPECT_FALSE(find<QTableWidget>("Channel_MSFlexGrid_0")->isVisible());
    const QAbstractItemModel& model = *view->model();
    // All 20 channels of this meter measure, so there is one row each.
    ASSERT_EQ(model.rowCount(), 20);
    for (const int c : {0, 19}) {
        // Two readings a and b: mean (a + b) / 2, sample deviation |a - b| / sqrt(2).
        const double a = leading_number(state_.value_grid[0].at(0).readings[c]);
        const double b = leading_number(state_.value_grid[0].at(1).readings[c]);
        // The relative tolerance of 1e-6 matches the seven significant digits of the display
        // format. The 1e-30 floor keeps it above zero when both readings are 0.
        const double tolerance = 1e-6 * std::max({std::abs(a), std::abs(b), 1e-30});
        EXPECT_TRUE(
            cell(model, c, Column::ChannelColumn).startsWith(QStringLiteral("CH %1(").arg(c + 1)))
            << c;
        // The reading column holds the newest raw text, which is the second scan's.
        EXPECT_EQ(cell(model, c, Column::ReadingColumn), state_.value_grid[0].at(1).readings[c]);
        EXPECT_EQ(cell(model, c, Column::CountColumn), QStringLiteral("2"));
        EXPECT_NEAR(leading_number(cell(model, c, Column::MinimumColumn)), std::min(a, b),
                    tolerance);
        EXPECT_NEAR(leading_number(cell(model, c, Column::MaximumColumn)), std::max(a, b),
                    tolerance);
        EXPECT_NEAR(leading_number(cell(model, c, Column::MeanColumn)), (a + b) / 2, tolerance);
        EXPECT_NEAR(leading_number(cell(model, c, Column::DeviationColumn)),
                    std::abs(a - b) / std::sqrt(2.0), tolerance);
        // The simulated meter gives neither overloads nor blanks here.
        EXPECT_EQ(cell(model, c, Column::OverBlankColumn), QStringLiteral("0 / 0"));
    }

    // Every column is in view across the table, none cut off; rows beyond the table's
    // height scroll.
    const QHeaderView* heading = view->horizontalHeader();
    for (int column = 0; column < model.columnCount(); ++column) {
        EXPECT_GE(heading->sectionSize(column), heading->sectionSizeHint(column)) << column;
        EXPECT_LE(heading->sectionViewportPosition(column) + heading->sectionSize(column),
                  view->viewport()->width())
            << column;
        for (const int row : {0, 19}) {
            // The first and last rows' contents also fit their columns.
            EXPECT_GE(heading->sectionSize(column),
                      view->sizeHintForIndex(model.index(row, column)).width())
                << "row " << row << ", column " << column;
        }
    }
    EXPECT_TRUE(view->parentWidget()->rect().contains(view->geometry()));
    // Setting `QUILLON_SCREENSHOT` to a file path saves a picture of the window for inspection.
    if (!qEnvironmentVariableIsEmpty("QUILLON_SCREENSHOT")) {
        form_->grab().save(qEnvironmentVariable("QUILLON_SCREENSHOT"));
    }

    // Switched off, the channel table is back.
    find<QAction>("Channel_Statistics_Menu")->trigger();
    EXPECT_FALSE(view->isVisible());
    EXPECT_TRUE(find<QTableWidget>("Channel_MSFlexGrid_0")->isVisible());
}

TEST_F(MainFormStatisticsTest, ANewRunStartsTheFiguresAfresh) {
    // The count is 3 after the first run.
    run_scans(3);
    EXPECT_EQ(cell(*statistics()->model(), 0, Column::CountColumn), QStringLiteral("3"));

    run_scans(2);
    const QAbstractItemModel& model = *statistics()->model();
    EXPECT_EQ(cell(model, 0, Column::CountColumn), QStringLiteral("2"));
    // The second run's scans alone: its first two readings.
    const double a = leading_number(state_.value_grid[0].at(0).readings[0]);
    const double b = leading_number(state_.value_grid[0].at(1).readings[0]);
    EXPECT_NEAR(leading_number(cell(model, 0, Column::MeanColumn)), (a + b) / 2,
                1e-6 * std::max({std::abs(a), std::abs(b), 1e-30}));
}

}  // namespace
}  // namespace quillon
