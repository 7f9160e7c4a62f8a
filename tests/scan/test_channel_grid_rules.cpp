/*
 * Checks the rules a scan card's channel grid follows when a function is chosen, a channel is
 * ticked or unticked, and temperature types are shown or preselected. Each rule updates two copies
 * together: the pending setup and the grid's boxes. Grid bundles both with a card type and channel
 * count and takes 1-based channel numbers, passing 0-based indexes on, so each case reads like the
 * grid on screen.
 */
#include "scan/channel_grid_rules.h"

#include <gtest/gtest.h>

#include <QString>

namespace quillon {
namespace {

// One slot's pending copy and grid boxes, every channel ticked and showing "DCV".
struct Grid {
    // Only the first channel_count channels are set to "DCV"; the rest keep their default values.
    Grid(int card_type, int channel_count) : card_type(card_type), channel_count(channel_count) {
        for (int c = 0; c < channel_count; ++c) {
            pending.channels[c].function = QStringLiteral("DCV");
            boxes[c].function_text = QStringLiteral("DCV");
        }
    }
    // loading is passed through; the tests show it holds back the type and shunt side effects that
    // an interactive choice brings.
    FunctionChoice choose(int n, const char* function, bool loading = false) {
        return choose_function(pending, boxes, card_type, channel_count, n - 1,
                               QString::fromLatin1(function), loading);
    }
    const PendingChannel& channel(int n) const { return pending.channels[n - 1]; }
    const ChannelBoxes& box(int n) const { return boxes[n - 1]; }

