/*
 * Tests how the main window binds discovered instruments. The connect window, opened from a menu
 * action or the Add/Remove button, ticks listed rows, and OK records them in state_.instruments.
 * Binding fills one tab and channel grid per bound instrument, the scan summary and the enabled
 * controls. Further cases check that the close box keeps a binding while OK resets its settings,
 * that an empty OK unbinds, that CheckDev drops a meter whose connection failed, and that a
 * read-back timeout is reported without unbinding. All run against the simulated instruments of
 * demo_resources through the harness's visa_, transport_ and dialogs_.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <functional>
#include <memory>

#include "acquisition/program_state.h"
#include "instrument/builtin_visa.h"
#include "instrument/transport.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/program_folder.h"
#include "support/controls.h"
#include "support/main_form_harness.h"
#include "support/qt_application.h"
#include "support/scripted_dialogs.h"
#include "windows/app_services.h"
#include "windows/db_set_form.h"
#include "windows/main_form.h"

namespace quillon {
namespace {

using testing::connect_ticks;
using testing::set_connect_ticks;
using visa::BuiltinVisa;
using visa::ResourceEntry;

// The demo set: a known model with a thermocouple card, a meter without a card (not
// listed, but first in the find result), another model with a 20-channel card and a
// known model with the relay card.
std::vector<ResourceEntry> demo_resources() {
    // Four resources but three listed rows, since the card-less meter is not listed. Connect rows
    // 0, 1 and 2 are the TM-620A, DM-3058E and RV-880, so from row 1 on the row number is one less
    // than the find position: row 2 is find position 3.
    return {
        ResourceEntry::simulated_instrument("USB0::1::SIM2001::INSTR", "TM-620A", "SIM2001", 3),
        ResourceEntry::simulated_instrument("GPIB0::22::INSTR", "LX4400", "SIM5004", 0),
        ResourceEntry::simulated_instrument("USB0::2::SIM3002::INSTR", "DM-3058E", "SIM3002", 2),
        ResourceEntry::simulated_instrument("GPIB0::9::INSTR", "RV-880", "SIM4003", 5),
    };
}

// Expected tab captions and connect_scan_device entries for the three card kinds, compared as
// exact strings including their spacing.
const QString kTc = QStringLiteral("SIM2001 --  TC-Scanner Card  -- 10ch");
const QString kTwenty = QStringLiteral("SIM3002 -- 20ch");
const QString kRelay = QStringLiteral("SIM4003 -- 10 ch + 10 relay -- 20ch");

class MainFormBindingTest : public ::testing::Test, protected testing::MainFormHarness {
  protected:
    MainFormBindingTest() : MainFormHarness(demo_resources()) {}

    // Opens the connect window from the main window; `choose` acts in it while it is
    // shown modally (ticks rows, presses OK or closes it).
    void connect_with(const std::function<void(ConnectForm&)>& choose, bool from_menu = true) {
        // The connect window is shown modally, so the trigger or click below returns only after it
        // closes. The zero-delay timer fires inside that modal loop and is what lets `choose` act
        // on the shown window. A failed ASSERT here ends only the lambda, not the test.
        QTimer::singleShot(0, [this, choose] {
            ConnectForm* window = form_->connect_form();
            ASSERT_NE(window, nullptr);
            ASSERT_TRUE(window->isVisible());
            choose(*window);
        });
        // Both entry points open the same connect window; from_menu=false goes through the
        // Add/Remove button.
        if (from_menu) {
            form_->findChild<QAction*>("Connect_to_Instrument_Menu")->trigger();
        } else {
            form_->findChild<QPushButton*>("Add_Remove_Instruments_Button")->click();
        }
    }
    // Ticks are set before OK is pressed; an empty list with OK is how unbinding is driven.
    static void tick_and_ok(ConnectForm& window, const std::vector<int>& rows) {
        set_connect_ticks(window, rows);
        window.findChild<QPushButton*>("ok_Button")->click();
    }

    QTabWidget* tabs() { return form_->findChild<QTabWidget*>("SSTab1"); }
    // Grids are found by slot number in their object name, e.g. slot 1 gives
    // "Channel_MSFlexGrid_1".
    QTableWidget* channel_grid(int slot) {
        return form_->findChild<QTableWidget*>(QStringLiteral("Channel_MSFlexGrid_%1").arg(slot));
    }
    QString cell(QTableWidget* grid, int row, int column) {
        const QTableWidgetItem* item = grid->item(row, column);
        // Cells never filled have no item, and returning an empty string lets the unbound check
        // compare with QString().
        return item ? item->text() : QString();
    }
};

TEST_F(MainFormBindingTest, StartsUnboundWithTheInstrumentsDiscovered) {
    EXPECT_EQ(form_->connect_form(), nullptr) << "no hidden connect window";
    // Four resources give three listed rows because the card-less meter is left out.
    EXPECT_EQ(form_->connection().listed_rows(), 3);
    EXPECT_EQ(state_.instruments.found_count, 0);
    for (int tab = 0; tab < 4; ++tab) {
        EXPECT_TRUE(tabs()->isTabVisible(tab));
        EXPECT_EQ(tabs()->tabText(tab), QStringLiteral("Device %1").arg(tab));
    }
    EXPECT_FALSE(enabled("StartReading"));
    EXPECT_FALSE(enabled("Set_Scan_Button"));
    EXPECT_TRUE(enabled("Connect_to_Instrument_Menu"));
    EXPECT_TRUE(dialogs_.messages().empty());
}

TEST_F(MainFormBindingTest, OkBindsTheTickedRowsAndFillsTheirTabs) {
    connect_with([](ConnectForm& window) { tick_and_ok(window, {0, 2}); });

    EXPECT_EQ(form_->connect_form(), nullptr) << "the window goes when it closes";
    const InstrumentTables& tables = state_.instruments;
    ASSERT_EQ(tables.found_count, 2);
    // Ticked rows 0 and 2 fill slots 0 and 1 in row order.
    EXPECT_EQ(tables.connect_scan_device, (QStringList{kTc, kRelay}));
    EXPECT_EQ(tables.slot_table[0].channel_count, 10);
    EXPECT_EQ(tables.slot_table[1].channel_count, 20);
    EXPECT_EQ(tables.slot_table[1].slot_card_type, 5);
    // Slot 1's session is the one opened at find position 3, not 2, because the unlisted meter at
    // position 1 shifts later instruments by one.
    EXPECT_EQ(transport_.session_of(1), tables.instr_sessions[3])
        << "the relay meter sits at find position 3, behind the unlisted meter";

    EXPECT_TRUE(tabs()->isTabVisible(0));
    EXPECT_TRUE(tabs()->isTabVisible(1));
    EXPECT_FALSE(tabs()->isTabVisible(2));
    EXPECT_FALSE(tabs()->isTabVisible(3));
    EXPECT_EQ(tabs()->tabText(0), kTc);
    EXPECT_EQ(tabs()->tabText(1), kRelay);
    EXPECT_EQ(tabs()->currentIndex(), 0);

    // Functions read back from the instruments: the thermocouple card powers up with
    // thermocouples on channels 1-4 and an RTD on channel 5.
    QTableWidget* tc = channel_grid(0);
    // Each ten channels take two grid rows, with channel n in row 2*((n-1)/10) and column
    // (n-1)%10. Ten channels give 2 rows; for twenty channels, channel 11 lands at row 2, column
    // 0.
    EXPECT_EQ(tc->rowCount(), 2);
    EXPECT_EQ(cell(tc, 0, 0), QStringLiteral("CH 1(TCOUPL)"));
    EXPECT_EQ(cell(tc, 0, 4), QStringLiteral("CH 5(TEMP)"));
    EXPECT_EQ(cell(tc, 0, 9), QStringLiteral("CH 10(DCV)"));
    QTableWidget* relay = channel_grid(1);
    EXPECT_EQ(relay->rowCount(), 4);
    EXPECT_EQ(cell(relay, 0, 0), QStringLiteral("CH 1(DCV)"));
    EXPECT_EQ(cell(relay, 2, 0), QStringLiteral("CH 11(NO)"));
    EXPECT_EQ(state_.channels_per_scan[0], 10);
    // Of the relay card's 20 channels only the first 10 count per scan; channels 11 to 20 show NO
    // as their function.
    EXPECT_EQ(state_.channels_per_scan[1], 10) << "relays take no readings";

    auto* summary = form_->findChild<QTableWidget*>("ScanControl_MSFlexGrid");
    ASSERT_EQ(summary->rowCount(), 2);
    EXPECT_EQ(cell(summary, 0, 0), kTc);
    EXPECT_EQ(cell(summary, 1, 0), kRelay);
    EXPECT_EQ(cell(summary, 0, 1), QStringLiteral("SCAN"));
    EXPECT_EQ(cell(summary, 0, 2), QStringLiteral("Default"));
    EXPECT_EQ(cell(summary, 0, 4), QStringLiteral("Immediately"));
    EXPECT_EQ(cell(summary, 0, 5), QStringLiteral("user"));

    for (const char* name : {"StartReading", "StopReading", "DATATable", "dbSet", "Set_Scan_Button",
                             "Set_Scan_Control_Menu"}) {
        EXPECT_TRUE(enabled(name)) << name;
    }
    // OK gives each bound slot a default record name, "Record" plus the slot number plus one, so
    // slot 1 gets Record2.
    EXPECT_EQ(state_.db_name[0], QStringLiteral("Record1"));
}

TEST_F(MainFormBindingTest, ReopeningTicksTheBoundInstrumentsAgain) {
    connect_with([](ConnectForm& window) { tick_and_ok(window, {0, 2}); });
    state_.db_name[0] = QStringLiteral("Furnace");
    state_.scan.setups[1].scan_interval = QStringLiteral("7");

    // The close box keeps the binding and its settings.
    connect_with(
        [](ConnectForm& window) {
            // The reopened window ticks the rows bound before, here 0 and 2.
            EXPECT_EQ(connect_ticks(window), (std::vector<int>{0, 2}));
            window.close();
        },
        /*from_menu=*/false);
    EXPECT_EQ(form_->connect_form(), nullptr);
    EXPECT_EQ(state_.instruments.found_count, 2);
    EXPECT_EQ(state_.instruments.connect_scan_device, (QStringList{kTc, kRelay}));
    EXPECT_EQ(state_.db_name[0], QStringLiteral("Furnace"));
    EXPECT_EQ(state_.scan.setups[1].scan_interval, QStringLiteral("7"));
    EXPECT_EQ(transport_.session_of(1), state_.instruments.instr_sessions[3]);

    // OK at once keeps them bound but resets their settings.
    connect_with([](ConnectForm& window) { window.findChild<QPushButton*>("ok_Button")->click(); });
    EXPECT_EQ(state_.instruments.connect_scan_device, (QStringList{kTc, kRelay}));
    // A bare OK rebinds the same rows but resets record names and the scan interval to their
    // defaults, unlike the close box above.
    EXPECT_EQ(state_.db_name[0], QStringLiteral("Record1"));
    EXPECT_EQ(state_.db_name[1], QStringLiteral("Record2"));
    EXPECT_EQ(state_.scan.setups[1].scan_interval, QStringLiteral("0.5"));
}

