/*
 * Tests of the main window and of the helpers it uses for sizing, placing and drawing its tool-bar
 * pictures. Each fixture builds one ProgramState, a VISA library that finds nothing and records
 * closed handles, a virtual clock, scripted dialogs and events, and a fixed folder. A Transport, a
 * BenchAssembly and the MainForm are then built over those shared objects, so the tests can drive
 * the form and read the shared tables it changes. Controls are found by object name, whether they
 * are actions or widgets. Enabled states are checked against a table of four control-state
 * procedures.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <functional>
#include <map>
#include <vector>

#include "acquisition/program_state.h"
#include "instrument/transport.h"
#include "instrument/visa_library.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/program_folder.h"
#include "support/controls.h"
#include "support/fixed_folder.h"
#include "support/qt_application.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_event_pump.h"
#include "support/virtual_clock.h"
#include "windows/app_services.h"
#include "windows/main_form.h"
#include "windows/toolbar_icons.h"

namespace quillon {
namespace {

using testing::application;

using namespace visa;

// A VISA library with no instruments that records which handles are closed.
class RecordingVisa final : public VisaLibrary {
  public:
    // Hands out resource-manager handle 1, so opening the resource manager succeeds while the
    // search below still finds no instruments.
    ViStatus viOpenDefaultRM(ViSession* rm) override {
        *rm = 1;
        return VI_SUCCESS;
    }
    // Reports zero matches with a not-found status, so discovery ends with no instruments found.
    ViStatus viFindRsrc(ViSession, const char*, ViFindList*, ViUInt32* count, char*) override {
        *count = 0;
        return VI_ERROR_RSRC_NFOUND;
    }
    ViStatus viFindNext(ViFindList, char*) override { return VI_ERROR_RSRC_NFOUND; }
    // Opening always fails, so no session is ever opened through this library; tests that need
    // sessions write the handles into the tables directly.
    ViStatus viOpen(ViSession, const char*, ViAccessMode, ViUInt32, ViSession*) override {
        return VI_ERROR_RSRC_NFOUND;
    }
    ViStatus viSetAttribute(ViObject, ViAttr, ViAttrState) override { return VI_SUCCESS; }
    // Moves no bytes and returns an error. Any bound meter therefore fails every exchange, which
    // the failed-read test relies on.
    ViStatus viWrite(ViSession, const ViByte*, ViUInt32, ViUInt32* ret_count) override {
        *ret_count = 0;
        return VI_ERROR_INV_OBJECT;
    }
    // Like viWrite, this returns nothing and an error, so no reply ever arrives.
    ViStatus viRead(ViSession, ViByte*, ViUInt32, ViUInt32* ret_count) override {
        *ret_count = 0;
        return VI_ERROR_INV_OBJECT;
    }
    // Keeps every handle in call order, so a test can check both which handles were closed and the
    // order of closing.
    ViStatus viClose(ViObject object) override {
        closed.push_back(object);
        return VI_SUCCESS;
    }

    std::vector<ViObject> closed;
};

// Indexes StateRow::cells. The order is the same as the four procedures in
// ControlStatesFollowTheirTable: contral_disable, contral_enable, enter_run_state,
// enter_idle_state.
enum Column { kDisable, kEnable, kRun, kIdle };
// Keep means the procedure must leave the control as it found it, whether enabled or not.
enum class Expect { Keep, Off, On };

// The control-state table as the window is specified to follow it.
struct StateRow {
    const char* name;
    std::array<Expect, 4> cells;
};
// Short aliases so that each table row reads as a grid of four cells.
constexpr Expect K = Expect::Keep;
constexpr Expect Off = Expect::Off;
constexpr Expect On = Expect::On;
// One row per control name. For example, PrintSet {K, K, Off, On} is untouched by the disable and
// enable procedures, switched off for a run and switched on when idle.
const std::vector<StateRow> kStateTable = {
    {"Set_Scan_Control_Menu", {Off, On, Off, On}},
    {"Start_Reading_Menu", {Off, On, Off, K}},
    {"Stop_Reading_Menu", {Off, On, K, K}},
    {"Set_Scan_Button", {Off, On, Off, On}},
    {"StartReading", {Off, On, Off, K}},
    {"StopReading", {Off, On, K, K}},
    {"DATATable", {Off, On, K, K}},
    {"dbSet", {Off, On, Off, K}},
    {"PrintSet", {K, K, Off, On}},
    {"Connect_to_Instrument_Menu", {K, K, Off, On}},
    {"About_Menu", {K, K, Off, On}},
    {"Exit_comm", {K, K, Off, On}},
    {"Add_Remove_Instruments_Button", {K, K, Off, On}},
    {"Command1", {K, K, K, On}},
    {"Command2", {K, K, K, On}},
    {"Slider1", {K, K, K, On}},
};

// The record windows' commands are never switched off.
const std::vector<const char*> kAlwaysEnabled = {"RecordView", "RecordDraw", "Record_View_Menu",
                                                 "Record_Draw_Menu"};

// Members are built in declaration order, which the constructor depends on.
class MainFormTest : public ::testing::Test {
  protected:
    // dir_ must exist before folder_ takes its path. state_, visa_ and clock_ must exist before
    // transport_, transport_ before assembly_, and assembly_ before form_. Reordering the member
    // declarations would hand unbuilt objects to these constructors. Each AppServices is a
    // separate temporary built from the same references.
    MainFormTest()
        : folder_(dir_.path()),
          transport_(state_.instruments, visa_, clock_),
          assembly_(AppServices{state_, transport_, clock_, dialogs_, events_, folder_}),
          form_(AppServices{state_, transport_, clock_, dialogs_, events_, folder_}, assembly_) {
        // Counts exit requests instead of ending the test process, so tests can check that exactly
        // one exit happened.
        form_.set_exit_handler([this] { ++exits_; });
    }

    // Runs application() once for the suite, before any fixture creates widgets.
    static void SetUpTestSuite() { application(); }

    // Finds either a QAction or a QWidget by object name. A miss is recorded as a non-fatal
    // failure that names the control, and null is returned.
    QObject* control(const char* name) {
        QObject* found = form_.findChild<QObject*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    bool enabled(const char* name) { return testing::control_enabled(form_, name); }
    // Works on actions and widgets alike. An object of any other type is left unchanged.
    void set_enabled(const char* name, bool on) {
        QObject* found = control(name);
        if (auto* action = qobject_cast<QAction*>(found)) {
            action->setEnabled(on);
        } else if (auto* widget = qobject_cast<QWidget*>(found)) {
            widget->setEnabled(on);
        }
    }
    // Typed lookup. A missing or wrongly typed child is reported with its name and comes back as
    // null.
    template <typename T>
    T* widget(const QString& name) {
        T* found = form_.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // Fires the action as a menu choice would, so the name must belong to a QAction.
    void trigger(const char* name) { qobject_cast<QAction*>(control(name))->trigger(); }

    // Opens a few sessions as a discovery would.
    void open_sessions() {
        // The form ran a discovery while it was being built. Clearing its closes here means later
        // comparisons see only the closes this test causes.
        visa_.closed.clear();  // start-up discovery's own closes
        // The handles are distinct (resource manager 1, find list 2, instruments 11 and 12), so
        // the recorded close order shows which kind of handle went first.
        state_.instruments.default_rm = 1;
        state_.instruments.find_list = 2;
        state_.instruments.find_count = 2;
        state_.instruments.instr_sessions[0] = 11;
        state_.instruments.instr_sessions[1] = 12;
    }

    QTemporaryDir dir_;
    ProgramState state_;
    RecordingVisa visa_;
    VirtualClock clock_;
    testing::ScriptedDialogs dialogs_;
    ScriptedEventPump events_;
    FixedFolder folder_;
    Transport transport_;
    BenchAssembly assembly_;
    MainForm form_;
    int exits_ = 0;
};

// The results fit 15 twips per pixel, rounded to the nearest pixel with halves away from zero. For
// example, 7 gives 0.47 and so 0, 8 gives 0.53 and so 1, 1987 gives 132.47 and so 132, and -8
// gives -1. The static_asserts show the conversion can run at compile time.
TEST(TwipsTest, ConvertsToTheNearestPixel) {
    static_assert(twips_to_pixels(16605) == 1107);
    static_assert(twips_to_pixels(10410) == 694);
    const std::vector<std::pair<int, int>> cases = {
        {0, 0},      {7, 0},      {8, 1},      {15, 1},  {3202, 213}, {1040, 69},
        {1755, 117}, {1995, 133}, {1987, 132}, {-8, -1}, {-7, 0},     {-3202, -213}};
    for (const auto& [twips, pixels] : cases) {
        EXPECT_EQ(twips_to_pixels(twips), pixels) << twips;
    }
}

// On a 1920 x 1080 screen, (1920-1107)/2 = 406.5 becomes 406 and (1080-694)/2 = 193. On the second
// screen, 1920 + 493/2 gives 2166 and 30 + 176/2 gives 118.
TEST(CentredPositionTest, CentresAndKeepsTheTitleBarOnScreen) {
    const QSize window(1107, 694);
    EXPECT_EQ(centred_position(window, QRect(0, 0, 1920, 1080)), QPoint(406, 193));
    // A second screen to the right with a panel at its top.
    EXPECT_EQ(centred_position(window, QRect(1920, 30, 1600, 870)), QPoint(2166, 118));
    // A screen smaller than the window: the top-left corner stays on it.
    EXPECT_EQ(centred_position(window, QRect(0, 0, 800, 600)), QPoint(0, 0));
    // Only the width is too large here, so x is pinned to the screen's left edge at 100, while y
    // is still centred: 20 + (1000-694)/2 = 173.
    EXPECT_EQ(centred_position(window, QRect(100, 20, 1000, 1000)), QPoint(100, 173));
}

// Reads the middle pixel of a 32-pixel rendering to check the dominant colour of the start and
// stop pictures.
TEST(ToolbarIconsTest, PicturesAreDrawnInTheirColours) {
    application();
    auto centre = [](const QIcon& icon) {
        const QImage image = icon.pixmap(32, 32).toImage();
        return image.pixelColor(16, 16);
    };
    const QColor start = centre(icons::start_icon());
    EXPECT_GT(start.green(), 150);
    EXPECT_LT(start.red(), 100);
    const QColor stop = centre(icons::stop_icon());
    EXPECT_GT(stop.red(), 180);
    EXPECT_LT(stop.green(), 80);

    const std::vector<QIcon> all = {icons::start_icon(),       icons::stop_icon(),
                                    icons::open_record_icon(), icons::record_draw_icon(),
                                    icons::data_table_icon(),  icons::data_save_icon(),
                                    icons::printer_icon()};
    // At 24 x 24, more than 115 (a fifth of 576) pixels and fewer than all 576 must be
    // non-transparent.
    for (std::size_t i = 0; i < all.size(); ++i) {
        const QImage image = all[i].pixmap(24, 24).toImage();
        ASSERT_FALSE(image.isNull()) << i;
        int painted = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                painted += image.pixelColor(x, y).alpha() > 0 ? 1 : 0;
            }
        }
        // Something recognisable, not an empty or a filled square.
        EXPECT_GT(painted, 24 * 24 / 5) << i;
        EXPECT_LT(painted, 24 * 24) << i;
    }
}

// Checks the caption, a fixed minimum width of 1107, room to grow, and the maximise and close
// buttons.
TEST_F(MainFormTest, WindowHasItsCaptionSizeAndFrame) {
    EXPECT_EQ(form_.windowTitle(), QStringLiteral("Quillon MAIN"));
    // Made at 1107 x 694 (and a status line) and no smaller; it may grow (and be
    // maximised).
    EXPECT_EQ(form_.minimumWidth(), 1107);
    // The height checks use at least rather than equals, because the status line adds to the 694
    // pixels.
    EXPECT_GE(form_.minimumHeight(), 694);
    EXPECT_GE(form_.width(), 1107);
    EXPECT_GE(form_.height(), 694);
    EXPECT_GT(form_.maximumWidth(), 1107);
    EXPECT_GT(form_.maximumHeight(), 694);
    EXPECT_TRUE(form_.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(form_.windowFlags().testFlag(Qt::WindowCloseButtonHint));
}

TEST_F(MainFormTest, MenusAndToolBarCarryTheirTexts) {
    const std::map<QString, QString> menu_items = {
        {"Connect_to_Instrument_Menu", "Connect to Instrument"},
        {"Set_Scan_Control_Menu", "Set Scan Control"},
        {"Start_Reading_Menu", "Start Reading"},
        {"Stop_Reading_Menu", "Stop Reading"},
        {"Record_View_Menu", "Record View"},
        {"Record_Draw_Menu", "Record Draw"},
        {"About_Menu", "About"},
        {"Exit_comm", "Exit"}};
    // Shown without the mnemonic marks.
    auto shown = [](const QAction* action) { return QString(action->text()).remove(u'&'); };
    // Checks each menu action by object name against its shown text.
    for (const auto& [name, text] : menu_items) {
        const QAction* action = form_.findChild<QAction*>(name);
        ASSERT_NE(action, nullptr) << name.toStdString();
        EXPECT_EQ(shown(action), text);
    }
    QStringList titles;
    // Collects the top-level entries of the menu bar in the order they appear.
    for (const QAction* item : form_.menuBar()->actions()) {
        titles << shown(item);
    }
    EXPECT_EQ(titles, QStringList({"Connect/Tool", "Operation", "View", "Help", "Exit"}));
    // "Exit" is an item of the menu bar itself, not a menu.
    EXPECT_EQ(form_.menuBar()->actions().last()->menu(), nullptr);

    // Each tool button must carry its tooltip text, a non-empty accessible name and an icon.
    const std::vector<std::pair<QString, QString>> buttons = {
        {"StartReading", "Start"},     {"StopReading", "Stop"},      {"RecordView", "Open Record"},
        {"RecordDraw", "Record Draw"}, {"DATATable", "See Value ."}, {"dbSet", "Data save"},
        {"PrintSet", "Printer"}};
    for (const auto& [name, tip] : buttons) {
        auto* button = widget<QToolButton>(name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolTip(), tip);
        EXPECT_FALSE(button->accessibleName().isEmpty()) << name.toStdString();
        EXPECT_FALSE(button->icon().isNull()) << name.toStdString();
    }
    // Captionless controls are named for assistive tools.
    for (const char* name : {"drawmain_pic", "Command1", "Command2", "Slider1",
                             "ScanControl_MSFlexGrid", "Channel_MSFlexGrid_0", "SSTab1"}) {
        // These controls have no caption, so an accessible name is the only label assistive tools
        // can read.
        EXPECT_FALSE(widget<QWidget>(QString::fromLatin1(name))->accessibleName().isEmpty())
            << name;
    }
    EXPECT_EQ(widget<QPushButton>("Add_Remove_Instruments_Button")->text(),
              QStringLiteral("Add / Remove Instruments"));
    EXPECT_EQ(widget<QPushButton>("Set_Scan_Button")->text(), QStringLiteral("Set Scan Control"));
}

// A fresh form with nothing bound: four device tabs, empty grids, the controls that need an
// instrument switched off, and shared tables holding their defaults.
TEST_F(MainFormTest, StartsUnboundWithDefaults) {
    auto* tabs = widget<QTabWidget>("SSTab1");
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->currentIndex(), 0);
    for (int slot = 0; slot < 4; ++slot) {
        // Tab captions count from Device 0, while record names count from Record1.
        EXPECT_EQ(tabs->tabText(slot), QStringLiteral("Device %1").arg(slot));
        EXPECT_TRUE(tabs->isTabVisible(slot));
        auto* grid = widget<QTableWidget>(QStringLiteral("Channel_MSFlexGrid_%1").arg(slot));
        EXPECT_EQ(grid->rowCount(), 4);
        EXPECT_EQ(grid->columnCount(), 10);
        EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
        EXPECT_TRUE(grid->horizontalHeader()->isHidden());
        EXPECT_TRUE(grid->verticalHeader()->isHidden());
    }

    // All controls that need a bound instrument start disabled. The record windows, connect,
    // print, About and Exit start enabled.
    for (const char* name :
         {"Start_Reading_Menu", "Stop_Reading_Menu", "StartReading", "StopReading", "DATATable",
          "dbSet", "Set_Scan_Control_Menu", "Set_Scan_Button", "Command1", "Command2", "Slider1"}) {
        EXPECT_FALSE(enabled(name)) << name;
    }
    for (const char* name :
         {"Connect_to_Instrument_Menu", "Add_Remove_Instruments_Button", "RecordView", "RecordDraw",
          "Record_View_Menu", "Record_Draw_Menu", "PrintSet", "About_Menu", "Exit_comm"}) {
        EXPECT_TRUE(enabled(name)) << name;
    }
    // The paging slider starts hidden as well as disabled.
    EXPECT_TRUE(widget<QSlider>("Slider1")->isHidden());

    EXPECT_EQ(widget<QLabel>("Xaxis_stop")->text(), QStringLiteral("20"));
    EXPECT_EQ(widget<QLabel>("Xaxis_start")->text(), QStringLiteral("0"));
    EXPECT_EQ(widget<QWidget>("drawmain_pic")->size(), QSize(1021, 340));

    auto* summary = widget<QTableWidget>("ScanControl_MSFlexGrid");
    EXPECT_EQ(summary->rowCount(), 4);
    EXPECT_EQ(summary->columnCount(), 6);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 6; ++column) {
            // A summary cell that was never filled has no item at all, rather than an empty one.
            EXPECT_EQ(summary->item(row, column), nullptr);
        }
    }

    // The shared tables carry the start-up defaults.
    EXPECT_EQ(state_.channel_palette, default_channel_palette());
    for (int slot = 0; slot < 4; ++slot) {
        // Binding nothing at start-up leaves every slot its default record name.
        EXPECT_EQ(state_.db_name[slot], QStringLiteral("Record%1").arg(slot + 1));
        // Channel 6 of every slot takes its colour from palette entry 6.
        EXPECT_EQ(state_.scan.channels[slot][6].channel_color, state_.channel_palette[6]);
    }
    EXPECT_EQ(state_.instruments.found_count, 0);
    EXPECT_TRUE(state_.instruments.connect_scan_device.isEmpty());
}

// Sizes are checked only after showing the window and processing events, because viewport sizes
// are not settled before layout runs.
TEST_F(MainFormTest, GridsAreSizedToTheirCellArea) {
    form_.show();
    QApplication::processEvents();

    auto* summary = widget<QTableWidget>("ScanControl_MSFlexGrid");
    // These widths are the twips cases from TwipsTest: 3202, 1040, 1040, 1755, 1995 and 1987
    // twips.
    const std::array<int, 6> widths = {213, 69, 69, 117, 133, 132};
    for (int column = 0; column < 6; ++column) {
        EXPECT_EQ(summary->columnWidth(column), widths[column]) << column;
    }
    // The summary's row height is its viewport height divided by 4.1 and rounded. For example, a
    // 123-pixel viewport gives rows of 30 pixels.
    const int summary_row = static_cast<int>(std::lround(summary->viewport()->height() / 4.1));
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(summary->rowHeight(row), summary_row) << row;
    }
    // 733 is the sum of the six column widths, so every column fits in the viewport.
    EXPECT_GE(summary->viewport()->width(), 733);
    EXPECT_EQ(summary->horizontalHeaderItem(0)->text(), QStringLiteral("Instrument"));

    // A later fill is drawn centred in its cell, whatever alignment its item carries.
    summary->setItem(0, 1, new QTableWidgetItem(QStringLiteral("SCAN")));
    QApplication::processEvents();
    const QRect cell = summary->visualItemRect(summary->item(0, 1));
    const QImage image = summary->viewport()->grab().toImage();
    QRect ink;
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x) {
            // Pixels with lightness below 128 count as text ink. The bounding box of the ink must
            // be centred in the cell to within 3 pixels on each axis.
            if (image.pixelColor(x, y).lightness() < 128) {
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_NEAR(ink.center().x(), cell.center().x(), 3);
    EXPECT_NEAR(ink.center().y(), cell.center().y(), 3);

    // Each device grid splits its viewport evenly. For example, an 800-pixel-wide viewport gives
    // ten 80-pixel columns.
    for (int slot = 0; slot < 4; ++slot) {
        auto* grid = widget<QTableWidget>(QStringLiteral("Channel_MSFlexGrid_%1").arg(slot));
        const QSize area = grid->viewport()->size();
        for (int column = 0; column < 10; ++column) {
            EXPECT_EQ(grid->columnWidth(column), std::lround(area.width() / 10.0)) << column;
        }
        for (int row = 0; row < 4; ++row) {
            EXPECT_EQ(grid->rowHeight(row), std::lround(area.height() / 4.0)) << row;
        }
    }
}

TEST_F(MainFormTest, EveryControlFitsTheWindowWithoutOverlap) {
    form_.show();
    QApplication::processEvents();
    QWidget* central = form_.centralWidget();
    const QRect area = central->rect();
    const std::vector<QString> names = {"drawmain_pic",   "Xaxis_stop",
                                        "Xaxis_start",    "Command1",
                                        "Command2",       "ScanControl_MSFlexGrid",
                                        "SSTab1",         "Add_Remove_Instruments_Button",
                                        "Set_Scan_Button"};
    std::vector<QRect> placed;
    for (const QString& name : names) {
        const QRect geometry = widget<QWidget>(name)->geometry();
        // Each listed control's geometry must lie inside the rectangle of the central widget.
        EXPECT_TRUE(area.contains(geometry)) << name.toStdString();
        placed.push_back(geometry);
    }
    // Graph, summary and tabs are stacked; the slot buttons sit beside the summary.
    const QRect plot = placed[0];
    const QRect summary = placed[5];
    const QRect tabs = placed[6];
    EXPECT_LT(plot.bottom(), summary.top());
    EXPECT_LT(summary.bottom(), tabs.top());
    EXPECT_FALSE(summary.intersects(placed[7]));
    EXPECT_FALSE(summary.intersects(placed[8]));
    auto* tab_strip = widget<QTabWidget>("SSTab1");
    // Each page is made current and laid out before its grid is checked, because a hidden page
    // need not have its final size.
    for (int slot = 0; slot < 4; ++slot) {
        tab_strip->setCurrentIndex(slot);
        QApplication::processEvents();
        auto* grid = widget<QTableWidget>(QStringLiteral("Channel_MSFlexGrid_%1").arg(slot));
        EXPECT_TRUE(grid->parentWidget()->rect().contains(grid->geometry())) << slot;
    }
    // When QUILLON_SCREENSHOT is set, a grab of the window is saved to that path.
    if (!qEnvironmentVariableIsEmpty("QUILLON_SCREENSHOT")) {
        tab_strip->setCurrentIndex(0);
        form_.grab().save(qEnvironmentVariable("QUILLON_SCREENSHOT"));
    }
}

// Every control-state procedure, from everything on and from everything off, so that
// an empty cell is seen to leave its control alone.
TEST_F(MainFormTest, ControlStatesFollowTheirTable) {
    // Each procedure is paired with the table column it must follow.
    const std::vector<std::pair<Column, std::function<void()>>> procedures = {
        {kDisable, [this] { form_.contral_disable(); }},
        {kEnable, [this] { form_.contral_enable(); }},
        {kRun, [this] { form_.enter_run_state(); }},
        {kIdle, [this] { form_.enter_idle_state(); }}};
    for (const auto& [column, procedure] : procedures) {
        // Starting with every table control on and again with every one off makes a Keep cell show
        // up as unchanged in both directions.
        for (const bool before : {true, false}) {
            for (const StateRow& row : kStateTable) {
                set_enabled(row.name, before);
            }
            // The record commands are switched on first, so any procedure that turns one off fails
            // the last check.
            for (const char* name : kAlwaysEnabled) {
                set_enabled(name, true);
            }
            procedure();
            for (const StateRow& row : kStateTable) {
                const Expect cell = row.cells[column];
                // For a Keep cell the expected state is the one set before the call. For example,
                // Command1 under kRun stays off if it started off.
                const bool expected = cell == Expect::Keep ? before : cell == Expect::On;
                EXPECT_EQ(enabled(row.name), expected)
                    << row.name << " column " << column << " from " << before;
            }
            for (const char* name : kAlwaysEnabled) {
                EXPECT_TRUE(enabled(name)) << name << " column " << column;
            }
        }
    }
}

TEST_F(MainFormTest, StateSequencesOfARun) {
    // Bound and idle, then running: Start off, Stop on; settings, connect, About, Exit,
    // printing and data save off; the data table and record windows on.
    form_.contral_enable();
    // The state table alone cannot give this result, because enable turns everything on first and
    // run then turns off only its Off cells.
    form_.enter_run_state();
    for (const char* name :
         {"StopReading", "Stop_Reading_Menu", "DATATable", "RecordView", "RecordDraw"}) {
        EXPECT_TRUE(enabled(name)) << name;
    }
    for (const char* name :
         {"StartReading", "Start_Reading_Menu", "Set_Scan_Button", "Set_Scan_Control_Menu",
          "Connect_to_Instrument_Menu", "Add_Remove_Instruments_Button", "About_Menu", "Exit_comm",
          "PrintSet", "dbSet"}) {
        EXPECT_FALSE(enabled(name)) << name;
    }
}

TEST_F(MainFormTest, StopRunReturnsToTheIdleState) {
    form_.contral_enable();
    form_.enter_run_state();

    // Stop from the tool bar and from the menu.
    for (const std::function<void()>& press :
         std::vector<std::function<void()>>{[this] { widget<QToolButton>("StopReading")->click(); },
                                            [this] { trigger("Stop_Reading_Menu"); }}) {
        // Re-entering the run state before each press makes both the tool-bar press and the menu
        // press start from a running form.
        form_.enter_run_state();
        press();
        // Stopping sets the bench's stopping flag and turns every table control back on.
        EXPECT_TRUE(form_.bench().stopping());
        for (const StateRow& row : kStateTable) {
            EXPECT_TRUE(enabled(row.name)) << row.name;
        }
    }

    // After the unbound start the paging arrows come back too.
    form_.reset_unbound_main_window();
    // After an unbound reset has disabled the paging arrows, stop_run enables them again along
    // with Start.
    form_.stop_run();
    EXPECT_TRUE(enabled("Command1"));
    EXPECT_TRUE(enabled("Command2"));
    EXPECT_TRUE(enabled("StartReading"));
}

TEST_F(MainFormTest, ResetUnboundRestoresTheNothingConnectedState) {
    form_.contral_enable();
    form_.enter_idle_state();
    widget<QLabel>("Xaxis_stop")->setText(QStringLiteral("57"));
    widget<QLabel>("Xaxis_start")->setText(QStringLiteral("37"));
    auto* summary = widget<QTableWidget>("ScanControl_MSFlexGrid");
    // Shrinks the summary and fills a cell so the reset has something to undo.
    summary->setRowCount(2);
    summary->setItem(1, 3, new QTableWidgetItem(QStringLiteral("0.5")));

    form_.reset_unbound_main_window();

    for (const char* name :
         {"Set_Scan_Control_Menu", "Start_Reading_Menu", "Stop_Reading_Menu", "StartReading",
          "StopReading", "DATATable", "dbSet", "Command1", "Command2", "Set_Scan_Button"}) {
        EXPECT_FALSE(enabled(name)) << name;
    }
    for (const char* name : {"Connect_to_Instrument_Menu", "Add_Remove_Instruments_Button",
                             "PrintSet", "About_Menu", "Exit_comm"}) {
        EXPECT_TRUE(enabled(name)) << name;
    }
    EXPECT_EQ(widget<QLabel>("Xaxis_stop")->text(), QStringLiteral("20"));
    EXPECT_EQ(widget<QLabel>("Xaxis_start")->text(), QStringLiteral("0"));
    // After the reset the summary is back to four empty rows of equal height, and its first column
    // is back to 213 pixels.
    EXPECT_EQ(summary->rowCount(), 4);
    EXPECT_EQ(summary->item(1, 3), nullptr);
    EXPECT_EQ(summary->rowHeight(2), summary->rowHeight(0));
    EXPECT_EQ(summary->columnWidth(0), 213);
}

// Closing during a run (the run ends before the handles go) is covered by the run
// tests against a simulated meter.
TEST_F(MainFormTest, CloseBoxClosesInstrumentsAndEndsTheProgram) {
    // Fakes an open set of sessions so that closing has handles to release.
    open_sessions();
    // A second top-level window. Closing the main form must hide it as well.
    QWidget other;  // another window of the program
    form_.show();
    other.show();

    EXPECT_TRUE(form_.close());

    // Instrument sessions are closed first, then the find list, then the resource manager.
    EXPECT_EQ(visa_.closed, (std::vector<ViObject>{11, 12, 2, 1}));
    EXPECT_FALSE(form_.run_active()) << "no run to stop";
    // Closed handles are set back to VI_NULL in the shared tables.
    EXPECT_EQ(state_.instruments.instr_sessions[0], VI_NULL);
    EXPECT_EQ(state_.instruments.default_rm, VI_NULL);
    EXPECT_EQ(exits_, 1);
    EXPECT_FALSE(form_.isVisible());
    EXPECT_FALSE(other.isVisible());
}

// The Exit command asks to end at once, and the open sessions are left as they are.
TEST_F(MainFormTest, ExitEndsAtOnceWithoutStoppingOrClosing) {
    open_sessions();
    form_.show();
    trigger("Exit_comm");
    EXPECT_EQ(exits_, 1);
    EXPECT_TRUE(visa_.closed.empty());
    EXPECT_EQ(state_.instruments.instr_sessions[0], 11u);
}

TEST_F(MainFormTest, FailedInstrumentReadStopsTheRun) {
    // One slot bound to a meter whose every exchange fails: the run is stopped before
    // the "Timeout" message naming the meter is shown, then ends with only the recovery
    // controls on.
    open_sessions();
    // Binds slot 0 to found entry 0, card type 1 with 10 channels. That entry's session index 0
    // points at handle 11, whose every exchange fails in RecordingVisa.
    InstrumentTables& tables = state_.instruments;
    tables.found[0].found_session_index = 0;
    tables.found[0].found_card_type = 1;
    tables.found_count = 1;
    tables.slot_table[0].slot_found_index = 0;
    tables.slot_table[0].find_position = 0;
    tables.slot_table[0].slot_card_type = 1;
    tables.slot_table[0].channel_count = 10;
    tables.connect_scan_device = {QStringLiteral("SN1 -- 10ch")};
    form_.contral_enable();
    bool stopped_when_told = false;
    // Runs while the message is on screen, so it records whether the run was already stopping and
    // Start already re-enabled when the timeout was reported.
    dialogs_.on_message([&](const testing::ScriptedDialogs::Shown& shown) {
        if (shown.text.startsWith(QStringLiteral("Timeout"))) {
            stopped_when_told = form_.bench().stopping() && enabled("StartReading");
        }
    });

    // The click does not return until the run has ended. Both messages have been shown by then,
    // and the run is no longer active.
    widget<QToolButton>("StartReading")->click();

    EXPECT_FALSE(form_.run_active());
    EXPECT_TRUE(form_.bench().stopping());
    // Exactly two messages appear: the timeout naming the meter, then the end-of-job notice.
    ASSERT_EQ(dialogs_.texts().size(), 2u);
    EXPECT_TRUE(dialogs_.texts()[0].startsWith(
        QStringLiteral("Timeout: The instrument SN1 -- 10ch did not answer while its channels "
                       "were read back.")))
        << dialogs_.texts()[0].toStdString();
    EXPECT_EQ(dialogs_.texts()[1], QStringLiteral("End of Job."));
    EXPECT_TRUE(stopped_when_told);
    for (const char* name : {"Connect_to_Instrument_Menu", "Exit_comm", "Set_Scan_Control_Menu",
                             "Add_Remove_Instruments_Button"}) {
        EXPECT_TRUE(enabled(name)) << name;
    }
    for (const char* name : {"StartReading", "Start_Reading_Menu", "StopReading"}) {
        EXPECT_FALSE(enabled(name)) << name;
    }
}

// Every menu and item has its own mnemonic within its menu, and the commands used most
// have shortcuts.
TEST_F(MainFormTest, MenusHaveMnemonicsAndTheMainCommandsShortcuts) {
    // Takes the lower-cased character after the first '&'. A null QChar means there is no mark, or
    // the mark is the last character.
    auto mnemonic = [](const QString& text) {
        const qsizetype at = text.indexOf(u'&');
        return at >= 0 && at + 1 < text.size() ? text.at(at + 1).toLower() : QChar();
    };
    // Mnemonics must be unique across the menu bar, and also within each menu once separators are
    // skipped. Exit has no menu, so only its bar mnemonic is checked.
    QList<QChar> bar;
    for (const QAction* item : form_.menuBar()->actions()) {
        const QChar key = mnemonic(item->text());
        EXPECT_FALSE(key.isNull()) << item->text().toStdString();
        EXPECT_FALSE(bar.contains(key)) << item->text().toStdString();
        bar << key;
        if (item->menu() == nullptr) {
            continue;
        }
        QList<QChar> keys;
        for (const QAction* entry : item->menu()->actions()) {
            if (entry->isSeparator()) {
                continue;
            }
            const QChar entry_key = mnemonic(entry->text());
            EXPECT_FALSE(entry_key.isNull()) << entry->text().toStdString();
            EXPECT_FALSE(keys.contains(entry_key)) << entry->text().toStdString();
            keys << entry_key;
        }
    }
    // Shortcuts for the commands used most. The data table's shortcut is on its tool button
    // instead, checked below.
    const std::vector<std::pair<const char*, QKeySequence>> shortcuts = {
        {"Start_Reading_Menu", QKeySequence(Qt::Key_F5)},
        {"Stop_Reading_Menu", QKeySequence(Qt::SHIFT | Qt::Key_F5)},
        {"Connect_to_Instrument_Menu", QKeySequence(Qt::CTRL | Qt::Key_K)},
        {"Set_Scan_Control_Menu", QKeySequence(Qt::CTRL | Qt::Key_E)},
        {"Record_View_Menu", QKeySequence(Qt::CTRL | Qt::Key_R)}};
    for (const auto& [name, keys] : shortcuts) {
        EXPECT_EQ(form_.findChild<QAction*>(QString::fromLatin1(name))->shortcut(), keys) << name;
    }
    EXPECT_EQ(widget<QToolButton>("DATATable")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
}

}  // namespace
}  // namespace quillon
