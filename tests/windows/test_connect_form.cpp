/*
 * Tests for the instrument-connection window. Each load rebuilds a simulated VISA layer, a
 * transport over the program's instrument state, a connection controller and the form on top of
 * them. Tests find the grid, labels and buttons by object name. They tick rows by mouse, by
 * keyboard, through test helpers or through accessibility actions. They check that the grid's
 * ticks mirror the controller's ticks while the recording view stays at zero calls, so the window
 * alone never binds anything. A derived fixture adds the network search, whose answer comes from a
 * lambda. It checks what that search appends to a resource file in a temporary folder and which
 * messages the scripted dialogs receive.
 */
#include "windows/connect_form.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleTableCellInterface>
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <fstream>
#include <future>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition/program_state.h"
#include "instrument/builtin_visa.h"
#include "instrument/transport.h"
#include "platform/clock.h"
#include "support/controls.h"
#include "support/event_wait.h"
#include "support/qt_application.h"
#include "support/scripted_dialogs.h"
#include "support/virtual_clock.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quillon {
namespace {

using testing::application;
using testing::connect_ticks;
using testing::set_connect_ticks;
using visa::BuiltinVisa;
using visa::ResourceEntry;

// The main window's side: the window itself must never bind, so any call is recorded.
class CountingView final : public ConnectionView {
  public:
    // Every override bumps the same counter. A test that expects zero therefore proves that none
    // of the seven entry points was reached, though a nonzero count does not tell which one was.
    void unload_settings_window() override { ++calls; }
    void unload_binding_windows() override { ++calls; }
    void select_channel_tab(int) override { ++calls; }
    void show_bound_slot(int) override { ++calls; }
    void finish_bound_slots(int) override { ++calls; }
    void show_nothing_bound() override { ++calls; }
    void stop_run() override { ++calls; }
    // Never reset by load, so in a test that loads several windows in a loop it sums the calls of
    // all of them.
    int calls = 0;
};

// The information texts of the three rows with cards, in grid order. They are compared character
// for character, doubled spaces included.
const QString kTc = QStringLiteral("SIM2001 --  TC-Scanner Card  -- 10ch");
const QString kTwenty = QStringLiteral("SIM3002 -- 20ch");
const QString kRelay = QStringLiteral("SIM4003 -- 10 ch + 10 relay -- 20ch");

// The demo instruments: three with cards, the meter without one second in find order.
std::vector<ResourceEntry> demo_resources() {
    // The entry with 0 as its last argument is the one the grid leaves out. Three rows result
    // (TM-620A, DM-3058E, RV-880), so from the second row on a grid row and its resource's place
    // in this list differ by one.
    return {
        ResourceEntry::simulated_instrument("USB0::0x1AB1::0x0C94::SIM2001::INSTR", "TM-620A",
                                            "SIM2001", 3),
        ResourceEntry::simulated_instrument("GPIB0::22::INSTR", "LX4400", "SIM5004", 0),
        ResourceEntry::simulated_instrument("USB0::0x2A8D::0x1301::SIM3002::INSTR", "DM-3058E",
                                            "SIM3002", 2),
        ResourceEntry::simulated_instrument("GPIB0::9::INSTR", "RV-880", "SIM4003", 5),
    };
}

class ConnectFormTest : public ::testing::Test {
  protected:
    // Widgets need the application object, so it is obtained before any load builds a form.
    ConnectFormTest() { application(); }

    // Discovers the given resources as the main window does before it shows the window,
    // then builds the window over the listing.
    ConnectForm& load(std::vector<ResourceEntry> resources = demo_resources(),
                      visa::VisaChoice choice = {"", "/etc/quillon/resources.ini"}) {
        // Each load gets a fresh layer over the shared virtual clock. The choice is only what the
        // form's choice callback returns, and the form reads it when it words its empty-list hint.
        return load_visa(std::make_unique<BuiltinVisa>(std::move(resources), clock_), choice);
    }
    ConnectForm& load_visa(std::unique_ptr<BuiltinVisa> visa, visa::VisaChoice choice) {
        // Torn down in reverse of construction: the form refers to the controller, the controller
        // to the transport, and the transport to the VISA layer. Each goes before what it refers
        // to, so none is left holding a reference to a destroyed object.
        form_.reset();
        controller_.reset();
        transport_.reset();
        visa_ = std::move(visa);
        // Built over state_.instruments, which outlives every load, so a bound device set before
        // load is seen by the new controller.
        transport_ = std::make_unique<Transport>(state_.instruments, *visa_, clock_);
        controller_ =
            std::make_unique<ConnectionController>(state_, *transport_, clock_, dialogs_, view_);
        // The listing is discovered before the form exists, because the form fills its grid from
        // the controller when it is built.
        controller_->discover();
        // The lambda holds its own copy of the choice, so the callback stays valid after this call
        // returns.
        form_ = std::make_unique<ConnectForm>(*controller_, nullptr, [choice] { return choice; });
        return *form_;
    }

    // Looked up by object name: a renamed widget in the form yields null here and the test's
    // ASSERT_NE catches it.
    QTableWidget* grid() const { return form_->findChild<QTableWidget*>("Connect_MSFlexGrid"); }
    QPushButton* button(const char* name) const { return form_->findChild<QPushButton*>(name); }
    QString cell(int row, int column) const {
        const QTableWidgetItem* item = grid()->item(row, column);
        // A missing item reads as an empty string, so a wrong row count fails a comparison instead
        // of dereferencing null.
        return item ? item->text() : QString();
    }
    // Copied into a plain vector<bool> so gtest can compare it with a literal and print both on
    // failure.
    std::vector<bool> controller_ticks() const {
        const RowTicks& ticks = controller_->ticks();
        return std::vector<bool>(ticks.begin(), ticks.end());
    }

