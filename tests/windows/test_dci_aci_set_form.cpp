/*
 * Checks the window that sets a current channel's shunt resistance R and offset I, first alone and
 * then inside a full scanning run. Alone, a DciAciSetForm is built over a ChannelSetting with
 * scripted dialogs; the tests read its boxes, press SET with the typed texts of each case, and
 * check whether the values are stored or a message is raised, and that closing the window stores
 * nothing. In the run, ShuntRunTest connects a main window to one simulated meter through
 * FixedReadingVisa, which rewrites every fetch reply to 0.05 V. The test copies a DCI function
 * onto channel 2, which opens the shunt window, fills in R and I, runs three scans, and compares
 * the converted value in the table, row store, graph and record file, in two locales.
 */
#include "windows/dci_aci_set_form.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "acquisition/program_state.h"
#include "instrument/builtin_visa.h"
#include "instrument/transport.h"
#include "platform/number_text.h"
#include "platform/program_folder.h"
#include "records/record_database.h"
#include "support/controls.h"
#include "support/fixed_folder.h"
#include "support/qt_application.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_event_pump.h"
#include "support/virtual_clock.h"
#include "windows/app_services.h"
#include "windows/channel_grid_model.h"
#include "windows/main_form.h"
#include "windows/scan_set_form.h"

namespace quillon {
namespace {

using visa::BuiltinVisa;
using visa::ResourceEntry;
using visa::ViByte;
using visa::ViSession;
using visa::ViStatus;
using visa::ViUInt32;

// ---- The window alone ------------------------------------------------------------------

class DciAciSetFormTest : public ::testing::Test {
  protected:
    // The application object is made in the constructor, so it exists before any form in the test
    // is built.
    DciAciSetFormTest() { testing::application(); }

    // Looks up a box by object name; returns null if the form has no such child.
    QLineEdit* box(DciAciSetForm& form, const char* name) {
        return form.findChild<QLineEdit*>(QString::fromLatin1(name));
    }

    ChannelSetting channel_;
    testing::ScriptedDialogs dialogs_;
};

TEST_F(DciAciSetFormTest, ShowsTheChannelsValuesAndItsCaptions) {
    channel_.shunt_ohms = 0.25;
    channel_.current_offset = -0.004;
    DciAciSetForm form(channel_, dialogs_);
    EXPECT_EQ(box(form, "ohm_set")->text(), QStringLiteral("0.25"));
    EXPECT_EQ(box(form, "curr_set")->text(), QStringLiteral("-0.004"));
    EXPECT_EQ(box(form, "ohm_set")->accessibleName(), QStringLiteral("R ="));
    EXPECT_EQ(box(form, "curr_set")->accessibleName(), QStringLiteral("I ="));
    auto* set = form.findChild<QPushButton*>("SET_Button");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->text(), QStringLiteral("SET"));
    EXPECT_TRUE(form.windowTitle().isEmpty());

