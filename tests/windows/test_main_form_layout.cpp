// The main window shows its texts in full: the summary's columns fit what they hold,
// the reference marker stays inside the window at either edge of the plot.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <array>

#include "support/cell_text.h"
#include "support/main_form_harness.h"

namespace quillon {
namespace {

using visa::ResourceEntry;

// The longest descriptions the cards give: the thermocouple and the relay card.
std::vector<ResourceEntry> demo_resources() {
    return {
        ResourceEntry::simulated_instrument("USB0::1::SIM2001::INSTR", "TM-620A", "SIM2001", 3),
        ResourceEntry::simulated_instrument("USB0::2::SIM3002::INSTR", "DM-3058E", "SIM3002", 2),
        ResourceEntry::simulated_instrument("GPIB0::9::INSTR", "RV-880", "SIM4003", 5),
    };
}

// Summary column widths at least: 3202, 1040, 1040, 1755, 1995 and 1987 twips.
constexpr std::array<int, 6> kLeastWidths = {213, 69, 69, 117, 133, 132};

class MainFormLayoutTest : public ::testing::Test, protected testing::MainFormHarness {
  protected:
    MainFormLayoutTest() : MainFormHarness(demo_resources()) {}

    // Every filled cell of the summary shows its text in full and lies inside the grid.
    void expect_summary_in_full() {
        auto* summary = find<QTableWidget>("ScanControl_MSFlexGrid");
        for (int column = 0; column < 6; ++column) {
            EXPECT_GE(summary->columnWidth(column), kLeastWidths[column]) << column;
            EXPECT_LE(summary->columnViewportPosition(column) + summary->columnWidth(column),
                      summary->viewport()->width())
                << column;
            for (int row = 0; row < summary->rowCount(); ++row) {
                const QTableWidgetItem* item = summary->item(row, column);
                if (item != nullptr) {
                    EXPECT_TRUE(testing::shown_in_full(*summary, column, item->text()))
                        << row << "," << column << " " << item->text().toStdString() << " in "
                        << summary->columnWidth(column);
                }
            }
        }
        // The slot buttons keep their place beside the summary, inside the window.
        const QRect area = form_->centralWidget()->rect();
        for (const char* name : {"Add_Remove_Instruments_Button", "Set_Scan_Button"}) {
            const QRect button = find<QPushButton>(name)->geometry();
            EXPECT_TRUE(area.contains(button)) << name;
            EXPECT_GT(button.left(), summary->geometry().right()) << name;
        }
    }
};

TEST_F(MainFormLayoutTest, SummaryColumnsHoldDescriptionsAndTimesInFull) {
    bind_rows({0, 1, 2});
    ASSERT_EQ(state_.instruments.found_count, 3);
    const QDateTime start(QDate(2026, 1, 5), QTime(9, 0, 0));
    const QDateTime stop(QDate(2026, 12, 28), QTime(23, 58, 58));
    for (int slot = 0; slot < 3; ++slot) {
        state_.scan.setups[slot].start_time_enabled = 1;
        state_.scan.setups[slot].start_time = start;
        state_.scan.setups[slot].stop_time_enabled = 1;
        state_.scan.setups[slot].stop_time = stop;
    }
    form_->show_data(0);
    form_->show();
    QApplication::processEvents();

    auto* summary = find<QTableWidget>("ScanControl_MSFlexGrid");
    ASSERT_EQ(summary->rowCount(), 3);
    EXPECT_EQ(summary->item(0, 0)->text(), QStringLiteral("SIM2001 --  TC-Scanner Card  -- 10ch"));
    EXPECT_NE(summary->item(0, 4)->text(), QStringLiteral("Immediately"));
    expect_summary_in_full();

    // Rebound to a short description only, the columns return to their given widths.
    bind_rows({1});
    QApplication::processEvents();
    EXPECT_EQ(summary->item(0, 0)->text(), QStringLiteral("SIM3002 -- 20ch"));
    for (int column = 0; column < 6; ++column) {
        EXPECT_EQ(summary->columnWidth(column), kLeastWidths[column]) << column;
    }
    expect_summary_in_full();
}

TEST_F(MainFormLayoutTest, FirstScanTimeShowsInFull) {
    bind_rows({1});
    form_->show();
    events_.set_hook([&] {
        if (form_->run_active() && state_.scan_number[0] >= 1) {
            form_->stop_run();
        }
    });
    find<QToolButton>("StartReading")->click();
    ASSERT_GE(state_.scan_number[0], 1);
    auto* summary = find<QTableWidget>("ScanControl_MSFlexGrid");
    ASSERT_NE(summary->item(0, 4), nullptr);
    EXPECT_EQ(summary->item(0, 4)->text(), state_.value_grid[0].at(0).time_text);
    expect_summary_in_full();
}

TEST_F(MainFormLayoutTest, ReferenceMarkerStaysInsideTheWindowAtEitherEdge) {
    form_->show();
    QApplication::processEvents();
    auto* marker = find<QLabel>("row_stat");
    auto* label = find<QLabel>("ref_label");
    const QRect area = form_->centralWidget()->rect();
    const QRect plot = find<QWidget>("drawmain_pic")->geometry();

    // Five clicks up reach the top edge, ten down from there the bottom edge; the
    // marker's middle points at the edge.
    struct Move {
        const char* button;
        int clicks;
        int division;
        int edge;
    };
    for (const Move& move :
         {Move{"UpDraw", 5, 0, plot.top()}, Move{"DownDraw", 10, 10, plot.bottom()}}) {
        for (int click = 0; click < move.clicks; ++click) {
            find<QToolButton>(move.button)->click();
        }
        ASSERT_EQ(form_->trend_graph().ref_division(), move.division);
        EXPECT_TRUE(area.contains(marker->geometry())) << move.button << " " << marker->y();
        EXPECT_TRUE(area.contains(label->geometry())) << move.button << " " << label->y();
        EXPECT_NEAR(marker->geometry().center().y(), move.edge, 2) << move.button;
    }
}

}  // namespace
}  // namespace quillon