    // Declared in dependency order. Members are destroyed in reverse, so the form goes first and
    // the clock, shared by layer, transport and controller, goes last.
    VirtualClock clock_;
    testing::ScriptedDialogs dialogs_;
    ProgramState state_;
    CountingView view_;
    std::unique_ptr<BuiltinVisa> visa_;
    std::unique_ptr<Transport> transport_;
    std::unique_ptr<ConnectionController> controller_;
    std::unique_ptr<ConnectForm> form_;
};

TEST_F(ConnectFormTest, WindowHasItsControls) {
    ConnectForm& form = load();
    form.show();

    EXPECT_EQ(form.windowTitle(), "Connect to instrument");
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowCloseButtonHint);

    const auto* label = form.findChild<QLabel*>("Select_Label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Select Instrument");
    EXPECT_TRUE(label->font().bold());
    // The label sits wholly above the grid: its bottom edge is less than the grid's top.
    EXPECT_LT(label->geometry().bottom(), grid()->geometry().top());
    EXPECT_FALSE(form.findChild<QLabel*>("No_Instrument_Hint")->isVisible())
        << "no hint over a list with instruments";

    ASSERT_NE(button("Find_Button"), nullptr);
    EXPECT_EQ(button("Find_Button")->text(), "Refresh List");
    ASSERT_NE(button("ok_Button"), nullptr);
    EXPECT_EQ(button("ok_Button")->text(), "OK");

    QTableWidget* table = grid();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->columnCount(), 3);
    const char* headers[] = {" ", "Model", "Information"};
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(table->horizontalHeaderItem(column)->text(), headers[column]);
    }
    // Exact for the tick column. The model column only has a floor, since it may grow to fit its
    // text (see ModelColumnFitsEveryModelInTheWindowsFont).
    EXPECT_EQ(table->columnWidth(0), 47);   // 700 twips
    EXPECT_GE(table->columnWidth(1), 67);   // 1000 twips at least
    EXPECT_GT(table->columnWidth(2), 100);  // the rest of the grid
    // Cells are never edited in place; ticking goes through the check state only.
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    for (int column = 1; column < 3; ++column) {
        // Only row 0 is checked, and the loop starts at column 1 because column 0 holds the check
        // box.
        EXPECT_EQ(table->item(0, column)->textAlignment(), int(Qt::AlignLeft | Qt::AlignTop));
    }
}

TEST_F(ConnectFormTest, ShowsTheListedInstrumentsEachWithItsTick) {
    // Bound instruments are named by their information text; the row whose description equals
    // kTwenty, row 1, is the one expected ticked.
    state_.instruments.connect_scan_device = {kTwenty};  // bound now
    load();

    ASSERT_EQ(grid()->rowCount(), 3);
    const QString models[] = {"TM-620A", "DM-3058E", "RV-880"};
    const QString descriptions[] = {kTc, kTwenty, kRelay};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(cell(k, 1), models[k]);
        EXPECT_EQ(cell(k, 2), descriptions[k]);
        const QTableWidgetItem* tick = grid()->item(k, 0);
        ASSERT_NE(tick, nullptr) << k;
        EXPECT_TRUE(tick->flags() & Qt::ItemIsUserCheckable) << k;
        EXPECT_TRUE(tick->flags() & Qt::ItemIsEnabled) << k;
    }
    // connect_ticks gives the ticked grid rows, not resource indices.
    EXPECT_EQ(connect_ticks(*form_), std::vector<int>{1}) << "the bound instrument is ticked";
}

TEST_F(ConnectFormTest, NoResourceLeavesTheHeaderAlone) {
    // An empty listing: no rows, no ticks, and the header still names its columns.
    load({});

    EXPECT_EQ(grid()->rowCount(), 0);
    EXPECT_EQ(grid()->horizontalHeaderItem(2)->text(), "Information");
    EXPECT_TRUE(connect_ticks(*form_).empty());
}

