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

TEST(RecordNamingTest, TextsBecomeANameNoStoringOrAreRefused) {
    // Slots 0 and 1 are bound; slot 2 keeps a name from an earlier binding.
    const std::array<QString, kSlotTableSize> names = {
        QStringLiteral("Record1"), QStringLiteral("Record2"), QStringLiteral("Record3"),
        QStringLiteral("0"), QStringLiteral("0")};
    constexpr int kBound = 2;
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
        {0, QStringLiteral("x"), RecordChoice::FallBack},
        {0, QString(), RecordChoice::FallBack},
        {0, QStringLiteral("record1"), RecordChoice::FallBack},  // case counts
        {0, QStringLiteral("none"), RecordChoice::FallBack},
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
    for (const auto& c : cases) {
        EXPECT_EQ(choose_record_name(c.text, c.slot, names, kBound), c.choice)
            << "slot " << c.slot << ": " << c.text.toStdString();
    }
}

}  // namespace
}  // namespace quillon
