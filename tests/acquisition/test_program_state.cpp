/*
 * Checks that apply_startup_defaults puts start-up values into every slot's database name, scan
 * number and scan setup, and into every channel's display settings, while leaving the channel
 * function as it was. The first test fills a state with values unlike the defaults before applying
 * them, so any field the defaults miss still holds its dirty value and fails. The second test
 * checks how palette colours are handed out: slots repeat each other and channels within a slot
 * differ.
 */
#include "acquisition/program_state.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

// A state with every field the start-up defaults cover set to something else.
void dirty(ProgramState& state) {
    // Each field gets a value unlike its default, such as count_mode 1 where the default is 2, so
    // a field left untouched cannot pass by chance.
    for (int slot = 0; slot < kSlotTableSize; ++slot) {
        state.db_name[slot] = QStringLiteral("Old%1").arg(slot);
        state.scan_number[slot] = 42;
        ScanSetup& setup = state.scan.setups[slot];
        setup.scan_type = QStringLiteral("STEP");
        setup.count_mode = 1;
        setup.count_value = QStringLiteral("99");
        setup.timer_mode = 1;
        setup.timer_value = QStringLiteral("3");
        setup.interval_mode = 1;
        setup.scan_interval = QStringLiteral("7");
        setup.start_time_enabled = 1;
        setup.stop_time_enabled = 1;
        for (auto& channel : state.scan.channels[slot]) {
            channel.channel_function = QStringLiteral("\"FRES\"");
            channel.temp_type = QStringLiteral("K");
            channel.division = QStringLiteral("4");
            channel.offset = QStringLiteral("2");
            channel.channel_color = 1;
            channel.shunt_ohms = 10;
            channel.current_offset = 3;
        }
    }
}

TEST(ProgramState, StartupDefaultsCoverEverySlotAndChannel) {
    ProgramState state;
    dirty(state);
    // The time carries milliseconds, so start_time and stop_time must equal this value exactly, to
    // the millisecond.
    const QDateTime now(QDate(2023, 11, 30), QTime(23, 59, 58, 999));

    // Under the French locale the timer value comes out as "0,5", while scan_interval stays "0.5",
    // so only some of the texts follow the locale passed here.
    state.apply_startup_defaults(now, QLocale(QLocale::French, QLocale::France));

    EXPECT_EQ(state.channel_palette, default_channel_palette());
    for (int slot = 0; slot < kSlotCount; ++slot) {
        SCOPED_TRACE(testing::Message() << "slot " << slot);
        EXPECT_EQ(state.db_name[slot], QStringLiteral("0"));
        EXPECT_EQ(state.scan_number[slot], 0.0);

        const ScanSetup& setup = state.scan.setups[slot];
        EXPECT_EQ(setup.scan_type, QStringLiteral("SCAN"));
        EXPECT_EQ(setup.count_mode, 2);
        EXPECT_EQ(setup.count_value, QStringLiteral("0"));
        EXPECT_EQ(setup.timer_mode, 0);
        EXPECT_EQ(setup.timer_value, QStringLiteral("0,5"));
        EXPECT_EQ(setup.interval_mode, 0);
        EXPECT_EQ(setup.scan_interval, QStringLiteral("0.5"));
        EXPECT_EQ(setup.start_time_enabled, 0);
        EXPECT_EQ(setup.stop_time_enabled, 0);
        EXPECT_EQ(setup.start_time, now);
        EXPECT_EQ(setup.stop_time, now);

        for (int channel = 0; channel < kMaxChannels; ++channel) {
            SCOPED_TRACE(testing::Message() << "channel index " << channel);
            const ChannelSetting& setting = state.scan.channels[slot][channel];
            EXPECT_EQ(setting.division, QStringLiteral("1"));
            EXPECT_EQ(setting.offset, QStringLiteral("0"));
            // Channel index c takes the c-th palette colour, the same in every slot.
            EXPECT_EQ(setting.channel_color, state.channel_palette[channel]);
            EXPECT_EQ(setting.shunt_ohms, 1.0);
            EXPECT_EQ(setting.current_offset, 0.0);
            EXPECT_EQ(setting.temp_type, QStringLiteral("None"));
            // The function is only ever learnt from the instrument.
            EXPECT_EQ(setting.channel_function, QStringLiteral("\"FRES\""));
        }
    }
}

TEST(ProgramState, ChannelsOfOneSlotGetDistinctPaletteColours) {
    ProgramState state;
    state.apply_startup_defaults(QDateTime(QDate(2024, 1, 1), QTime(0, 0)), QLocale::c());
    // Under the C locale the timer value uses a point, unlike the French case above.
    EXPECT_EQ(state.scan.setups[0].timer_value, QStringLiteral("0.5"));
    for (int slot = 0; slot < kSlotCount; ++slot) {
        for (int a = 0; a < kMaxChannels; ++a) {
            // Every slot repeats slot 0's colours, and each pair a < b within a slot is compared
            // once to show that no two channels share a colour.
            EXPECT_EQ(state.scan.channels[slot][a].channel_color,
                      state.scan.channels[0][a].channel_color);
            for (int b = a + 1; b < kMaxChannels; ++b) {
                EXPECT_NE(state.scan.channels[slot][a].channel_color,
                          state.scan.channels[slot][b].channel_color)
                    << "slot " << slot << ", channel indexes " << a << " and " << b;
            }
        }
    }
}

}  // namespace
}  // namespace quillon
