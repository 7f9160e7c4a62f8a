// What the program remembers of each instrument across a new binding and a restart, and
// "Forget Remembered Settings".
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>

#include "support/main_form_harness.h"

namespace quillon {
namespace {

using visa::ResourceEntry;

// The settings file lives apart from the program folder, as ~/.config does.
struct SettingsFolder {
    QTemporaryDir settings_dir;
    // The path is only built here; the file appears once the program writes its settings, and
    // QTemporaryDir removes the folder when the fixture ends.
    QString settings_file() const { return settings_dir.filePath(QStringLiteral("quillon.ini")); }
};

// SettingsFolder is listed before MainFormHarness, so the temporary folder exists before the
// harness constructor gets settings_file(); swapping the base order would hand the harness a path
// in an unmade folder.
class RememberedSettings : public ::testing::Test,
                           protected SettingsFolder,
                           protected testing::MainFormHarness {
  protected:
    // One simulated DM-3058E as found row 0, with the settings stored in the private temporary
    // file.
    RememberedSettings()
        : MainFormHarness({ResourceEntry::simulated_instrument("USB0::1::SIMDC01::INSTR",
                                                               "DM-3058E", "SIMDC01", 1)},
                          settings_file()) {}

    // In the settings window: scan type STEP, ending after 7 scans, then Set.
    void set_step_after_seven_scans() {
        form_->open_scan_settings();
        ScanSetForm* window = form_->scan_settings();
        ASSERT_NE(window, nullptr);
        window->findChild<QRadioButton*>("Scan_Type_1")->click();
        window->findChild<QRadioButton*>("stop_after_n_scan")->click();
        // The text goes straight into the spin box's line edit, not through key presses.
        window->findChild<QAbstractSpinBox*>("N_SCAN")->findChild<QLineEdit*>()->setText(
            QStringLiteral("7"));
        window->findChild<QPushButton*>("Set_Command")->click();
        // A failed ASSERT here ends only this helper; the calling test goes on.
        ASSERT_EQ(state_.scan.setups[0].scan_type, u"STEP");
    }
    // In these tests count_mode 1 is what "stop_after_n_scan" yields.
    void expect_step_after_seven_scans() {
        EXPECT_EQ(state_.scan.setups[0].scan_type, u"STEP");
        EXPECT_EQ(state_.scan.setups[0].count_mode, 1);
        EXPECT_EQ(state_.scan.setups[0].count_value, u"7");
    }
};

TEST_F(RememberedSettings, ConnectingAgainKeepsTheSetupAndRecordName) {
    bind_rows({0});
    set_step_after_seven_scans();
    // Written straight into the shared state, not through the Data Save window.
    state_.db_name[0] = QStringLiteral("RecordKiln");  // as Data Save names it
    state_.scan.channels[0][3].channel_color = rgb_value(10, 20, 30);  // as Set applies it

    // Binding the same row again must keep the setup, record name and colour.
    bind_rows({0});
    expect_step_after_seven_scans();
    EXPECT_EQ(state_.db_name[0], u"RecordKiln");
    EXPECT_EQ(state_.scan.channels[0][3].channel_color, rgb_value(10, 20, 30));
}

TEST_F(RememberedSettings, ARestartGivesTheInstrumentAndTheMainWindowBack) {
    bind_rows({0});
    set_step_after_seven_scans();
    state_.db_name[0] = QStringLiteral("RecordKiln");
    // The new size is 200 by 100 above the minimum, so a restart at the default size would fail
    // the check.
    form_->resize(form_->minimumSize() + QSize(200, 100));
    const QSize size = form_->size();

    // The form is rebuilt from the same settings file; its size is checked before any binding.
    restart();
    EXPECT_EQ(form_->size(), size);
    bind_rows({0});
    expect_step_after_seven_scans();
    EXPECT_EQ(state_.db_name[0], u"RecordKiln");
}

TEST_F(RememberedSettings, ForgettingStartsTheNextBindingFromTheDefaults) {
    bind_rows({0});
    set_step_after_seven_scans();
    state_.db_name[0] = QStringLiteral("RecordKiln");

    dialogs_.clear_messages();
    // The queued No answers the confirmation the menu action shows.
    dialogs_.queue_answer(MessageAnswer::No);
    form_->findChild<QAction*>("Forget_Remembered_Menu")->trigger();
    ASSERT_EQ(dialogs_.messages().size(), 1u);
    EXPECT_EQ(dialogs_.messages()[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(dialogs_.messages()[0].title, u"Forget Remembered Settings");
    // After No, the "instruments" group is still in the settings file.
    EXPECT_TRUE(QSettings(settings_file(), QSettings::IniFormat)
                    .childGroups()
                    .contains(QStringLiteral("instruments")))
        << "No forgets nothing";

    dialogs_.queue_answer(MessageAnswer::Yes);
    form_->findChild<QAction*>("Forget_Remembered_Menu")->trigger();
    restart();
    bind_rows({0});
    // The defaults: SCAN, count mode 2 and the record name "Record1".
    EXPECT_EQ(state_.scan.setups[0].scan_type, u"SCAN");
    EXPECT_EQ(state_.scan.setups[0].count_mode, 2);
    EXPECT_EQ(state_.db_name[0], u"Record1");
}

}  // namespace
}  // namespace quillon