TEST_F(MainFormBindingTest, OkWithNothingTickedUnbinds) {
    connect_with([](ConnectForm& window) { tick_and_ok(window, {1}); });
    ASSERT_EQ(state_.instruments.found_count, 1);

    // An empty tick list unbinds everything: all four tabs return to their "Device n" captions and
    // to empty four-row grids.
    connect_with([](ConnectForm& window) { tick_and_ok(window, {}); });

    EXPECT_EQ(state_.instruments.found_count, 0);
    for (int tab = 0; tab < 4; ++tab) {
        EXPECT_TRUE(tabs()->isTabVisible(tab));
        EXPECT_EQ(tabs()->tabText(tab), QStringLiteral("Device %1").arg(tab));
        EXPECT_EQ(channel_grid(tab)->rowCount(), 4);
        EXPECT_EQ(cell(channel_grid(tab), 0, 0), QString());
    }
    EXPECT_FALSE(enabled("StartReading"));
    EXPECT_FALSE(enabled("Set_Scan_Control_Menu"));
    // Unbinding leaves the VISA sessions open.
    EXPECT_GT(visa_.open_session_count(), 0) << "the sessions stay open";
}

TEST_F(MainFormBindingTest, CheckDevRebindsTheInstrumentsStillThere) {
    connect_with([](ConnectForm& window) { tick_and_ok(window, {0, 1}); });
    ASSERT_EQ(state_.instruments.connect_scan_device, (QStringList{kTc, kTwenty}));
    // Dropping the thermocouple meter's connection leaves only the 20-channel meter for CheckDev
    // to rebind.
    visa_.simulated("USB0::1::SIM2001::INSTR")->faults().connection_dropped = true;

    form_->CheckDev();

    EXPECT_EQ(state_.instruments.found_count, 1);
    // The surviving meter moves up to slot 0 with its 20 channels.
    EXPECT_EQ(state_.instruments.connect_scan_device, QStringList{kTwenty});
    EXPECT_EQ(state_.instruments.slot_table[0].channel_count, 20);
    for (int slot = 0; slot < 4; ++slot) {
        // After CheckDev every slot's record name is "0", which the test reads as record saving
        // turned off.
        EXPECT_EQ(state_.db_name[slot], QStringLiteral("0")) << "record saving is off";
    }
    EXPECT_EQ(tabs()->tabText(0), kTwenty);
    EXPECT_TRUE(tabs()->isTabVisible(0));
    EXPECT_FALSE(tabs()->isTabVisible(1));
    EXPECT_EQ(cell(channel_grid(0), 2, 9), QStringLiteral("CH 20(DCV)"));
    EXPECT_TRUE(enabled("StartReading"));
    EXPECT_EQ(form_->connect_form(), nullptr) << "the connect window is unloaded";
    EXPECT_TRUE(dialogs_.messages().empty());
}

