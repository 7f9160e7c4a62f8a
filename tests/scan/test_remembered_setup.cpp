// What the program keeps of an instrument and gives back when it is bound again.
#include "scan/remembered_setup.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "instrument/card_info.h"

namespace quillon {
namespace {

// Slot `slot` bound to discovery row `slot`: a meter of this model, serial and card.
void bind(InstrumentTables& tables, int slot, const QString& model, const QString& serial,
          int card) {
    // The discovery row and the slot share the index slot, and the channel count comes from
    // card_info for the card given.
    FoundInstrument& row = tables.found[slot];
    row.found_model = model;
    row.found_serial = serial;
    row.found_card_type = static_cast<std::int16_t>(card);
    row.channel_count = static_cast<std::int16_t>(card_info(card).channel_count);
    InstrumentSlot& bound = tables.slot_table[slot];
    bound.slot_found_index = static_cast<std::int16_t>(slot);
    bound.slot_card_type = row.found_card_type;
    bound.channel_count = row.channel_count;
    // found_count only grows, so binding slot 2 after slot 0 makes it 3.
    tables.found_count = static_cast<std::int16_t>(std::max<int>(tables.found_count, slot + 1));
}

class RememberedSetupTest : public ::testing::Test {
  protected:
    // Every fixture test starts with slot 0 bound to a meter with card 1, read through card_info.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        bind(tables_, 0, QStringLiteral("DM-3058E"), QStringLiteral("SIM/01"), 1);
    }
    // The ini file lives in the temporary directory, so each test starts with no settings kept.
    QString settings_file() const { return dir_.filePath(QStringLiteral("quillon.ini")); }
    // A 10-channel slot as binding leaves it: defaults, functions read back as DCV.
    static ScanTables bound_defaults() {
        // Only the functions of slot 0's channels and the timer value are set; every other field
        // keeps its ScanTables default.
        ScanTables scan;
        for (ChannelSetting& channel : scan.channels[0]) {
            channel.channel_function = QStringLiteral("DCV");
        }
        scan.setups[0].timer_value = QStringLiteral("0.5");
        return scan;
    }

    QTemporaryDir dir_;
    InstrumentTables tables_;
};

TEST_F(RememberedSetupTest, TheKeyIsTheModelAndSerialNumber) {
    // The key is the model and serial joined by '-', with '-' and '/' inside each turned into '_':
    // DM-3058E and SIM/01 give DM_3058E-SIM_01.
    EXPECT_EQ(remembered_key(tables_, 0), u"DM_3058E-SIM_01");
    bind(tables_, 1, QStringLiteral("DM-3058E"), QStringLiteral("SIM/02"), 1);
    EXPECT_NE(remembered_key(tables_, 1), remembered_key(tables_, 0));
    // Without a serial number the instrument cannot be known again.
    bind(tables_, 2, QStringLiteral("DM-3058E"), QStringLiteral("  "), 1);
    // A serial of only spaces gives an empty key.
    EXPECT_TRUE(remembered_key(tables_, 2).isEmpty());
}

// An applied setup, kept and given back to the same meter bound again: the read-back
// keeps what the meter reported, the rest comes back.
TEST_F(RememberedSetupTest, TheLastAppliedSetupComesBackAfterTheReadBack) {
    ScanTables applied = bound_defaults();
    ScanSetup& setup = applied.setups[0];
    setup.scan_type = QStringLiteral("STEP");
    setup.count_mode = 1;
    setup.count_value = QStringLiteral("25");
    setup.timer_mode = 1;
    setup.timer_value = QStringLiteral("0.2");
    setup.interval_mode = 1;
    setup.scan_interval = QStringLiteral("2.5");
    auto& channels = applied.channels[0];
    channels[2].channel_function = QStringLiteral("DCI");
    // The DCI channel's shunt resistance and current offset must come back together with its
    // function.
    channels[2].shunt_ohms = 0.5;
    channels[2].current_offset = 0.001;
    channels[0].channel_function = QStringLiteral("2W");
    channels[0].division = QStringLiteral("2000");  // as Set stores "2k"
    channels[0].offset = QStringLiteral("0.5");
    channels[4].channel_function = QStringLiteral("NONE");
    for (int c = 0; c < 10; ++c) {
        channels[c].channel_color = rgb_value(c, 2 * c, 3 * c);
    }
    const RememberedSetups kept(settings_file());
    // remember takes the instrument tables, the scan tables, the record name and the slot index to
    // keep.
    kept.remember(tables_, applied, QStringLiteral("Record7"), 0);

    const std::optional<RememberedInstrument> recalled = kept.recall(remembered_key(tables_, 0));
    ASSERT_TRUE(recalled.has_value());
    EXPECT_EQ(recalled->record_name, u"Record7");
    // Ten colours are kept, one for each channel of the card bound in SetUp.
    EXPECT_EQ(recalled->color_count, 10);

    // Bound again: the meter reports DCV on channel 3 (it measures the shunt's
    // voltage), 2W on channel 1 as before, but DCV on channel 5 where NONE was set.
    ScanTables again = bound_defaults();
    again.channels[0][0].channel_function = QStringLiteral("2W");
    // With 1 first in the brace list, matching the card bound in SetUp, restore_remembered applies
    // the kept setup and returns true.
    ASSERT_TRUE(
        restore_remembered(*recalled, {1, 10, Dialect::Bare}, again.setups[0], again.channels[0]));
    const ScanSetup& back = again.setups[0];
    EXPECT_EQ(back.scan_type, u"STEP");
    EXPECT_EQ(back.count_mode, 1);
    EXPECT_EQ(back.count_value, u"25");
    EXPECT_EQ(back.timer_mode, 1);
    EXPECT_EQ(back.timer_value, u"0.2");
    EXPECT_EQ(back.interval_mode, 1);
    EXPECT_EQ(back.scan_interval, u"2.5");
    const auto& restored = again.channels[0];
    // DCI comes back over the DCV the meter reported, while the NONE kept for channel 5 does not
    // override the report.
    EXPECT_EQ(restored[2].channel_function, u"DCI");
    EXPECT_EQ(restored[2].shunt_ohms, 0.5);
    EXPECT_EQ(restored[2].current_offset, 0.001);
    EXPECT_EQ(restored[0].channel_function, u"2W");
    EXPECT_EQ(restored[0].division, u"2000");
    EXPECT_EQ(restored[0].offset, u"0.5");
    EXPECT_EQ(restored[4].channel_function, u"DCV") << "the meter's report wins";
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(restored[c].channel_color, rgb_value(c, 2 * c, 3 * c)) << c;
    }
}

