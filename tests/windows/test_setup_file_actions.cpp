/*
 * Tests saving a slot's scan setup to an ini record and loading it back. SettingsPieces builds the
 * window's parts by hand over slot 0 of a simulated meter: pending setup, grid model, read-back
 * and pair locks. It passes them to save_setup_record and load_setup_record through
 * SetupFileWindow, whose callbacks log events and the loading flag. RecordingDialogs scripts the
 * file names and answers and records what each file dialog was preset with. The checks cover round
 * trips, the Yes/No question, refused files, cancel, write failure and extension rules.
 * RecordButtons repeats the flow through the real Scan Set form's record buttons.
 */
#include "windows/setup_file_actions.h"

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <string>
#include <vector>

#include "scan/pending_setup.h"
#include "scan/setup_apply.h"
#include "scan/setup_readback.h"
#include "support/bound_slot.h"
#include "support/main_form_harness.h"
#include "support/qt_application.h"
#include "support/scripted_dialogs.h"
#include "windows/channel_grid_model.h"
#include "windows/scan_set_form.h"

namespace quillon {
namespace {

using testing::BoundSlot;
using testing::ScriptedDialogs;

// Scripted dialogs that also keep what each file dialog was preset with.
class RecordingDialogs final : public Dialogs {
  public:
    // One file dialog as it was opened: its caption, the folder or name it was preset with, and
    // its filter.
    struct FileDialog {
        QString caption;
        QString preset;
        QString filter;
    };

    // Messages go straight to the script, which keeps its own list of what was shown.
    MessageAnswer message(const QString& text, const QString& title, MessageIcon icon,
                          MessageButtons buttons) override {
        return script.message(text, title, icon, buttons);
    }
    // The dialog is recorded before the script answers, so a dialog that the script cancels is
    // still counted.
    std::optional<QString> open_file(const QString& caption, const QString& folder,
                                     const QString& filter) override {
        file_dialogs.push_back({caption, folder, filter});
        return script.open_file(caption, folder, filter);
    }
    std::optional<QString> save_file(const QString& caption, const QString& folder,
                                     const QString& filter) override {
        // The preset is recorded as given, so a test can check the name derived from the
        // instrument description.
        file_dialogs.push_back({caption, folder, filter});
        return script.save_file(caption, folder, filter);
    }
    std::optional<QColor> choose_color(const QColor& initial) override {
        return script.choose_color(initial);
    }

    // Holds the queued file names and answers; a file dialog with nothing queued is answered as
    // Cancel.
    ScriptedDialogs script;
    // One entry per open or save dialog, in order.
    std::vector<FileDialog> file_dialogs;
};

// The question after a load: the file, the instrument, and what Yes and No do.
QString confirmation(const QString& file, const QString& instrument) {
    // Must match the loader's question word for word; %1 is the chosen path and %2 the
    // instrument's found description.
    return QStringLiteral(
               "The setup file %1 is loaded into the Scan Set window for the instrument %2; "
               "the instrument still scans with its previous setup.\n\nYes sends the loaded "
               "setup to the instrument now, as Set does. No keeps it in the window only; "
               "press Set later to send it.")
        .arg(file, instrument);
}
// The same description the SettingsPieces constructor gives slot 0, so expected questions name
// this instrument.
const QString kTcDescription = QStringLiteral("SIM/TC 01 TC-Scanner Card");

// A file refused because it is for another card than the thermocouple card's 10 channels.
QString wrong_card(const QString& file, const char* saved_for) {
    // saved_for describes the file's own card; a file that does not exist is described as "no card
    // type with no channel count".
    return QStringLiteral(
               "The setup file %1 was not loaded: it was saved for %2, but the instrument of "
               "this slot carries the thermocouple scanner card (type 3) with 10 channels. "
               "Load a file saved for this card, or choose the instrument the file was made "
               "for in the Scan Set window.")
        .arg(file, QString::fromLatin1(saved_for));
}

// The file's text with the value of one entry replaced.
QByteArray with_entry(const QByteArray& text, const char* key, const char* value) {
    // Changes an entry's value without parsing the ini. For example, "ScanCount=5\r\n" with value
    // "99999" becomes "ScanCount=99999\r\n".
    QString edited = QString::fromUtf8(text);
    const QString name = QString::fromLatin1(key);
    // (?m) makes ^ match at every line start. [^\r\n]* stops before the line ending, so the CRLF
    // stays. Every line that starts with the key is replaced.
    edited.replace(QRegularExpression(
                       QStringLiteral("(?m)^%1=[^\r\n]*").arg(QRegularExpression::escape(name))),
                   name + QChar(u'=') + QString::fromLatin1(value));
    return edited.toUtf8();
}

// The settings window's pieces over slot 0 of one simulated meter, as the window has
// them after showing the slot: pending defaults, the read-back in the grid, pair locks.
class SettingsPieces {
  public:
    // The setup runs in the window's order: pending defaults from the applied channels and slot
    // table, the grid shown for the card, the meter read back into the grid, types preselected,
    // then pair locks from the pending functions.
    SettingsPieces(const std::string& model, int card) : bench(model, card) {
        // Called before any Qt object is used, so the test application exists first.
        testing::application();
        InstrumentTables& tables = bench.instruments();
        // A known description gives the save dialog's preset name and the confirmation text a
        // fixed value.
        tables.found[0].found_description = QStringLiteral("SIM/TC 01 TC-Scanner Card");
        reset_pending_setup(pending, bench.scan().channels[0], tables.slot_table[0],
                            bench.clock().now());
        const int card_type = tables.slot_table[0].slot_card_type;
        grid.show_slot(&pending,
                       {card_type, bench.channel_count(), bench.transport().meter(0).dialect()});
        // The read-back fills both the applied tables and pending from the meter. A failed
        // read-back would leave the grid on defaults, so it is checked here.
        const SetupReadback back =
            read_channel_setup(bench.scan(), pending, tables, bench.transport(), 0);
        EXPECT_TRUE(back.ok());
        grid.apply_readback(back, bench.scan().channels[0]);
        grid.preselect_types(bench.scan().channels[0]);
        compute_pair_locks(pending, bench.channel_count());
        // Each function the grid commits appends the loading flag of that moment. The tests use
        // this to prove that every function during a load came in with loading on.
        QObject::connect(&grid, &ChannelGridModel::function_chosen,
                         [this](int) { loading_at_function.push_back(loading); });
        // The log is cleared so tests see only commands sent after the window was assembled.
        bench.clear_log();
    }