    int card_type;
    int channel_count;
    PendingSetup pending;
    // Value-initialised, so boxes beyond channel_count start from known defaults.
    GridBoxes boxes{};
};

// A locked partner shows "NONE" in both copies, is unticked, has its function box disabled, has
// its type cell reset to "None" and is marked pair_locked.
void expect_locked(const Grid& grid, int n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(grid.channel(n).pair_locked, 1);
    EXPECT_EQ(grid.channel(n).function, QStringLiteral("NONE"));
    EXPECT_EQ(grid.channel(n).enabled, 0);
    EXPECT_FALSE(grid.box(n).function_enabled);
    EXPECT_EQ(grid.box(n).function_text, QStringLiteral("NONE"));
    EXPECT_EQ(grid.box(n).type_cell, QStringLiteral("None"));
}

TEST(ChannelGridRules, FourWireLocksAndFreesThePartner) {
    struct Case {
        const char* what;
        int card;
        int channels;
        int owner;
        int partner;
        const char* function;
    };
    // In these cases the partner lies 10 channels on for the 20-channel card and 5 on for the
    // relay card and the 10-channel TC card, e.g. 3 with 13 and 4 with 9.
    const Case cases[] = {
        {"20-channel card", 2, 20, 3, 13, "4W"},
        {"relay card pairs 1-5 with 6-10", 5, 20, 2, 7, "4W"},
        {"TC card, 3-wire RTD", 3, 10, 4, 9, "TRTD"},
        {"TC card, 4-wire thermistor", 3, 10, 5, 10, "FTH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Grid grid(c.card, c.channels);
        // The partner's type cell starts as "K", so expect_locked proves the lock resets it.
        grid.boxes[c.partner - 1].type_cell = QStringLiteral("K");
        const FunctionChoice locked = grid.choose(c.owner, c.function);
        // locked_partner is the 0-based index, hence the partner number minus one.
        EXPECT_EQ(locked.locked_partner, c.partner - 1);
        EXPECT_TRUE(locked.clear_select_all);
        EXPECT_EQ(grid.channel(c.owner).function, QString::fromLatin1(c.function));
        EXPECT_EQ(grid.box(c.owner).function_text, QString::fromLatin1(c.function));
        expect_locked(grid, c.partner);

        const FunctionChoice freed = grid.choose(c.owner, "DCV");
        EXPECT_EQ(freed.locked_partner, -1);
        EXPECT_TRUE(grid.box(c.partner).function_enabled);
        // Free again, but it stays "NONE" and held until the slot is shown again.
        EXPECT_EQ(grid.channel(c.partner).function, QStringLiteral("NONE"));
        EXPECT_EQ(grid.channel(c.partner).pair_locked, 1);
    }
}

TEST(ChannelGridRules, FourWireWithoutAPartnerOnTheCardChangesNoOtherChannel) {
    struct Case {
        const char* what;
        int card;
        int channels;
        int n;
    };
    // Adding the partner offset would give 12 on a 10-channel card, 25 on a 20-channel card and 11
    // on the relay card, so no partner exists.
    const Case cases[] = {
        {"second half of a 10-channel card", 1, 10, 7},
        {"second half of a 20-channel card", 2, 20, 15},
        {"relay card channel 6 would reach relay 11", 5, 20, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Grid grid(c.card, c.channels);
        // A full copy taken before the choice, so every other channel can be compared field by
        // field.
        const Grid before = grid;
        EXPECT_EQ(grid.choose(c.n, "4W").locked_partner, -1);
        for (int n = 1; n <= c.channels; ++n) {
            if (n == c.n) {
                continue;
            }
            EXPECT_EQ(grid.channel(n).function, before.channel(n).function) << n;
            EXPECT_EQ(grid.channel(n).pair_locked, before.channel(n).pair_locked) << n;
            EXPECT_EQ(grid.box(n).function_enabled, before.box(n).function_enabled) << n;
        }
    }
}

TEST(ChannelGridRules, TypesAndTheShuntWindowByFunction) {
    struct Case {
        const char* function;
        const char* type_taken;  // nullptr: none, the type cell shows "None"
        bool shunt;
    };
    const Case cases[] = {
        {"RTD", "PT385", false}, {"TRTD", "PT385", false}, {"FRTD", "PT385", false},
        {"TCOUPL", "J", false},  {"THER", "5000", false},  {"FTH", "5000", false},
        {"DCI", nullptr, true},  {"ACI", nullptr, true},   {"FREQ", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        for (const bool loading : {false, true}) {
            SCOPED_TRACE(loading ? "loading" : "not loading");
            // Box 2 already holds one type per list and "K" as its type, so the test sees which
            // list's type a function takes and whether "K" stays.
            Grid grid(3, 10);
            grid.boxes[1].rtd_text = QStringLiteral("PT385");
            grid.boxes[1].thermocouple_text = QStringLiteral("J");
            grid.boxes[1].thermistor_text = QStringLiteral("5000");
            grid.boxes[1].type_cell = QStringLiteral("K");
            grid.pending.channels[1].temp_type = QStringLiteral("K");
            const FunctionChoice choice = grid.choose(2, c.function, loading);
            // DCI and ACI ask for the shunt window, but never while a setup is loading.
            EXPECT_EQ(choice.open_shunt_window, c.shunt && !loading);
            // Only RTD, thermocouple and thermistor functions take a type, and only when not
            // loading; in every other case the stored type stays "K" while the cell shows "None".
            const bool takes = c.type_taken != nullptr && !loading;
            EXPECT_EQ(grid.channel(2).temp_type,
                      takes ? QString::fromLatin1(c.type_taken) : QStringLiteral("K"));
            EXPECT_EQ(grid.box(2).type_cell,
                      takes ? QString::fromLatin1(c.type_taken) : QStringLiteral("None"));
        }
    }
}

TEST(ChannelGridRules, EnableBoxes) {
    Grid grid(1, 10);
    // Unticking channel 4 sets its pending function to "NONE" and the call returns true.
    EXPECT_TRUE(set_channel_enabled(grid.pending, grid.boxes, 1, 3, false));
    EXPECT_EQ(grid.channel(4).function, QStringLiteral("NONE"));
    EXPECT_EQ(grid.channel(4).enabled, 0);
    // Choosing a function for an unticked channel does not tick it.
    grid.choose(4, "2W");
    EXPECT_EQ(grid.channel(4).enabled, 0);
    // Ticking it again returns false and restores "2W" as the function, the choice made while it
    // was unticked.
    EXPECT_FALSE(set_channel_enabled(grid.pending, grid.boxes, 1, 3, true));
    EXPECT_EQ(grid.channel(4).function, QStringLiteral("2W"));
    EXPECT_EQ(grid.channel(4).enabled, 1);

    // The relay card keeps what the drop-down shows, relays included.
    Grid relay(5, 20);
    relay.boxes[11].function_text = QStringLiteral("NC");
    relay.pending.channels[11].function = QStringLiteral("NC");
    // Unticking a relay card channel keeps its shown function, "NC" here, while the channel is
    // still disabled.
    EXPECT_TRUE(set_channel_enabled(relay.pending, relay.boxes, 5, 11, false));
    EXPECT_EQ(relay.channel(12).function, QStringLiteral("NC"));
    EXPECT_EQ(relay.channel(12).enabled, 0);
    EXPECT_TRUE(set_channel_enabled(relay.pending, relay.boxes, 5, 2, false));
    EXPECT_EQ(relay.channel(3).function, QStringLiteral("DCV"));

    // Channel 21 of the tables is never a channel.
    EXPECT_FALSE(set_channel_enabled(grid.pending, grid.boxes, 1, 20, false));
    // Index 20 is rejected, and its pending entry keeps its default ticked state.
    EXPECT_EQ(grid.pending.channels[20].enabled, 1);
}

TEST(ChannelGridRules, ShowChannelTypesAndPreselection) {
    Grid grid(3, 10);
    const char* types[] = {"PT100", "K", "2252", "None", "USER", "Q", "B", "", "T", "10000"};
    for (int c = 0; c < 10; ++c) {
        grid.pending.channels[c].temp_type = QString::fromLatin1(types[c]);
    }
    // Each stored type reaches the type cell unchanged, and recognised names also fill their list
    // box: "PT100" the RTD box, "K" the thermocouple box, "2252" the thermistor box.
    show_channel_types(grid.pending, grid.boxes, 10, Dialect::Parenthesised);
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(grid.boxes[c].type_cell, QString::fromLatin1(types[c])) << c;
    }
    EXPECT_EQ(grid.box(1).rtd_text, QStringLiteral("PT100"));
    EXPECT_EQ(grid.box(2).thermocouple_text, QStringLiteral("K"));
    EXPECT_EQ(grid.box(3).thermistor_text, QStringLiteral("2252"));
    EXPECT_EQ(grid.box(5).rtd_text, QStringLiteral("USER"));  // RTD list first
    EXPECT_TRUE(grid.box(5).thermistor_text.isEmpty());
    EXPECT_TRUE(grid.box(6).rtd_text.isEmpty());
    // Another model has no thermistors: "10000" reaches the type cell only.
    Grid other(3, 10);
    other.pending.channels[0].temp_type = QStringLiteral("10000");
    // Under Dialect::Bare no thermistor box is filled.
    show_channel_types(other.pending, other.boxes, 10, Dialect::Bare);
    EXPECT_TRUE(other.box(1).thermistor_text.isEmpty());
    EXPECT_EQ(other.box(1).type_cell, QStringLiteral("10000"));

    ChannelBoxes boxes;
    boxes.thermistor_text = QStringLiteral("2252");
    // With 6 the RTD and thermocouple boxes get preset values, while the thermistor box keeps
    // "2252".
    preselect_types(boxes, 6, Dialect::Parenthesised);
    EXPECT_EQ(boxes.rtd_text, QStringLiteral("SPRTD"));
    EXPECT_EQ(boxes.thermocouple_text, QStringLiteral("R"));
    EXPECT_EQ(boxes.thermistor_text, QStringLiteral("2252"));  // only 4 entries
    // With 8 under Dialect::Bare the thermocouple box keeps "R".
    preselect_types(boxes, 8, Dialect::Bare);
    EXPECT_EQ(boxes.thermocouple_text, QStringLiteral("R"));  // 7 entries
}

}  // namespace
}  // namespace quillon