TEST_F(RememberedSetupTest, ASetupForAnotherCardIsPassedOverButTheColoursComeBack) {
    ScanTables applied = bound_defaults();
    applied.setups[0].scan_type = QStringLiteral("STEP");
    applied.channels[0][1].channel_color = rgb_value(1, 2, 3);
    const RememberedSetups kept(settings_file());
    // A record name of "0" is not kept, so the recalled record_name is empty.
    kept.remember(tables_, applied, QStringLiteral("0"), 0);
    const std::optional<RememberedInstrument> recalled = kept.recall(remembered_key(tables_, 0));
    ASSERT_TRUE(recalled.has_value());
    EXPECT_TRUE(recalled->record_name.isEmpty()) << "a slot storing nothing keeps no name";

    // With 3 first in the brace list restore_remembered returns false and leaves the scan type at
    // its default, yet the kept colours are still applied.
    ScanTables again = bound_defaults();
    // The same meter now carries the thermocouple card.
    EXPECT_FALSE(
        restore_remembered(*recalled, {3, 10, Dialect::Bare}, again.setups[0], again.channels[0]));
    EXPECT_EQ(again.setups[0].scan_type, u"SCAN");
    EXPECT_EQ(again.channels[0][1].channel_color, rgb_value(1, 2, 3));
}