    // Builds a fresh SetupFileWindow over slot 0 on every call. The callbacks are, in order:
    // switch loading (also on the grid), show values, Set, show window, and whether the window has
    // closed.
    SetupFileWindow window() {
        return {dialogs,
                bench.instruments(),
                bench.scan(),
                0,
                pending,
                grid,
                [this](bool on) {
                    loading = on;
                    grid.set_loading(on);
                },
                [this] {
                    events.push_back("show values");
                    loading_at_show_values = loading;
                },
                [this] {
                    // "set" is logged before applying, so the event order shows that Set ran even
                    // if it then fails.
                    events.push_back("set");
                    return set().applied;
                },
                [this] { events.push_back("show window"); },
                [this] { return closing; }};
    }

    // "Set" with the count boxes showing what the window shows for the pending mode.
    ApplyResult set() {
        CountBoxTexts boxes;
        if (pending.count_mode == 0) {
            boxes.n_channel = pending.count_value;
        } else if (pending.count_mode == 1) {
            boxes.n_scan = pending.count_value;
        }
        return apply_scan_setup(pending, boxes, bench.scan(), bench.instruments(),
                                bench.transport(), 0, bench.clock().now());
    }

    // The applied channel settings of slot 0. The shunt resistance and current offset live here,
    // not in pending.
    ChannelSetting& applied(int channel) { return bench.scan().channels[0][channel]; }

