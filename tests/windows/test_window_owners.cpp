// Every window belongs to the main window and stays in front of it; the boxes of a
// window belong to that window; windows open over the main window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <functional>

#include "support/main_form_harness.h"
#include "support/qt_application.h"
#include "windows/about_form.h"
#include "windows/data_table_form.h"
#include "windows/db_set_form.h"
#include "windows/record_view_draw.h"
#include "windows/record_view_form.h"
#include "windows/window_dialogs.h"
#include "windows/window_places.h"

namespace quillon {
namespace {

using visa::ResourceEntry;

// ---- Where a window opens ------------------------------------------------------------

struct PlaceCase {
    const char* name;
    QSize window;
    QRect owner;
    QRect available;
    QPoint expected;
};
void PrintTo(const PlaceCase& c, std::ostream* out) {
    *out << c.name;
}

class PositionOver : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PositionOver, CentresOnTheOwnerAndStaysOnTheScreen) {
    const PlaceCase& c = GetParam();
    EXPECT_EQ(position_over(c.window, c.owner, c.available), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Places, PositionOver,
    ::testing::Values(
        // 1107 x 694 owner at (100, 50): its centre is (653, 397); a 400 x 300 window's
        // corner is 200 and 150 to the left and above.
        PlaceCase{"centred", {400, 300}, {100, 50, 1107, 694}, {0, 0, 1920, 1080}, {453, 247}},
        // The owner near the right and bottom edges: pushed back onto the screen.
        PlaceCase{
            "kept inside", {400, 300}, {1700, 900, 600, 400}, {0, 0, 1920, 1080}, {1520, 780}},
        // Off the top-left: pulled to the area's corner (its task bar left aside).
        PlaceCase{"left and top", {400, 300}, {-500, -400, 200, 200}, {0, 30, 1920, 1050}, {0, 30}},
        // Larger than the screen: its top-left corner stays visible.
        PlaceCase{"larger than the area", {900, 700}, {0, 0, 800, 600}, {0, 0, 800, 600}, {0, 0}}));

// ---- Ownership, over the whole main window ------------------------------------------

const std::string kMeter = "USB0::1::SIMTC01::INSTR";

class WindowOwners : public ::testing::Test, protected testing::MainFormHarness {
  protected:
    WindowOwners()
        : MainFormHarness({ResourceEntry::simulated_instrument(kMeter, "TM-620A", "SIMTC01", 3)}) {
        form_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    }

    // A window of the main window: a child of it, a window of its own, in front of it.
    void expect_owned(QWidget* window, const char* name) {
        SCOPED_TRACE(name);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->parentWidget(), form_.get());
        EXPECT_TRUE(window->isWindow());
        ASSERT_NE(window->windowHandle(), nullptr);
        EXPECT_EQ(window->windowHandle()->transientParent(), form_->windowHandle());
    }
    // The window's centre lies on the main window's centre, as far as the screen allows.
    void expect_over_main(QWidget* window) {
        const QRect available = form_->screen()->availableGeometry();
        EXPECT_EQ(window->pos(), position_over(window->size(), form_->frameGeometry(), available));
    }
};

TEST_F(WindowOwners, EveryWindowBelongsToTheMainWindow) {
    bind_rows({0});
    form_->open_scan_settings();
    expect_owned(form_->scan_settings(), "Scan Set");
    form_->scan_settings()->hide();
    form_->show_data_table();
    expect_owned(form_->data_table(), "DATA TABLE");
    form_->show_record_view();
    expect_owned(form_->record_view(), "Record View");
    form_->show_record_draw();
    expect_owned(form_->findChild<Record_View_Draw*>(), "Record Draw");
    form_->show_data_save();
    expect_owned(form_->data_save(), "Data Save");
    form_->show_about();
    expect_owned(form_->findChild<About_Form*>(), "About");
}

TEST_F(WindowOwners, DataTableAndRecordViewOpenOverTheMainWindow) {
    // Away from the screen's corner, so a window at the corner would show.
    form_->move(60, 40);
    bind_rows({0});
    form_->show_data_table();
    expect_over_main(form_->data_table());
    EXPECT_NE(form_->data_table()->pos(), QPoint(0, 0));
    form_->show_record_view();
    expect_over_main(form_->record_view());
}

// The boxes a window shows are its own: in front of it, not of the main window.
TEST_F(WindowOwners, BoxesBelongToTheWindowThatShowsThem) {
    form_->show_record_draw();
    auto* draw = form_->findChild<Record_View_Draw*>();
    ASSERT_NE(draw, nullptr);
    dialogs_.clear_messages();
    draw->findChild<QPushButton*>("Command1")->click();
    ASSERT_FALSE(dialogs_.messages().empty());
    EXPECT_EQ(dialogs_.messages().back().owner, draw);

    bind_rows({0});
    form_->open_scan_settings();
    ScanSetForm* settings = form_->scan_settings();
    ASSERT_NE(settings, nullptr);
    dialogs_.queue_file(QString());  // Cancel
    settings->findChild<QPushButton*>("SaveRD_Btn")->click();
    ASSERT_FALSE(dialogs_.file_owners().empty());
    EXPECT_EQ(dialogs_.file_owners().back(), settings);
    // After its box, the main window's own boxes are the main window's again.
    EXPECT_EQ(dialogs_.owner(), nullptr);
}

// A window's boxes take it as their owner for as long as they are open, nested or not.
TEST(OwnedDialogsTest, SetsTheOwnerForEachBoxAndGivesTheOldOneBack) {
    testing::application();  // ctest runs each test in a process of its own
    testing::ScriptedDialogs inner;
    QWidget main_window;
    QWidget record_window;
    inner.set_owner(&main_window);
    OwnedDialogs owned(inner);
    owned.message(QStringLiteral("before"));
    owned.set_window(&record_window);
    std::vector<QWidget*> owners_seen;
    inner.on_message(
        [&](const testing::ScriptedDialogs::Shown& shown) { owners_seen.push_back(shown.owner); });
    owned.message(QStringLiteral("during"));
    inner.queue_file(QString());
    owned.save_file(QStringLiteral("Save"), QString(), QString());
    EXPECT_EQ(owners_seen, std::vector<QWidget*>{&record_window});
    EXPECT_EQ(inner.file_owners(), std::vector<QWidget*>{&record_window});
    EXPECT_EQ(inner.messages().front().owner, &main_window) << "no window set yet";
    EXPECT_EQ(inner.owner(), &main_window);
}

}  // namespace
}  // namespace quillon
