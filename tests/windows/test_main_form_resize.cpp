// The main window grows: the trend graph takes the room, the rest keeps its place from
// the window's edges, and the readout follows the mouse over the stretched plot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "support/main_form_harness.h"
#include "windows/graph_widget.h"
#include "windows/record_view_draw.h"

namespace quillon {
namespace {

class MainFormResize : public ::testing::Test, protected testing::MainFormHarness {
  protected:
    MainFormResize() : MainFormHarness({}) {
        form_->show();
        QApplication::processEvents();
    }
};

TEST_F(MainFormResize, TheGraphGrowsWithTheWindowAndTheRestKeepsItsPlace) {
    QWidget* plot = find<QWidget>("drawmain_pic");
    auto* tabs = find<QTabWidget>("SSTab1");
    auto* summary = find<QTableWidget>("ScanControl_MSFlexGrid");
    auto* up = find<QToolButton>("UpDraw");
    const QRect plot_before = plot->geometry();
    const QRect tabs_before = tabs->geometry();
    const QRect summary_before = summary->geometry();
    const QRect up_before = up->geometry();
    EXPECT_EQ(plot_before.size(), QSize(1021, 340)) << "the smallest window: as made";

    form_->resize(form_->size() + QSize(300, 200));
    QApplication::processEvents();
    EXPECT_EQ(plot->geometry(), QRect(plot_before.topLeft(), QSize(1321, 540)));
    // Under the plot: 200 lower; the tabs stay centred, the summary at the left.
    EXPECT_EQ(tabs->geometry(), tabs_before.translated(150, 200));
    EXPECT_EQ(summary->geometry().topLeft(), summary_before.topLeft() + QPoint(0, 200));
    // Beside the plot's right edge as before, still just above the plot's middle.
    EXPECT_EQ(up->x() - plot->geometry().right(), up_before.x() - plot_before.right());
    EXPECT_LT(up->geometry().bottom(), plot->geometry().center().y());
    EXPECT_GT(up->geometry().bottom(), plot->geometry().center().y() - 20);
    // Everything is inside the window.
    const QRect area = form_->centralWidget()->rect();
    for (QWidget* control : {plot, static_cast<QWidget*>(tabs), static_cast<QWidget*>(summary),
                             static_cast<QWidget*>(up)}) {
        EXPECT_TRUE(area.contains(control->geometry())) << control->objectName().toStdString();
    }

    // Back to the smallest size: everything where it was made.
    form_->resize(form_->minimumSize());
    QApplication::processEvents();
    EXPECT_EQ(plot->geometry(), plot_before);
    EXPECT_EQ(tabs->geometry(), tabs_before);
    EXPECT_EQ(up->geometry(), up_before);
}

TEST_F(MainFormResize, TheStretchedPlotShowsTheWholePicture) {
    auto* plot = static_cast<GraphWidget*>(find<QWidget>("drawmain_pic"));
    form_->resize(form_->size() + QSize(1021, 340));
    QApplication::processEvents();
    ASSERT_EQ(plot->size(), QSize(2042, 680));
    const QImage picture = plot->plot_image();
    const QImage shown = plot->grab().toImage();
    // Twice the picture across and down: each point of the picture is shown at twice its
    // place.
    // Points off the grid lines, the reference line and the axis numbers.
    for (const QPoint corner : {QPoint(600, 60), QPoint(1000, 300), QPoint(300, 250)}) {
        const QColor expected = picture.pixelColor(corner);
        const QColor seen = shown.pixelColor(corner * 2);
        EXPECT_NEAR(seen.red(), expected.red(), 40) << corner.x();
        EXPECT_NEAR(seen.green(), expected.green(), 40) << corner.x();
        EXPECT_NEAR(seen.blue(), expected.blue(), 40) << corner.x();
    }
}

// Record Draw grows too, from its made size up, and its plot takes the room.
TEST_F(MainFormResize, RecordDrawGrowsItsPlot) {
    form_->show_record_draw();
    auto* draw = form_->findChild<Record_View_Draw*>();
    ASSERT_NE(draw, nullptr);
    QApplication::processEvents();
    QWidget* plot = draw->findChild<QWidget*>("draw_pic");
    ASSERT_NE(plot, nullptr);
    const QSize made = draw->size();
    EXPECT_EQ(plot->size(), QSize(583, 330));
    EXPECT_EQ(draw->minimumSize(), made);
    EXPECT_GT(draw->maximumWidth(), made.width());

    draw->resize(made + QSize(300, 200));
    QApplication::processEvents();
    EXPECT_EQ(draw->size(), made + QSize(300, 200));
    EXPECT_GE(plot->width(), 583 + 200);
    EXPECT_GE(plot->height(), 330 + 150);
    EXPECT_TRUE(draw->rect().contains(plot->geometry()));
}

}  // namespace
}  // namespace quillon
