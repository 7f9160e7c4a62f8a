// What a slot's bound instrument is, and the command pieces it writes.
#include "instrument/bound_meter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "instrument/binding.h"
#include "instrument/builtin_visa.h"
#include "instrument/discovery.h"
#include "instrument/transport.h"
#include "support/virtual_clock.h"

namespace quillon {
namespace {

using visa::BuiltinVisa;
using visa::ResourceEntry;

// One model string, the dialect it must map to, and the lists expected for channels 3 and 12; the
// two dialects differ only in the parentheses around the list.
struct ModelCase {
    const char* model;
    Dialect dialect;
    const char* list_3;   // channel 3
    const char* list_12;  // channel 12
};

// gtest prints the parameter with this in failure messages; the quotes make a trailing blank or an
// empty model visible.
void PrintTo(const ModelCase& c, std::ostream* out) {
    *out << '"' << c.model << '"';
}

class ModelDialect : public ::testing::TestWithParam<ModelCase> {};

// Model names match exactly: case, blanks and suffixes count.
TEST_P(ModelDialect, GivesTheChannelListOfItsDialect) {
    // The row has no tables behind it: of_row builds the meter from the row alone, and the free
    // model_dialect and the meter's dialect must agree.
    const ModelCase& c = GetParam();
    FoundInstrument row;
    row.found_model = QString::fromLatin1(c.model);
    // Card type 2 with 20 channels, so that channel 12 is in range for every model.
    row.found_card_type = 2;
    row.channel_count = 20;
    const BoundMeter meter = BoundMeter::of_row(row);

    EXPECT_EQ(model_dialect(row.found_model), c.dialect);
    EXPECT_EQ(meter.dialect(), c.dialect);
    EXPECT_EQ(meter.channel_list(3), QString::fromLatin1(c.list_3));
    EXPECT_EQ(meter.channel_list(12), QString::fromLatin1(c.list_12));
}

// Only these exact upper-case spellings are parenthesised; lower case, a missing suffix, a
// trailing blank and the empty string all fall back to Bare.
INSTANTIATE_TEST_SUITE_P(
    Models, ModelDialect,
    ::testing::Values(ModelCase{"TM-620A", Dialect::Parenthesised, "(@3)", "(@12)"},
                      ModelCase{"TM-610A", Dialect::Parenthesised, "(@3)", "(@12)"},
                      ModelCase{"RV-880_1", Dialect::Parenthesised, "(@3)", "(@12)"},
                      ModelCase{"RV-880", Dialect::Parenthesised, "(@3)", "(@12)"},
                      ModelCase{"LX4400", Dialect::Parenthesised, "(@3)", "(@12)"},
                      ModelCase{"DM-3058E", Dialect::Bare, "@3", "@12"},
                      ModelCase{"tm-620a", Dialect::Bare, "@3", "@12"},
                      ModelCase{"TM-620", Dialect::Bare, "@3", "@12"},
                      ModelCase{"RV-880 ", Dialect::Bare, "@3", "@12"},
                      ModelCase{"", Dialect::Bare, "@3", "@12"}),
    [](const ::testing::TestParamInfo<ModelCase>& info) {
        // Prefixing the index keeps each name unique and never empty: the empty model at index 9
        // becomes "9_", and "RV-880 " at index 8 becomes "8_RV_880_".
        std::string name = std::to_string(info.index) + "_";
        for (const char* p = info.param.model; *p != '\0'; ++p) {
            // gtest names allow only letters, digits and '_', so anything else is replaced; the
            // cast to unsigned char keeps isalnum defined for bytes above 127.
            name += std::isalnum(static_cast<unsigned char>(*p)) != 0 ? *p : '_';
        }
        return name;
    });

// The type command header of a transducer in each dialect; empty where the meter does
// not have the transducer.
struct TransducerCase {
    // Transducer name as passed to the meter; an empty header below means the dialect lacks it.
    const char* transducer;
    const char* parenthesised;
    const char* bare;
};

void PrintTo(const TransducerCase& c, std::ostream* out) {
    *out << c.transducer;
}

class TransducerHeader : public ::testing::TestWithParam<TransducerCase> {};

TEST_P(TransducerHeader, NamesTheTypeCommandOfEachDialect) {
    const TransducerCase& c = GetParam();
    const QString transducer = QString::fromLatin1(c.transducer);
    // Each case is checked against one model of each dialect: TM-620A for the parenthesised
    // header, DM-3058E for the bare one.
    for (const auto& [model, header] :
         {std::pair{"TM-620A", c.parenthesised}, std::pair{"DM-3058E", c.bare}}) {
        SCOPED_TRACE(model);
        FoundInstrument row;
        row.found_model = QString::fromLatin1(model);
        const BoundMeter meter = BoundMeter::of_row(row);
        EXPECT_EQ(meter.type_command_header(transducer), QString::fromLatin1(header));
        // has_transducer must be true exactly when type_command_header is non-empty, so the two
        // methods cannot disagree.
        EXPECT_EQ(meter.has_transducer(transducer), *header != '\0');
    }
}

// "DCV" is no transducer in either dialect, and "rtd" shows that the name is matched with its
// case.
INSTANTIATE_TEST_SUITE_P(
    Transducers, TransducerHeader,
    ::testing::Values(TransducerCase{"RTD", "SENSe:TEMP:RTD:TYPE", "SENSe:TEMP:RTD:TYPE"},
                      // Bare-list models set a 4-wire RTD's type with the RTD command.
                      TransducerCase{"FRTD", "SENSe:TEMP:FRTD:TYPE", "SENSe:TEMP:RTD:TYPE"},
                      TransducerCase{"TCOUPL", "SENSe:TCOuple:TYPE", "SENSe:TCOuple:TYPE"},
                      TransducerCase{"TRTD", "SENSe:TEMP:TRTD:TYPE", ""},
                      TransducerCase{"FTH", "SENSe:TEMP:TRAN:FTH:TYPE", ""},
                      TransducerCase{"THER", "SENSe:TEMP:TRAN:THER:TYPE", ""},
                      TransducerCase{"DCV", "", ""}, TransducerCase{"rtd", "", ""}),
    [](const ::testing::TestParamInfo<TransducerCase>& info) {
        // Every transducer name here is alphanumeric and distinct, so it serves directly as the
        // test name.
        return std::string(info.param.transducer);
    });

// The state every unbound slot must give: null session, empty strings, zero counts and the Bare
// dialect, whose list for channel 1 is still formatted as "@1".
void expect_empty(const BoundMeter& meter) {
    EXPECT_TRUE(meter.empty());
    EXPECT_EQ(meter.session(), visa::VI_NULL);
    EXPECT_TRUE(meter.resource_name().empty());
    EXPECT_TRUE(meter.model().isEmpty());
    EXPECT_TRUE(meter.serial().isEmpty());
    EXPECT_EQ(meter.card_type(), 0);
    EXPECT_EQ(meter.channel_count(), 0);
    EXPECT_EQ(meter.banks(), 0);
    EXPECT_EQ(meter.dialect(), Dialect::Bare);
    EXPECT_EQ(meter.channel_list(1), QStringLiteral("@1"));
}

// Discovery and binding over a 10-channel thermocouple card (parenthesised model) and a
// 20-channel card (bare model), with a meter without a card between them so that find
// positions and rows part ways.
class BoundMeterTest : public ::testing::Test {
  protected:
    // Find positions 0, 1 and 2 are these three entries. The cardless LX4400 gets no row, so row 1
    // is find position 2; the fixture's members are declared so that clock_ exists before visa_
    // uses it and tables_ before transport_.
    BoundMeterTest()
        : visa_({ResourceEntry::simulated_instrument("GPIB0::3::INSTR", "TM-620A", "TEN", 3),
                 ResourceEntry::simulated_instrument("GPIB0::4::INSTR", "LX4400", "NOCARD", 0),
                 ResourceEntry::simulated_instrument("USB0::7::TWENTY::INSTR", "DM-3058E", "TWENTY",
                                                     2)},
                clock_),
          transport_(tables_, visa_, clock_) {}

