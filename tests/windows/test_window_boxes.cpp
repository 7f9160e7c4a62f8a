// Windows closed while one of their own modal boxes is open. A box runs an event loop
// of its own, in which the window can still be closed (the accessibility bus closes
// and presses what modality blocks for the mouse and keyboard); the window must not be
// deleted under the handler that opened the box, and goes once that handler returns.

#include "windows/window_dialogs.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <ostream>
#include <string>
#include <vector>

#include "support/main_form_harness.h"
#include "support/qt_application.h"
#include "support/scripted_dialogs.h"
#include "windows/channel_grid_model.h"
#include "windows/connect_form.h"
#include "windows/db_set_form.h"
#include "windows/dci_aci_set_form.h"
#include "windows/scan_set_form.h"

namespace quillon {
namespace {

using testing::ScriptedDialogs;
using visa::ResourceEntry;
using Grid = ChannelGridModel;

// What happens while a modal box is open: its event loop runs, the window is closed in
// it, and whatever that loop would delete by then is deleted.
void close_inside_box(QWidget* window) {
    const QPointer<QWidget> target(window);
    QEventLoop box_loop;
    QTimer::singleShot(0, &box_loop, [&] {
        if (target) {
            target->close();
        }
        QTimer::singleShot(0, &box_loop, [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            box_loop.quit();
        });
    });
    box_loop.exec();
}

// What the event loop deletes once the handler has returned.
void return_to_event_loop() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- The guard alone -------------------------------------------------------------------

enum class Box { Message, OpenFile, SaveFile, Colour, OwnDialog };

void PrintTo(Box box, std::ostream* out) {
    constexpr const char* kNames[] = {"message", "open file", "save file", "colour",
                                      "the window's own dialog"};
    *out << kNames[static_cast<int>(box)];
}

class WindowDialogsGuard : public ::testing::TestWithParam<Box> {
  protected:
    WindowDialogsGuard() { testing::application(); }
};

TEST_P(WindowDialogsGuard, AWindowClosedDuringItsBoxGoesOnceTheHandlerReturns) {
    ScriptedDialogs script;
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    const QPointer<QWidget> alive(window);
    auto* dialogs = new WindowDialogs(*window, script);
    auto* own = new QDialog(window);  // goes with the window

    bool survived_the_box = false;
    auto during_box = [&] {
        close_inside_box(window);
        survived_the_box = !alive.isNull();
    };
    script.on_message([&](const ScriptedDialogs::Shown&) { during_box(); });
    script.on_other_dialog(during_box);
    switch (GetParam()) {
        case Box::Message:
            dialogs->message(QStringLiteral("A box"));
            break;
        case Box::OpenFile:
            dialogs->open_file(QStringLiteral("Open"), QString(), QString());
            break;
        case Box::SaveFile:
            dialogs->save_file(QStringLiteral("Save"), QString(), QString());
            break;
        case Box::Colour:
            dialogs->choose_color(Qt::red);
            break;
        case Box::OwnDialog:
            // The close rejects the window's own dialog, which ends its loop.
            QTimer::singleShot(0, window, [&] {
                window->close();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                survived_the_box = !alive.isNull();
            });
            EXPECT_EQ(dialogs->exec(*own), QDialog::Rejected);
            break;
    }
    EXPECT_TRUE(survived_the_box);
    ASSERT_FALSE(alive.isNull());
    EXPECT_TRUE(dialogs->closing());
    EXPECT_FALSE(window->isVisible());
    // A dialog asked for after the close does not open.
    if (GetParam() == Box::OwnDialog) {
        EXPECT_EQ(dialogs->exec(*own), QDialog::Rejected);
    }
    return_to_event_loop();
    EXPECT_TRUE(alive.isNull());
}

INSTANTIATE_TEST_SUITE_P(EveryKindOfBox, WindowDialogsGuard,
                         ::testing::Values(Box::Message, Box::OpenFile, Box::SaveFile, Box::Colour,
                                           Box::OwnDialog));

TEST(WindowDialogsNoClose, AWindowLeftOpenStaysAndLaterDeletionsAreNotHeld) {
    testing::application();
    ScriptedDialogs script;
    auto* window = new QWidget;
    const QPointer<QWidget> alive(window);
    auto* dialogs = new WindowDialogs(*window, script);
    dialogs->message(QStringLiteral("A box"));
    EXPECT_FALSE(dialogs->closing());
    return_to_event_loop();
    ASSERT_FALSE(alive.isNull());
    // Outside a box, deleteLater() is as always.
    window->deleteLater();
    return_to_event_loop();
    EXPECT_TRUE(alive.isNull());
}

// ---- The windows -------------------------------------------------------------------------

const std::string kTcMeter = "USB0::1::SIMTC01::INSTR";
const std::string kDcMeter = "USB0::1::SIMDC01::INSTR";

// The main window over a thermocouple-card meter (slot 0) and a 10-channel one (slot 1).
class WindowBoxes : public ::testing::Test, protected testing::MainFormHarness {
  protected:
    WindowBoxes()
        : MainFormHarness(
              {ResourceEntry::simulated_instrument(kTcMeter, "TM-620A", "SIMTC01", 3),
               ResourceEntry::simulated_instrument(kDcMeter, "DM-3058E", "SIMDC01", 1)}) {
        bind_rows({0, 1});
    }

