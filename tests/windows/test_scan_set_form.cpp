#include "windows/scan_set_form.h"

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/number_text.h"
#include "support/main_form_harness.h"
#include "windows/channel_grid_model.h"

// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace quillon {
namespace {

using visa::ResourceEntry;
using Grid = ChannelGridModel;

const std::string kTcMeter = "USB0::1::SIMTC01::INSTR";
const std::string kDcMeter = "USB0::1::SIMDC01::INSTR";

std::vector<ResourceEntry> tc_and_dc_meters() {
    return {ResourceEntry::simulated_instrument(kTcMeter, "TM-620A", "SIMTC01", 3),
            ResourceEntry::simulated_instrument(kDcMeter, "DM-3058E", "SIMDC01", 1)};
}

// The settings window as the operator reaches it: a known-model meter with the
// thermocouple card in slot 0 and a meter with a 10-channel card in slot 1.
class ScanSetFormTest : public ::testing::Test, protected testing::MainFormHarness {
  protected:
    ScanSetFormTest() : MainFormHarness(tc_and_dc_meters()) { bind_rows({0, 1}); }

    visa::SimulatedInstrument& meter(const std::string& name) { return *visa_.simulated(name); }

    // "Set Scan Control" from the menu.
    ScanSetForm* open() {
        form_->findChild<QAction*>("Set_Scan_Control_Menu")->trigger();
        window_ = form_->scan_settings();
        if (window_ != nullptr) {
            QApplication::setActiveWindow(window_);
        }
        return window_;
    }