// An empty list says what was searched and where to change it; a list that fills
// again drops the hint.
TEST_F(ConnectFormTest, AnEmptyListSaysWhichVisaLibraryAndResourceFileWereSearched) {
    // The folder and both paths vanish at the end of the test. The present file exists but holds
    // only a newline, while the missing one is never written.
    QTemporaryDir folder;
    const std::string present = folder.filePath("resources.ini").toStdString();
    std::ofstream(present) << "\n";
    const std::string missing = folder.filePath("nowhere.ini").toStdString();
    // Each case pairs a choice of library and resource file with the exact hint. The last case
    // expects the escape byte in the library name to appear as the four printable characters \x1b.
    const struct {
        const char* what;
        visa::VisaChoice choice;
        QString hint;
    } cases[] = {
        {"a vendor library",
         {"/opt/vendor/libvisa.so", ""},
         "No instrument with a scanner card answered through the VISA library "
         "/opt/vendor/libvisa.so. Check that the instruments are switched on and connected, "
         "then press Refresh List. To use another VISA library, set QUILLON_VISA_LIBRARY to it "
         "(or to builtin for Quillon's own layer, with QUILLON_VISA_RESOURCES naming its "
         "resource file) and start Quillon again."},
        {"the built-in layer and its resource file",
         {"", present},
         "No instrument with a scanner card answered through Quillon's built-in VISA layer, "
         "from the resource file " +
             QString::fromStdString(present) +
             ". Check that the instruments are switched on and connected (and listed in that "
             "file), then press Refresh List. To use another resource file, set "
             "QUILLON_VISA_RESOURCES to it; for a vendor VISA library, set "
             "QUILLON_VISA_LIBRARY; then start Quillon again."},
        {"the built-in layer, its resource file missing",
         {"", missing},
         "No instrument answered: Quillon's built-in VISA layer serves the instruments of a "
         "resource file, and " +
             QString::fromStdString(missing) +
             " does not exist. Write it (the README shows how), or set QUILLON_VISA_RESOURCES "
             "to your resource file, and start Quillon again; to use a vendor VISA library, "
             "set QUILLON_VISA_LIBRARY to it."},
        {"the built-in layer without a resource file",
         {"", ""},
         "No instrument answered: Quillon's built-in VISA layer serves the instruments of a "
         "resource file, and there is none because neither QUILLON_VISA_RESOURCES nor HOME "
         "is set. Set QUILLON_VISA_RESOURCES to your resource file and start Quillon again; "
         "to use a vendor VISA library, set QUILLON_VISA_LIBRARY to it."},
        {"a name with a control character",
         {"libvisa\x1b[2J.so", ""},
         "No instrument with a scanner card answered through the VISA library "
         "libvisa\\x1b[2J.so. Check that the instruments are switched on and connected, "
         "then press Refresh List. To use another VISA library, set QUILLON_VISA_LIBRARY to it "
         "(or to builtin for Quillon's own layer, with QUILLON_VISA_RESOURCES naming its "
         "resource file) and start Quillon again."},
    };
    // Every case loads a new window over an empty listing, so no hint text carries over from the
    // case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ConnectForm& form = load({}, c.choice);
        form.show();
        const auto* hint = form.findChild<QLabel*>("No_Instrument_Hint");
        ASSERT_NE(hint, nullptr);
        EXPECT_TRUE(hint->isVisible());
        EXPECT_EQ(hint->text(), c.hint);
        // Keyboard-selectable so the path in it can be copied; the tab focus is checked for the
        // same label next.
        EXPECT_TRUE(hint->textInteractionFlags() & Qt::TextSelectableByKeyboard);
        EXPECT_TRUE(hint->focusPolicy() & Qt::TabFocus) << "a screen reader reaches it";
        // A long path must wrap: the label's right edge may not pass the window's content area.
        EXPECT_LE(hint->geometry().right(), form.contentsRect().right()) << "inside the window";
    }

    // An instrument that answers again at Refresh List takes the hint's place.
    ConnectForm& form = load({demo_resources().front()}, {"", present});
    form.show();
    visa::SimulatedInstrument* tc = visa_->simulated("USB0::0x1AB1::0x0C94::SIM2001::INSTR");
    // Set one past the queries made so far, so the next query and every later one go unanswered.
    // Setting it back to 0 below lets the instrument answer again.
    tc->faults().silent_from_query = tc->query_count() + 1;
    button("Find_Button")->click();
    // The silent instrument drops out of the refreshed list, leaving it empty and the hint shown.
    ASSERT_EQ(grid()->rowCount(), 0);
    EXPECT_TRUE(form.findChild<QLabel*>("No_Instrument_Hint")->isVisible());
    tc->faults().silent_from_query = 0;
    button("Find_Button")->click();
    EXPECT_EQ(grid()->rowCount(), 1);
    EXPECT_FALSE(form.findChild<QLabel*>("No_Instrument_Hint")->isVisible());
}

TEST_F(ConnectFormTest, TicksInTheGridAreTheControllersTicks) {
    load();

    set_connect_ticks(*form_, {0, 2});
    // The controller holds four ticks whatever the listing. Grid rows 0 and 2 map to entries 0 and
    // 2, and the fourth entry stays false.
    EXPECT_EQ(controller_ticks(), (std::vector<bool>{true, false, true, false}));
    set_connect_ticks(*form_, {1});
    EXPECT_EQ(controller_ticks(), (std::vector<bool>{false, true, false, false}));
    // Ticking changes only the controller's ticks; neither the view nor the bound device list is
    // touched.
    EXPECT_EQ(view_.calls, 0) << "ticking binds nothing";
    EXPECT_TRUE(state_.instruments.connect_scan_device.isEmpty());
}

TEST_F(ConnectFormTest, KeyboardMovesBetweenRowsAndSpaceTicks) {
    ConnectForm& form = load();
    form.show();
    // Key events reach only a window that is exposed and active.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();

    // The grid is reached with Tab like the buttons.
    EXPECT_TRUE(grid()->focusPolicy() & Qt::TabFocus);
    EXPECT_TRUE(button("Find_Button")->focusPolicy() & Qt::TabFocus);
    EXPECT_TRUE(button("ok_Button")->focusPolicy() & Qt::TabFocus);
    grid()->setFocus();

    // No cell was made current, yet Space ticks row 0, the row the grid starts on.
    QTest::keyClick(grid(), Qt::Key_Space);
    EXPECT_EQ(connect_ticks(form), std::vector<int>{0});
    QTest::keyClick(grid(), Qt::Key_Down);
    QTest::keyClick(grid(), Qt::Key_Down);
    QTest::keyClick(grid(), Qt::Key_Space);
    EXPECT_EQ(connect_ticks(form), (std::vector<int>{0, 2}));
    QTest::keyClick(grid(), Qt::Key_Up);
    QTest::keyClick(grid(), Qt::Key_Up);
    QTest::keyClick(grid(), Qt::Key_Space);
    // Up twice from row 2 returns to row 0, whose tick Space removes, leaving only row 2.
    EXPECT_EQ(connect_ticks(form), std::vector<int>{2}) << "Space again unticks";
    EXPECT_EQ(controller_ticks(), (std::vector<bool>{false, false, true, false}));
}

