#include "windows/connect_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "instrument/builtin_visa.h"
#include "platform/clock.h"
#include "support/qt_application.h"
#include "support/virtual_clock.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quillon {
namespace {

using testing::application;

using namespace visa;

// The main window's side of binding: records each call with what binding had done by
// then and whether the connect window was still showing.
class RecordingHost final : public ConnectHost {
  public:
    struct Call {
        std::string name;
        QStringList bound;  // connect_scan_device at the time of the call
        bool window_visible;
        bool operator==(const Call&) const = default;
    };

    RecordingHost(const InstrumentTables& tables) : tables_(tables) {}

    void unload_settings_window() override { record("unload_settings_window"); }
    void select_channel_tab(int index) override {
        record("select_channel_tab " + std::to_string(index));
    }
    void apply_binding_defaults() override { record("apply_binding_defaults"); }
    void show_nothing_bound() override { record("show_nothing_bound"); }

    const QWidget* window = nullptr;
    std::vector<Call> calls;

  private:
    void record(const std::string& name) {
        calls.push_back({name, tables_.connect_scan_device, window && window->isVisible()});
    }
    const InstrumentTables& tables_;
};

void PrintTo(const RecordingHost::Call& call, std::ostream* out) {
    *out << call.name << " bound=[" << call.bound.join(", ").toStdString()
         << "] visible=" << call.window_visible;
}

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

    // Loads the window, which discovers the given resources.
    ConnectForm& load(std::vector<ResourceEntry> resources = demo_resources()) {
        visa_ = std::make_unique<BuiltinVisa>(std::move(resources), clock_);
        form_ = std::make_unique<ConnectForm>(tables_, *visa_, host_);
        host_.window = form_.get();
        return *form_;
    }

    QTableWidget* grid() const { return form_->findChild<QTableWidget*>("Connect_MSFlexGrid"); }
    QCheckBox* box(int k) const {
        return form_->findChild<QCheckBox*>(QStringLiteral("Check1_%1").arg(k));
    }
    QPushButton* button(const char* name) const { return form_->findChild<QPushButton*>(name); }
    std::vector<bool> shown_boxes() const {
        std::vector<bool> shown;
        for (int k = 0; k < 4; ++k) {
            shown.push_back(!box(k)->isHidden());
        }
        return shown;
    }
    QString cell(int row, int column) const {
        const QTableWidgetItem* item = grid()->item(row, column);
        return item ? item->text() : QString();
    }

    VirtualClock clock_;
    InstrumentTables tables_;
    RecordingHost host_{tables_};
    std::unique_ptr<BuiltinVisa> visa_;
    std::unique_ptr<ConnectForm> form_;
};

TEST_F(ConnectFormTest, WindowHasItsControls) {
    ConnectForm& form = load();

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
    EXPECT_EQ(table->columnWidth(0), 47);  // 700 twips
    EXPECT_EQ(table->columnWidth(1), 67);  // 1000 twips
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    for (int column = 1; column < 3; ++column) {
        EXPECT_EQ(table->item(0, column)->textAlignment(), int(Qt::AlignLeft | Qt::AlignTop));
    }

    for (int k = 0; k < 4; ++k) {
        ASSERT_NE(box(k), nullptr) << k;
        EXPECT_TRUE(box(k)->autoFillBackground());
        EXPECT_EQ(box(k)->palette().color(QPalette::Window), QColor(Qt::white));
    }
}