// The values written below add window, dialog and run keys beside the remembered instrument.
TEST_F(RememberedSetupTest, ForgettingClearsInstrumentsWindowsAndFoldersButNotChoices) {
    const RememberedSetups kept(settings_file());
    kept.remember(tables_, bound_defaults(), QStringLiteral("Record2"), 0);
    {
        QSettings settings(settings_file(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("windows/MainForm"), QByteArray("x"));
        settings.setValue(QStringLiteral("dialogs/Save_Record"), QStringLiteral("/tmp"));
        settings.setValue(QStringLiteral("run/keep_logging"), true);
    }
    // forget_all removes the instrument, window and dialog keys but keeps the run/ choice, so only
    // run/keep_logging is left.
    kept.forget_all();
    EXPECT_FALSE(kept.recall(remembered_key(tables_, 0)).has_value());
    const QSettings settings(settings_file(), QSettings::IniFormat);
    EXPECT_EQ(settings.allKeys(), QStringList{QStringLiteral("run/keep_logging")});
}

TEST(RememberedSetupsTest, WithoutASettingsFileNothingIsKept) {
    InstrumentTables tables;
    bind(tables, 0, QStringLiteral("DM-3058E"), QStringLiteral("SIM01"), 1);
    // With an empty file path remember keeps nothing, so recall finds nothing.
    const RememberedSetups none{QString()};
    none.remember(tables, ScanTables{}, QStringLiteral("Record1"), 0);
    EXPECT_FALSE(none.recall(remembered_key(tables, 0)).has_value());
}

TEST(RememberedSetupsTest, ASpoiltColourListKeepsTheColoursBeforeTheFault) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("quillon.ini"));
    {
        QSettings settings(file, QSettings::IniFormat);
        // In a comma-separated colour list the third item is not a number: reading stops there, so
        // two colours are kept and the valid 7 after it is dropped.
        settings.setValue(QStringLiteral("instruments/M-S/colors"),
                          QStringLiteral("255,65280,blue,7"));
    }
    const std::optional<RememberedInstrument> kept =
        RememberedSetups(file).recall(QStringLiteral("M-S"));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->color_count, 2);
    EXPECT_EQ(kept->colors[1], 65280u);
    // Without a stored setup the recall still succeeds with colours only and an empty setup_text.
    EXPECT_TRUE(kept->setup_text.empty());
}

// ---- Record names ---------------------------------------------------------------------

struct NamesCase {
    // names are the record names after binding, kept the names recalled per slot (Nil for none),
    // bound the number of slots looked at, and expected the names afterwards.
    const char* name;
    std::array<QString, kSlotTableSize> names;  // after binding
    std::array<QString, kSlotTableSize> kept;
    int bound;
    std::array<QString, kSlotTableSize> expected;
};
// Prints the case name, so a failing parameter is shown by its label.
void PrintTo(const NamesCase& c, std::ostream* out) {
    *out << c.name;
}

class RecordNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(RecordNames, KeptNamesComeBackWithoutTwoSlotsSharingAFile) {
    const NamesCase& c = GetParam();
    std::array<QString, kSlotTableSize> names = c.names;
    restore_record_names(names, c.kept, c.bound);
    EXPECT_EQ(names, c.expected);
}

const QString R1 = QStringLiteral("Record1");
const QString R2 = QStringLiteral("Record2");
const QString R3 = QStringLiteral("Record3");
const QString R4 = QStringLiteral("Record4");
const QString R5 = QStringLiteral("Record5");
const QString Kiln = QStringLiteral("RecordKiln");
// "0" is the record name that marks record saving as off; with it in every slot nothing is
// changed.
const QString Off = QStringLiteral("0");
const QString Nil;  // nothing kept

// Trace "binding name moves to the first free": slot 0 takes its kept R2 and slot 2 its kept R1;
// slot 1's own R2 is now taken, so it gets R3, the first name left free. In "unbound slots" only
// slot 0 is looked at, so slot 2 keeps R3 although slot 0 now has it too.
INSTANTIATE_TEST_SUITE_P(
    Names, RecordNames,
    ::testing::Values(
        NamesCase{"nothing kept", {R1, R2, R3, R4, R5}, {}, 2, {R1, R2, R3, R4, R5}},
        NamesCase{"own names", {R1, R2, R3, R4, R5}, {Kiln, Nil}, 2, {Kiln, R2, R3, R4, R5}},
        // The two meters swapped places: each gets its own file back.
        NamesCase{"swapped", {R1, R2, R3, R4, R5}, {R2, R1}, 2, {R2, R1, R3, R4, R5}},
        // A kept name beats the binding name of an earlier slot, which moves on.
        NamesCase{"kept beats binding", {R1, R2, R3, R4, R5}, {Nil, R1}, 2, {R2, R1, R3, R4, R5}},
        NamesCase{"binding name moves to the first free",
                  {R1, R2, R3, R4, R5},
                  {R2, Nil, R1},
                  3,
                  {R2, R3, R1, R4, R5}},
        // Two meters that kept one name: the first has it.
        NamesCase{"same kept name", {R1, R2, R3, R4, R5}, {Kiln, Kiln}, 2, {Kiln, R2, R3, R4, R5}},
        // Record saving off (the recovery's binding): nothing changes.
        NamesCase{
            "storing off", {Off, Off, Off, Off, Off}, {Kiln, R1}, 2, {Off, Off, Off, Off, Off}},
        // Slots beyond the bound ones are not looked at.
        NamesCase{
            "unbound slots", {R1, R2, R3, R4, R5}, {R3, Nil, Nil, R1}, 1, {R3, R2, R3, R4, R5}}));

}  // namespace
}  // namespace quillon