// The README's "Space ticks the selected row": also when the model or information cell
// of the row is current.
TEST_F(ConnectFormTest, SpaceTicksTheSelectedRowWhateverColumnIsCurrent) {
    // Each column gets a freshly loaded window, so ticks from the previous pass cannot mask a
    // failure.
    for (const int column : {0, 1, 2}) {
        SCOPED_TRACE(::testing::Message() << "current column " << column);
        ConnectForm& form = load();
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        grid()->setFocus();
        // Row 1 with the chosen column current; Space must act on the row whatever the column.
        grid()->setCurrentCell(1, column);

        QTest::keyClick(grid(), Qt::Key_Space);
        EXPECT_EQ(connect_ticks(form), std::vector<int>{1});
        EXPECT_EQ(controller_ticks(), (std::vector<bool>{false, true, false, false}));
        QTest::keyClick(grid(), Qt::Key_Space);
        EXPECT_TRUE(connect_ticks(form).empty()) << "Space again unticks";
        // Unticking moves neither the current row nor the selection.
        EXPECT_EQ(grid()->currentRow(), 1) << "the selection stays";
        EXPECT_EQ(view_.calls, 0);
    }
}

// A screen reader ticks with the check box's Toggle action, as the README's operator
// does with Space.
TEST_F(ConnectFormTest, TheCheckBoxsToggleActionTicksAndUnticksTheRow) {
    ConnectForm& form = load();
    form.show();
    // The grid's accessibility interface exposes the table interface used to reach single cells.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid());
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableInterface(), nullptr);
    const QString toggle = QAccessibleActionInterface::toggleAction();
    for (const int row : {2, 0}) {
        SCOPED_TRACE(row);
        // Column 0 is the check-box cell of each row.
        QAccessibleInterface* check = table->tableInterface()->cellAt(row, 0);
        ASSERT_NE(check, nullptr);
        QAccessibleActionInterface* actions = check->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_TRUE(actions->actionNames().contains(toggle));
        EXPECT_EQ(actions->keyBindingsForAction(toggle), QStringList{"Space"});

        // Rows are toggled in the order 2 then 0; connect_ticks still reports them ascending.
        actions->doAction(toggle);
        EXPECT_TRUE(check->state().checked);
        EXPECT_TRUE(controller_ticks()[row]);
    }
    EXPECT_EQ(connect_ticks(form), (std::vector<int>{0, 2}));
    // The same cell reached as a child of the table, as the bus walks it.
    QAccessibleInterface* again =
        table->child(table->indexOfChild(table->tableInterface()->cellAt(2, 0)));
    ASSERT_NE(again, nullptr);
    again->actionInterface()->doAction(toggle);
    EXPECT_FALSE(again->state().checked);
    EXPECT_EQ(connect_ticks(form), std::vector<int>{0});
    EXPECT_EQ(controller_ticks(), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(view_.calls, 0) << "ticking binds nothing";

    // The other cells of a row have no check box to toggle.
    QAccessibleInterface* model = table->tableInterface()->cellAt(1, 1);
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->state().checkable);
    // Accepts either no action interface at all or one that offers no action.
    EXPECT_TRUE(model->actionInterface() == nullptr ||
                model->actionInterface()->actionNames().isEmpty());
}

// The table as the bus walks it: header cells, then each row's cells, in the order the
// list's own focus and selection events count them.
TEST_F(ConnectFormTest, TheTableReadsItsHeadersAndCellsInOrder) {
    ConnectForm& form = load();
    form.show();
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->role(), QAccessible::Table);
    // The children include a header row above the rows and a header column left of them, so every
    // row, the header row included, spans 3 + 1 children. Children 1 to 3 are the column headers,
    // which puts "Model", the second, at child 2.
    ASSERT_EQ(table->childCount(), (3 + 1) * (3 + 1));
    EXPECT_EQ(table->child(2)->role(), QAccessible::ColumnHeader);
    EXPECT_EQ(table->child(2)->text(QAccessible::Name), "Model");
    // Row 1 (the second instrument), column 2 (information): (1 + 1) * 4 + 2 + 1.
    QAccessibleInterface* information = table->child(11);
    ASSERT_NE(information, nullptr);
    EXPECT_EQ(information->role(), QAccessible::Cell);
    EXPECT_EQ(information->text(QAccessible::Name), kTwenty);
    EXPECT_EQ(information->tableCellInterface()->rowIndex(), 1);
    EXPECT_EQ(information->tableCellInterface()->columnIndex(), 2);
    EXPECT_EQ(table->indexOfChild(information), 11);
    EXPECT_EQ(information->parent()->object(), grid());

    // Rows are selected as with the keyboard.
    ASSERT_TRUE(table->tableInterface()->selectRow(2));
    EXPECT_EQ(grid()->currentRow(), 2);
    EXPECT_EQ(table->tableInterface()->selectedRows(), QList<int>{2});
    EXPECT_TRUE(connect_ticks(form).empty()) << "selecting ticks nothing";

    // A refresh with fewer rows leaves the gone rows' cells invalid, not dangling.
    QAccessibleInterface* last = table->tableInterface()->cellAt(2, 2);
    ASSERT_NE(last, nullptr);
    visa::SimulatedInstrument* relay = visa_->simulated("GPIB0::9::INSTR");
    // The relay-card instrument stops answering, so the refresh lists two rows.
    relay->faults().silent_from_query = relay->query_count() + 1;
    button("Find_Button")->click();
    ASSERT_EQ(grid()->rowCount(), 2);
    EXPECT_FALSE(last->isValid());
    // (2 + 1) * (3 + 1) = 12 children once a row is gone.
    EXPECT_EQ(table->childCount(), (2 + 1) * (3 + 1));
}