    template <typename T>
    T* control(const char* name) {
        T* found = window_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString box_text(const char* name) {
        return control<QAbstractSpinBox>(name)->findChild<QLineEdit*>()->text();
    }
    QLineEdit* box(const char* name) {
        return control<QAbstractSpinBox>(name)->findChild<QLineEdit*>();
    }
    // Types over a number box's text as the operator does: End, Shift+Home, the keys.
    void type_into(const char* name, const QString& keys) {
        QAbstractSpinBox* spin = control<QAbstractSpinBox>(name);
        QTest::keyClick(spin, Qt::Key_End);
        QTest::keyClick(spin, Qt::Key_Home, Qt::ShiftModifier);
        QTest::keyClicks(spin, keys);
    }
    std::array<QString, 4> group(int n) {
        const QString suffix = QString::number(n);
        auto text = [&](const char* unit) {
            return box_text((QString::fromLatin1(unit) + suffix).toLatin1().constData());
        };
        return {text("H"), text("M"), text("S"), text("MS")};
    }

    QTableView* grid() { return window_->grid(); }
    QModelIndex cell(int channel, int column) {
        return window_->grid_model().index(channel, column);
    }
    QString cell_text(int channel, int column) { return cell(channel, column).data().toString(); }
    // A drop-down cell chosen from the keyboard: F2 opens it, Enter takes the entry.
    void choose(int channel, int column, const QString& entry) {
        settle();
        grid()->setCurrentIndex(cell(channel, column));
        QTest::keyClick(grid(), Qt::Key_F2);
        auto* combo = grid()->findChild<QComboBox*>();
        EXPECT_NE(combo, nullptr);
        if (combo == nullptr) {
            return;
        }
        const QString name = combo->objectName();
        const QString accessible = combo->accessibleName();
        EXPECT_GE(combo->findText(entry), 0) << entry.toStdString();
        combo->setCurrentIndex(combo->findText(entry));
        QTest::keyClick(combo, Qt::Key_Return);
        editor_name_ = name;
        editor_accessible_name_ = accessible;
        settle();
    }
    // An edit ended with Enter is committed from the event loop; closed editors go.
    static void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The "Enable" box of a channel toggled with the space bar.
    void toggle_enable(int channel) {
        grid()->setCurrentIndex(cell(channel, Grid::EnableColumn));
        QTest::keyClick(grid(), Qt::Key_Space);
    }
    bool ticked(int channel) {
        return cell(channel, Grid::EnableColumn).data(Qt::CheckStateRole).value<Qt::CheckState>() ==
               Qt::Checked;
    }
    void press_set() { control<QPushButton>("Set_Command")->click(); }

    // What the meter has received since `from`.
    std::vector<std::string> received_since(const std::string& name, std::size_t from) {
        const auto& all = meter(name).received();
        return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
    }

    // The recovery closed the window from inside its own handler: it goes once that
    // handler has returned.
    void expect_closed_by_the_recovery(const QPointer<ScanSetForm>& old) {
        EXPECT_EQ(form_->scan_settings(), nullptr);
        ASSERT_FALSE(old.isNull());
        EXPECT_FALSE(old->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(old.isNull());
    }

    QPointer<ScanSetForm> window_;
    QString editor_name_;
    QString editor_accessible_name_;
};

// The operator's way through the window, against the simulated meter: the instrument
// receives exactly the Set sequence, the main window shows the new functions and the
// next run scans the enabled channels at the chosen interval until the stop time.
TEST_F(ScanSetFormTest, ConfiguringTheThermocoupleCardAndRunningWithIt) {
    bind_rows({0});
    // Channels 6 to 10 measure nothing when the window reads the meter back.
    for (int channel = 6; channel <= 10; ++channel) {
        transport_.send_command(QStringLiteral("rout:scan:func %1,\"NONE\"").arg(channel), 0);
    }
    ASSERT_NE(open(), nullptr);
    ASSERT_TRUE(window_->isVisible());
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Scan Set"));
    EXPECT_EQ(cell_text(0, Grid::FunctionColumn), QStringLiteral("TCOUPL"));
    EXPECT_EQ(cell_text(0, Grid::TypeColumn), QStringLiteral("K"));
    EXPECT_EQ(cell_text(4, Grid::FunctionColumn), QStringLiteral("RTD"));
    EXPECT_EQ(cell_text(4, Grid::TypeColumn), QStringLiteral("PT100"));
    EXPECT_EQ(cell_text(7, Grid::FunctionColumn), QStringLiteral("NONE"));
    EXPECT_FALSE(ticked(7));

    // Channel 1: RTD with PT100; channel 2: TCOUPL with K; channels 3 to 5 unticked.
    choose(0, Grid::FunctionColumn, QStringLiteral("RTD"));
    EXPECT_EQ(editor_name_, QStringLiteral("Chan_Func"));
    EXPECT_EQ(editor_accessible_name_, QStringLiteral("Function CH 1"));
    choose(0, Grid::TypeColumn, QStringLiteral("PT100"));
    EXPECT_EQ(editor_name_, QStringLiteral("TEMP_combo"));
    EXPECT_EQ(cell_text(0, Grid::TypeColumn), QStringLiteral("PT100"));
    choose(1, Grid::FunctionColumn, QStringLiteral("TCOUPL"));
    EXPECT_EQ(cell_text(1, Grid::TypeColumn), QStringLiteral("K"));
    for (int channel = 2; channel <= 4; ++channel) {
        toggle_enable(channel);
        EXPECT_FALSE(ticked(channel)) << channel;
    }

    // Scans every 2 s (from the slot's 0.5 s), until a stop time 30 s from now.
    type_into("MS2", QStringLiteral("0"));
    type_into("S2", QStringLiteral("2"));
    EXPECT_EQ(box_text("S2"), QStringLiteral("02"));
    const QDateTime stop_at = clock_.now().addSecs(30);
    control<QCheckBox>("Stop_Time_Check")->click();
    control<QDateTimeEdit>("StopTime")->setDateTime(stop_at);

    const std::size_t before = meter(kTcMeter).received().size();
    press_set();
    EXPECT_EQ(received_since(kTcMeter, before),
              (std::vector<std::string>{
                  "ROUTe:SCAN:TIMER 0.5", "rout:scan:func 1,\"TEMP\"", "SENSe:TEMP:TRAN RTD ,(@1)",
                  "SENSe:TEMP:RTD:TYPE PT100 ,(@1)", "rout:scan:func 2,\"TCO\"",
                  "SENSe:TCOuple:TYPE K ,(@2)", "rout:scan:func 3,\"NONE\"",
                  "rout:scan:func 4,\"NONE\"", "rout:scan:func 5,\"NONE\"", "ROUT:OPEN"}));
    EXPECT_EQ(dialogs_.texts(), std::vector<QString>{QStringLiteral("Setting Complete")});
    EXPECT_FALSE(window_->isVisible());
    EXPECT_EQ(meter(kTcMeter).scan_list(), (std::vector<int>{1, 2}));

    auto* channels = find<QTableWidget>("Channel_MSFlexGrid_0");
    EXPECT_EQ(channels->item(0, 0)->text(), QStringLiteral("CH 1(RTD)"));
    EXPECT_EQ(channels->item(0, 1)->text(), QStringLiteral("CH 2(TCOUPL)"));
    EXPECT_EQ(channels->item(0, 2)->text(), QStringLiteral("CH 3(NONE)"));
    EXPECT_EQ(channels->item(0, 9)->text(), QStringLiteral("CH 10(NONE)"));
    auto* summary = find<QTableWidget>("ScanControl_MSFlexGrid");
    EXPECT_EQ(summary->item(0, 3)->text(), QStringLiteral("2"));
    EXPECT_NE(summary->item(0, 5)->text(), QStringLiteral("user"));

    // The run ends by itself at the stop time (Stop is only a guard against a hang).
    dialogs_.clear_messages();
    const QDateTime started = clock_.now();
    bool stopped_by_hand = false;
    events_.set_hook([&] {
        if (form_->run_active() && !form_->bench().stopping() &&
            clock_.now() > stop_at.addSecs(60)) {
            stopped_by_hand = true;
            find<QToolButton>("StopReading")->click();
        }
    });
    find<QToolButton>("StartReading")->click();
    EXPECT_FALSE(stopped_by_hand);
    EXPECT_EQ(dialogs_.texts(), std::vector<QString>{QStringLiteral("End of Job.")});

    const ScanRowTable& rows = state_.value_grid[0];
    ASSERT_GE(rows.size(), 8);
    EXPECT_LE(rows.size(), 16);
    QDateTime previous;
    for (int i = 0; i < rows.size(); ++i) {
        const ScanRow& row = rows.at(i);
        EXPECT_NE(trim_blanks(row.readings[0]), QString()) << i;
        EXPECT_NE(trim_blanks(row.readings[1]), QString()) << i;
        for (int c = 2; c < 10; ++c) {
            EXPECT_EQ(trim_blanks(row.readings[c]), QString()) << i << " " << c;
        }
        const QDateTime at =
            QDateTime::fromString(row.time_text.left(19), QStringLiteral("yyyy/MM/dd hh:mm:ss"));
        ASSERT_TRUE(at.isValid()) << row.time_text.toStdString();
        EXPECT_LE(at, stop_at) << i;
        if (previous.isValid()) {
            EXPECT_GE(previous.secsTo(at), 2) << i;
            EXPECT_LE(previous.secsTo(at), 4) << i;
        }
        previous = at;
    }
    EXPECT_GE(previous.secsTo(stop_at), 0);
    EXPECT_LE(previous.secsTo(stop_at), 4);
    EXPECT_GE(started.secsTo(stop_at), 29);
}

TEST_F(ScanSetFormTest, AfterNScanEndsTheRunAtItsCount) {
    bind_rows({0});
    ASSERT_NE(open(), nullptr);
    control<QRadioButton>("stop_after_n_scan")->click();
    type_into("N_SCAN", QStringLiteral("4"));
    EXPECT_EQ(box_text("N_SCAN"), QStringLiteral("4"));
    EXPECT_FALSE(control<QCheckBox>("Stop_Time_Check")->isEnabled());
    press_set();
    EXPECT_EQ(state_.scan.setups[0].count_mode, 1);
    EXPECT_EQ(state_.scan.setups[0].count_value, QStringLiteral("4"));

    // The run ends by itself after the fourth scan (Stop only guards against a hang).
    events_.set_hook([&] {
        if (form_->run_active() && !form_->bench().stopping() && state_.scan_number[0] >= 40) {
            find<QToolButton>("StopReading")->click();
        }
    });
    find<QToolButton>("StartReading")->click();
    EXPECT_EQ(state_.scan_number[0], 4);
}

// The summary's count column is headed as the last Set chose: readings after "After N
// Channel", scans after "After N Scan" or "By Pressing Stop Button".
TEST_F(ScanSetFormTest, TheSummaryCountHeadingFollowsTheCountModeSet) {
    bind_rows({0});
    auto heading = [&] {
        return find<QTableWidget>("ScanControl_MSFlexGrid")->horizontalHeaderItem(2)->text();
    };
    EXPECT_EQ(heading(), QStringLiteral("Scans"));
    struct Step {
        const char* option;
        const char* heading;
    };
    for (const Step step :
         {Step{"total_channel_count", "Readings"}, Step{"stop_after_n_scan", "Scans"},
          Step{"total_channel_count", "Readings"}, Step{"Default_count", "Scans"}}) {
        SCOPED_TRACE(step.option);
        ASSERT_NE(open(), nullptr);
        control<QRadioButton>(step.option)->click();
        press_set();
        EXPECT_EQ(heading(), QString::fromLatin1(step.heading));
    }
}

// Two slots never set: each shows its binding defaults, which are what a run would do
// and what the main window's summary shows.
TEST_F(ScanSetFormTest, OpensWithTheDefaultsOfSlotsNeverSet) {
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(control<QRadioButton>("Device_opt_0")->text(),
              state_.instruments.connect_scan_device.at(0));
    EXPECT_TRUE(control<QRadioButton>("Device_opt_0")->isChecked());
    EXPECT_TRUE(control<QRadioButton>("Device_opt_1")->isVisibleTo(window_));
    EXPECT_FALSE(control<QRadioButton>("Device_opt_2")->isVisibleTo(window_));
    EXPECT_TRUE(control<QRadioButton>("Scan_Type_0")->isChecked());
    EXPECT_TRUE(control<QRadioButton>("Default_count")->isChecked());
    EXPECT_EQ(box_text("N_Channel_SCAN"), QStringLiteral("1"));
    EXPECT_EQ(box_text("N_SCAN"), QStringLiteral("1"));
    EXPECT_FALSE(control<QCheckBox>("channel_scan_interval")->isEnabled());
    EXPECT_FALSE(control<QCheckBox>("channel_scan_interval")->isChecked());
    EXPECT_EQ(group(1), (std::array<QString, 4>{"00", "00", "00", "500"}));
    EXPECT_FALSE(control<QAbstractSpinBox>("H1")->isEnabled());
    // The scan interval of the summary, 0.5 s.
    EXPECT_EQ(group(2), (std::array<QString, 4>{"0", "0", "0", "500"}));
    EXPECT_EQ(find<QTableWidget>("ScanControl_MSFlexGrid")->item(0, 3)->text(),
              QStringLiteral("0.5"));
    EXPECT_EQ(control<QComboBox>("cbScan")->currentText(), QStringLiteral("Per Scan Interval"));
    EXPECT_EQ(control<QDateTimeEdit>("StartTime")->displayFormat(),
              QStringLiteral("yyyy/MM/dd  hh:mm:ss"));
    EXPECT_EQ(control<QDateTimeEdit>("StartTime")->dateTime(), clock_.now());
    EXPECT_FALSE(control<QCheckBox>("Start_Time_Check")->isChecked());
    // The setup files (their own tests: test_setup_file_actions.cpp).
    EXPECT_TRUE(control<QPushButton>("LoadRD_Btn")->isEnabled());
    EXPECT_TRUE(control<QPushButton>("SaveRD_Btn")->isEnabled());

    for (int slot = 0; slot < 2; ++slot) {
        const PendingSetup& pending = window_->pending(slot);
        EXPECT_EQ(pending.scan_type, QStringLiteral("SCAN"));
        EXPECT_EQ(pending.count_mode, 2);
        EXPECT_EQ(pending.count_value, QStringLiteral("10"));
        EXPECT_EQ(pending.timer_value, QStringLiteral("0.5"));
        EXPECT_EQ(pending.scan_interval, QStringLiteral("0.5"));
        EXPECT_EQ(pending.channels[0].color, state_.scan.channels[slot][0].channel_color);
    }
    // The copy range follows the 10 channels of the slot shown, "Function" column only.
    EXPECT_EQ(window_->grid_copy().rowPosUplmt, 10);
    EXPECT_EQ(window_->grid_copy().colPosLwlmt, Grid::FunctionColumn);
}

TEST_F(ScanSetFormTest, EveryControlHasItsNameAndTakesTheKeyboard) {
    ASSERT_NE(open(), nullptr);
    std::vector<QWidget*> controls;
    for (QWidget* widget : window_->findChildren<QWidget*>()) {
        const bool part_of_spinner = qobject_cast<QAbstractSpinBox*>(widget->parentWidget());
        if (qobject_cast<QHeaderView*>(widget) != nullptr) {
            continue;  // part of the grid
        }
        const bool control =
            qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
            qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QAbstractItemView*>(widget) ||
            (qobject_cast<QLineEdit*>(widget) && !part_of_spinner);
        if (control && widget->isVisibleTo(window_)) {
            controls.push_back(widget);
        }
    }
    ASSERT_GE(controls.size(), 25u);
    // Every one is named and reachable with Tab from the first.
    std::set<QWidget*> reached;
    for (QWidget* next = window_->nextInFocusChain(); next != window_;
         next = next->nextInFocusChain()) {
        if (next->focusPolicy() & Qt::TabFocus) {
            reached.insert(next);
        }
    }
    // Tab reaches the chosen option of a group of option buttons; the arrow keys move
    // between the options.
    auto reachable = [&](QWidget* widget) {
        if (reached.count(widget) == 1) {
            return true;
        }
        if (qobject_cast<QRadioButton*>(widget) == nullptr) {
            return false;
        }
        for (QRadioButton* option : widget->parentWidget()->findChildren<QRadioButton*>(
                 QString(), Qt::FindDirectChildrenOnly)) {
            if (option->isChecked() && reached.count(option) == 1) {
                return true;
            }
        }
        return false;
    };
    for (QWidget* widget : controls) {
        EXPECT_FALSE(widget->accessibleName().isEmpty())
            << widget->objectName().toStdString() << " " << widget->metaObject()->className();
        if (widget->isEnabled()) {
            EXPECT_TRUE(reachable(widget)) << widget->objectName().toStdString();
        }
    }
    // In the grid every cell is named; drop-downs and boxes open from the keyboard.
    EXPECT_EQ(cell(0, Grid::EnableColumn).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Enable CH 1"));
    grid()->setCurrentIndex(cell(2, Grid::DivisionColumn));
    QTest::keyClick(grid(), Qt::Key_F2);
    auto* number = grid()->findChild<QLineEdit*>("set_division");
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->accessibleName(), QStringLiteral("Division CH 3"));
    EXPECT_TRUE(number->hasFocus());
    QTest::keyClick(number, Qt::Key_End);
    QTest::keyClick(number, Qt::Key_Backspace);
    QTest::keyClicks(number, QStringLiteral("5"));
    QTest::keyClick(number, Qt::Key_Tab);  // to the prefix, still editing
    auto* prefix = grid()->findChild<QComboBox*>("Type_unit");
    ASSERT_NE(prefix, nullptr);
    EXPECT_TRUE(prefix->hasFocus());
    prefix->setCurrentIndex(prefix->findText(QStringLiteral("m")));
    QTest::keyClick(prefix, Qt::Key_Return);
    settle();
    EXPECT_EQ(window_->pending(0).channels[2].division_text, QStringLiteral("5"));
    EXPECT_EQ(window_->pending(0).channels[2].division_prefix, QStringLiteral("m"));
}

// The interval clamp on the scan interval group, step after step from "0 0 10 0", as
// the operator types; each row is the box, the text it is given, the group afterwards,
// the status label and the pending scan interval.
struct ClampStep {
    const char* box;
    const char* text;
    std::array<const char*, 4> group;
    const char* message;
    const char* seconds;
};

TEST_F(ScanSetFormTest, TheIntervalClampKeepsTheGroupWithinAnHour) {
    state_.scan.setups[0].scan_interval = QStringLiteral("10");  // as Set left it
    ASSERT_NE(open(), nullptr);
    ASSERT_EQ(group(2), (std::array<QString, 4>{"0", "0", "10", "0"}));
    const QString range = QStringLiteral("<< Timer Set , Range = 0 ~ 3600 (s) >>");
    const QString number = QStringLiteral("<< Please input Number... >>");
    const std::vector<ClampStep> steps = {
        {"S2", "0", {"0", "0", "00", "0"}, "", "0"},
        {"H2", "2", {"1", "0", "00", "0"}, "", "3600"},  // hour 2 becomes 1: exactly an hour
        {"S2", "1", {"01", "00", "00", "000"}, "range", "3600"},
        {"H2", "0", {"00", "00", "00", "000"}, "", "0"},
        {"M2", "5", {"00", "05", "00", "000"}, "", "300"},
        {"M2", "75", {"00", "59", "00", "000"}, "", "3540"},
        {"MS2", "1500", {"00", "59", "00", "999"}, "", "3540.999"},
        {"S2", "x", {"00", "00", "00", "500"}, "number", "0.5"},  // no number, as pasted
    };
    for (const ClampStep& step : steps) {
        SCOPED_TRACE(std::string(step.box) + " <- " + step.text);
        box(step.box)->setText(QString::fromLatin1(step.text));
        const std::array<QString, 4> shown = group(2);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(shown[i], QString::fromLatin1(step.group[i])) << i;
        }
        const QString message = QString::fromLatin1(step.message) == u"range"    ? range
                                : QString::fromLatin1(step.message) == u"number" ? number
                                                                                 : QString();
        EXPECT_EQ(control<QLabel>("set_stat")->text(), message);
        EXPECT_EQ(window_->pending(0).scan_interval, QString::fromLatin1(step.seconds));
        EXPECT_EQ(box(step.box)->cursorPosition(), box(step.box)->text().size());
    }
    // A spinner step runs the box's own clamp.
    QTest::keyClick(control<QAbstractSpinBox>("M2"), Qt::Key_Up);
    EXPECT_EQ(box_text("M2"), QStringLiteral("01"));
    EXPECT_EQ(window_->pending(0).scan_interval, QStringLiteral("60.5"));
}

TEST_F(ScanSetFormTest, CountBoxesTakeDigitsOnlyAndStayWithinTheirLimits) {
    ASSERT_NE(open(), nullptr);
    control<QRadioButton>("stop_after_n_scan")->click();
    type_into("N_SCAN", QStringLiteral("5000"));
    EXPECT_EQ(box_text("N_SCAN"), QStringLiteral("1000"));
    EXPECT_EQ(window_->pending(0).count_value, QStringLiteral("1000"));
    QTest::keyClick(control<QAbstractSpinBox>("N_SCAN"), Qt::Key_Up);  // at the limit
    EXPECT_EQ(box_text("N_SCAN"), QStringLiteral("1000"));
    type_into("N_SCAN", QStringLiteral("0"));
    EXPECT_EQ(box_text("N_SCAN"), QStringLiteral("1"));
    QTest::keyClicks(control<QAbstractSpinBox>("N_SCAN"), QStringLiteral("a-.2"));
    EXPECT_EQ(box_text("N_SCAN"), QStringLiteral("12"));

    control<QRadioButton>("total_channel_count")->click();
    type_into("N_Channel_SCAN", QStringLiteral("2500"));
    EXPECT_EQ(box_text("N_Channel_SCAN"), QStringLiteral("2000"));
    EXPECT_EQ(window_->pending(0).count_value, QStringLiteral("2000"));
    QTest::keyClick(control<QAbstractSpinBox>("N_Channel_SCAN"), Qt::Key_Down);
    EXPECT_EQ(box_text("N_Channel_SCAN"), QStringLiteral("1999"));
    EXPECT_EQ(window_->pending(0).count_value, QStringLiteral("1999"));
}

// Typing over a count box as the operator does: keys after the box's text, "\b" for
// Backspace. An emptied box stays empty while the focus is in it (it counts as 1), so
// Backspace then "5" gives "5"; zero and values above the limit are clamped at once.
struct CountTyping {
    const char* box;
    const char* option;
    const char* start;
    const char* keys;
    const char* shown;
    const char* pending;
};

void PrintTo(const CountTyping& c, std::ostream* os) {
    *os << c.box << " " << c.start << " + "
        << QString::fromLatin1(c.keys).replace(u'\b', u'<').toStdString();
}

TEST_F(ScanSetFormTest, AnEmptiedCountBoxStaysEmptyWhileTyping) {
    ASSERT_NE(open(), nullptr);
    const CountTyping cases[] = {
        {"N_SCAN", "stop_after_n_scan", "7", "\b5", "5", "5"},
        {"N_SCAN", "stop_after_n_scan", "1", "\b", "", "1"},
        {"N_SCAN", "stop_after_n_scan", "40", "\b\b0", "1", "1"},
        {"N_SCAN", "stop_after_n_scan", "3", "\b25", "25", "25"},
        {"N_Channel_SCAN", "total_channel_count", "12", "\b\b3", "3", "3"},
        {"N_Channel_SCAN", "total_channel_count", "25", "\b\b2500", "2000", "2000"},
    };
    for (const CountTyping& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c));
        control<QRadioButton>(c.option)->click();
        type_into(c.box, QString::fromLatin1(c.start));
        QAbstractSpinBox* spin = control<QAbstractSpinBox>(c.box);
        QTest::keyClick(spin, Qt::Key_End);
        for (const char key : std::string(c.keys)) {
            if (key == '\b') {
                QTest::keyClick(spin, Qt::Key_Backspace);
            } else {
                QTest::keyClicks(spin, QString(QChar::fromLatin1(key)));
            }
        }
        EXPECT_EQ(box_text(c.box), QString::fromLatin1(c.shown));
        EXPECT_EQ(window_->pending(0).count_value, QString::fromLatin1(c.pending));
    }
}

