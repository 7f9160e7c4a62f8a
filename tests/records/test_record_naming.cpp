// What a text typed or picked in the "Data Save" window makes of a slot's record name.

#include "records/record_naming.h"

#include <gtest/gtest.h>

#include "records/record_database.h"

namespace quillon {
namespace {

TEST(RecordNamingTest, ChoicesAreTenRecordsAndNone) {
    EXPECT_EQ(record_name_choices(),
              (QStringList{"Record1", "Record2", "Record3", "Record4", "Record5", "Record6",
                           "Record7", "Record8", "Record9", "Record10", "NONE"}));
}

// The cases expect a name held by another bound slot to be refused, a name kept only by an unbound
// slot to be free, other texts holding "Record" to be stored, NONE and the texts with "database"
// to store nothing, and everything else to be refused. The two length cases mark the limit:
// "Record" is 6 ASCII bytes, so adding kMaxRecordNameBytes - 6 x's gives exactly
// kMaxRecordNameBytes bytes and is stored, while one x more is refused.
TEST(RecordNamingTest, TextsBecomeANameNoStoringOrAreRefused) {
    // Slots 0 and 1 are bound; slot 2 keeps a name from an earlier binding.
    const std::array<QString, kSlotTableSize> names = {
        QStringLiteral("Record1"), QStringLiteral("Record2"), QStringLiteral("Record3"),
        QStringLiteral("0"), QStringLiteral("0")};
    // With two device entries, only slots 0 and 1 count as bound. The "Record3" kept by slot 2
    // belongs to no instrument, so slot 1 may take it.
    const QStringList devices = {QStringLiteral("SIM2001 --  TC-Scanner Card  -- 10ch"),
                                 QStringLiteral("SIM3002 -- 20ch")};
    // Each case gives the slot that asks, the text typed or picked, and the choice expected for
    // it.
    const struct {
        int slot;
        QString text;
        RecordChoice choice;
    } cases[] = {
        {1, QStringLiteral("Record1"), RecordChoice::Refused},  // slot 0 stores there
        {0, QStringLiteral("Record2"), RecordChoice::Refused},
        {1, QStringLiteral("Record2"), RecordChoice::Store},  // its own name again
        {1, QStringLiteral("Record3"), RecordChoice::Store},  // slot 2 is not bound
        {0, QStringLiteral("Record10"), RecordChoice::Store},
        {0, QStringLiteral("My Record of 7 March"), RecordChoice::Store},
        {0, QStringLiteral("Record"), RecordChoice::Store},
        {0, QStringLiteral("NONE Record"), RecordChoice::Store},
        {0, QStringLiteral("NONE"), RecordChoice::NoStoring},
        {0, QStringLiteral("Please choice a database"), RecordChoice::NoStoring},
        {0, QStringLiteral("xPlease choice a database"), RecordChoice::NoStoring},
        {0, QStringLiteral("database"), RecordChoice::NoStoring},
        {0, QStringLiteral("x"), RecordChoice::Refused},
        {0, QString(), RecordChoice::Refused},
        {0, QStringLiteral("record1"), RecordChoice::Refused},  // case counts
        {0, QStringLiteral("none"), RecordChoice::Refused},
        // Names that are no plain file name in the folder "db", or look like another.
        {0, QStringLiteral("../Record1"), RecordChoice::Refused},
        {0, QStringLiteral("db/Record1"), RecordChoice::Refused},
        {0, QStringLiteral("Record1 "), RecordChoice::Refused},
        {0, QStringLiteral(" Record5"), RecordChoice::Refused},
        {0, QStringLiteral("Record\t5"), RecordChoice::Refused},
        {0, QStringLiteral("Record") + QChar(0x202e) + QStringLiteral("5"), RecordChoice::Refused},
        {0, QStringLiteral("Record") + QString(kMaxRecordNameBytes - 6, u'x'), RecordChoice::Store},
        {0, QStringLiteral("Record") + QString(kMaxRecordNameBytes - 5, u'x'),
         RecordChoice::Refused},
    };
    // The same names and devices are used for every case, so only the slot and the text vary
    // between them.
    for (const auto& c : cases) {
        const RecordNameCheck check = choose_record_name(c.text, c.slot, names, devices);
        // The streamed slot and text show which case failed, since the loop has no trace of its
        // own.
        EXPECT_EQ(check.choice, c.choice) << "slot " << c.slot << ": " << c.text.toStdString();
        // A message goes with refusals and nothing else. Store and NoStoring must leave it empty,
        // and Refused must fill it, so the dialog can show it as it is.
        EXPECT_EQ(check.message.isEmpty(), c.choice != RecordChoice::Refused)
            << "slot " << c.slot << ": " << c.text.toStdString();
    }
}

// A refusal names the text, the instrument (and the one that has the name), why, and
// what to choose instead.
TEST(RecordNamingTest, ARefusalSaysWhatToChooseForWhichInstrument) {
    // Only slot 0 holds a bound name here, so a refusal of "Record1" for slot 1 names the first
    // device as the holder and the second as the instrument to choose for.
    const std::array<QString, kSlotTableSize> names = {
        QStringLiteral("Record1"), QStringLiteral("Record2"), QStringLiteral("0"),
        QStringLiteral("0"), QStringLiteral("0")};
    const QStringList devices = {QStringLiteral("SIM2001 -- 10ch"),
                                 QStringLiteral("SIM3002 -- 20ch")};
    // The what label is passed to SCOPED_TRACE, so a failure shows which kind of refusal broke.
    const struct {
        const char* what;
        QString text;
        QString message;
    } cases[] = {
        {"another instrument's name", QStringLiteral("Record1"),
         QStringLiteral("\"Record1\" is already the record name of SIM2001 -- 10ch, and two "
                        "instruments cannot store into one record file. Choose another record "
                        "name for SIM3002 -- 20ch, or NONE to store nothing.")},
        {"no record name", QStringLiteral("q"),
         QStringLiteral("\"q\" is not a record name: a record name contains \"Record\", as "
                        "Record1 to Record10 do. Choose or type one for SIM3002 -- 20ch, or "
                        "NONE to store nothing.")},
        // The text's own "%1" stays; a direction mark is shown, not obeyed.
        {"no file name", QStringLiteral("Record%1/") + QChar(0x202e),
         QStringLiteral("\"Record%1/\\u202e\" cannot be the record name of SIM3002 -- 20ch: a "
                        "record name becomes a file name in the record folder, so it may not "
                        "start with a dot, hold \"..\", a slash, a backslash, control or "
                        "text-direction characters or any of < > : \" | ? *, begin or end with "
                        "a blank, or be longer than 216 bytes. Choose another record name, or "
                        "NONE to store nothing.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case asks for slot 1, the SIM3002 entry, which is the instrument each expected
        // message names.
        const RecordNameCheck check = choose_record_name(c.text, 1, names, devices);
        EXPECT_EQ(check.choice, RecordChoice::Refused);
        // Both sides are converted to std::string so that gtest prints the full texts when the
        // long messages differ.
        EXPECT_EQ(check.message.toStdString(), c.message.toStdString());
    }
}

}  // namespace
}  // namespace quillon