TEST_F(ConnectFormTest, EveryControlIsExposedWithItsCaption) {
    ConnectForm& form = load();
    // Row 1 is ticked first, so the loop can check that only its check cell reports checked.
    set_connect_ticks(form, {1});

    auto name_of = [](QObject* object) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
        return accessible ? accessible->text(QAccessible::Name) : QString();
    };
    EXPECT_EQ(name_of(button("Find_Button")), "Refresh List");
    EXPECT_EQ(name_of(button("ok_Button")), "OK");
    // The grid takes its accessible name from the label above it.
    EXPECT_EQ(name_of(grid()), "Select Instrument");

    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid());
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableInterface(), nullptr);
    // A check cell is named "Connect", the model and the information text, joined by single
    // spaces.
    const QString expected[] = {"Connect TM-620A " + kTc, "Connect DM-3058E " + kTwenty,
                                "Connect RV-880 " + kRelay};
    for (int row = 0; row < 3; ++row) {
        QAccessibleInterface* check = table->tableInterface()->cellAt(row, 0);
        ASSERT_NE(check, nullptr) << row;
        EXPECT_EQ(check->text(QAccessible::Name), expected[row]);
        EXPECT_TRUE(check->state().checkable) << row;
        EXPECT_EQ(bool(check->state().checked), row == 1) << row;
    }
}