    ChannelSetting fresh;
    DciAciSetForm defaults(fresh, dialogs_);
    // A default ChannelSetting shows as 1 ohm and no offset, the same values the close-box test
    // expects to stay unchanged.
    EXPECT_EQ(box(defaults, "ohm_set")->text(), QStringLiteral("1"));
    EXPECT_EQ(box(defaults, "curr_set")->text(), QStringLiteral("0"));
}

// One SET attempt: the two texts typed, whether SET should accept them, and the values then
// expected in the channel.
struct ShuntCase {
    const char* ohms;
    const char* offset;
    bool stored;
    double stored_ohms;
    double stored_offset;
};

// Makes failure output name a case by its typed texts.
void PrintTo(const ShuntCase& c, std::ostream* out) {
    *out << "R=" << c.ohms << " I=" << c.offset;
}

class ShuntEntryTest : public DciAciSetFormTest, public ::testing::WithParamInterface<ShuntCase> {};

TEST_P(ShuntEntryTest, SetStoresAPositiveResistanceOrAsksForOne) {
    const ShuntCase& entry = GetParam();
    // Starting values differ from every case's stored values, so a refused SET that wrote anything
    // would show.
    channel_.shunt_ohms = 3;
    channel_.current_offset = 0.5;
    DciAciSetForm form(channel_, dialogs_);
    form.show();
    box(form, "ohm_set")->setText(QString::fromLatin1(entry.ohms));
    box(form, "curr_set")->setText(QString::fromLatin1(entry.offset));
    form.findChild<QPushButton*>("SET_Button")->click();
    if (entry.stored) {
        EXPECT_TRUE(dialogs_.messages().empty());
        EXPECT_DOUBLE_EQ(channel_.shunt_ohms, entry.stored_ohms);
        EXPECT_DOUBLE_EQ(channel_.current_offset, entry.stored_offset);
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_FALSE(form.isVisible());
    } else {
        // A refusal gives exactly this one message, under the program title, leaves both values as
        // they were and keeps the window open.
        EXPECT_EQ(dialogs_.texts(),
                  std::vector<QString>{QStringLiteral("Please key a number (>0).")});
        EXPECT_EQ(dialogs_.messages().at(0).title, kProgramTitle);
        EXPECT_DOUBLE_EQ(channel_.shunt_ohms, 3);
        EXPECT_DOUBLE_EQ(channel_.current_offset, 0.5);
        EXPECT_TRUE(form.isVisible());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ShuntEntryTest,
    ::testing::Values(ShuntCase{"0.1", "0.002", true, 0.1, 0.002},
                      ShuntCase{"10 ohm", "xyz", true, 10, 0},  // leading numbers; no offset is 0
                      ShuntCase{"0,5", "-0,001", true, 0.5, -0.001},  // a comma reads as well
                      ShuntCase{"2e3", "", true, 2000, 0}, ShuntCase{"abc", "1", false, 0, 0},
                      ShuntCase{"0", "1", false, 0, 0}, ShuntCase{"-2", "0", false, 0, 0},
                      ShuntCase{"", "0", false, 0, 0}));

TEST_F(DciAciSetFormTest, TheCloseBoxStoresNothing) {
    DciAciSetForm form(channel_, dialogs_);
    form.show();
    box(form, "ohm_set")->setText(QStringLiteral("7"));
    box(form, "curr_set")->setText(QStringLiteral("1"));
    form.close();
    EXPECT_DOUBLE_EQ(channel_.shunt_ohms, 1.0);
    EXPECT_DOUBLE_EQ(channel_.current_offset, 0.0);
    // Closing counts as rejection, and the typed 7 and 1 are discarded.
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

// ---- In a run --------------------------------------------------------------------------

// The built-in VISA layer with a meter whose every reading is 0.05 V: each fetch reply
// keeps its number of readings, each one "+5.000000E-02".
class FixedReadingVisa final : public visa::VisaLibrary {
  public:
    // Every VISA call is forwarded unchanged to the built-in layer except the reply read to a
    // fetch.
    explicit FixedReadingVisa(BuiltinVisa& inner) : inner_(inner) {}

    ViStatus viOpenDefaultRM(ViSession* rm) override { return inner_.viOpenDefaultRM(rm); }
    ViStatus viFindRsrc(ViSession rm, const char* e, visa::ViFindList* l, ViUInt32* c,
                        char* d) override {
        return inner_.viFindRsrc(rm, e, l, c, d);
    }
    ViStatus viFindNext(visa::ViFindList l, char* d) override { return inner_.viFindNext(l, d); }
    ViStatus viOpen(ViSession rm, const char* n, visa::ViAccessMode m, ViUInt32 t,
                    ViSession* s) override {
        return inner_.viOpen(rm, n, m, t, s);
    }
    ViStatus viSetAttribute(visa::ViObject o, visa::ViAttr a, visa::ViAttrState v) override {
        return inner_.viSetAttribute(o, a, v);
    }
    ViStatus viWrite(ViSession s, const ViByte* b, ViUInt32 n, ViUInt32* r) override {
        // Remembers each session's last written command, so viRead can tell whether the reply
        // answers "fetch?\n".
        last_[s] = std::string(reinterpret_cast<const char*>(b), n);
        return inner_.viWrite(s, b, n, r);
    }
    ViStatus viRead(ViSession s, ViByte* b, ViUInt32 n, ViUInt32* r) override {
        const ViStatus status = inner_.viRead(s, b, n, r);
        // Only a non-empty reply to exactly "fetch?\n" is rewritten; every other reply passes
        // through untouched.
        if (last_[s] != "fetch?\n" || *r == 0) {
            return status;
        }
        const std::string real(reinterpret_cast<const char*>(b), *r);
        std::string fixed;
        // Each ',' or '\n' closes one reading, so the rewrite keeps the count and separators but
        // gives every value as 0.05 V. For example "1,2\n" becomes
        // "+5.000000E-02,+5.000000E-02\n". Text after the last separator is dropped.
        for (const char ch : real) {
            if (ch == ',' || ch == '\n') {
                fixed += "+5.000000E-02";
                fixed += ch;
            }
        }
        // The rewritten reply can be longer than the original; if it exceeds the buffer size n,
        // the original reply is returned and the test is marked failed.
        if (fixed.size() > n) {
            ADD_FAILURE() << "the fixed reply does not fit one read";
            return status;
        }
        std::copy(fixed.begin(), fixed.end(), b);
        *r = static_cast<ViUInt32>(fixed.size());
        return status;
    }
    ViStatus viClose(visa::ViObject o) override { return inner_.viClose(o); }

  private:
    BuiltinVisa& inner_;
    std::map<ViSession, std::string> last_;
};

// The main window over one 10-channel meter that reads 0.05 V on every channel, in the
// locale the test names.
class ShuntRunTest : public ::testing::TestWithParam<const char*> {
  protected:
    // Members are built in declaration order, which puts clock_, state_ and inner_ before the
    // objects given references to them.
    ShuntRunTest()
        : saved_locale_(QLocale()),
          inner_({ResourceEntry::simulated_instrument("USB0::1::SIM1001::INSTR", "DM-3058E",
                                                      "SIM1001", 1)},
                 clock_),
          visa_(inner_),
          transport_(state_.instruments, visa_, clock_),
          folder_(dir_.path()) {
        // Set before any widget is built, so every widget in this test uses the locale named by
        // the parameter.
        QLocale::setDefault(QLocale(QString::fromLatin1(GetParam())));
        testing::application();
        // Record files are opened under dir/db at the end of the test, so the folder must exist
        // before the run writes them.
        QDir(dir_.path()).mkdir(QStringLiteral("db"));
        // Each wait moves the virtual clock forward by its full timeout, so timed waits end
        // without real delay.
        events_.set_wait_hook(
            [this](std::chrono::milliseconds timeout) { clock_.advance(timeout); });
        const AppServices services{state_, transport_, clock_, dialogs_, events_, folder_};
        assembly_ = std::make_unique<BenchAssembly>(services);
        form_ = std::make_unique<MainForm>(services, *assembly_);
        form_->set_exit_handler([] {});
        // Queued before the menu is triggered; it runs in the event processing that the connect
        // window starts, sets the connect ticks to {0} and presses OK. The constructor's trigger
        // returns only after that.
        QTimer::singleShot(0, [this] {
            ConnectForm* window = form_->connect_form();
            ASSERT_NE(window, nullptr);
            testing::set_connect_ticks(*window, {0});
            window->findChild<QPushButton*>("ok_Button")->click();
        });
        form_->findChild<QAction*>("Connect_to_Instrument_Menu")->trigger();
    }
    ~ShuntRunTest() override {
        // The form is torn down while the test's locale is still in force; then the locale saved
        // at construction is put back for the next test.
        form_.reset();
        QLocale::setDefault(saved_locale_);
    }

    QLocale saved_locale_;
    QTemporaryDir dir_;
    VirtualClock clock_;
    testing::ScriptedDialogs dialogs_;
    ScriptedEventPump events_;
    ProgramState state_;
    BuiltinVisa inner_;
    FixedReadingVisa visa_;
    Transport transport_;
    FixedFolder folder_;
    std::unique_ptr<BenchAssembly> assembly_;
    std::unique_ptr<MainForm> form_;
};

TEST_P(ShuntRunTest, ShuntValuesConvertTheReadingInTableRecordFileAndGraph) {
    // The connect step must have found exactly the one simulated meter.
    ASSERT_EQ(state_.instruments.found_count, 1);
    // Channel 1 carries "DCI" from an earlier setup; the instrument reports it as a
    // voltage, so the read-back keeps it.
    state_.scan.channels[0][0].channel_function = QStringLiteral("DCI");
    form_->open_scan_settings();
    ScanSetForm* settings = form_->scan_settings();
    ASSERT_NE(settings, nullptr);
    QTableView* grid = settings->grid();
    ChannelGridModel& model = settings->grid_model();
    ASSERT_EQ(model.index(0, ChannelGridModel::FunctionColumn).data().toString(),
              QStringLiteral("DCI"));

    // Ctrl+C on channel 1's function, Ctrl+V on channel 2's: the shunt window opens for
    // channel 2, where the operator enters R = 0.1 and I = 0.002.
    grid->setCurrentIndex(model.index(0, ChannelGridModel::FunctionColumn));
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    grid->setCurrentIndex(model.index(1, ChannelGridModel::FunctionColumn));
    bool shunt_window_seen = false;
    // The shunt window is modal, so this timer, queued before the paste, fills in and sets the
    // window while the paste's key click is still running.
    QTimer::singleShot(0, [&] {
        auto* shunt = qobject_cast<DciAciSetForm*>(QApplication::activeModalWidget());
        ASSERT_NE(shunt, nullptr);
        shunt_window_seen = true;
        shunt->findChild<QLineEdit*>("ohm_set")->setText(QStringLiteral("0.1"));
        shunt->findChild<QLineEdit*>("curr_set")->setText(QStringLiteral("0.002"));
        shunt->findChild<QPushButton*>("SET_Button")->click();
    });
    QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(shunt_window_seen);
    // Row index 1, the channel the paste opened the window for.
    EXPECT_EQ(settings->shunt_edit_channel(), 1);
    // In force at once, before "Set".
    EXPECT_DOUBLE_EQ(state_.scan.channels[0][1].shunt_ohms, 0.1);
    EXPECT_DOUBLE_EQ(state_.scan.channels[0][1].current_offset, 0.002);
    EXPECT_EQ(settings->pending(0).channels[1].function, QStringLiteral("DCI"));

    settings->findChild<QPushButton*>("Set_Command")->click();
    // Set answers with exactly one confirmation message, which is cleared so later checks start
    // from an empty list.
    ASSERT_EQ(dialogs_.texts(), std::vector<QString>{QStringLiteral("Setting Complete")});
    dialogs_.clear_messages();
    EXPECT_EQ(state_.scan.channels[0][1].channel_function, QStringLiteral("DCI"));

    events_.set_hook([&] {
        // The stop button is clicked once, after at least three scans; the stopping() check keeps
        // later pump calls from clicking again.
        if (form_->run_active() && state_.scan_number[0] >= 3 && !form_->bench().stopping()) {
            form_->findChild<QToolButton*>("StopReading")->click();
        }
    });
    // The click returns only when the run has stopped.
    form_->findChild<QToolButton*>("StartReading")->click();
    ASSERT_GE(state_.scan_number[0], 3);

    // 0.05 V / 0.1 ohm + 0.002 A = 0.502 A; channel 1 (1 ohm, no offset) 0.05 A.
    const QString expected = QStringLiteral("0.502");
    auto* channels = form_->findChild<QTableWidget*>("Channel_MSFlexGrid_0");
    ASSERT_NE(channels->item(1, 1), nullptr);
    EXPECT_EQ(channels->item(1, 1)->text(), expected);
    // Channel 2's raw column still shows the meter's 0.05; only the converted column uses the
    // shunt.
    EXPECT_DOUBLE_EQ(leading_number(channels->item(1, 0)->text()), 0.05);
    const ScanRowTable& rows = state_.value_grid[0];
    ASSERT_GE(rows.size(), 3);
    // The value stored for the last scan's row is the same text the table shows.
    EXPECT_EQ(rows.at(rows.size() - 1).readings[1], expected);
    EXPECT_DOUBLE_EQ(form_->trend_graph().reading_history(0, 1, 0), 0.502);
    EXPECT_DOUBLE_EQ(form_->trend_graph().reading_history(0, 0, 0), 0.05);

    RecordDatabase record;
    ASSERT_TRUE(record.open(
        record_file_path(QDir(dir_.path()).filePath(QStringLiteral("db")), state_.db_name[0])));
    // Every scan must have written one row to the record file at record_file_path(dir/db,
    // db_name[0]), each holding channel 2 as "0.502".
    const auto stored = record.rows_after(0, 100);
    ASSERT_TRUE(stored.ok());
    ASSERT_EQ(stored.value().size(), static_cast<std::size_t>(state_.scan_number[0]));
    for (const RecordRow& row : stored.value()) {
        EXPECT_EQ(row.channel(1), expected);
    }
}

// The texts written for later reading carry "." in every locale.
INSTANTIATE_TEST_SUITE_P(Locales, ShuntRunTest, ::testing::Values("C", "de_DE"));

}  // namespace
}  // namespace quillon