    ScanSetForm* open_settings() {
        form_->findChild<QAction*>("Set_Scan_Control_Menu")->trigger();
        settings_ = form_->scan_settings();
        return settings_;
    }
    void click(const char* name) {
        auto* button = settings_->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    visa::SimulatedInstrument& meter(const std::string& name) { return *visa_.simulated(name); }
    // Closes the settings window when the box with this text opens; the window must
    // still be there when the box returns.
    void close_settings_at_message(const QString& text) {
        dialogs_.on_message([this, text](const ScriptedDialogs::Shown& shown) {
            // A message is known by its beginning ("Timeout" and what follows).
            if (shown.text.startsWith(text) && settings_) {
                close_inside_box(settings_);
                EXPECT_FALSE(settings_.isNull()) << "deleted under its box";
            }
        });
    }
    void close_settings_at_other_dialogs() {
        dialogs_.on_other_dialog([this] {
            if (settings_) {
                close_inside_box(settings_);
                EXPECT_FALSE(settings_.isNull()) << "deleted under its dialog";
            }
        });
    }
    // The settings window has gone, and the next opening builds a new one.
    void expect_settings_gone() {
        return_to_event_loop();
        EXPECT_TRUE(settings_.isNull());
        EXPECT_EQ(form_->scan_settings(), nullptr);
        dialogs_.on_message({});
        dialogs_.on_other_dialog({});
        ASSERT_NE(open_settings(), nullptr);
        EXPECT_TRUE(settings_->isVisible());
    }
    // A setup file saved from the settings window.
    QString saved_setup() {
        const QString path = dir_.filePath(QStringLiteral("tc.ini"));
        dialogs_.queue_file(path);
        click("SaveRD_Btn");
        return path;
    }

    QPointer<ScanSetForm> settings_;
};

TEST_F(WindowBoxes, SettingsClosedDuringSettingComplete) {
    ASSERT_NE(open_settings(), nullptr);
    close_settings_at_message(QStringLiteral("Setting Complete"));
    click("Set_Command");
    EXPECT_EQ(dialogs_.texts(), std::vector<QString>{QStringLiteral("Setting Complete")});
    expect_settings_gone();
}

TEST_F(WindowBoxes, SettingsClosedDuringTheColourDialog) {
    ASSERT_NE(open_settings(), nullptr);
    const ColorValue before = settings_->pending(0).channels[0].color;
    dialogs_.queue_color(QColor(1, 2, 3));
    close_settings_at_other_dialogs();
    QTableView* grid = settings_->grid();
    grid->setCurrentIndex(settings_->grid_model().index(0, Grid::ColorColumn));
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(dialogs_.color_dialogs(), 1);
    ASSERT_FALSE(settings_.isNull());
    EXPECT_EQ(settings_->pending(0).channels[0].color, before);  // nothing more was done
    expect_settings_gone();
}

TEST_F(WindowBoxes, SettingsClosedWhileItsShuntWindowIsOpen) {
    ASSERT_NE(open_settings(), nullptr);
    const QPointer<ScanSetForm> settings = settings_;
    bool shunt_seen = false;
    QTimer::singleShot(0, [&] {
        auto* shunt = qobject_cast<DciAciSetForm*>(QApplication::activeModalWidget());
        ASSERT_NE(shunt, nullptr);
        shunt_seen = true;
        shunt->findChild<QLineEdit*>("ohm_set")->setText(QStringLiteral("0.1"));
        settings->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(settings.isNull()) << "deleted under its shunt window";
    });
    // A current function for channel 3 opens the shunt window for it.
    ChannelGridModel& grid = settings_->grid_model();
    grid.choose_function(2, QStringLiteral("DCI"));
    EXPECT_TRUE(shunt_seen);
    EXPECT_EQ(state_.scan.channels[0][2].shunt_ohms, 1.0);  // its SET was not pressed
    expect_settings_gone();
}

TEST_F(WindowBoxes, SettingsClosedDuringLoadRecordsFileDialogLoadsNothing) {
    ASSERT_NE(open_settings(), nullptr);
    const QString path = saved_setup();
    click("Scan_Type_1");  // STEP, which the file does not hold
    dialogs_.clear_messages();
    const std::size_t received = meter(kTcMeter).received().size();
    close_settings_at_other_dialogs();
    dialogs_.queue_file(path);
    click("LoadRD_Btn");
    EXPECT_TRUE(dialogs_.texts().empty());  // no confirmation
    ASSERT_FALSE(settings_.isNull());
    EXPECT_EQ(settings_->pending(0).scan_type, u"STEP");
    EXPECT_EQ(meter(kTcMeter).received().size(), received);
    expect_settings_gone();
}

TEST_F(WindowBoxes, SettingsClosedDuringLoadRecordsQuestionSetsNothing) {
    ASSERT_NE(open_settings(), nullptr);
    const QString path = saved_setup();
    dialogs_.clear_messages();
    const std::size_t received = meter(kTcMeter).received().size();
    const QString question = QStringLiteral("The setup file %1 is loaded into the Scan Set window")
                                 .arg(QDir::toNativeSeparators(path));
    close_settings_at_message(question);
    dialogs_.queue_file(path);
    dialogs_.queue_answer(MessageAnswer::Yes);
    click("LoadRD_Btn");
    ASSERT_EQ(dialogs_.texts().size(), 1u);  // no "Setting Complete"
    EXPECT_TRUE(dialogs_.texts()[0].startsWith(question));
    EXPECT_EQ(meter(kTcMeter).received().size(), received);
    expect_settings_gone();
}

TEST_F(WindowBoxes, SettingsClosedDuringSaveRecordsQuestionWritesNothing) {
    ASSERT_NE(open_settings(), nullptr);
    const QString path = saved_setup();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray first = file.readAll();
    file.close();
    click("Scan_Type_1");
    close_settings_at_message(QStringLiteral("tc.ini already exists.\nDo you want to replace it?"));
    dialogs_.queue_file(dir_.filePath(QStringLiteral("tc")));  // ".ini" makes it tc.ini
    dialogs_.queue_answer(MessageAnswer::Yes);
    click("SaveRD_Btn");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), first);
    expect_settings_gone();
}

TEST_F(WindowBoxes, SettingsClosedDuringTheTimeoutOfAFailedReadBackStillRecovers) {
    ASSERT_NE(open_settings(), nullptr);
    visa::SimulatedInstrument& dc = meter(kDcMeter);
    dc.faults().silent_from_query = dc.query_count() + 1;
    close_settings_at_message(QStringLiteral("Timeout"));
    click("Device_opt_1");
    EXPECT_EQ(state_.instruments.found_count, 1);  // the recovery bound the meter left
    expect_settings_gone();
}

TEST_F(WindowBoxes, DataSaveClosedDuringItsMessage) {
    QTest::mouseClick(find<QWidget>("dbSet"), Qt::LeftButton);
    const QPointer<DB_SET> window = form_->data_save();
    ASSERT_NE(window, nullptr);
    dialogs_.on_message([&](const ScriptedDialogs::Shown& shown) {
        if (shown.text.startsWith(QStringLiteral("\"x\" is not a record name")) && window) {
            close_inside_box(window);
            EXPECT_FALSE(window.isNull()) << "deleted under its box";
        }
    });
    // A name without "Record" is refused when the edit ends.
    QComboBox* box = window->box(0);
    box->lineEdit()->selectAll();
    QTest::sendKeyEvent(QTest::Click, box->lineEdit(), Qt::Key_unknown, QStringLiteral("x"),
                        Qt::NoModifier);
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(dialogs_.texts().size(), 1u);
    return_to_event_loop();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(form_->data_save(), nullptr);
}

// The connect window is open (modal) when the settings window, pressed through the
// accessibility bus, fails on Set: the recovery closes the connect window in the middle
// of its own loop, and the main window does not go on with it.
TEST_F(WindowBoxes, TheRecoveryClosesTheConnectWindowWhileItIsOpen) {
    ASSERT_NE(open_settings(), nullptr);
    bool pressed = false;
    QTimer::singleShot(0, [&] {
        ASSERT_NE(form_->connect_form(), nullptr);
        pressed = true;
        meter(kTcMeter).faults().connection_dropped = true;
        settings_->findChild<QPushButton*>("Set_Command")->click();
    });
    form_->findChild<QAction*>("Connect_to_Instrument_Menu")->trigger();
    EXPECT_TRUE(pressed);
    EXPECT_EQ(form_->connect_form(), nullptr);
    // The recovery's binding stands: the meter that still answers.
    ASSERT_EQ(state_.instruments.found_count, 1);
    EXPECT_EQ(state_.instruments.found[0].found_model, u"DM-3058E");
    return_to_event_loop();
    EXPECT_TRUE(settings_.isNull());
}

}  // namespace
}  // namespace quillon