TEST_F(ScanSetFormTest, AnEmptiedBoxTakesItsMinimumWhenTheFocusLeaves) {
    ASSERT_NE(open(), nullptr);
    ASSERT_TRUE(window_->isActiveWindow());
    control<QRadioButton>("stop_after_n_scan")->click();
    QAbstractSpinBox* n_scan = control<QAbstractSpinBox>("N_SCAN");
    n_scan->setFocus();
    type_into("N_SCAN", QStringLiteral("9"));
    QTest::keyClick(n_scan, Qt::Key_Backspace);
    ASSERT_EQ(box_text("N_SCAN"), QString());
    control<QAbstractSpinBox>("S2")->setFocus();
    EXPECT_EQ(box_text("N_SCAN"), QStringLiteral("1"));
    EXPECT_EQ(window_->pending(0).count_value, QStringLiteral("1"));

    // A time box emptied while typing leaves its group alone until a digit comes.
    QAbstractSpinBox* seconds = control<QAbstractSpinBox>("S2");
    type_into("MS2", QStringLiteral("500"));
    type_into("S2", QStringLiteral("7"));
    ASSERT_EQ(box_text("S2"), QStringLiteral("07"));
    QTest::keyClick(seconds, Qt::Key_End);
    QTest::keyClick(seconds, Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClick(seconds, Qt::Key_Backspace);
    EXPECT_EQ(box_text("S2"), QString());
    EXPECT_EQ(group(2)[3], QStringLiteral("500")) << "the group is not reset";
    EXPECT_EQ(control<QLabel>("set_stat")->text(), QString());
    EXPECT_EQ(window_->pending(0).scan_interval, QStringLiteral("0.5"));
    QTest::keyClicks(seconds, QStringLiteral("4"));
    EXPECT_EQ(box_text("S2"), QStringLiteral("04"));
    EXPECT_EQ(window_->pending(0).scan_interval, QStringLiteral("4.5"));
    QTest::keyClick(seconds, Qt::Key_Backspace);
    QTest::keyClick(seconds, Qt::Key_Backspace);
    n_scan->setFocus();
    EXPECT_EQ(box_text("S2"), QStringLiteral("00"));
    EXPECT_EQ(window_->pending(0).scan_interval, QStringLiteral("0.5"));

    // Set reads an emptied count box as its minimum.
    n_scan->setFocus();
    type_into("N_SCAN", QStringLiteral("6"));
    QTest::keyClick(n_scan, Qt::Key_Backspace);
    ASSERT_EQ(box_text("N_SCAN"), QString());
    window_->apply();
    EXPECT_EQ(state_.scan.setups[0].count_mode, 1);
    EXPECT_EQ(state_.scan.setups[0].count_value, QStringLiteral("1"));
}

// "1" hour then "30" minutes: the clamp makes it one hour and says so, and the message
// stays while the keys that follow leave the hour as it is.
TEST_F(ScanSetFormTest, TheClampMessageStaysUntilTheIntervalChanges) {
    ASSERT_NE(open(), nullptr);
    const QString range = QStringLiteral("<< Timer Set , Range = 0 ~ 3600 (s) >>");
    auto* status = control<QLabel>("set_stat");
    type_into("S2", QStringLiteral("0"));
    type_into("MS2", QStringLiteral("0"));
    type_into("H2", QStringLiteral("1"));
    EXPECT_EQ(status->text(), QString());
    EXPECT_EQ(window_->pending(0).scan_interval, QStringLiteral("3600"));
    QAbstractSpinBox* minutes = control<QAbstractSpinBox>("M2");
    type_into("M2", QStringLiteral("3"));
    EXPECT_EQ(group(2), (std::array<QString, 4>{"01", "00", "00", "000"}));
    EXPECT_EQ(status->text(), range);
    QTest::keyClicks(minutes, QStringLiteral("0"));
    EXPECT_EQ(box_text("M2"), QStringLiteral("00"));
    EXPECT_EQ(window_->pending(0).scan_interval, QStringLiteral("3600"));
    EXPECT_EQ(status->text(), range) << "the hour is still not what was typed";
    // A change of the other group leaves it.
    control<QRadioButton>("Scan_Type_1")->click();
    control<QCheckBox>("channel_scan_interval")->click();
    type_into("S1", QStringLiteral("2"));
    EXPECT_EQ(status->text(), range);
    // A new value of the interval clears it.
    type_into("H2", QStringLiteral("0"));
    EXPECT_EQ(window_->pending(0).scan_interval, QStringLiteral("0"));
    EXPECT_EQ(status->text(), QString());
}

TEST_F(ScanSetFormTest, ScanTypeAndCountChooseWhatCanBeSet) {
    ASSERT_NE(open(), nullptr);
    auto* per_channel = control<QCheckBox>("channel_scan_interval");
    EXPECT_FALSE(per_channel->isEnabled());
    control<QRadioButton>("Scan_Type_1")->click();  // STEP
    EXPECT_EQ(window_->pending(0).scan_type, QStringLiteral("STEP"));
    ASSERT_TRUE(per_channel->isEnabled());
    per_channel->click();
    EXPECT_TRUE(control<QAbstractSpinBox>("MS1")->isEnabled());
    EXPECT_EQ(window_->pending(0).timer_mode, 1);
    EXPECT_EQ(window_->pending(0).timer_value, QStringLiteral("0.5"));
    type_into("S1", QStringLiteral("2"));  // "2" -> "02"
    EXPECT_EQ(window_->pending(0).timer_value, QStringLiteral("2.5"));

    control<QRadioButton>("Scan_Type_0")->click();  // SCAN: no channel timer
    EXPECT_FALSE(per_channel->isEnabled());
    EXPECT_FALSE(per_channel->isChecked());
    EXPECT_EQ(window_->pending(0).timer_mode, 0);
    EXPECT_EQ(window_->pending(0).timer_value, QStringLiteral("0.5"));
    EXPECT_EQ(group(1), (std::array<QString, 4>{"00", "00", "00", "500"}));

    control<QCheckBox>("Stop_Time_Check")->click();
    EXPECT_EQ(window_->pending(0).stop_time_enabled, 1);
    control<QRadioButton>("total_channel_count")->click();
    EXPECT_FALSE(control<QComboBox>("cbScan")->isEnabled());
    EXPECT_FALSE(control<QAbstractSpinBox>("S2")->isEnabled());
    EXPECT_FALSE(control<QCheckBox>("Stop_Time_Check")->isEnabled());
    EXPECT_FALSE(control<QCheckBox>("Stop_Time_Check")->isChecked());
    EXPECT_EQ(window_->pending(0).stop_time_enabled, 0);
    EXPECT_EQ(window_->pending(0).count_mode, 0);
    control<QRadioButton>("Default_count")->click();
    EXPECT_TRUE(control<QComboBox>("cbScan")->isEnabled());
    EXPECT_TRUE(control<QCheckBox>("Stop_Time_Check")->isEnabled());
    EXPECT_EQ(window_->pending(0).count_value, QStringLiteral("10"));

    control<QComboBox>("cbScan")->setCurrentIndex(1);
    emit control<QComboBox>("cbScan")->activated(1);
    EXPECT_EQ(window_->pending(0).interval_mode, 1);
}

TEST_F(ScanSetFormTest, SelectAllAndASingleUncheck) {
    ASSERT_NE(open(), nullptr);
    auto* select_all = control<QCheckBox>("Check_all_1");
    select_all->click();
    ASSERT_TRUE(select_all->isChecked());
    for (int c = 0; c < 10; ++c) {
        EXPECT_TRUE(ticked(c)) << c;
    }
    // Clearing one channel clears Select All and leaves the others ticked.
    toggle_enable(3);
    EXPECT_FALSE(select_all->isChecked());
    EXPECT_FALSE(ticked(3));
    EXPECT_EQ(window_->pending(0).channels[3].function, QStringLiteral("NONE"));
    for (int c : {0, 2, 4, 9}) {
        EXPECT_TRUE(ticked(c)) << c;
    }
    select_all->click();
    EXPECT_TRUE(ticked(3));
    EXPECT_NE(window_->pending(0).channels[3].function, QStringLiteral("NONE"));
    select_all->click();
    for (int c = 0; c < 10; ++c) {
        EXPECT_FALSE(ticked(c)) << c;
        EXPECT_EQ(window_->pending(0).channels[c].enabled, 0) << c;
    }
}

TEST_F(ScanSetFormTest, AStopTimeBeforeTheStartTimeIsRefused) {
    ASSERT_NE(open(), nullptr);
    control<QCheckBox>("Start_Time_Check")->click();
    control<QDateTimeEdit>("StartTime")->setDateTime(clock_.now().addSecs(600));
    control<QCheckBox>("Stop_Time_Check")->click();
    control<QDateTimeEdit>("StopTime")->setDateTime(clock_.now().addSecs(60));
    const std::size_t before = meter(kTcMeter).received().size();
    press_set();
    ASSERT_EQ(dialogs_.messages().size(), 1u);
    EXPECT_EQ(dialogs_.messages()[0].text, QStringLiteral("ERROR Time Set!."));
    EXPECT_EQ(dialogs_.messages()[0].title, QStringLiteral("Warning"));
    EXPECT_EQ(dialogs_.messages()[0].icon, MessageIcon::Error);
    EXPECT_TRUE(window_->isVisible());
    // Only the channel timer went out.
    EXPECT_EQ(received_since(kTcMeter, before), std::vector<std::string>{"ROUTe:SCAN:TIMER 0.5"});
    EXPECT_EQ(state_.scan.setups[0].stop_time_enabled, 0);
}

TEST_F(ScanSetFormTest, TheColourCellOpensTheColourDialog) {
    ASSERT_NE(open(), nullptr);
    const ColorValue before = state_.scan.channels[0][2].channel_color;
    dialogs_.queue_color(QColor(1, 2, 3));
    grid()->setCurrentIndex(cell(2, Grid::ColorColumn));
    QTest::keyClick(grid(), Qt::Key_Space);
    EXPECT_EQ(dialogs_.color_dialogs(), 1);
    EXPECT_EQ(window_->pending(0).channels[2].color, rgb_value(1, 2, 3));
    EXPECT_EQ(state_.scan.channels[0][2].channel_color, before);
    // Cancelling keeps the colour.
    QTest::keyClick(grid(), Qt::Key_Return);
    EXPECT_EQ(window_->pending(0).channels[2].color, rgb_value(1, 2, 3));
    press_set();
    EXPECT_EQ(state_.scan.channels[0][2].channel_color, rgb_value(1, 2, 3));
    auto* channels = find<QTableWidget>("Channel_MSFlexGrid_0");
    EXPECT_EQ(channels->item(1, 2)->background().color(), QColor(1, 2, 3));
}

TEST_F(ScanSetFormTest, ReopeningShowsTheEditsAndChoosingASlotReadsItBack) {
    ASSERT_NE(open(), nullptr);
    EXPECT_FALSE(window_->loading());
    type_into("MS2", QStringLiteral("0"));
    type_into("S2", QStringLiteral("7"));
    EXPECT_EQ(box_text("S2"), QStringLiteral("07"));
    press_set();
    EXPECT_EQ(box_text("S2"), QStringLiteral("07"));
    const std::size_t tc_before = meter(kTcMeter).received().size();
    ScanSetForm* first = window_;
    ASSERT_EQ(open(), first);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(box_text("S2"), QStringLiteral("07"));
    EXPECT_EQ(meter(kTcMeter).received().size(), tc_before);  // no read-back

    const std::size_t dc_before = meter(kDcMeter).received().size();
    control<QRadioButton>("Device_opt_1")->click();
    EXPECT_EQ(window_->current_slot(), 1);
    EXPECT_GT(meter(kDcMeter).received().size(), dc_before);
    EXPECT_EQ(box_text("S2"), QStringLiteral("0"));  // slot 1 keeps its own 0.5 s
    EXPECT_EQ(window_->grid_model().rowCount(), 10);
    control<QRadioButton>("Device_opt_0")->click();
    EXPECT_EQ(box_text("S2"), QStringLiteral("7"));  // shown from the pending seconds
    EXPECT_EQ(window_->pending(0).scan_interval, QStringLiteral("7"));
    EXPECT_GT(meter(kTcMeter).received().size(), tc_before);
}

// A window made after Set (the last one was closed with its close box) shows what the
// slot really does: every scan value that Set applied, as the summary shows them.
TEST_F(ScanSetFormTest, ANewWindowShowsTheSlotsAppliedValues) {
    ASSERT_NE(open(), nullptr);
    control<QRadioButton>("Scan_Type_1")->click();  // STEP
    control<QCheckBox>("channel_scan_interval")->click();
    type_into("S1", QStringLiteral("1"));  // 1.5 s
    control<QRadioButton>("stop_after_n_scan")->click();
    type_into("N_SCAN", QStringLiteral("100"));
    control<QComboBox>("cbScan")->setCurrentIndex(1);
    emit control<QComboBox>("cbScan")->activated(1);  // Period Scan
    type_into("MS2", QStringLiteral("250"));
    type_into("S2", QStringLiteral("2"));
    type_into("M2", QStringLiteral("1"));  // 62.25 s
    const QDateTime start = clock_.now().addSecs(3600);
    control<QCheckBox>("Start_Time_Check")->click();
    control<QDateTimeEdit>("StartTime")->setDateTime(start);
    press_set();
    auto* summary = find<QTableWidget>("ScanControl_MSFlexGrid");
    EXPECT_EQ(summary->item(0, 3)->text(), QStringLiteral("62.25"));
    EXPECT_EQ(summary->item(0, 5)->text(), QStringLiteral("After 100 scans"));

    window_->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(window_.isNull());
    clock_.advance(std::chrono::minutes(5));
    ASSERT_NE(open(), nullptr);
    EXPECT_TRUE(control<QRadioButton>("Scan_Type_1")->isChecked());
    EXPECT_TRUE(control<QRadioButton>("stop_after_n_scan")->isChecked());
    EXPECT_EQ(box_text("N_SCAN"), QStringLiteral("100"));
    EXPECT_EQ(box_text("N_Channel_SCAN"), QStringLiteral("1"));
    EXPECT_TRUE(control<QCheckBox>("channel_scan_interval")->isChecked());
    EXPECT_TRUE(control<QAbstractSpinBox>("S1")->isEnabled());
    EXPECT_EQ(group(1), (std::array<QString, 4>{"0", "0", "1", "500"}));
    EXPECT_EQ(control<QComboBox>("cbScan")->currentText(), QStringLiteral("Period Scan"));
    EXPECT_EQ(group(2), (std::array<QString, 4>{"0", "1", "2", "250"}));
    EXPECT_TRUE(control<QCheckBox>("Start_Time_Check")->isChecked());
    EXPECT_EQ(control<QDateTimeEdit>("StartTime")->dateTime(), start);
    EXPECT_FALSE(control<QCheckBox>("Stop_Time_Check")->isChecked());
    EXPECT_FALSE(control<QCheckBox>("Stop_Time_Check")->isEnabled());
    const PendingSetup& pending = window_->pending(0);
    EXPECT_EQ(pending.count_value, QStringLiteral("100"));
    EXPECT_EQ(pending.timer_value, QStringLiteral("1.5"));
    EXPECT_EQ(pending.scan_interval, QStringLiteral("62.25"));
    EXPECT_EQ(pending.interval_mode, 1);

    // Set again without a change applies the same: nothing reverts to a default.
    ScanSetup before = state_.scan.setups[0];
    before.stop_time = clock_.now();  // a stop time not enabled is the time of Set
    press_set();
    EXPECT_TRUE(state_.scan.setups[0] == before);

    // The slot never set shows its own defaults.
    control<QRadioButton>("Device_opt_1")->click();
    EXPECT_TRUE(control<QRadioButton>("Default_count")->isChecked());
    EXPECT_EQ(group(2), (std::array<QString, 4>{"0", "0", "0", "500"}));
    EXPECT_FALSE(control<QCheckBox>("Start_Time_Check")->isChecked());
}

// A picker whose time is not enabled shows the present each time the window is shown,
// and ticking its box later starts from the present, unless the operator set it.
TEST_F(ScanSetFormTest, PickersOfTimesNotEnabledShowThePresent) {
    ASSERT_NE(open(), nullptr);
    auto* start = control<QDateTimeEdit>("StartTime");
    auto* stop = control<QDateTimeEdit>("StopTime");
    EXPECT_EQ(start->dateTime(), clock_.now());
    press_set();
    ASSERT_FALSE(window_->isVisible());
    clock_.advance(std::chrono::hours(2));
    ASSERT_EQ(open(), window_.data());
    EXPECT_EQ(start->dateTime(), clock_.now());
    EXPECT_EQ(stop->dateTime(), clock_.now());

    // Twenty minutes with the window open, then the box is ticked.
    clock_.advance(std::chrono::minutes(20));
    control<QCheckBox>("Stop_Time_Check")->click();
    EXPECT_EQ(stop->dateTime(), clock_.now());
    EXPECT_EQ(window_->pending(0).stop_time, clock_.now());
    // A time the operator chose first is kept when the box is ticked.
    const QDateTime chosen = clock_.now().addSecs(7200);
    start->setDateTime(chosen);
    clock_.advance(std::chrono::minutes(3));
    control<QCheckBox>("Start_Time_Check")->click();
    EXPECT_EQ(start->dateTime(), chosen);
    EXPECT_EQ(window_->pending(0).start_time, chosen);
}

// Current is chosen like any function: the shunt window opens for the channel, the grid
// shows its shunt, and the shunt cell opens the window again from the keyboard or the
// mouse. Set sends the voltage across the shunt; the read-back keeps the current.
TEST_F(ScanSetFormTest, ACurrentChannelIsChosenAndItsShuntEditedFromTheGrid) {
    ASSERT_NE(open(), nullptr);
    control<QRadioButton>("Device_opt_1")->click();  // the meter with a 10-channel card
    ASSERT_EQ(window_->current_slot(), 1);
    const ChannelSetting& applied = state_.scan.channels[1][2];
    int shunt_windows = 0;
    // What the operator does in the next shunt window, once it is open: R and I then SET,
    // or the close box.
    QTimer watch;
    auto in_shunt_window = [&](std::optional<std::pair<const char*, const char*>> entry) {
        watch.disconnect();
        QObject::connect(&watch, &QTimer::timeout, [&watch, &shunt_windows, entry] {
            auto* shunt = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (shunt == nullptr || shunt->objectName() != u"DCI_ACI_SET") {
                return;
            }
            watch.stop();
            ++shunt_windows;
            if (!entry) {
                shunt->reject();
                return;
            }
            shunt->findChild<QLineEdit*>("ohm_set")->setText(QString::fromLatin1(entry->first));
            shunt->findChild<QLineEdit*>("curr_set")->setText(QString::fromLatin1(entry->second));
            shunt->findChild<QPushButton*>("SET_Button")->click();
        });
        watch.start(0);
    };

    in_shunt_window(std::pair{"0.1", "0.002"});
    choose(2, Grid::FunctionColumn, QStringLiteral("DCI"));
    ASSERT_EQ(shunt_windows, 1);
    EXPECT_EQ(window_->shunt_edit_channel(), 2);
    EXPECT_DOUBLE_EQ(applied.shunt_ohms, 0.1);
    EXPECT_DOUBLE_EQ(applied.current_offset, 0.002);
    EXPECT_EQ(cell_text(2, Grid::FunctionColumn), QStringLiteral("DCI"));
    EXPECT_EQ(cell_text(2, Grid::TypeColumn), QStringLiteral("R = 0.1 \u03a9, I = 0.002 A"));

    // Enter on the shunt cell opens it again.
    grid()->setCurrentIndex(cell(2, Grid::TypeColumn));
    in_shunt_window(std::pair{"2.5", "-0.01"});
    QTest::keyClick(grid(), Qt::Key_Return);
    ASSERT_EQ(shunt_windows, 2);
    EXPECT_DOUBLE_EQ(applied.shunt_ohms, 2.5);
    EXPECT_EQ(cell_text(2, Grid::TypeColumn), QStringLiteral("R = 2.5 \u03a9, I = -0.01 A"));
    // A click too; its close box keeps the values.
    in_shunt_window(std::nullopt);
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {},
                      grid()->visualRect(cell(2, Grid::TypeColumn)).center());
    ASSERT_EQ(shunt_windows, 3);
    EXPECT_DOUBLE_EQ(applied.shunt_ohms, 2.5);
    EXPECT_DOUBLE_EQ(applied.current_offset, -0.01);
    // A voltage channel's type cell opens nothing (one opened would be closed and counted).
    in_shunt_window(std::nullopt);
    grid()->setCurrentIndex(cell(3, Grid::TypeColumn));
    QTest::keyClick(grid(), Qt::Key_Return);
    EXPECT_EQ(shunt_windows, 3);

    const std::size_t before = meter(kDcMeter).received().size();
    press_set();
    const std::vector<std::string> sent = received_since(kDcMeter, before);
    EXPECT_NE(std::find(sent.begin(), sent.end(), "rout:scan:func 3,\"VOLT\""), sent.end());
    EXPECT_EQ(applied.channel_function, QStringLiteral("DCI"));
    EXPECT_EQ(find<QTableWidget>("Channel_MSFlexGrid_1")->item(0, 2)->text(),
              QStringLiteral("CH 3(DCI)"));

    // A new window reads the meter back: it reports a voltage, the channel stays current.
    window_->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    in_shunt_window(std::nullopt);
    ASSERT_NE(open(), nullptr);
    control<QRadioButton>("Device_opt_1")->click();
    EXPECT_EQ(cell_text(2, Grid::FunctionColumn), QStringLiteral("DCI"));
    EXPECT_EQ(cell_text(2, Grid::TypeColumn), QStringLiteral("R = 2.5 \u03a9, I = -0.01 A"));
    EXPECT_EQ(window_->pending(1).channels[2].function, QStringLiteral("DCI"));
    EXPECT_EQ(shunt_windows, 3) << "showing a current channel opens no shunt window";
}

