// The data table keeps the newest scan in sight: when the window opens, while the run
// adds scans, and until the operator scrolls away from the bottom.

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <memory>

#include "support/qt_application.h"
#include "support/scan_row_samples.h"
#include "windows/data_table_form.h"

namespace quillon {
namespace {

class DataTableFollowTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::application(); }

    void bind(int channels, const QString& description) {
        const int slot = instruments_.found_count++;
        instruments_.slot_table[slot].channel_count = static_cast<std::int16_t>(channels);
        instruments_.connect_scan_device << description;
        value_grid_[slot].reset(channels);
    }

    // The run stores scans first to last of a slot, then the event loop turns.
    void scans(int slot, int first, int last) {
        ScanRowTable& table = value_grid_[slot];
        for (int n = first; n <= last; ++n) {
            table.append(testing::sample_scan_row(n, table.channel_count()));
        }
        QApplication::processEvents();
    }

    std::unique_ptr<DataTableForm> open() {
        auto form = std::make_unique<DataTableForm>(instruments_, value_grid_);
        form->resize(800, 480);
        form->show();
        QApplication::processEvents();
        return form;
    }

    // One instrument with this many scans, its window open and scrolled to the top.
    std::unique_ptr<DataTableForm> open_scrolled_to_the_oldest(int count) {
        bind(10, "SN00000001 -- 10ch");
        scans(0, 1, count);
        auto form = open();
        form->grid(0)->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
        EXPECT_EQ(first_shown(form->grid(0)), 1);
        return form;
    }

    // Scan numbers of the first and last rows the view shows in full.
    static int first_shown(const QTableView* view) {
        return view->model()->index(view->rowAt(0), 0).data().toInt();
    }
    static int last_shown(const QTableView* view) {
        const int bottom = view->viewport()->height() - 1;
        int row = view->rowAt(bottom);
        if (row < 0) {
            row = view->model()->rowCount() - 1;  // the rows end above the bottom
        } else if (view->rowViewportPosition(row) + view->rowHeight(row) > bottom + 1) {
            --row;  // cut by the bottom edge
        }
        return view->model()->index(row, 0).data().toInt();
    }

    InstrumentTables instruments_;
    std::array<ScanRowTable, kSlotTableSize> value_grid_;
};

TEST_F(DataTableFollowTest, OpenedMidRunShowsTheNewestScanAndFollows) {
    bind(10, "SN00000001 -- 10ch");
    scans(0, 1, 500);

    auto form = open();
    QTableView* view = form->grid(0);
    EXPECT_EQ(last_shown(view), 500);
    EXPECT_GT(first_shown(view), 1) << "not left on the oldest rows";

    scans(0, 501, 503);
    EXPECT_EQ(last_shown(view), 503);
    scans(0, 504, 504);
    EXPECT_EQ(last_shown(view), 504);
}

TEST_F(DataTableFollowTest, EveryInstrumentsTableFollowsWhileItsTabIsHidden) {
    bind(10, "SN00000001 -- 10ch");
    bind(20, "SN00000002 -- 20ch");
    scans(0, 1, 40);
    scans(1, 1, 300);

    auto form = open();
    ASSERT_EQ(form->tabs()->currentIndex(), 0);
    scans(1, 301, 320);
    scans(0, 41, 60);

    form->tabs()->setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_EQ(last_shown(form->grid(1)), 320);
    scans(1, 321, 321);
    EXPECT_EQ(last_shown(form->grid(1)), 321);

    form->tabs()->setCurrentIndex(0);
    QApplication::processEvents();
    EXPECT_EQ(last_shown(form->grid(0)), 60);
}

TEST_F(DataTableFollowTest, ScrolledUpStaysUntilBackAtTheBottom) {
    bind(10, "SN00000001 -- 10ch");
    scans(0, 1, 300);
    auto form = open();
    QTableView* view = form->grid(0);
    QScrollBar* bar = view->verticalScrollBar();

    // A page up with the scroll bar: the view keeps its scans while the run goes on.
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    const int first = first_shown(view);
    const int last = last_shown(view);
    ASSERT_LT(last, 300);
    scans(0, 301, 340);
    EXPECT_EQ(first_shown(view), first);
    EXPECT_EQ(last_shown(view), last);

    // Back to the bottom with the scroll bar: following again.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    scans(0, 341, 342);
    EXPECT_EQ(last_shown(view), 342);

    // Up and back down again by keyboard.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    for (int page = 0; page < 3; ++page) {
        QTest::keyClick(view, Qt::Key_PageUp);
    }
    QApplication::processEvents();
    const int paged = first_shown(view);
    ASSERT_LT(last_shown(view), 342);
    scans(0, 343, 350);
    EXPECT_EQ(first_shown(view), paged);
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    QApplication::processEvents();
    scans(0, 351, 355);
    EXPECT_EQ(last_shown(view), 355);
}

TEST_F(DataTableFollowTest, ReopenedWindowShowsTheNewestScanAgain) {
    auto form = open_scrolled_to_the_oldest(200);
    QTableView* view = form->grid(0);

    // Closed by the operator and opened again later in the run.
    form->close();
    scans(0, 201, 260);
    form->show();
    QApplication::processEvents();
    EXPECT_EQ(last_shown(view), 260);
    scans(0, 261, 261);
    EXPECT_EQ(last_shown(view), 261);
}

TEST_F(DataTableFollowTest, ANewRunFollowsFromItsFirstScan) {
    auto form = open_scrolled_to_the_oldest(200);
    QTableView* view = form->grid(0);

    value_grid_[0].reset(10);
    scans(0, 1, 150);
    EXPECT_EQ(last_shown(view), 150);
}

TEST_F(DataTableFollowTest, FullTableFollowsAndKeepsAScrolledUpViewOnItsScans) {
    bind(10, "SN00000001 -- 10ch");
    scans(0, 1, ScanRowTable::kCapacity);
    auto form = open();
    QTableView* view = form->grid(0);
    EXPECT_EQ(last_shown(view), ScanRowTable::kCapacity);

    scans(0, ScanRowTable::kCapacity + 1, ScanRowTable::kCapacity + 2);
    EXPECT_EQ(last_shown(view), ScanRowTable::kCapacity + 2);

    view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
    view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
    const int first = first_shown(view);
    scans(0, ScanRowTable::kCapacity + 3, ScanRowTable::kCapacity + 7);
    EXPECT_EQ(first_shown(view), first);
}

}  // namespace
}  // namespace quillon
