#include "windows/connect_form.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "acquisition/program_state.h"
#include "instrument/builtin_visa.h"
#include "instrument/transport.h"
#include "platform/clock.h"
#include "support/controls.h"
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
    void unload_settings_window() override { ++calls; }
    void unload_binding_windows() override { ++calls; }
    void select_channel_tab(int) override { ++calls; }
    void show_bound_slot(int) override { ++calls; }
    void finish_bound_slots(int) override { ++calls; }
    void show_nothing_bound() override { ++calls; }
    void stop_run() override { ++calls; }
    int calls = 0;
};

const QString kTc = QStringLiteral("SIM2001 --  TC-Scanner Card  -- 10ch");
const QString kTwenty = QStringLiteral("SIM3002 -- 20ch");
const QString kRelay = QStringLiteral("SIM4003 -- 10 ch + 10 relay -- 20ch");

// The demo instruments: three with cards, the meter without one second in find order.
std::vector<ResourceEntry> demo_resources() {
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
    ConnectFormTest() { application(); }

    // Discovers the given resources as the main window does before it shows the window,
    // then builds the window over the listing.
    ConnectForm& load(std::vector<ResourceEntry> resources = demo_resources()) {
        form_.reset();
        controller_.reset();
        transport_.reset();
        visa_ = std::make_unique<BuiltinVisa>(std::move(resources), clock_);
        transport_ = std::make_unique<Transport>(state_.instruments, *visa_, clock_);
        controller_ =
            std::make_unique<ConnectionController>(state_, *transport_, clock_, dialogs_, view_);
        controller_->discover();
        form_ = std::make_unique<ConnectForm>(*controller_);
        return *form_;
    }

    QTableWidget* grid() const { return form_->findChild<QTableWidget*>("Connect_MSFlexGrid"); }
    QPushButton* button(const char* name) const { return form_->findChild<QPushButton*>(name); }
    QString cell(int row, int column) const {
        const QTableWidgetItem* item = grid()->item(row, column);
        return item ? item->text() : QString();
    }
    std::vector<bool> controller_ticks() const {
        const RowTicks& ticks = controller_->ticks();
        return std::vector<bool>(ticks.begin(), ticks.end());
    }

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
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowCloseButtonHint);

    const auto labels = form.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), "Select Instrument");
    EXPECT_TRUE(labels[0]->font().bold());
    EXPECT_LT(labels[0]->geometry().bottom(), grid()->geometry().top());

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
    EXPECT_EQ(table->columnWidth(0), 47);   // 700 twips
    EXPECT_GE(table->columnWidth(1), 67);   // 1000 twips at least
    EXPECT_GT(table->columnWidth(2), 100);  // the rest of the grid
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    for (int column = 1; column < 3; ++column) {
        EXPECT_EQ(table->item(0, column)->textAlignment(), int(Qt::AlignLeft | Qt::AlignTop));
    }
}

TEST_F(ConnectFormTest, ShowsTheListedInstrumentsEachWithItsTick) {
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
    EXPECT_EQ(connect_ticks(*form_), std::vector<int>{1}) << "the bound instrument is ticked";
}

TEST_F(ConnectFormTest, NoResourceLeavesTheHeaderAlone) {
    load({});

    EXPECT_EQ(grid()->rowCount(), 0);
    EXPECT_EQ(grid()->horizontalHeaderItem(2)->text(), "Information");
    EXPECT_TRUE(connect_ticks(*form_).empty());
}

