/*
 * Checks the pending copy of a scan setup that the settings window edits: the values it holds when
 * constructed, how reset_pending_setup rebuilds a used copy for a bound slot, and how
 * pending_from_applied seeds it from an applied ScanSetup and the slot's channel table.
 * PendingSetup is compared as its ScanSetup base, so the scan fields and the per-channel
 * PendingChannel rows are checked separately. Channel rows take their function and colour from the
 * ChannelSetting array. pair_locked depends on whether a channel's function is "NONE" and on which
 * half of the slot's channels it lies in.
 */
#include "scan/pending_setup.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace quillon {
namespace {

// Only channel 0 stands for the channel defaults here; count_value and the start and stop times
// are left to the reset and applied tests.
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
    // Both slot widths are run because the bank boundary that decides pair_locked moves with the
    // channel count.
    for (const int channels : {10, 20}) {
        SCOPED_TRACE(channels);
        std::array<ChannelSetting, kChannelTableSize> settings{};
        for (int c = 0; c < kChannelTableSize; ++c) {
            // Every third channel (0, 3, 6, ...) is NONE, so both halves of either width contain
            // some NONE channels and some that are not.
            settings[c].channel_function =
                c % 3 == 0 ? QStringLiteral("NONE") : QStringLiteral("TCOUPL");
            settings[c].temp_type = QStringLiteral("K");
            // Each channel gets its own colour, so a row copied from the wrong index would fail
            // the colour check.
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

        // Start and stop times both come out as the passed time even though neither is enabled,
        // which is why the test passes a fixed time rather than reading the clock.
        reset_pending_setup(pending, settings, slot, now);

        EXPECT_EQ(pending.scan_type, QStringLiteral("SCAN"));
        EXPECT_EQ(pending.count_mode, 2);
        // The scan count follows the slot's channel count, e.g. "10" for the 10-channel slot and
        // "20" for the other.
        EXPECT_EQ(pending.count_value, QString::number(channels));
        EXPECT_EQ(pending.timer_mode, 0);
        EXPECT_EQ(pending.timer_value, QStringLiteral("0.5"));
        EXPECT_EQ(pending.interval_mode, 0);
        EXPECT_EQ(pending.scan_interval, QStringLiteral("10"));
        EXPECT_EQ(pending.start_time_enabled, 0);
        EXPECT_EQ(pending.start_time, now);
        EXPECT_EQ(pending.stop_time_enabled, 0);
        EXPECT_EQ(pending.stop_time, now);
        // Worked: with 10 channels the second bank is c >= 5, so channels 6 and 9 are locked and 0
        // and 3 are not; with 20 channels it is c >= 10, so 12, 15 and 18 are locked.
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
        // Rows past the slot's channel count had pair_locked 1 in the stale copy, so these checks
        // show the reset clears every row of the table, not only the slot's.
        for (int c = channels; c < kChannelTableSize; ++c) {
            EXPECT_EQ(pending.channels[c].pair_locked, 0) << c;
        }
    }
}

// The settings window starts from the applied setup: a slot never set shows its binding
// defaults as Set would apply them, a slot set shows what Set applied.
TEST(PendingSetup, FromTheAppliedSetup) {
    // Three distinct times: when the slot was bound, when the window opens, and a later start time
    // that only an enabled start keeps.
    const QDateTime bound_at(QDate(2026, 4, 1), QTime(8, 0));
    const QDateTime now(QDate(2026, 4, 1), QTime(10, 30));
    const QDateTime start(QDate(2026, 4, 2), QTime(6, 0));
    InstrumentSlot slot;
    slot.channel_count = 20;
    slot.slot_card_type = 2;
    std::array<ChannelSetting, kChannelTableSize> channels{};
    for (int c = 0; c < kChannelTableSize; ++c) {
        // Only channel 12 is NONE, and it lies in the second bank of a 20-channel slot, so it
        // alone comes out pair-locked.
        channels[c].channel_function = c == 12 ? QStringLiteral("NONE") : QStringLiteral("DCV");
        channels[c].division = QStringLiteral("0.002");
        channels[c].offset = QStringLiteral("-1.5");
        channels[c].channel_color = rgb_value(c, 0, 0);
    }

    // Never set: the binding defaults in a comma locale, with the count and timer that
    // Set gives them; times not enabled are the present.
    ScanSetup never;
    // The binding defaults are made in a German locale, yet the expected texts below use a point,
    // and the count becomes "20" from the slot rather than the constructor's count.
    reset_scan_setup(never, bound_at, QLocale(QLocale::German));
    const PendingSetup fresh = pending_from_applied(never, channels, slot, now);
    // Aggregate order is scan type, count mode and value, timer mode and value, interval mode and
    // value, then the enabled flag and time for start and for stop; both times are replaced by now
    // because neither is enabled.
    EXPECT_EQ(static_cast<const ScanSetup&>(fresh),
              (ScanSetup{"SCAN", 2, "20", 0, "0.5", 0, "0.5", 0, now, 0, now}));

    // Set before: every scan value as applied.
    const ScanSetup applied{"STEP", 1, "100", 1, "1.5", 1, "62.25", 1, start, 0, bound_at};
    // Start is enabled here, so its time survives; stop is not, so its bound_at time is replaced
    // by now in the result.
    const PendingSetup set = pending_from_applied(applied, channels, slot, now);
    EXPECT_EQ(static_cast<const ScanSetup&>(set),
              (ScanSetup{"STEP", 1, "100", 1, "1.5", 1, "62.25", 1, start, 0, now}));
    for (int c = 0; c < 20; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(set.channels[c].function, channels[c].channel_function);
        EXPECT_EQ(set.channels[c].division_text, QStringLiteral("0.002"));
        // The division text is carried over unchanged as "0.002" with no prefix chosen for it, so
        // the prefix stays "(none)".
        EXPECT_EQ(set.channels[c].division_prefix, QStringLiteral("(none)"));
        EXPECT_EQ(set.channels[c].offset_text, QStringLiteral("-1.5"));
        EXPECT_EQ(set.channels[c].color, rgb_value(c, 0, 0));
        EXPECT_EQ(set.channels[c].pair_locked, c == 12 ? 1 : 0);
    }
}

}  // namespace
}  // namespace quillon