// An instrument that stops answering while the window reads it back: the recovery
// closes the window in the middle of its sequence, which stops there.
TEST_F(ScanSetFormTest, AFailedReadBackWhileOpeningClosesTheWindowSafely) {
    visa::SimulatedInstrument& tc = meter(kTcMeter);
    tc.faults().silent_from_query = tc.query_count() + 3;
    form_->open_scan_settings();
    EXPECT_EQ(form_->scan_settings(), nullptr);
    // The message names the instrument and the query it did not answer, and says what to do.
    const std::vector<QString> texts = dialogs_.texts();
    const auto timeout = std::find_if(texts.begin(), texts.end(), [](const QString& text) {
        return text.startsWith(u"Timeout: the instrument TM-620A SIMTC01");
    });
    ASSERT_NE(timeout, texts.end());
    EXPECT_TRUE(timeout->contains(QRegularExpression(
        QStringLiteral("did not answer \"(rout|TEMP)[^\"]*\" while its scan setup was read back"))))
        << timeout->toStdString();
    EXPECT_TRUE(timeout->endsWith(u"then use Connect to Instrument.")) << timeout->toStdString();
    // The recovery bound the meter that still answers.
    EXPECT_EQ(state_.instruments.found_count, 1);
    EXPECT_EQ(state_.instruments.connect_scan_device.size(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The next opening starts afresh.
    dialogs_.clear_messages();
    ASSERT_NE(open(), nullptr);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(window_->grid_model().rowCount(), 10);
    EXPECT_TRUE(dialogs_.texts().empty());
}

TEST_F(ScanSetFormTest, AFailedReadBackWhileShowingASlotClosesTheWindowSafely) {
    ASSERT_NE(open(), nullptr);
    const QPointer<ScanSetForm> old = window_;
    visa::SimulatedInstrument& dc = meter(kDcMeter);
    dc.faults().silent_from_query = dc.query_count() + 2;
    control<QRadioButton>("Device_opt_1")->click();
    expect_closed_by_the_recovery(old);
    EXPECT_EQ(state_.instruments.found_count, 1);
    ASSERT_NE(open(), nullptr);
    EXPECT_NE(window_.data(), nullptr);
}

// A meter that no longer takes commands when Set runs: no "Setting Complete"; the
// message names the meter as the connect window lists it and the command, and says what
// to do; then the recovery closes the window and binds the meter that still answers.
TEST_F(ScanSetFormTest, ASetTheMeterDoesNotTakeIsReportedAndRecovers) {
    ASSERT_NE(open(), nullptr);
    const QPointer<ScanSetForm> old = window_;
    control<QRadioButton>("Device_opt_1")->click();  // the 10-channel meter
    dialogs_.clear_messages();
    meter(kDcMeter).faults().connection_dropped = true;
    press_set();

    const std::vector<QString> texts = dialogs_.texts();
    ASSERT_EQ(texts.size(), 1u);
    const QString& text = texts[0];
    const FoundInstrument& row = state_.instruments.found[1];
    EXPECT_TRUE(text.contains(QStringLiteral("DM-3058E ") + row.found_description))
        << text.toStdString();
    EXPECT_TRUE(text.contains(u"\"ROUTe:SCAN:TIMER 0.5\"")) << text.toStdString();
    EXPECT_TRUE(text.contains(u"connection was lost")) << text.toStdString();
    EXPECT_TRUE(
        text.contains(u"Check the cable or LAN connection, then use Connect to Instrument."));
    EXPECT_EQ(dialogs_.messages()[0].icon, MessageIcon::Error);
    expect_closed_by_the_recovery(old);
    ASSERT_EQ(state_.instruments.found_count, 1);
    EXPECT_EQ(state_.instruments.found[0].found_model, u"TM-620A");
}

TEST_F(ScanSetFormTest, BindingAgainClosesTheWindow) {
    ASSERT_NE(open(), nullptr);
    const QPointer<ScanSetForm> old = window_;
    bind_rows({1});
    EXPECT_EQ(form_->scan_settings(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    ASSERT_NE(open(), nullptr);
    EXPECT_FALSE(control<QRadioButton>("Device_opt_1")->isVisibleTo(window_));
}

// A meter with a 20-channel card in slot 0 and one with a 10-channel card in slot 1.
class ScanSetCopyRange : public ::testing::Test, protected testing::MainFormHarness {
  protected:
    ScanSetCopyRange()
        : MainFormHarness(
              {ResourceEntry::simulated_instrument("USB0::1::SIM20::INSTR", "DM-3058E", "SIM20", 2),
               ResourceEntry::simulated_instrument("USB0::1::SIM10::INSTR", "DM-3058E", "SIM10",
                                                   1)}) {
        bind_rows({0, 1});
    }

    QModelIndex function_cell(int channel) {
        return window_->grid_model().index(channel, Grid::FunctionColumn);
    }
    // Ctrl+V over the function cells of channels first to last (indices).
    void paste_over(int first, int last) {
        QTableView* grid = window_->grid();
        grid->setCurrentIndex(function_cell(first));
        grid->selectionModel()->select(QItemSelection(function_cell(first), function_cell(last)),
                                       QItemSelectionModel::ClearAndSelect);
        grid->selectionModel()->setCurrentIndex(function_cell(last), QItemSelectionModel::NoUpdate);
        QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
    }

    QPointer<ScanSetForm> window_;
};

// All 20 channels of the card are in view at once, each row as tall as its text.
TEST_F(ScanSetCopyRange, TwentyChannelsFitTheGrid) {
    form_->open_scan_settings();
    window_ = form_->scan_settings();
    ASSERT_NE(window_, nullptr);
    QTableView* grid = window_->grid();
    ASSERT_EQ(window_->grid_model().rowCount(), 20);
    const QRect last = grid->visualRect(function_cell(19));
    EXPECT_GT(last.height(), 0);
    EXPECT_LE(last.bottom(), grid->viewport()->height()) << "channel 20 is in view";
    EXPECT_FALSE(grid->verticalScrollBar()->isVisible());
    EXPECT_GE(grid->rowHeight(0), grid->fontMetrics().height());
    // The window fits the screen it is on.
    const QRect screen = window_->screen()->availableGeometry();
    EXPECT_LE(window_->frameGeometry().height(), screen.height());
}

// The copy range is the shown slot's: on the 10-channel card "4W" pastes onto the first
// bank only, though the 20-channel card in slot 0 set the range when the window opened.
TEST_F(ScanSetCopyRange, FollowsTheSlotShown) {
    form_->open_scan_settings();
    window_ = form_->scan_settings();
    ASSERT_NE(window_, nullptr);
    EXPECT_EQ(window_->grid_copy().rowPosUplmt, 20);
    window_->findChild<QRadioButton*>("Device_opt_1")->click();
    ASSERT_EQ(window_->current_slot(), 1);
    EXPECT_EQ(window_->grid_copy().rowPosUplmt, 10);

    ChannelGridModel& grid = window_->grid_model();
    ASSERT_TRUE(grid.setData(function_cell(0), QStringLiteral("4W")));
    window_->grid()->setCurrentIndex(function_cell(0));
    QTest::keyClick(window_->grid(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(window_->grid_copy().enableCopy);
    // Channels 7-10 are free (channels 2-5 hold none of them), but in the second bank.
    paste_over(6, 9);
    for (int c = 6; c <= 9; ++c) {
        EXPECT_NE(window_->pending(1).channels[c].function, u"4W") << "CH " << c + 1;
        EXPECT_TRUE(grid.boxes()[c].function_enabled) << "CH " << c + 1;
    }
    paste_over(2, 2);  // the first bank takes it
    EXPECT_EQ(window_->pending(1).channels[2].function, u"4W");
    EXPECT_TRUE(dialogs_.texts().empty());

    // Back on the 20-channel card, the copied cell's slot and range are its own again.
    window_->findChild<QRadioButton*>("Device_opt_0")->click();
    EXPECT_EQ(window_->grid_copy().rowPosUplmt, 20);
}

}  // namespace
}  // namespace quillon