TEST_F(ConnectFormTest, TicksInTheGridAreTheControllersTicks) {
    load();

    set_connect_ticks(*form_, {0, 2});
    EXPECT_EQ(controller_ticks(), (std::vector<bool>{true, false, true, false}));
    set_connect_ticks(*form_, {1});
    EXPECT_EQ(controller_ticks(), (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(view_.calls, 0) << "ticking binds nothing";
    EXPECT_TRUE(state_.instruments.connect_scan_device.isEmpty());
}

TEST_F(ConnectFormTest, KeyboardMovesBetweenRowsAndSpaceTicks) {
    ConnectForm& form = load();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();

    // The grid is reached with Tab like the buttons.
    EXPECT_TRUE(grid()->focusPolicy() & Qt::TabFocus);
    EXPECT_TRUE(button("Find_Button")->focusPolicy() & Qt::TabFocus);
    EXPECT_TRUE(button("ok_Button")->focusPolicy() & Qt::TabFocus);
    grid()->setFocus();

    QTest::keyClick(grid(), Qt::Key_Space);
    EXPECT_EQ(connect_ticks(form), std::vector<int>{0});
    QTest::keyClick(grid(), Qt::Key_Down);
    QTest::keyClick(grid(), Qt::Key_Down);
    QTest::keyClick(grid(), Qt::Key_Space);
    EXPECT_EQ(connect_ticks(form), (std::vector<int>{0, 2}));
    QTest::keyClick(grid(), Qt::Key_Up);
    QTest::keyClick(grid(), Qt::Key_Up);
    QTest::keyClick(grid(), Qt::Key_Space);
    EXPECT_EQ(connect_ticks(form), std::vector<int>{2}) << "Space again unticks";
    EXPECT_EQ(controller_ticks(), (std::vector<bool>{false, false, true, false}));
}

TEST_F(ConnectFormTest, EveryControlIsExposedWithItsCaption) {
    ConnectForm& form = load();
    set_connect_ticks(form, {1});

    auto name_of = [](QObject* object) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
        return accessible ? accessible->text(QAccessible::Name) : QString();
    };
    EXPECT_EQ(name_of(button("Find_Button")), "Refresh List");
    EXPECT_EQ(name_of(button("ok_Button")), "OK");
    EXPECT_EQ(name_of(grid()), "Select Instrument");

    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid());
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableInterface(), nullptr);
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
    const QFont default_font = QApplication::font();
    for (const Case& c : {Case{"default font", 0}, Case{"large font", 24}}) {
        SCOPED_TRACE(c.what);
        if (c.point_size > 0) {
            QFont large = default_font;
            large.setPointSize(c.point_size);
            QApplication::setFont(large);
        }
        load().show();
        QApplication::setFont(default_font);

        const QFontMetrics metrics(grid()->font());
        // Text in a cell keeps a margin on either side.
        const int margins = 2 * (grid()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
        EXPECT_GE(grid()->columnWidth(1), 67);
        for (const QString model : {"DM-3058E", "TM-620A", "RV-880"}) {
            EXPECT_GE(grid()->columnWidth(1), metrics.horizontalAdvance(model) + margins)
                << model.toStdString();
        }
        EXPECT_GT(grid()->columnWidth(2), grid()->columnWidth(1)) << "information keeps its room";
    }
}

TEST_F(ConnectFormTest, RefreshShowsTheNewListingWithTheBoundInstrumentsTicked) {
    state_.instruments.connect_scan_device = {kTwenty};
    ConnectForm& form = load();
    set_connect_ticks(form, {0, 2});

    // The relay-card instrument stops answering; the operator's ticks give way to the
    // bound set.
    visa::SimulatedInstrument* relay = visa_->simulated("GPIB0::9::INSTR");
    relay->faults().silent_from_query = relay->query_count() + 1;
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
            EXPECT_TRUE(form.close());
        }

        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.result(), c.result);
        EXPECT_EQ(form.accepted_with_ok(), c.press_ok);
        // Binding is the caller's, after the window has gone.
        EXPECT_EQ(view_.calls, 0);
        EXPECT_TRUE(state_.instruments.connect_scan_device.isEmpty());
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
            form.done(-1);
        });

        EXPECT_EQ(form.exec(), c.result);

        EXPECT_EQ(form.accepted_with_ok(), c.press_ok);
        EXPECT_FALSE(form.isVisible());
    }
}

}  // namespace
}  // namespace quillon