TEST_F(MainFormBindingTest, CloseBoxAfterABoundInstrumentVanishedIgnoresNewTicks) {
    connect_with([](ConnectForm& window) { tick_and_ok(window, {0, 1}); });
    visa_.simulated("USB0::2::SIM3002::INSTR")->faults().connection_dropped = true;

    // The 20-channel meter is gone: the relay meter moves up to row 1. The operator
    // ticks it, then closes the window with the close box.
    connect_with([this](ConnectForm& window) {
        // Only row 0 starts ticked: the vanished meter is no longer listed, and the relay meter,
        // now at row 1, was never bound.
        EXPECT_EQ(connect_ticks(window), std::vector<int>{0});
        set_connect_ticks(window, {0, 1});
        window.close();
    });

    // The close box keeps the earlier binding minus the vanished meter; the new tick on row 1 is
    // not applied.
    EXPECT_EQ(state_.instruments.connect_scan_device, QStringList{kTc});
    EXPECT_EQ(state_.instruments.found_count, 1);
    EXPECT_EQ(tabs()->tabText(0), kTc);
    EXPECT_TRUE(tabs()->isTabVisible(0));
    EXPECT_FALSE(tabs()->isTabVisible(1));
    EXPECT_EQ(cell(channel_grid(0), 0, 0), QStringLiteral("CH 1(TCOUPL)"));
    EXPECT_TRUE(enabled("StartReading"));
}