    // Discovery fills the tables; binding then takes the ticked rows among all found_count rows
    // and fills the slots in row order.
    void bind(const RowTicks& ticks) {
        discover_instruments(tables_, transport_);
        bind_ticked_rows(tables_, tables_.found_count, ticks);
    }

    VirtualClock clock_;
    BuiltinVisa visa_;
    InstrumentTables tables_;
    Transport transport_;
};

TEST_F(BoundMeterTest, TenAndTwentyChannelCardsAsBound) {
    bind(RowTicks{true, true});

    // Card 3 gives 10 channels in one bank; the description joins serial, card name and channel
    // count.
    const BoundMeter ten = transport_.meter(0);
    EXPECT_FALSE(ten.empty());
    EXPECT_EQ(ten.session(), tables_.instr_sessions[0]);
    EXPECT_NE(ten.session(), visa::VI_NULL);
    EXPECT_EQ(ten.resource_name(), "GPIB0::3::INSTR");
    EXPECT_EQ(ten.model(), QStringLiteral("TM-620A"));
    EXPECT_EQ(ten.serial(), QStringLiteral("TEN"));
    EXPECT_EQ(ten.description(), QStringLiteral("TEN --  TC-Scanner Card  -- 10ch"));
    EXPECT_EQ(ten.card_type(), 3);
    EXPECT_EQ(ten.channel_count(), 10);
    EXPECT_EQ(ten.banks(), 1);
    EXPECT_EQ(ten.dialect(), Dialect::Parenthesised);

    // Slot 1 is row 1, whose session sits at instr_sessions[2] because the cardless meter holds
    // find position 1; card 2 gives 20 channels in two banks.
    const BoundMeter twenty = transport_.meter(1);
    EXPECT_FALSE(twenty.empty());
    EXPECT_EQ(twenty.session(), tables_.instr_sessions[2]);
    EXPECT_NE(twenty.session(), ten.session());
    EXPECT_EQ(twenty.resource_name(), "USB0::7::TWENTY::INSTR");
    EXPECT_EQ(twenty.model(), QStringLiteral("DM-3058E"));
    EXPECT_EQ(twenty.serial(), QStringLiteral("TWENTY"));
    EXPECT_EQ(twenty.card_type(), 2);
    EXPECT_EQ(twenty.channel_count(), 20);
    EXPECT_EQ(twenty.banks(), 2);
    EXPECT_EQ(twenty.dialect(), Dialect::Bare);

    // What the transport hands out is what the tables say.
    EXPECT_EQ(BoundMeter::of_slot(tables_, 1).session(), twenty.session());
    EXPECT_EQ(transport_.session_of(1), twenty.session());
}

// With row 0 unticked, row 1 moves up to slot 0 and slot 1 stays empty: slots are filled without
// gaps.
TEST_F(BoundMeterTest, OnlyTheSecondRowTickedIsSlotZero) {
    bind(RowTicks{false, true});

    EXPECT_EQ(transport_.meter(0).model(), QStringLiteral("DM-3058E"));
    EXPECT_EQ(transport_.meter(0).session(), tables_.instr_sessions[2]);
    expect_empty(transport_.meter(1));
}

TEST_F(BoundMeterTest, SlotsThatAreNotBoundGiveEmptyMeters) {
    {
        SCOPED_TRACE("nothing discovered");
        // From -1 to kSlotTableSize inclusive, so both out-of-range ends must also give an empty
        // meter before anything is discovered.
        for (int slot = -1; slot <= kSlotTableSize; ++slot) {
            SCOPED_TRACE(slot);
            expect_empty(transport_.meter(slot));
        }
    }
    // Only the first row is ticked.
    bind(RowTicks{true});
    // Discovery listed two rows; binding one leaves the rest of the slots unbound.
    EXPECT_FALSE(transport_.meter(0).empty());
    for (int slot : {-1, 1, 2, 3, 4, 5}) {
        SCOPED_TRACE(slot);
        expect_empty(transport_.meter(slot));
    }
}

// Slot 0 points at row 1 with find position -1. The row's session index and instr_sessions[1] = 77
// are set, yet the meter must report VI_NULL because the slot has no find position.
TEST(BoundMeter, ASlotWithoutAFindPositionIsItsRowWithNoSession) {
    InstrumentTables tables;
    FoundInstrument& row = tables.found[1];
    row.found_model = QStringLiteral("RV-880");
    row.found_card_type = 5;
    row.found_banks = 2;
    row.channel_count = 20;
    row.found_session_index = 1;
    tables.instr_sessions[1] = 77;
    tables.slot_table[0] = {1, 5, 20, -1};
    tables.found_count = 1;

    const BoundMeter meter = BoundMeter::of_slot(tables, 0);

    EXPECT_FALSE(meter.empty());
    EXPECT_EQ(meter.model(), QStringLiteral("RV-880"));
    EXPECT_EQ(meter.card_type(), 5);
    EXPECT_EQ(meter.channel_count(), 20);
    EXPECT_EQ(meter.dialect(), Dialect::Parenthesised);
    EXPECT_EQ(meter.session(), visa::VI_NULL) << "nothing may reach an instrument";
}

// The row says card 1 with 10 channels, but the slot says card 4 with 400 channels. The meter
// takes card 4 from the slot and clamps 400 to kMaxChannels.
TEST(BoundMeter, TheSlotTableDecidesTheCardAndAnOverlongCountIsHeldToTheTable) {
    InstrumentTables tables;
    tables.found[0].found_model = QStringLiteral("TM-610A");
    tables.found[0].found_card_type = 1;
    tables.found[0].channel_count = 10;
    tables.slot_table[0] = {0, 4, 400, 0};
    tables.found_count = 1;

    const BoundMeter meter = BoundMeter::of_slot(tables, 0);

    EXPECT_EQ(meter.card_type(), 4);
    EXPECT_EQ(meter.channel_count(), kMaxChannels);
}

}  // namespace
}  // namespace quillon