TEST_F(ConnectFormTest, LoadingListsTheInstrumentsWithCardsAndShowsTheirBoxes) {
    ConnectForm& form = load();

    EXPECT_EQ(form.listed_rows(), 3);
    ASSERT_EQ(grid()->rowCount(), 3);
    const QString models[] = {"TM-620A", "DM-3058E", "RV-880"};
    const QString descriptions[] = {kTc, kTwenty, kRelay};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(cell(k, 1), models[k]);
        EXPECT_EQ(cell(k, 2), descriptions[k]);
        // Each box sits in column 0 of its own row.
        const QRect row_cell = grid()->visualRect(grid()->model()->index(k, 0));
        EXPECT_TRUE(row_cell.contains(box(k)->geometry().center())) << k;
    }
    EXPECT_EQ(shown_boxes(), (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(form.ticked_count(), 0);
}

TEST_F(ConnectFormTest, NoResourceLeavesTheHeaderAloneAndEveryBoxHidden) {
    ConnectForm& form = load({});

    EXPECT_EQ(form.listed_rows(), 0);
    EXPECT_EQ(grid()->rowCount(), 0);
    EXPECT_EQ(grid()->horizontalHeaderItem(2)->text(), "Information");
    EXPECT_EQ(shown_boxes(), (std::vector<bool>{false, false, false, false}));
}

TEST_F(ConnectFormTest, RefreshTicksTheBoundInstrumentsAgainAndNoOther) {
    // Bound now: the 20-channel meter. Another of the same model and card, serial
    // SIM3099, is found as well.
    std::vector<ResourceEntry> resources = demo_resources();
    resources.push_back(
        ResourceEntry::simulated_instrument("GPIB0::30::INSTR", "DM-3058E", "SIM3099", 2));
    tables_.connect_scan_device = {kTwenty};
    ConnectForm& form = load(resources);

    ASSERT_EQ(form.listed_rows(), 4);
    EXPECT_EQ(cell(3, 2), "SIM3099 -- 20ch");
    EXPECT_EQ(form.ticks(), (RowTicks{false, true, false, false}));

    // The operator's ticks give way to the bound set on "Refresh List".
    box(0)->click();
    box(1)->click();
    EXPECT_EQ(form.ticks(), (RowTicks{true, false, false, false}));
    button("Find_Button")->click();
    EXPECT_EQ(form.ticks(), (RowTicks{false, true, false, false}));
    EXPECT_EQ(visa_->open_session_count(), 5);  // the last discovery's sessions only
}

TEST_F(ConnectFormTest, RefreshDropsTheTickOfAnInstrumentNoLongerListed) {
    ConnectForm& form = load();
    box(2)->click();
    ASSERT_EQ(form.ticked_count(), 1);

    // The relay-card instrument stops answering.
    SimulatedInstrument* relay = visa_->simulated("GPIB0::9::INSTR");
    relay->faults().silent_from_query = relay->query_count() + 1;
    button("Find_Button")->click();

    EXPECT_EQ(form.listed_rows(), 2);
    EXPECT_EQ(grid()->rowCount(), 2);
    EXPECT_EQ(shown_boxes(), (std::vector<bool>{true, true, false, false}));
    EXPECT_FALSE(box(2)->isChecked());
    EXPECT_EQ(form.ticked_count(), 0);
}

TEST_F(ConnectFormTest, OkBindsTheTickedRowsInRowOrderThenHides) {
    tables_.connect_scan_device = {"SIM0000 -- 10ch"};  // an earlier binding, not found now
    ConnectForm& form = load();
    form.show();
    box(2)->click();  // ticked first, still slot 1
    box(0)->click();

    button("ok_Button")->click();

    const QStringList bound = {kTc, kRelay};
    using Call = RecordingHost::Call;
    EXPECT_EQ(host_.calls, (std::vector<Call>{
                               {"unload_settings_window", {"SIM0000 -- 10ch"}, true},
                               {"select_channel_tab 0", bound, true},
                               {"apply_binding_defaults", bound, true},
                           }));
    EXPECT_EQ(tables_.found_count, 2);
    EXPECT_EQ(tables_.slot_table[0].slot_found_index, 0);
    EXPECT_EQ(tables_.slot_table[0].channel_count, 10);
    EXPECT_EQ(tables_.slot_table[1].slot_found_index, 2);
    EXPECT_EQ(tables_.slot_table[1].channel_count, 20);
    // Slot 1 reaches the relay-card instrument at find position 3.
    EXPECT_EQ(tables_.found[tables_.slot_table[1].slot_found_index].found_session_index, 3);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.accepted_with_ok());
    // The window keeps the rows it listed for a later look at the ticks.
    EXPECT_EQ(form.listed_rows(), 3);
}

TEST_F(ConnectFormTest, OkWithNothingTickedBindsNothingAndKeepsTheSessions) {
    tables_.connect_scan_device = {kTc};
    ConnectForm& form = load();
    box(0)->click();  // untick the bound one
    ASSERT_EQ(form.ticked_count(), 0);

    form.ok_Button_Click();  // as the main window calls it while the window is hidden

    using Call = RecordingHost::Call;
    EXPECT_EQ(host_.calls, (std::vector<Call>{
                               {"unload_settings_window", {kTc}, false},
                               {"select_channel_tab 0", {}, false},
                               {"apply_binding_defaults", {}, false},
                               {"show_nothing_bound", {}, false},
                           }));
    EXPECT_EQ(tables_.found_count, 0);
    EXPECT_EQ(visa_->open_session_count(), 4);
}

TEST_F(ConnectFormTest, TheCloseBoxBindsNothing) {
    tables_.connect_scan_device = {kTwenty};
    ConnectForm& form = load();
    form.show();
    box(0)->click();

    EXPECT_TRUE(form.close());

    EXPECT_TRUE(host_.calls.empty());
    EXPECT_EQ(tables_.connect_scan_device, QStringList({kTwenty}));
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.accepted_with_ok());
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

TEST_F(ConnectFormTest, ModalWindowReturnsWhenClosed) {
    const struct {
        const char* name;
        bool press_ok;
        int result;
        int bound;
    } cases[] = {
        {"OK", true, QDialog::Accepted, 1},
        {"close box", false, QDialog::Rejected, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tables_ = InstrumentTables{};
        host_.calls.clear();
        ConnectForm& form = load();
        box(1)->click();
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
        EXPECT_EQ(tables_.connect_scan_device.size(), c.bound);
        EXPECT_FALSE(form.isVisible());
    }
}

}  // namespace
}  // namespace quillon