    BoundSlot bench;
    RecordingDialogs dialogs;
    PendingSetup pending;
    ChannelGridModel grid;
    bool loading = false;
    // Returned by the last callback of window(), which the save and load actions call to ask
    // whether the window has closed.
    bool closing = false;  // the window was closed while a dialog was open
    bool loading_at_show_values = false;
    // One entry per function_chosen signal; see the constructor.
    std::vector<bool> loading_at_function;
    // Names of the window callbacks in the order they ran.
    std::vector<std::string> events;
};

// What the operator sets on the thermocouple card before saving.
void configure_thermocouple_card(SettingsPieces& window) {
    ChannelGridModel& grid = window.grid;
    grid.choose_function(0, QStringLiteral("TCOUPL"));
    grid.choose_type(0, QStringLiteral("J"));
    grid.choose_function(1, QStringLiteral("RTD"));
    grid.choose_type(1, QStringLiteral("PT100"));
    grid.choose_function(2, QStringLiteral("FRTD"));  // holds channel 8
    grid.choose_type(2, QStringLiteral("PT385"));
    grid.choose_function(3, QStringLiteral("DCI"));  // the shunt window would open here
    grid.choose_function(4, QStringLiteral("2W"));
    grid.set_channel_enabled(4, false);
    grid.choose_function(5, QStringLiteral("TCOUPL"));
    grid.choose_type(5, QStringLiteral("T"));
    grid.set_division(0, QStringLiteral("2"), QStringLiteral("m"));
    grid.set_offset(1, QStringLiteral("-0.5"));
    // Written straight into the applied table, because the shunt window writes there rather than
    // into pending.
    window.applied(3).shunt_ohms = 0.5;  // as the shunt window writes them
    window.applied(3).current_offset = 0.001;

    PendingSetup& pending = window.pending;
    pending.scan_type = QStringLiteral("STEP");
    pending.count_mode = 1;
    pending.count_value = QStringLiteral("5");
    pending.timer_mode = 1;
    pending.timer_value = QStringLiteral("0.25");
    pending.interval_mode = 1;
    pending.scan_interval = QStringLiteral("30");
}

// Changes every setting the file holds, and applies the change to the meter.
void change_everything(SettingsPieces& window) {
    ChannelGridModel& grid = window.grid;
    for (int c = 0; c < 10; ++c) {
        grid.choose_function(c, QStringLiteral("DCV"));
        grid.set_channel_enabled(c, true);
        grid.set_division(c, QStringLiteral("9"), QStringLiteral("K"));
        grid.set_offset(c, QStringLiteral("3"));
        // Shunts differ from the 1.0 and 0.0 the loaded file restores for the other channels.
        window.applied(c).shunt_ohms = 7.0;
        window.applied(c).current_offset = 0.25;
    }
    PendingSetup& pending = window.pending;
    pending.scan_type = QStringLiteral("SCAN");
    pending.count_mode = 2;
    pending.timer_mode = 0;
    pending.timer_value = QStringLiteral("0.5");
    pending.interval_mode = 0;
    pending.scan_interval = QStringLiteral("1");
    // Applies the change, so the meter and the applied tables both differ from the file before it
    // is loaded.
    EXPECT_TRUE(window.set().applied);
}

class SetupFileActions : public ::testing::Test {
  protected:
    // A TM-620A meter with card type 3, the thermocouple card with 10 channels.
    SetupFileActions() : tc("TM-620A", 3) {}
    // Every saved file goes into this directory, so each test starts in an empty folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
    SettingsPieces tc;
};

TEST_F(SetupFileActions, SavedThermocoupleSetupLoadsBackAndYesSendsItToTheMeter) {
    configure_thermocouple_card(tc);
    const PendingSetup saved = tc.pending;

    tc.dialogs.script.queue_file(path("tc-setup"));  // typed without an extension
    save_setup_record(tc.window());
    ASSERT_EQ(tc.dialogs.file_dialogs.size(), 1u);
    EXPECT_EQ(tc.dialogs.file_dialogs[0].caption, u"Save Record");
    // The preset comes from the description, with "/" turned into "_" so that it is a valid file
    // name.
    EXPECT_EQ(tc.dialogs.file_dialogs[0].preset, u"SIM_TC 01 TC-Scanner Card");
    EXPECT_EQ(tc.dialogs.file_dialogs[0].filter, u"ini (*.ini)");
    EXPECT_TRUE(tc.dialogs.script.messages().empty());
    ASSERT_TRUE(QFile::exists(path("tc-setup.ini")));
    EXPECT_FALSE(QFile::exists(path("tc-setup")));

    change_everything(tc);
    // Checks that the change reached the meter, so the later "TCO" reading proves the load sent
    // it.
    ASSERT_EQ(tc.bench.instrument().channel_function(1), "\"VOLT\"");
    tc.bench.clear_log();
    tc.loading_at_function.clear();
    // Channel 3 is set to DCI, which opens the shunt window when chosen outside a load. The spy
    // proves the load did not open it.
    QSignalSpy shunt_window(&tc.grid, &ChannelGridModel::shunt_window_requested);

    tc.dialogs.script.queue_file(path("tc-setup.ini"));
    tc.dialogs.script.queue_answer(MessageAnswer::Yes);
    load_setup_record(tc.window());

    // One question, as the file loaded.
    ASSERT_EQ(tc.dialogs.script.messages().size(), 1u);
    const ScriptedDialogs::Shown& asked = tc.dialogs.script.messages()[0];
    EXPECT_EQ(asked.text, confirmation(path("tc-setup.ini"), kTcDescription));
    EXPECT_EQ(asked.title, u"Confirmation message");
    EXPECT_EQ(asked.icon, MessageIcon::Question);
    EXPECT_EQ(asked.buttons, MessageButtons::YesNo);
    // Yes gives the full sequence: values shown, Set, then the window shown again.
    EXPECT_EQ(tc.events, (std::vector<std::string>{"show values", "set", "show window"}));

    // Every function went through the grid while loading; the current channel opened
    // no shunt window.
    EXPECT_EQ(tc.loading_at_function, std::vector<bool>(11, true));  // FRTD twice
    EXPECT_TRUE(tc.loading_at_show_values);
    EXPECT_FALSE(tc.loading);
    EXPECT_EQ(shunt_window.count(), 0);
    // Channel 8 is held by channel 3's 4-wire RTD, its box locked as after a choice.
    EXPECT_FALSE(tc.grid.boxes()[7].function_enabled);
    EXPECT_EQ(tc.grid.boxes()[7].function_text, u"NONE");

    // The working copy is the saved one again, the shunt values with it.
    EXPECT_EQ(tc.pending.scan_type, u"STEP");
    EXPECT_EQ(tc.pending.count_mode, 1);
    EXPECT_EQ(tc.pending.count_value, u"5");
    EXPECT_EQ(tc.pending.timer_value, u"0.25");
    EXPECT_EQ(tc.pending.interval_mode, 1);
    EXPECT_EQ(tc.pending.scan_interval, u"30");
    for (int c = 0; c < 10; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(tc.pending.channels[c].function, saved.channels[c].function);
        EXPECT_EQ(tc.pending.channels[c].enabled, saved.channels[c].enabled);
        EXPECT_EQ(tc.pending.channels[c].pair_locked, saved.channels[c].pair_locked);
        EXPECT_EQ(tc.pending.channels[c].temp_type, saved.channels[c].temp_type);
        EXPECT_EQ(tc.pending.channels[c].division_text, saved.channels[c].division_text);
        EXPECT_EQ(tc.pending.channels[c].division_prefix, saved.channels[c].division_prefix);
        EXPECT_EQ(tc.pending.channels[c].offset_text, saved.channels[c].offset_text);
        EXPECT_EQ(tc.grid.boxes()[c].function_text, saved.channels[c].function);
        // Only channel 3 had non-default shunt values when saved. The other channels get back 1.0
        // and 0.0 over change_everything's 7.0 and 0.25, so the file holds every channel's shunts.
        EXPECT_EQ(tc.applied(c).shunt_ohms, c == 3 ? 0.5 : 1.0);
        EXPECT_EQ(tc.applied(c).current_offset, c == 3 ? 0.001 : 0.0);
    }

    // Yes applied it: the meter has the saved setup.
    const std::vector<std::string> sent = tc.bench.sent();
    // The timer command comes first among everything sent after the load.
    EXPECT_EQ(sent.front(), "ROUTe:SCAN:TIMER 0.25");
    // "@1" addresses grid channel 0. The channel that was turned off is sent as NONE on meter
    // channel 5.
    for (const char* command : {"SENSe:TCOuple:TYPE J ,(@1)", "SENSe:TEMP:TRAN RTD ,(@2)",
                                "SENSe:TEMP:RTD:TYPE PT100 ,(@2)", "SENSe:TEMP:TRAN FRTD ,(@3)",
                                "SENSe:TEMP:FRTD:TYPE PT385 ,(@3)", "rout:scan:func 4,\"VOLT\"",
                                "rout:scan:func 5,\"NONE\"", "SENSe:TCOuple:TYPE T ,(@6)"}) {
        EXPECT_NE(std::find(sent.begin(), sent.end(), command), sent.end()) << command;
    }
    visa::SimulatedInstrument& meter = tc.bench.instrument();
    EXPECT_EQ(meter.channel_function(1), "\"TCO\"");
    EXPECT_EQ(meter.channel_function(2), "\"TEMP\"");
    EXPECT_EQ(meter.transducer(2), "RTD");
    EXPECT_EQ(meter.transducer(3), "FRTD");
    EXPECT_EQ(meter.channel_function(5), "\"NONE\"");
    EXPECT_DOUBLE_EQ(meter.scan_timer(), 0.25);

    // Read back as a new opening of the window would: the saved functions and types.
    ScanTables fresh;
    PendingSetup again;
    const SetupReadback back =
        read_channel_setup(fresh, again, tc.bench.instruments(), tc.bench.transport(), 0);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(fresh.channels[0][0].channel_function, u"TCOUPL");
    EXPECT_EQ(fresh.channels[0][0].temp_type, u"J");
    EXPECT_EQ(fresh.channels[0][1].channel_function, u"RTD");
    EXPECT_EQ(fresh.channels[0][1].temp_type, u"PT100");
    EXPECT_EQ(fresh.channels[0][2].channel_function, u"FRTD");
    EXPECT_EQ(fresh.channels[0][5].temp_type, u"T");
    EXPECT_EQ(fresh.channels[0][4].channel_function, u"NONE");
    EXPECT_EQ(tc.bench.scan().setups[0].scan_type, u"STEP");
    EXPECT_EQ(tc.bench.scan().setups[0].count_value, u"5");
}

// On No the file fills pending only. No "set" or "show window" event runs and no command is sent.
// The shunt values still replace the applied ones.
TEST_F(SetupFileActions, NoLeavesTheMeterAloneWhileTheShuntValuesAreInForce) {
    configure_thermocouple_card(tc);
    tc.dialogs.script.queue_file(path("tc.ini"));
    save_setup_record(tc.window());
    change_everything(tc);
    const ScanSetup applied_before = tc.bench.scan().setups[0];
    tc.bench.clear_log();

    tc.dialogs.script.queue_file(path("tc.ini"));
    tc.dialogs.script.queue_answer(MessageAnswer::No);
    load_setup_record(tc.window());

    EXPECT_EQ(tc.dialogs.script.texts(),
              std::vector<QString>{confirmation(path("tc.ini"), kTcDescription)});
    EXPECT_EQ(tc.events, std::vector<std::string>{"show values"});
    EXPECT_TRUE(tc.bench.sent().empty());
    EXPECT_EQ(tc.bench.instrument().channel_function(1), "\"VOLT\"");
    // Loaded but not applied: pending has the file, the applied setup is unchanged...
    EXPECT_EQ(tc.pending.channels[0].function, u"TCOUPL");
    EXPECT_EQ(tc.bench.scan().setups[0].scan_type, applied_before.scan_type);
    EXPECT_EQ(tc.applied(0).channel_function, u"DCV");
    // ...except the shunt values, which the next run converts with.
    EXPECT_EQ(tc.applied(3).shunt_ohms, 0.5);
    EXPECT_EQ(tc.applied(3).current_offset, 0.001);
    // Channel 0 is back to 1.0 rather than change_everything's 7.0: the file's shunts were taken
    // for every channel.
    EXPECT_EQ(tc.applied(0).shunt_ohms, 1.0);
}

// Each file is refused as a whole. One warning is shown, no window callback runs, no function
// reaches the grid, nothing is sent, and pending and the applied shunts are unchanged.
TEST_F(SetupFileActions, AFileThatDoesNotFitLoadsNothing) {
    // Files written by a card 1 meter's window, and edited ones.
    SettingsPieces general("DM-3058E", 1);
    general.dialogs.script.queue_file(path("card1.ini"));
    save_setup_record(general.window());
    tc.dialogs.script.queue_file(path("tc.ini"));
    // tc.ini is saved before configure_thermocouple_card runs. It holds other values than pending,
    // so any partial load would show in the checks below.
    save_setup_record(tc.window());
    QFile file(path("tc.ini"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray tc_text = file.readAll();
    file.close();
    auto write = [&](const char* name, QByteArray text) {
        QFile out(path(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
    };
    // The edited copies change exactly one thing each: the channel count, a shunt value, the shunt
    // section's name, the scan count, or a function.
    write("twenty.ini", QByteArray(tc_text).replace("ChannelCount=10", "ChannelCount=20"));
    write("bad-ohm.ini", QByteArray(tc_text).replace("Ohm(3)=1", "Ohm(3)=x"));
    write("no-shunts.ini", QByteArray(tc_text).replace("[DCI_ACI]", "[Other]"));
    // ScanCount goes outside 1 to 2000, and the scanCount_Status entry is changed with it.
    write("count.ini",
          with_entry(with_entry(tc_text, "scanCount_Status", "0"), "ScanCount", "99999"));
    write("bogus.ini", with_entry(tc_text, "Function(0)", "BOGUS FUNC,(@1:10)"));
    // Builds the message for a value the window does not allow. The entry is named with its
    // section, for example "[DCI_ACI] Ohm(3)".
    auto refused = [&](const char* file, const char* entry, const char* value,
                       const char* allowed) {
        return QStringLiteral(
                   "The setup file %1 was not loaded: its entry %2 holds \"%3\", which "
                   "the Scan Set window does not allow; it must be %4. Correct the "
                   "entry, or save the setup again from the Scan Set window.")
            .arg(path(file), QString::fromLatin1(entry), QString::fromLatin1(value),
                 QString::fromLatin1(allowed));
    };

    struct Case {
        const char* file;
        QString message;
    };
    const Case cases[] = {
        {"card1.ini",
         wrong_card(path("card1.ini"), "the 10-channel scanner card (type 1) with 10 channels")},
        {"twenty.ini",
         wrong_card(path("twenty.ini"), "the thermocouple scanner card (type 3) with 20 channels")},
        {"missing.ini", wrong_card(path("missing.ini"), "no card type with no channel count")},
        {"bad-ohm.ini", refused("bad-ohm.ini", "[DCI_ACI] Ohm(3)", "x", "a number above 0")},
        {"no-shunts.ini",
         QStringLiteral("The setup file %1 was not loaded: its entry [DCI_ACI] Ohm(0) is missing. "
                        "Add the entry, or save the setup again from the Scan Set window.")
             .arg(path("no-shunts.ini"))},
        {"count.ini",
         refused("count.ini", "[Scan Count] ScanCount", "99999", "a whole number from 1 to 2000")},
        {"bogus.ini",
         refused(
             "bogus.ini", "[Function] Function(0)", "BOGUS FUNC,(@1:10)",
             "one of: DCV, ACV, DCI, ACI, 2W, 4W, FREQ, PER, TCOUPL, RTD, TRTD, FRTD, FTH, THER, "
             "NONE")},
    };
    // Configured after the files were saved, so that "before" differs from every file.
    configure_thermocouple_card(tc);
    const PendingSetup before = tc.pending;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        tc.dialogs.script.clear_messages();
        tc.events.clear();
        tc.loading_at_function.clear();
        tc.bench.clear_log();
        tc.dialogs.script.queue_file(path(c.file));
        load_setup_record(tc.window());

        ASSERT_EQ(tc.dialogs.script.messages().size(), 1u);
        const ScriptedDialogs::Shown& shown = tc.dialogs.script.messages()[0];
        EXPECT_EQ(shown.text, c.message);
        EXPECT_EQ(shown.title, u"Warning");
        EXPECT_EQ(shown.icon, MessageIcon::Error);
        EXPECT_EQ(shown.buttons, MessageButtons::Ok);
        EXPECT_TRUE(tc.events.empty());
        EXPECT_TRUE(tc.loading_at_function.empty());
        EXPECT_TRUE(tc.bench.sent().empty());
        for (int c = 0; c < 10; ++c) {
            EXPECT_EQ(tc.pending.channels[c].function, before.channels[c].function);
            EXPECT_EQ(tc.pending.channels[c].enabled, before.channels[c].enabled);
        }
        EXPECT_EQ(tc.pending.scan_type, before.scan_type);
        // Still the configured 0.5: no refused file reached the applied shunt values.
        EXPECT_EQ(tc.applied(3).shunt_ohms, 0.5);
    }
}

// With nothing queued, both dialogs cancel. No message or callback follows and no file is written.
// The load dialog still opened with its own caption and filter.
TEST_F(SetupFileActions, CancelDoesNothingAndAFailedWriteIsReported) {
    save_setup_record(tc.window());  // nothing queued: Cancel
    load_setup_record(tc.window());
    EXPECT_TRUE(tc.dialogs.script.messages().empty());
    EXPECT_TRUE(tc.events.empty());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    ASSERT_EQ(tc.dialogs.file_dialogs.size(), 2u);
    EXPECT_EQ(tc.dialogs.file_dialogs[1].caption, u"Load Record");
    EXPECT_EQ(tc.dialogs.file_dialogs[1].filter, u"ini (*.ini)");

    // A folder that does not exist makes the write fail. The message adds a reason after the fixed
    // prefix, so the text is longer than the prefix.
    tc.dialogs.script.queue_file(path("no such folder/setup.ini"));
    save_setup_record(tc.window());
    ASSERT_EQ(tc.dialogs.script.messages().size(), 1u);
    const ScriptedDialogs::Shown& shown = tc.dialogs.script.messages()[0];
    EXPECT_TRUE(shown.text.startsWith(u"The setup file could not be saved: "))
        << shown.text.toStdString();
    EXPECT_GT(shown.text.size(), QStringLiteral("The setup file could not be saved: ").size());
    EXPECT_EQ(shown.icon, MessageIcon::Error);
}

// ".ini" is added only to a name without an extension. ".cfg" is kept as typed.
TEST_F(SetupFileActions, IniIsAddedToANameWithoutExtensionAndAskedAboutWhenTaken) {
    struct Case {
        const char* typed;
        const char* written;
    };
    const Case cases[] = {
        {"plain", "plain.ini"}, {"with.ini", "with.ini"}, {"other.cfg", "other.cfg"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        tc.dialogs.script.queue_file(path(c.typed));
        save_setup_record(tc.window());
        EXPECT_TRUE(QFile::exists(path(c.written)));
    }
    EXPECT_FALSE(QFile::exists(path("plain")));
    EXPECT_TRUE(tc.dialogs.script.messages().empty());

    // "plain" again: "plain.ini" is taken, which the dialog did not ask about.
    auto contents = [&] {
        QFile file(path("plain.ini"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    };
    const QByteArray first = contents();
    tc.pending.scan_type = QStringLiteral("STEP");
    tc.dialogs.script.queue_file(path("plain"));
    tc.dialogs.script.queue_answer(MessageAnswer::No);
    save_setup_record(tc.window());
    ASSERT_EQ(tc.dialogs.script.messages().size(), 1u);
    EXPECT_EQ(tc.dialogs.script.messages()[0].text,
              u"plain.ini already exists.\nDo you want to replace it?");
    EXPECT_EQ(tc.dialogs.script.messages()[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(contents(), first);

    tc.dialogs.script.queue_file(path("plain"));
    tc.dialogs.script.queue_answer(MessageAnswer::Yes);
    save_setup_record(tc.window());
    // Lines are written with CRLF endings.
    EXPECT_TRUE(contents().contains("ScanType=STEP\r\n"));
}

TEST(SetupFileNames, DescriptionBecomesAFileName) {
    // Leading and trailing spaces are trimmed.
    EXPECT_EQ(suggested_setup_file_name(QStringLiteral("  SN123 TC-Scanner Card ")),
              u"SN123 TC-Scanner Card");
    // "/", "\" and a tab each become "_", while the dots stay: "../a\b<tab>c" becomes ".._a_b_c".
    EXPECT_EQ(suggested_setup_file_name(QStringLiteral("../a\\b\tc")), u".._a_b_c");
    // Only the last path part is checked, so the dot in "x.y" does not count as an extension.
    EXPECT_EQ(with_ini_extension(QStringLiteral("/tmp/x.y/name")), u"/tmp/x.y/name.ini");
    // An existing ".INI" is accepted in any letter case and nothing is added.
    EXPECT_EQ(with_ini_extension(QStringLiteral("/tmp/name.INI")), u"/tmp/name.INI");
}

// Card type 5 has 20 function entries (Function(0) to Function(19)) and no TEMP_TCO section.
TEST(SetupFileRelayCard, SavesWhatTheFunctionBoxesShow) {
    SettingsPieces relay("TM-620A", 5);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    relay.grid.choose_function(0, QStringLiteral("2W"));
    relay.grid.choose_function(10, QStringLiteral("NC"));
    // A pending function the box does not show: the box counts.
    relay.pending.channels[0].function = QStringLiteral("DCV");
    relay.pending.channels[0].enabled = 0;

    relay.dialogs.script.queue_file(dir.filePath(QStringLiteral("relay.ini")));
    save_setup_record(relay.window());
    QFile file(dir.filePath(QStringLiteral("relay.ini")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("\r\nFunction(0)=2W\r\n"));
    EXPECT_TRUE(text.contains("\r\nEnableChannel(0)=0\r\n"));
    EXPECT_TRUE(text.contains("\r\nFunction(10)=NC\r\n"));
    EXPECT_TRUE(text.contains("\r\nFunction(19)="));
    EXPECT_FALSE(text.contains("TEMP_TCO"));
}

// The same through the settings window itself, as the operator does it: the record
// buttons of "Scan Set" over a known-model meter with the thermocouple card.
const std::string kTcMeter = "USB0::1::SIMTC01::INSTR";

class RecordButtons : public ::testing::Test, protected testing::MainFormHarness {
  protected:
    // One simulated TM-620A, serial SIMTC01, with card type 3. Row 0 is bound to it and Scan Set
    // is opened from its menu action.
    RecordButtons()
        : MainFormHarness(
              {visa::ResourceEntry::simulated_instrument(kTcMeter, "TM-620A", "SIMTC01", 3)}) {
        bind_rows({0});
        open();
    }

    // The QPointer becomes null if the form is deleted. open() runs again after Set, which hides
    // the window.
    void open() {
        form_->findChild<QAction*>("Set_Scan_Control_Menu")->trigger();
        window_ = form_->scan_settings();
        ASSERT_NE(window_, nullptr);
    }
    template <typename T>
    T* control(const char* name) {
        // A missing control fails the test but returns null, so the caller's use of it will also
        // fail.
        T* found = window_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // A drop-down cell of the grid committed as its editor commits it.
    bool choose(int channel, int column, const char* entry) {
        ChannelGridModel& grid = window_->grid_model();
        return grid.setData(grid.index(channel, column), QString::fromLatin1(entry));
    }
    void click(const char* name) { control<QAbstractButton>(name)->click(); }
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    visa::SimulatedInstrument& meter() { return *visa_.simulated(kTcMeter); }

    // A thermocouple setup, saved as "tc.ini"; then every setting changed and applied.
    void save_then_change_everything() {
        using Grid = ChannelGridModel;
        ASSERT_TRUE(choose(0, Grid::FunctionColumn, "TCOUPL"));
        ASSERT_TRUE(choose(0, Grid::TypeColumn, "J"));
        ASSERT_TRUE(choose(1, Grid::FunctionColumn, "FRTD"));  // holds channel 7
        ASSERT_TRUE(choose(1, Grid::TypeColumn, "PT385"));
        ASSERT_TRUE(choose(5, Grid::FunctionColumn, "RTD"));
        ASSERT_TRUE(choose(5, Grid::TypeColumn, "PT100"));
        click("Scan_Type_1");  // STEP
        click("stop_after_n_scan");
        // The spin box is typed into through its line edit, as an operator would type.
        control<QAbstractSpinBox>("N_SCAN")->findChild<QLineEdit*>()->setText(QStringLiteral("5"));
        state_.scan.channels[0][2].shunt_ohms = 0.5;  // as the shunt window writes them
        state_.scan.channels[0][2].current_offset = 0.001;

        // Typed without an extension; the save adds ".ini".
        dialogs_.queue_file(path("tc"));
        click("SaveRD_Btn");
        ASSERT_TRUE(QFile::exists(path("tc.ini")));
        ASSERT_TRUE(dialogs_.messages().empty());

        for (int c = 0; c < 10; ++c) {
            choose(c, Grid::FunctionColumn, "DCV");
            state_.scan.channels[0][c].shunt_ohms = 7.0;
        }
        click("Scan_Type_0");
        click("Default_count");
        click("Set_Command");
        ASSERT_EQ(meter().channel_function(1), "\"VOLT\"");
        open();  // "Set" hid the window
        dialogs_.clear_messages();
        // The current count of received commands. sent_since_load returns only what comes after
        // this.
        sent_before_load_ = meter().received().size();
    }

    // The question after loading "tc.ini" for the bound meter.
    QString loaded_question() const {
        // The instrument description comes from the harness's found table, not from a fixed
        // string.
        return confirmation(path("tc.ini"), state_.instruments.found[0].found_description);
    }
    // Queues the file and the answer, then presses Load.
    void load(MessageAnswer answer) {
        dialogs_.queue_file(path("tc.ini"));
        dialogs_.queue_answer(answer);
        click("LoadRD_Btn");
    }
    std::vector<std::string> sent_since_load() {
        const auto& all = meter().received();
        // The count was recorded in save_then_change_everything.
        return {all.begin() + static_cast<std::ptrdiff_t>(sent_before_load_), all.end()};
    }

    QPointer<ScanSetForm> window_;
    std::size_t sent_before_load_ = 0;
};

TEST_F(RecordButtons, SaveChangeLoadAndYesGiveTheMeterTheSavedSetup) {
    save_then_change_everything();
    load(MessageAnswer::Yes);

    EXPECT_EQ(dialogs_.texts(),
              (std::vector<QString>{loaded_question(), QStringLiteral("Setting Complete")}));
    ASSERT_NE(window_, nullptr);
    // Set hides the window, and the show-window callback shows it again.
    EXPECT_TRUE(window_->isVisible());  // shown again after Set hid it
    EXPECT_FALSE(window_->loading());
    EXPECT_TRUE(control<QRadioButton>("Scan_Type_1")->isChecked());
    EXPECT_TRUE(control<QRadioButton>("stop_after_n_scan")->isChecked());

    visa::SimulatedInstrument& m = meter();
    EXPECT_EQ(m.channel_function(1), "\"TCO\"");
    EXPECT_EQ(m.channel_function(2), "\"TEMP\"");
    EXPECT_EQ(m.transducer(2), "FRTD");
    EXPECT_EQ(m.transducer(6), "RTD");
    const std::vector<std::string> sent = sent_since_load();
    for (const char* command : {"SENSe:TCOuple:TYPE J ,(@1)", "SENSe:TEMP:FRTD:TYPE PT385 ,(@2)",
                                "SENSe:TEMP:RTD:TYPE PT100 ,(@6)"}) {
        EXPECT_NE(std::find(sent.begin(), sent.end(), command), sent.end()) << command;
    }
    EXPECT_EQ(state_.scan.setups[0].scan_type, u"STEP");
    EXPECT_EQ(state_.scan.setups[0].count_mode, 1);
    EXPECT_EQ(state_.scan.setups[0].count_value, u"5");
    // The saved shunt values are back in the applied table, replacing 7.0.
    EXPECT_EQ(state_.scan.channels[0][2].shunt_ohms, 0.5);
    EXPECT_EQ(state_.scan.channels[0][0].temp_type, u"J");
}

// Yes, but the meter's link has dropped: Set reports the meter and the command and the
// recovery closes the window, which is not shown again.
TEST_F(RecordButtons, YesToAMeterThatHasDroppedItsLinkIsReportedAndRecovers) {
    save_then_change_everything();
    const QPointer<ScanSetForm> loaded = window_;
    // The fault makes the first command Set sends fail; the report quotes ROUTe:SCAN:TIMER.
    meter().faults().connection_dropped = true;
    load(MessageAnswer::Yes);

    const std::vector<QString> texts = dialogs_.texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], loaded_question());
    EXPECT_TRUE(texts[1].contains(u"TM-620A SIMTC01")) << texts[1].toStdString();
    EXPECT_TRUE(texts[1].contains(u"\"ROUTe:SCAN:TIMER 0.5\"")) << texts[1].toStdString();
    EXPECT_TRUE(
        texts[1].contains(u"Check the cable or LAN connection, then use Connect to Instrument."));
    // The form no longer holds the window. The window is hidden now and deleted once deferred
    // deletes run.
    EXPECT_EQ(form_->scan_settings(), nullptr);
    ASSERT_FALSE(loaded.isNull());
    EXPECT_FALSE(loaded->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(loaded.isNull());
    // The recovery found the meter gone.
    EXPECT_EQ(state_.instruments.found_count, 0);
}

// No leaves the meter and the applied setup as they were, apart from the shunt values. The window
// stays visible, shows the file's values and is no longer loading.
TEST_F(RecordButtons, NoKeepsTheLoadedValuesPendingAndTheMeterUntouched) {
    save_then_change_everything();
    load(MessageAnswer::No);

    EXPECT_EQ(dialogs_.texts(), std::vector<QString>{loaded_question()});
    EXPECT_TRUE(sent_since_load().empty());
    EXPECT_EQ(meter().channel_function(1), "\"VOLT\"");
    ASSERT_NE(window_, nullptr);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(window_->loading());
    // The window shows the file; nothing is applied but the shunt values.
    EXPECT_TRUE(control<QRadioButton>("Scan_Type_1")->isChecked());
    EXPECT_EQ(window_->pending(0).channels[0].function, u"TCOUPL");
    // The grid cell itself shows the loaded function, not only pending.
    EXPECT_EQ(window_->grid_model().index(0, ChannelGridModel::FunctionColumn).data().toString(),
              u"TCOUPL");
    EXPECT_EQ(state_.scan.setups[0].scan_type, u"SCAN");
    EXPECT_EQ(state_.scan.channels[0][0].channel_function, u"DCV");
    EXPECT_EQ(state_.scan.channels[0][2].shunt_ohms, 0.5);
    EXPECT_EQ(state_.scan.channels[0][2].current_offset, 0.001);
    EXPECT_EQ(state_.scan.channels[0][0].shunt_ohms, 1.0);
}

}  // namespace
}  // namespace quillon
