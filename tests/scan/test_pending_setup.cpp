#include "scan/pending_setup.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>

namespace quillon {
namespace {

TEST(PendingSetup, DefaultConstructionIsTheWindowsDefaults) {
    const PendingSetup pending;
    EXPECT_EQ(pending.scan_type, QStringLiteral("SCAN"));
    EXPECT_EQ(pending.count_mode, 2);
    EXPECT_EQ(pending.timer_mode, 0);
    EXPECT_EQ(pending.timer_value, QStringLiteral("0.5"));
    EXPECT_EQ(pending.interval_mode, 0);
    EXPECT_EQ(pending.scan_interval, QStringLiteral("10"));
    EXPECT_EQ(pending.start_time_enabled, 0);
    EXPECT_EQ(pending.stop_time_enabled, 0);
    const PendingChannel& channel = pending.channels[0];
    EXPECT_EQ(channel.enabled, 1);
    EXPECT_EQ(channel.pair_locked, 0);
    EXPECT_EQ(channel.division_text, QStringLiteral("1"));
    EXPECT_EQ(channel.division_prefix, QStringLiteral("(none)"));
    EXPECT_EQ(channel.offset_text, QStringLiteral("0"));
}

TEST(PendingSetup, ResetForABoundSlot) {
    const QDateTime now(QDate(2026, 4, 1), QTime(8, 15, 30));
    for (const int channels : {10, 20}) {
        SCOPED_TRACE(channels);
        std::array<ChannelSetting, kChannelTableSize> settings{};
        for (int c = 0; c < kChannelTableSize; ++c) {
            settings[c].channel_function =
                c % 3 == 0 ? QStringLiteral("NONE") : QStringLiteral("TCOUPL");
            settings[c].temp_type = QStringLiteral("K");
            settings[c].channel_color = rgb_value(c, 2 * c, 3 * c);
        }
        InstrumentSlot slot;
        slot.channel_count = static_cast<std::int16_t>(channels);
        slot.slot_card_type = channels == 10 ? 3 : 2;

        // A copy left over from an earlier opening of the window.
        PendingSetup pending;
        pending.scan_type = QStringLiteral("STEP");
        pending.count_mode = 0;
        pending.timer_mode = 1;
        pending.timer_value = QStringLiteral("2");
        pending.interval_mode = 1;
        pending.scan_interval = QStringLiteral("3");
        pending.start_time_enabled = 1;
        pending.stop_time_enabled = 1;
        for (PendingChannel& channel : pending.channels) {
            channel.enabled = 0;
            channel.pair_locked = 1;
            channel.division_text = QStringLiteral("7");
            channel.division_prefix = QStringLiteral("m");
            channel.offset_text = QStringLiteral("2");
        }

        reset_pending_setup(pending, settings, slot, now);

        EXPECT_EQ(pending.scan_type, QStringLiteral("SCAN"));
        EXPECT_EQ(pending.count_mode, 2);
        EXPECT_EQ(pending.count_value, QString::number(channels));
        EXPECT_EQ(pending.timer_mode, 0);
        EXPECT_EQ(pending.timer_value, QStringLiteral("0.5"));
        EXPECT_EQ(pending.interval_mode, 0);
        EXPECT_EQ(pending.scan_interval, QStringLiteral("10"));
        EXPECT_EQ(pending.start_time_enabled, 0);
        EXPECT_EQ(pending.start_time, now);
        EXPECT_EQ(pending.stop_time_enabled, 0);
        EXPECT_EQ(pending.stop_time, now);
        for (int c = 0; c < channels; ++c) {
            SCOPED_TRACE(c);
            const PendingChannel& channel = pending.channels[c];
            EXPECT_EQ(channel.function, settings[c].channel_function);
            EXPECT_EQ(channel.temp_type, QStringLiteral("K"));
            EXPECT_EQ(channel.color, settings[c].channel_color);
            EXPECT_EQ(channel.enabled, 1);
            EXPECT_EQ(channel.division_text, QStringLiteral("1"));
            EXPECT_EQ(channel.division_prefix, QStringLiteral("(none)"));
            EXPECT_EQ(channel.offset_text, QStringLiteral("0"));
            // "NONE" in the second bank is held as a partner; in the first it is not.
            EXPECT_EQ(channel.pair_locked, (c % 3 == 0 && c >= channels / 2) ? 1 : 0);
        }
        for (int c = channels; c < kChannelTableSize; ++c) {
            EXPECT_EQ(pending.channels[c].pair_locked, 0) << c;
        }
    }
}

}  // namespace
}  // namespace quillon