TEST_F(MainFormBindingTest, FailedReadBackWhileBindingTellsTheOperator) {
    connect_with([this](ConnectForm& window) {
        visa::SimulatedInstrument* tc = visa_.simulated("USB0::1::SIM2001::INSTR");
        // The fault is set relative to the current query count, so it hits a query made during
        // binding however many queries discovery already made.
        tc->faults().silent_from_query = tc->query_count() + 2;  // "rout:scan:func? 2"
        tick_and_ok(window, {0, 1});
    });

    // What failed, on which instrument, what it means and what to do.
    ASSERT_EQ(dialogs_.texts().size(), 1u);
    const QString told = dialogs_.texts()[0];
    EXPECT_TRUE(told.startsWith(u"Timeout: the instrument TM-620A SIM2001")) << told.toStdString();
    EXPECT_TRUE(told.contains(u"\"rout:scan:func?\", it timed out")) << told.toStdString();
    EXPECT_TRUE(told.contains(u"keep the functions shown before")) << told.toStdString();
    EXPECT_TRUE(told.endsWith(u"then use Connect to Instrument.")) << told.toStdString();
    // The timeout produces one message and leaves the instrument bound. Channel 1 keeps its
    // earlier function, and the second instrument is read back normally.
    EXPECT_EQ(state_.instruments.found_count, 2) << "both stay bound";
    EXPECT_EQ(cell(channel_grid(0), 0, 0), QStringLiteral("CH 1(TCOUPL)"));
    EXPECT_EQ(cell(channel_grid(1), 2, 9), QStringLiteral("CH 20(DCV)"))
        << "the next instrument is read back";
    EXPECT_TRUE(tabs()->isTabVisible(1));
}

TEST_F(MainFormBindingTest, FourWirePairingShowsInTheChannelTable) {
    // Channel 3 of the 20-channel card measures 4-wire resistance: channel 13 is its
    // second pair and is not scanned on its own.
    visa::SimulatedInstrument* meter = visa_.simulated("USB0::2::SIM3002::INSTR");
    // Written straight to the simulated meter before binding, so the read-back finds channel 3 set
    // to FRES.
    ASSERT_EQ(meter->write("rout:scan:func 3,\"FRES\""), visa::VI_SUCCESS);

    connect_with([](ConnectForm& window) { tick_and_ok(window, {1}); });

    EXPECT_EQ(cell(channel_grid(0), 0, 2), QStringLiteral("CH 3(4W)"));
    // Channel 13 (3 + 10) is the partner of channel 3 and shows NONE, at row 2, column 2.
    EXPECT_EQ(cell(channel_grid(0), 2, 2), QStringLiteral("CH 13(NONE)"));
    // Twenty channels minus the paired channel 13 give 19 per scan.
    EXPECT_EQ(state_.channels_per_scan[0], 19);
}

// Data Save shows the record folder the run stores in: the program's own.
TEST_F(MainFormBindingTest, DataSaveShowsTheProgramsRecordFolder) {
    bind_rows({0});
    form_->show_data_save();
    ASSERT_NE(form_->data_save(), nullptr);
    auto* folder = form_->data_save()->findChild<QLabel*>(QStringLiteral("Record_Folder"));
    ASSERT_NE(folder, nullptr);
    // Compared with native separators, the form the label displays.
    EXPECT_EQ(folder->text(), QDir::toNativeSeparators(folder_.db_folder()));
    form_->data_save()->close();
}

}  // namespace
}  // namespace quillon
