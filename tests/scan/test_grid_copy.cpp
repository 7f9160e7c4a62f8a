/*
 * Tests copying one function cell of the channel grid and pasting it over a run of rows.
 * make_grid_copy sets the copyable range from the first slot's channel count, copy_grid_cell
 * records one cell of column 3 into an MsFlexCopy, and paste_grid_cells writes that value into a
 * slot's pending setup and grid boxes row by row. The paste skips disabled boxes, refuses 4W in
 * the upper half of the range and lists current channels that need a shunt window. Grid bundles
 * one slot's pending setup and boxes, and copied() makes the copy a test then pastes.
 */
#include "scan/grid_copy.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <vector>

#include "scan/channel_grid_rules.h"

namespace quillon {
namespace {

TEST(GridCopy, SetUpFromTheFirstSlot) {
    for (const int channels : {10, 20}) {
        const MsFlexCopy copy = make_grid_copy(channels);
        EXPECT_EQ(copy.rowPosLwlmt, 1);
        EXPECT_EQ(copy.rowPosUplmt, channels);
        EXPECT_EQ(copy.colPosLwlmt, 3);
        EXPECT_EQ(copy.colPosUplmt, 3);
        EXPECT_FALSE(copy.enableCopy);
        EXPECT_EQ(copy.value, QStringLiteral("0"));
    }
    // Zero channels falls back to a 10-row range.
    EXPECT_EQ(make_grid_copy(0).rowPosUplmt, 10);
}

TEST(GridCopy, IsSelectCpyRange) {
    const MsFlexCopy copy = make_grid_copy(10);
    struct Case {
        int row;
        int col;
        bool inside;
    };
    // Bounds are inclusive: rows 1 and 10 are inside, 0 and 11 outside, and only column 3 counts.
    const Case cases[] = {{3, 3, true},  {11, 3, false}, {3, 4, false}, {1, 3, true},
                          {10, 3, true}, {0, 3, false},  {3, 2, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(copy.IsSelectCpyRange(c.row, c.col), c.inside) << c.row << "," << c.col;
    }
}

TEST(GridCopy, Chck4Wsafe) {
    struct Case {
        int upper;
        int row;
        const char* text;
        bool enabled;
        bool safe;
    };
    // 4W is safe only in rows up to half the upper limit: 5 of 10, 10 of 20, and 7 of 15 since 8
    // exceeds 7.5. The check is case-sensitive and finds 4W inside longer text, so 4w and the RTD
    // names pass while 4W,TEMP does not; a disabled box is never safe.
    const Case cases[] = {
        {10, 5, "4W", true, true},        {10, 6, "4W", true, false},
        {10, 6, "DCV", true, true},       {10, 2, "DCV", false, false},
        {20, 10, "4W", true, true},       {20, 11, "4W", true, false},
        {20, 11, "4w", true, true},       {20, 11, "FRTD", true, true},
        {20, 11, "TRTD", true, true},     {20, 11, "FTH", true, true},
        {20, 15, "4W,TEMP", true, false}, {20, 1, "4W", false, false},
        {15, 7, "4W", true, true},        {15, 8, "4W", true, false},  // 15 / 2 = 7.5
    };
    for (const Case& c : cases) {
        MsFlexCopy copy;
        copy.rowPosUplmt = static_cast<std::int16_t>(c.upper);
        EXPECT_EQ(copy.chck4Wsafe(c.row, QString::fromLatin1(c.text), c.enabled), c.safe)
            << c.upper << " " << c.row << " " << c.text << " " << c.enabled;
    }
}

TEST(GridCopy, PrintMsgbo) {
    MsFlexCopy copy;
    copy.row = 2;
    copy.col = 3;
    copy.value = QStringLiteral("DCV");
    EXPECT_EQ(copy.PrintMsgbo(), QStringLiteral("row = 2 col = 3 value = DCV"));
}

// A slot's pending copy and grid boxes, every channel showing `function`.
struct Grid {
    // Every channel starts with the same function in the pending setup and in its box, so a paste
    // shows in both.
    Grid(int card_type, int channel_count, const char* function = "DCV")
        : card_type(card_type), channel_count(channel_count) {
        for (int c = 0; c < channel_count; ++c) {
            pending.channels[c].function = QString::fromLatin1(function);
            boxes[c].function_text = QString::fromLatin1(function);
        }
    }
    // The last argument false pastes as an interactive edit, so current functions ask for a shunt
    // window; the shunt test passes true to compare.
    PasteResult paste(const MsFlexCopy& copy, int slot, const GridSelection& selection) {
        return paste_grid_cells(copy, slot, selection, pending, boxes, card_type, channel_count,
                                false);
    }
    QStringList functions() const {
        QStringList list;
        for (int c = 0; c < channel_count; ++c) {
            list << pending.channels[c].function;
        }
        return list;
    }

    int card_type;
    int channel_count;
    PendingSetup pending;
    GridBoxes boxes{};
};

// Copies the given row of column 3 into a fresh copy whose range comes from first_slot_channels,
// and expects that to succeed.
MsFlexCopy copied(int slot, int row, const char* text, int first_slot_channels = 10) {
    MsFlexCopy copy = make_grid_copy(first_slot_channels);
    EXPECT_EQ(copy_grid_cell(copy, slot, {row, row, 3, 3}, QString::fromLatin1(text),
                             first_slot_channels),
              GridCopyOutcome::Done);
    return copy;
}

TEST(GridCopy, CopyKeepsTheCellOnlyInsideTheRange) {
    MsFlexCopy copy = make_grid_copy(10);
    // Column 4 lies outside the copy range, so nothing is kept.
    EXPECT_EQ(copy_grid_cell(copy, 1, {2, 2, 4, 4}, QStringLiteral("K"), 10),
              GridCopyOutcome::Ignored);
    EXPECT_FALSE(copy.enableCopy);
    // A selection from row 2 to 5 keeps the cell at its current row, 2.
    EXPECT_EQ(copy_grid_cell(copy, 1, {2, 5, 3, 3}, QStringLiteral("FREQ"), 10),
              GridCopyOutcome::Done);
    EXPECT_TRUE(copy.enableCopy);
    EXPECT_EQ(copy.dev_list, 1);
    EXPECT_EQ(copy.row, 2);
    EXPECT_EQ(copy.col, 3);
    EXPECT_EQ(copy.value, QStringLiteral("FREQ"));
    // Row 15 of a 10-channel slot while the range is that of a 20-channel first slot.
    MsFlexCopy wide = make_grid_copy(20);
    // A 20-row range lets row 15 pass the range check, but the 10-channel slot has no such row: an
    // error, and copying stays off.
    EXPECT_EQ(copy_grid_cell(wide, 1, {15, 15, 3, 3}, QString(), 10), GridCopyOutcome::Error);
    EXPECT_FALSE(wide.enableCopy);
}

TEST(GridCopy, PasteOverRowsSkipsDisabledOnes) {
    Grid grid(1, 10);
    // 4W on channel 1 sets its partner 6 to NONE and disables that box.
    choose_function(grid.pending, grid.boxes, 1, 10, 0, QStringLiteral("4W"), false);
    ASSERT_FALSE(grid.boxes[5].function_enabled);  // channel 6 is channel 1's partner

    const PasteResult result = grid.paste(copied(0, 2, "FREQ"), 0, {4, 8, 3, 3});

    EXPECT_EQ(result.outcome, GridCopyOutcome::Done);
    // Rows 4 to 8 get FREQ except 6, whose disabled box keeps NONE; last_channel is the zero-based
    // index of the last row written, 7 for channel 8.
    EXPECT_EQ(grid.functions(), (QStringList{"4W", "DCV", "DCV", "FREQ", "FREQ", "NONE", "FREQ",
                                             "FREQ", "DCV", "DCV"}));
    EXPECT_EQ(grid.boxes[6].function_text, QStringLiteral("FREQ"));
    EXPECT_EQ(result.last_channel, 7);
    // Counting down from the current row to the other corner gives the same rows.
    Grid down(1, 10);
    down.paste(copied(0, 2, "PER"), 0, {8, 4, 3, 3});
    EXPECT_EQ(down.functions().mid(3, 5), QStringList(5, QStringLiteral("PER")));
}

TEST(GridCopy, FourWireIsRefusedInTheUpperHalfRowByRow) {
    Grid grid(1, 10);
    // Rows 6 to 10 are the upper half of a 10-row range, so each row refuses 4W; the paste still
    // reports Done, with last_channel -1 because no row was written.
    const PasteResult refused = grid.paste(copied(0, 1, "4W"), 0, {6, 10, 3, 3});
    EXPECT_EQ(refused.outcome, GridCopyOutcome::Done);
    EXPECT_EQ(grid.functions(), QStringList(10, QStringLiteral("DCV")));
    EXPECT_EQ(refused.last_channel, -1);

    // On the relay card (20 rows) 4W goes to rows 1-5 and locks 6-10, which the same
    // paste then skips because their boxes are disabled by then.
    Grid relay(5, 20);
    for (int c = 10; c < 20; ++c) {
        relay.pending.channels[c].function = QStringLiteral("NO");
        relay.boxes[c].function_text = QStringLiteral("NO");
    }
    relay.paste(copied(0, 1, "4W", 20), 0, {1, 10, 3, 3});
    EXPECT_EQ(relay.functions().mid(0, 10),
              QStringList(5, QStringLiteral("4W")) + QStringList(5, QStringLiteral("NONE")));
    EXPECT_EQ(relay.functions().mid(10), QStringList(10, QStringLiteral("NO")));
}

TEST(GridCopy, PasteThatDoesNothing) {
    struct Case {
        const char* what;
        int slot;
        GridSelection selection;
        bool copy_on;
    };
    // Each case breaks one condition for pasting: the same slot the copy came from, column 3
    // alone, both rows inside the range, and copying turned on.
    const Case cases[] = {
        {"another slot", 1, {4, 6, 3, 3}, true},
        {"another column", 0, {4, 6, 4, 4}, true},
        {"selection reaching into another column", 0, {4, 6, 3, 4}, true},
        {"current row outside the range", 0, {11, 6, 3, 3}, true},
        {"other corner outside the range", 0, {4, 0, 3, 3}, true},
        {"nothing copied yet", 0, {4, 6, 3, 3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Grid grid(1, 10);
        MsFlexCopy copy = copied(0, 2, "FREQ");
        copy.enableCopy = c.copy_on;
        EXPECT_EQ(grid.paste(copy, c.slot, c.selection).outcome, GridCopyOutcome::Ignored);
        EXPECT_EQ(grid.functions(), QStringList(10, QStringLiteral("DCV")));
    }
}

TEST(GridCopy, RowsBeyondTheSlotEndThePasteWithAnError) {
    // The range comes from a 20-channel first slot; this slot has 10 channels.
    Grid grid(1, 10);
    // Rows 8 to 10 exist and get 2W; row 11 does not, and the paste stops there with an error.
    const PasteResult result = grid.paste(copied(0, 8, "2W", 20), 0, {8, 12, 3, 3});
    EXPECT_EQ(result.outcome, GridCopyOutcome::Error);
    // What was pasted before the error stays.
    EXPECT_EQ(grid.functions().mid(7), QStringList(3, QStringLiteral("2W")));
    EXPECT_EQ(grid.functions().mid(0, 7), QStringList(7, QStringLiteral("DCV")));
}

TEST(GridCopy, CurrentChannelsAskForTheShuntWindowEach) {
    Grid grid(2, 20);
    // Pasting DCI from row 5 up to row 3 asks for a shunt window for each row in paste order, as
    // zero-based channels 4, 3 and 2; the last one written is 2.
    const PasteResult result = grid.paste(copied(0, 1, "DCI", 20), 0, {5, 3, 3, 3});
    EXPECT_EQ(result.shunt_channels, (std::vector<int>{4, 3, 2}));
    EXPECT_EQ(result.last_channel, 2);
    Grid loading(2, 20);
    // With the last argument true no window is asked for, but the functions are still written.
    const PasteResult quiet = paste_grid_cells(copied(0, 1, "ACI", 20), 0, {5, 3, 3, 3},
                                               loading.pending, loading.boxes, 2, 20, true);
    EXPECT_TRUE(quiet.shunt_channels.empty());
    EXPECT_EQ(loading.functions().mid(2, 3), QStringList(3, QStringLiteral("ACI")));
}

}  // namespace
}  // namespace quillon
