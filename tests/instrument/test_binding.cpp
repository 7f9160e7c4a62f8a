#include "instrument/binding.h"

#include <gtest/gtest.h>

#include <ostream>

#include "instrument/instrument_tables.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quillon {
namespace {

constexpr bool T = true;
constexpr bool F = false;

// Discovery's result: rows with the given descriptions and card types, found_count
// the number of listed rows.
InstrumentTables listed(const std::vector<std::pair<QString, int>>& rows) {
    InstrumentTables tables;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        tables.found[k].found_description = rows[k].first;
        tables.found[k].found_card_type = static_cast<std::int16_t>(rows[k].second);
        tables.found[k].found_session_index = static_cast<std::int16_t>(k + 1);
    }
    tables.found_count = static_cast<std::int16_t>(rows.size());
    return tables;
}

const QString kTc = QStringLiteral("SIM2001 --  TC-Scanner Card  -- 10ch");
const QString kTwenty = QStringLiteral("SIM3002 -- 20ch");
const QString kRelay = QStringLiteral("SIM4003 -- 10 ch + 10 relay -- 20ch");

TEST(Binding, TickedRowsBecomeSlotsInRowOrder) {
    InstrumentTables tables = listed({{kRelay, 5}, {kTc, 3}, {"SIM2009 -- 10ch", 1}});
    tables.connect_scan_device = {"an earlier binding"};

    EXPECT_EQ(bind_ticked_rows(tables, 3, {T, F, T, F}), 2);

    EXPECT_EQ(tables.found_count, 2);
    EXPECT_EQ(tables.connect_scan_device, QStringList({kRelay, "SIM2009 -- 10ch"}));
    EXPECT_EQ(tables.slot_table[0].slot_found_index, 0);
    EXPECT_EQ(tables.slot_table[0].slot_card_type, 5);
    EXPECT_EQ(tables.slot_table[0].channel_count, 20);
    EXPECT_EQ(tables.slot_table[1].slot_found_index, 2);
    EXPECT_EQ(tables.slot_table[1].slot_card_type, 1);
    EXPECT_EQ(tables.slot_table[1].channel_count, 10);
}

TEST(Binding, ChannelCountComesFromTheEndOfTheDescription) {
    const struct {
        QString description;
        int channels;
    } cases[] = {
        {kTc, 10},
        {kTwenty, 20},
        {kRelay, 20},
        {"SER\r -- 10ch", 10},  // a carriage return kept from the serial reply
    };
    for (const auto& c : cases) {
        InstrumentTables tables = listed({{c.description, 2}});
        tables.found[0].channel_count = 0;  // the row's own count is not what binding reads
        bind_ticked_rows(tables, 1, {T, F, F, F});
        EXPECT_EQ(tables.slot_table[0].channel_count, c.channels) << c.description.toStdString();
    }
}

TEST(Binding, NothingTickedBindsNothing) {
    InstrumentTables tables = listed({{kTc, 3}, {kTwenty, 2}});
    tables.connect_scan_device = {kTc};

    EXPECT_EQ(bind_ticked_rows(tables, 2, {F, F, F, F}), 0);
    EXPECT_EQ(tables.found_count, 0);
    EXPECT_TRUE(tables.connect_scan_device.isEmpty());
}

TEST(Binding, TicksBeyondTheListedRowsAreIgnored) {
    InstrumentTables tables = listed({{kTc, 3}, {kTwenty, 2}, {kRelay, 5}});

    EXPECT_EQ(bind_ticked_rows(tables, 2, {F, T, T, T}), 1);
    EXPECT_EQ(tables.connect_scan_device, QStringList({kTwenty}));
}

TEST(Binding, BoundInstrumentsAreTickedAgainByTheirExactDescription) {
    // Same model and card, another serial; and the bound one's text in other case.
    InstrumentTables tables = listed(
        {{"SIM2002 -- 20ch", 2}, {kTwenty, 2}, {"sim3002 -- 20ch", 2}, {kRelay, 5}, {kTc, 3}});
    tables.connect_scan_device = {kTc, kTwenty};

    const RowTicks ticks = ticks_for_bound_instruments(tables, 4);
    // Row 4 (kTc) is not one of the four listed rows.
    EXPECT_EQ(ticks, (RowTicks{F, T, F, F}));
    EXPECT_EQ(ticks_for_bound_instruments(tables, 0), (RowTicks{F, F, F, F}));
}

TEST(Binding, OfTwoLookAlikesOnlyTheBoundOneIsTickedAgain) {
    // Neither meter answered the serial query in time, so both read " -- 10ch"; the one
    // bound was found at position 3 (row 1 now).
    const QString anonymous = QStringLiteral(" -- 10ch");
    InstrumentTables tables = listed({{anonymous, 1}, {anonymous, 1}, {kTc, 3}});
    tables.connect_scan_device = {anonymous};
    tables.slot_table[0].find_position = 2;

    EXPECT_EQ(ticks_for_bound_instruments(tables, 3), (RowTicks{F, T, F, F}));
    // Two bound look-alikes take both rows, each once.
    tables.connect_scan_device = {anonymous, anonymous};
    tables.slot_table[1].find_position = 1;
    EXPECT_EQ(ticks_for_bound_instruments(tables, 3), (RowTicks{T, T, F, F}));
}

TEST(Binding, RebindingFollowsTheInstrumentsToTheirNewRows) {
    InstrumentTables tables = listed({{kTc, 3}, {kRelay, 5}, {kTwenty, 2}});
    tables.connect_scan_device = {kTwenty, kTc};  // slot 0 = kTwenty, slot 1 = kTc
    tables.slot_table[0] = {2, 1, 20};
    tables.slot_table[1] = {0, 1, 10};

    EXPECT_TRUE(rebind_same_instruments(tables, 3));

    EXPECT_EQ(tables.found_count, 2);
    EXPECT_EQ(tables.slot_table[0].slot_found_index, 2);
    EXPECT_EQ(tables.slot_table[0].slot_card_type, 2);
    EXPECT_EQ(tables.slot_table[1].slot_found_index, 0);
    EXPECT_EQ(tables.slot_table[1].slot_card_type, 3);
    EXPECT_EQ(tables.connect_scan_device, QStringList({kTwenty, kTc}));
}

TEST(Binding, RebindingFailsWithoutChangeWhenABoundInstrumentIsGone) {
    InstrumentTables tables = listed({{kRelay, 5}, {kTc, 3}, {"SIM7007 -- 10ch", 1}});
    tables.connect_scan_device = {kTc, kTwenty};
    tables.slot_table[0] = {0, 3, 10};
    tables.slot_table[1] = {1, 2, 20};

    EXPECT_FALSE(rebind_same_instruments(tables, 3));

    EXPECT_EQ(tables.found_count, 3);  // still the listed rows
    EXPECT_EQ(tables.slot_table[0].slot_found_index, 0);
    EXPECT_EQ(tables.slot_table[0].slot_card_type, 3);
    EXPECT_EQ(tables.slot_table[1].slot_found_index, 1);
    EXPECT_EQ(tables.slot_table[1].slot_card_type, 2);
}

}  // namespace
}  // namespace quillon