TEST_F(ConnectFormTest, ModelColumnFitsEveryModelInTheWindowsFont) {
    struct Case {
        const char* what;
        int point_size;  // 0: the default font
    };
    // Saved so each case and later tests start from the default application font.
    const QFont default_font = QApplication::font();
    for (const Case& c : {Case{"default font", 0}, Case{"large font", 24}}) {
        SCOPED_TRACE(c.what);
        if (c.point_size > 0) {
            QFont large = default_font;
            large.setPointSize(c.point_size);
            QApplication::setFont(large);
        }
        load().show();
        // Restored right after the window is built and shown, before any check, so a failed check
        // cannot leave the large font to later cases.
        QApplication::setFont(default_font);

        const QFontMetrics metrics(grid()->font());
        // Text in a cell keeps a margin on either side.
        const int margins = 2 * (grid()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
        EXPECT_GE(grid()->columnWidth(1), 67);
        for (const QString model : {"DM-3058E", "TM-620A", "RV-880"}) {
            EXPECT_GE(grid()->columnWidth(1), metrics.horizontalAdvance(model) + margins)
                << model.toStdString();
        }
        // The model column may grow, but never so far that the information column ends up narrower
        // than it.
        EXPECT_GT(grid()->columnWidth(2), grid()->columnWidth(1)) << "information keeps its room";
    }
}

TEST_F(ConnectFormTest, RefreshShowsTheNewListingWithTheBoundInstrumentsTicked) {
    state_.instruments.connect_scan_device = {kTwenty};
    ConnectForm& form = load();
    // The operator's ticks, rows 0 and 2, differ from the bound set on purpose, so the refresh
    // must replace them.
    set_connect_ticks(form, {0, 2});

    // The relay-card instrument stops answering; the operator's ticks give way to the
    // bound set.
    visa::SimulatedInstrument* relay = visa_->simulated("GPIB0::9::INSTR");
    relay->faults().silent_from_query = relay->query_count() + 1;
    // Refresh List discovers again: the relay row is gone and the ticks are rebuilt from the bound
    // device, kTwenty, on row 1.
    button("Find_Button")->click();

    ASSERT_EQ(grid()->rowCount(), 2);
    EXPECT_EQ(cell(1, 2), kTwenty);
    EXPECT_EQ(connect_ticks(form), std::vector<int>{1});
    EXPECT_EQ(controller_ticks(), (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(view_.calls, 0);
}

TEST_F(ConnectFormTest, OkAndTheCloseBoxOnlyCloseTheWindow) {
    struct Case {
        const char* what;
        bool press_ok;
        int result;
    };
    // Three ways out of the window. Escape and the close box are both told apart from OK by
    // press_ok, and the name picks between them.
    for (const Case& c :
         {Case{"OK", true, QDialog::Accepted}, Case{"close box", false, QDialog::Rejected},
          Case{"Escape", false, QDialog::Rejected}}) {
        SCOPED_TRACE(c.what);
        ConnectForm& form = load();
        form.show();
        set_connect_ticks(form, {1});

        if (c.press_ok) {
            button("ok_Button")->click();
        } else if (std::string(c.what) == "Escape") {
            QTest::keyClick(&form, Qt::Key_Escape);
        } else {
            // close() returns true only when the window accepted the close.
            EXPECT_TRUE(form.close());
        }

        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.result(), c.result);
        // Only OK reports true; Escape and the close box reject the window.
        EXPECT_EQ(form.accepted_with_ok(), c.press_ok);
        // Binding is the caller's, after the window has gone.
        EXPECT_EQ(view_.calls, 0);
        EXPECT_TRUE(state_.instruments.connect_scan_device.isEmpty());
        // Closing keeps the controller's ticks for the caller to bind from.
        EXPECT_EQ(controller_ticks(), (std::vector<bool>{false, true, false, false}));
    }
}

TEST_F(ConnectFormTest, ModalWindowReturnsWhenClosed) {
    struct Case {
        const char* name;
        bool press_ok;
        int result;
    };
    for (const Case& c :
         {Case{"OK", true, QDialog::Accepted}, Case{"close box", false, QDialog::Rejected}}) {
        SCOPED_TRACE(c.name);
        ConnectForm& form = load();
        // A zero timeout runs once exec's event loop is running, so the checks inside see a modal,
        // visible window.
        QTimer::singleShot(0, &form, [&] {
            EXPECT_TRUE(form.isModal() && form.isVisible());
            if (c.press_ok) {
                button("ok_Button")->click();
            } else {
                form.close();
            }
        });
        // A window that failed to close ends the wait instead of hanging the test.
        QTimer::singleShot(10000, &form, [&] {
            ADD_FAILURE() << "the window stayed open";
            // done(-1) makes exec return -1, which matches neither expected result, so the case
            // fails as well as returning.
            form.done(-1);
        });

        // exec blocks until one of the timers closes the window.
        EXPECT_EQ(form.exec(), c.result);

        EXPECT_EQ(form.accepted_with_ok(), c.press_ok);
        EXPECT_FALSE(form.isVisible());
    }
}

// "Search Network…" with the search behind a seam: the window over the built-in layer
// of a resource file holding the thermocouple meter.
class NetworkSearchTest : public ConnectFormTest {
  protected:
    // One simulated entry under a comment line. Appended sections must leave this text as it is,
    // since later checks expect kFileText followed by the new sections.
    static constexpr const char* kFileText =
        "; bench 7\n[USB0::0x1AB1::0x0C94::SIM2001::INSTR]\nkind = simulated\nmodel = TM-620A\n"
        "serial = SIM2001\ncard = 3\n";

    NetworkSearchTest() {
        file_ = folder_.filePath("resources.ini").toStdString();
        // Written in binary so later byte-for-byte comparisons with file_text see exactly these
        // bytes.
        std::ofstream(file_, std::ios::binary) << kFileText;
    }
    // Runs before the base fixture's members are destroyed. The form goes first, then every pool
    // task is waited for, so no search thread still runs when the layer and the dialogs it was
    // handed are destroyed.
    ~NetworkSearchTest() override {
        form_.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    // The window, its search answering with `found`.
    ConnectForm& open(std::vector<NetworkInstrument> found, bool builtin = true) {
        // With the built-in layer the resource file is the fixture's file; otherwise a vendor
        // library path is named and no resource file is given.
        const visa::VisaChoice choice =
            builtin ? visa::VisaChoice{"", file_} : visa::VisaChoice{"/opt/vendor/libvisa.so", ""};
        // The layer reads the file written by the constructor, or whatever a test wrote there
        // since.
        ConnectForm& form = load_visa(BuiltinVisa::from_file(file_, clock_), choice);
        // The layer is handed over only for the built-in choice; a vendor choice gets null, and
        // the add step must then explain instead of writing.
        form.set_network_search(
            {&dialogs_, [found] { return found; }, builtin ? visa_.get() : nullptr});
        form.show();
        return form;
    }
    // Presses the button and waits for the search's end.
    void search() {
        // The search ends later on a pool thread, so events are pumped until the form reports it
        // idle; the assertion fails if it never does.
        QTest::mouseClick(button("SearchNetworkButton"), Qt::LeftButton);
        ASSERT_TRUE(testing::run_events_until([&] { return !form_->network_search_running(); }));
    }
    QTableWidget* list() const { return form_->findChild<QTableWidget*>("Network_List"); }
    std::string file_text() const {
        // Read whole and in binary so comparisons catch any byte the add step changed.
        std::ifstream in(file_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    QTemporaryDir folder_;
    std::string file_;
};

// Loopback addresses where nothing listens: the refresh after adding them asks nothing
// outside this machine.
const NetworkInstrument kDmm{"127.0.0.5", "MAKER,DM-3058E,SIM3002,1.0", "DM-3058E", "SIM3002"};
// An empty identity is listed as "(no identity)" with an empty serial.
const NetworkInstrument kQuiet{"127.0.0.6", "", "", ""};

TEST_F(NetworkSearchTest, TheButtonIsReachedByKeyboardAndNamedForAssistiveTools) {
    ConnectForm& form = open({});
    QPushButton* search_button = button("SearchNetworkButton");
    ASSERT_NE(search_button, nullptr);
    EXPECT_TRUE(search_button->isVisible());
    EXPECT_EQ(search_button->text(), "Search Network\u2026");
    EXPECT_TRUE(search_button->focusPolicy() & Qt::TabFocus);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(search_button);
    ASSERT_NE(accessible, nullptr);
    // The accessible name leaves out the ellipsis shown on the button.
    EXPECT_EQ(accessible->text(QAccessible::Name), "Search Network");
    EXPECT_FALSE(form.findChild<QWidget*>("Network_Box")->isVisible())
        << "nothing to show before a search";

    // Keyboard: Space on the focused button starts the search.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    search_button->setFocus();
    // Space starts the search; an empty answer brings the information message titled Search
    // Network.
    QTest::keyClick(search_button, Qt::Key_Space);
    ASSERT_TRUE(testing::run_events_until([&] { return !dialogs_.messages().empty(); }));
    EXPECT_EQ(dialogs_.messages().front().title, "Search Network");

    // A window without what the search needs shows no such button.
    ConnectForm& plain = load();
    // isVisibleTo is used because this plain window is never shown; it was loaded without
    // set_network_search.
    EXPECT_FALSE(plain.findChild<QPushButton*>("SearchNetworkButton")->isVisibleTo(&plain));
}

TEST_F(NetworkSearchTest, ListsWhatAnsweredAndAddsTheTickedOnesToTheResourceFile) {
    // Shares its model with the file's simulated entry but not its serial or address, and is still
    // offered and added.
    const NetworkInstrument third{"127.0.0.7", "MAKER,TM-620A,SIM2099,1.0", "TM-620A", "SIM2099"};
    open({kDmm, kQuiet, third});
    search();

    ASSERT_TRUE(form_->findChild<QWidget*>("Network_Box")->isVisible());
    ASSERT_EQ(list()->rowCount(), 3);
    const QString rows[3][3] = {{"127.0.0.5", "DM-3058E", "SIM3002"},
                                {"127.0.0.6", "(no identity)", ""},
                                {"127.0.0.7", "TM-620A", "SIM2099"}};
    for (int k = 0; k < 3; ++k) {
        for (int column = 1; column <= 3; ++column) {
            EXPECT_EQ(list()->item(k, column)->text(), rows[k][column - 1]) << k << "," << column;
        }
        // Every found instrument starts ticked, so adding everything takes one press.
        EXPECT_EQ(list()->item(k, 0)->checkState(), Qt::Checked) << "offered ticked";
    }
    // A search that found something shows the list rather than a message.
    EXPECT_TRUE(dialogs_.messages().empty());

    // The operator leaves out the one that did not say who it is.
    list()->item(1, 0)->setCheckState(Qt::Unchecked);
    visa::SimulatedInstrument* tc = visa_->simulated("USB0::0x1AB1::0x0C94::SIM2001::INSTR");
    // Queries to the simulated meter are counted, so a rise afterwards proves the add step
    // refreshed the list.
    const int asked_before = tc->query_count();
    button("Add_Network_Button")->click();

    // Each added instrument becomes a section named after its host with the inst0 device, kind
    // vxi11 and its host, appended after a blank line; the unticked quiet one is left out.
    EXPECT_EQ(file_text(),
              std::string(kFileText) +
                  "\n[TCPIP0::127.0.0.5::inst0::INSTR]\nkind = vxi11\nhost = 127.0.0.5\n"
                  "\n[TCPIP0::127.0.0.7::inst0::INSTR]\nkind = vxi11\nhost = 127.0.0.7\n");
    ASSERT_EQ(dialogs_.messages().size(), 1u);
    EXPECT_EQ(dialogs_.messages()[0].text,
              "Added to the resource file " + QString::fromStdString(file_) +
                  ":\nTCPIP0::127.0.0.5::inst0::INSTR\nTCPIP0::127.0.0.7::inst0::INSTR\n\n"
                  "The instrument list has been refreshed: each of them with a scanner card is "
                  "listed there to tick.");
    // The message is owned by the connect window, so it appears over it.
    EXPECT_EQ(dialogs_.messages()[0].owner, form_.get());
    EXPECT_GT(tc->query_count(), asked_before) << "the list was discovered again";
    // Served from now on, as after a restart.
    std::vector<std::string> served;
    // The layer serves the new entries at once, without rereading the file at a restart.
    for (const ResourceEntry& entry : visa_->resources()) {
        if (entry.kind == ResourceEntry::Kind::Vxi11) {
            served.push_back(entry.name + " " + entry.host + " " + entry.device);
        }
    }
    EXPECT_EQ(served,
              (std::vector<std::string>{"TCPIP0::127.0.0.5::inst0::INSTR 127.0.0.5 inst0",
                                        "TCPIP0::127.0.0.7::inst0::INSTR 127.0.0.7 inst0"}));
    // The loopback hosts do not answer, so the refreshed grid still lists only the simulated
    // meter.
    EXPECT_EQ(grid()->rowCount(), 1);

    // Added once: a second press adds nothing and says so.
    dialogs_.clear_messages();
    const std::string once = file_text();
    // Both sections are already in the file, so the press writes nothing and names them in its
    // message.
    button("Add_Network_Button")->click();
    EXPECT_EQ(file_text(), once);
    ASSERT_EQ(dialogs_.messages().size(), 1u);
    EXPECT_EQ(dialogs_.messages()[0].text,
              "Already in the resource file " + QString::fromStdString(file_) +
                  ", so not added again:\nTCPIP0::127.0.0.5::inst0::INSTR\n"
                  "TCPIP0::127.0.0.7::inst0::INSTR");
}

TEST_F(NetworkSearchTest, NothingAnsweredSaysWhyAndHowToNameAnInstrumentByHand) {
    // Every no-answer message starts with this text; the rest depends on the layer.
    const QString common =
        "No VXI-11 instrument answered the network search. It asks once on every network "
        "interface of this computer, and such broadcasts do not cross routers into other "
        "subnets; in many labs Wi-Fi does not pass them either. Check that the instruments "
        "are switched on and on this computer's network, then press Search Network\u2026 "
        "again.\n\n";
    const struct {
        const char* what;
        bool builtin;
        QString hint;
    } cases[] = {
        {"the built-in layer", true,
         "An instrument whose address you know can be added by hand: write a section like "
         "this one, with its address, into the resource file " +
             QString::fromStdString(file_) +
             " and press Refresh List.\n\n"
             "[TCPIP0::192.168.1.20::inst0::INSTR]\nkind = vxi11\nhost = 192.168.1.20"},
        {"a vendor library", false,
         "An instrument whose address you know is named in the configuration of the VISA "
         "library /opt/vendor/libvisa.so, for example as TCPIP0::192.168.1.20::inst0::INSTR."},
    };
    // Each case reopens the window with an empty answer over the unchanged file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs_.clear_messages();
        open({}, c.builtin);
        search();

        ASSERT_EQ(dialogs_.messages().size(), 1u);
        EXPECT_EQ(dialogs_.messages()[0].text, common + c.hint);
        EXPECT_EQ(dialogs_.messages()[0].icon, MessageIcon::Information);
        EXPECT_FALSE(form_->findChild<QWidget*>("Network_Box")->isVisible());
        EXPECT_EQ(file_text(), kFileText);
        // Once the search ends, the button is enabled again for another search.
        EXPECT_TRUE(button("SearchNetworkButton")->isEnabled()) << "ready to search again";
    }
}

TEST_F(NetworkSearchTest, AResourceFileThatCannotTakeThemIsNamedAndLeftAsItWas) {
    struct Case {
        const char* what;
        bool builtin;
        std::string file_text;
        QString message;
    };
    // A byte that is not valid UTF-8, which must make the add step refuse the file.
    const std::string latin1 = "; M\xfcller\n";
    const Case cases[] = {
        {"a vendor library", false, kFileText,
         "Quillon uses the VISA library /opt/vendor/libvisa.so, which does not read Quillon's "
         "resource file. Add the instruments with that library's own configuration tool, under "
         "these names:\nTCPIP0::127.0.0.5::inst0::INSTR"},
        {"a file that is not UTF-8", true, latin1,
         "The resource file " + QString::fromStdString(file_) +
             " was not changed: it is not a resource file (larger than 1 MiB, or not UTF-8 "
             "text). Check the file, or write a section for each instrument into it by hand, "
             "for example:\n\n[TCPIP0::127.0.0.5::inst0::INSTR]\nkind = vxi11\nhost = 127.0.0.5"},
    };
    // Each case overwrites the file first, so the refusal is checked against the very bytes
    // written.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(file_, std::ios::binary | std::ios::trunc) << c.file_text;
        dialogs_.clear_messages();
        open({kDmm}, c.builtin);
        search();
        button("Add_Network_Button")->click();

        ASSERT_EQ(dialogs_.messages().size(), 1u);
        EXPECT_EQ(dialogs_.messages()[0].text, c.message);
        EXPECT_EQ(dialogs_.messages()[0].icon, MessageIcon::Warning);
        // A refusal leaves the file byte for byte as it was.
        EXPECT_EQ(file_text(), c.file_text);
    }

    // Nothing ticked: nothing to add, and the box says what to do.
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << kFileText;
    dialogs_.clear_messages();
    open({kDmm});
    search();
    // The only found row is unticked, so the press finds nothing to add.
    list()->item(0, 0)->setCheckState(Qt::Unchecked);
    button("Add_Network_Button")->click();
    ASSERT_EQ(dialogs_.messages().size(), 1u);
    EXPECT_EQ(dialogs_.messages()[0].text,
              "No instrument is ticked in the list Found on the Network. Tick the ones to add, "
              "then press Add to Resource File.");
    EXPECT_EQ(file_text(), kFileText);
}

// The search runs on a pool thread: the window answers meanwhile and shows that it
// searches; closing or deleting it before the search ends shows nothing afterwards.
TEST_F(NetworkSearchTest, TheWindowGoesOnWhileItSearchesAndMayCloseMeanwhile) {
    // The same run twice: once the window is closed while searching, once it is destroyed.
    for (const bool delete_it : {false, true}) {
        SCOPED_TRACE(delete_it ? "deleted" : "closed");
        dialogs_.clear_messages();
        // The search lambda blocks on this promise, keeping the search running until the test
        // releases it.
        auto release = std::make_shared<std::promise<void>>();
        std::shared_future<void> released = release->get_future().share();
        // Shared with the lambda to count how many searches actually started.
        auto searches = std::make_shared<std::atomic<int>>(0);
        ConnectForm& form = open({});
        // Replaces the search installed by open with the blocking one.
        form.set_network_search({&dialogs_,
                                 [released, searches] {
                                     ++*searches;
                                     released.wait();
                                     return std::vector<NetworkInstrument>{kDmm};
                                 },
                                 visa_.get()});
        QPushButton* search_button = button("SearchNetworkButton");
        // The click starts the search at once; no event processing is needed before the checks.
        search_button->click();

        EXPECT_TRUE(form.network_search_running());
        EXPECT_FALSE(search_button->isEnabled());
        EXPECT_EQ(search_button->text(), "Searching\u2026");
        // The window goes on: ticks and Refresh List work.
        set_connect_ticks(form, {0});
        EXPECT_EQ(controller_ticks(), (std::vector<bool>{true, false, false, false}));
        button("Find_Button")->click();
        EXPECT_EQ(grid()->rowCount(), 1);
        form.search_network();  // a second search while one runs does nothing

        // The window goes away while the search is still blocked.
        if (delete_it) {
            form_.reset();
        } else {
            EXPECT_TRUE(form.close());
        }
        // Released only after the window is gone, so the result arrives for a window that no
        // longer waits for it.
        release->set_value();
        // The pool is drained before events are processed, so whatever the finished search posts
        // back is already queued when they run.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();

        // One start in all, so the extra search_network call above really did nothing.
        EXPECT_EQ(searches->load(), 1);
        EXPECT_TRUE(dialogs_.messages().empty()) << "nobody waits for the answer any more";
        // Only a window that still exists is checked: it is idle, its button enabled and no list
        // shown.
        if (!delete_it) {
            EXPECT_FALSE(form.network_search_running());
            EXPECT_TRUE(search_button->isEnabled());
            EXPECT_FALSE(form.findChild<QWidget*>("Network_Box")->isVisible());
        }
    }
}

}  // namespace
}  // namespace quillon
