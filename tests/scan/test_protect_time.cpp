/*
 * Checks the clamp on the four boxes of one interval (hours, minutes, seconds, milliseconds), the
 * status label that keeps a clamp message, the conversion between seconds text and the four box
 * texts, and the clamping and key filtering of the count boxes. clamp_interval takes a ProtectTime
 * whose ErrMsg keeps the last message, the unit edited and the typed texts, and returns the texts
 * to show, a message and the interval in seconds as text. IntervalStatus is given each change with
 * its group index, the seconds before and the clamp result, and decides whether an earlier message
 * stays on the label.
 */
#include "scan/protect_time.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QString>
#include <Qt>

#include "scan/number_boxes.h"

namespace quillon {
namespace {

// One clamp row: the box edited, the four texts typed, the four texts expected back, a message key
// ("range", "number" or empty) and the seconds text expected.
struct ClampCase {
    const char* what;
    IntervalUnit edited;
    IntervalFields typed;
    IntervalFields shown;
    const char* message;
    const char* seconds;
};

TEST(ProtectTime, ClampOfOneGroup) {
    const QString range = kIntervalRangeMessage;
    const QString number = kIntervalNumberMessage;
    // Rules these rows pin down: the whole interval is capped at one hour, so hour 2 alone becomes
    // 1:00:00.000, but anything beyond one hour resets the group to 01:00:00.000 with the range
    // message. Minutes and seconds cap at 59 and milliseconds at 999. Only the edited box is
    // padded to 2 or 3 digits. Any non-number, even in a box not edited, resets to 00:00:00.500
    // with the number message. Worked: 0, 5, 7, 20 gives 5×60 + 7 + 0.020 = 307.02.
    const ClampCase cases[] = {
        {"hour 2 becomes 1: exactly one hour passes",
         IntervalUnit::Hour,
         {"2", "0", "0", "0"},
         {"1", "0", "0", "0"},
         "",
         "3600"},
        {"hour 2 with one second more resets the group",
         IntervalUnit::Hour,
         {"2", "0", "1", "0"},
         {"01", "00", "00", "000"},
         "range",
         "3600"},
        {"hour 1 and a millisecond resets",
         IntervalUnit::Millisecond,
         {"1", "00", "00", "1"},
         {"01", "00", "00", "000"},
         "range",
         "3600"},
        {"hour 1 gets two digits",
         IntervalUnit::Hour,
         {"1", "0", "0", "0"},
         {"01", "0", "0", "0"},
         "",
         "3600"},
        {"minute 5 shows 05, the others keep their text",
         IntervalUnit::Minute,
         {"0", "5", "7", "20"},
         {"0", "05", "7", "20"},
         "",
         "307.02"},
        {"minute 75 becomes 59",
         IntervalUnit::Minute,
         {"00", "75", "00", "000"},
         {"00", "59", "00", "000"},
         "",
         "3540"},
        {"minute 59 stays",
         IntervalUnit::Minute,
         {"0", "59", "0", "0"},
         {"0", "59", "0", "0"},
         "",
         "3540"},
        {"second 60 becomes 59",
         IntervalUnit::Second,
         {"0", "0", "60", "0"},
         {"0", "0", "59", "0"},
         "",
         "59"},
        {"second 5 shows 05",
         IntervalUnit::Second,
         {"0", "0", "5", "500"},
         {"0", "0", "05", "500"},
         "",
         "5.5"},
        {"millisecond 5 shows 005",
         IntervalUnit::Millisecond,
         {"0", "0", "0", "5"},
         {"0", "0", "0", "005"},
         "",
         "0.005"},
        {"millisecond 1500 becomes 999",
         IntervalUnit::Millisecond,
         {"0", "0", "10", "1500"},
         {"0", "0", "10", "999"},
         "",
         "10.999"},
        {"only the edited field is normalised",
         IntervalUnit::Hour,
         {"0", "0", "75", "0"},
         {"00", "0", "75", "0"},
         "",
         "75"},
        {"letters reset the group",
         IntervalUnit::Second,
         {"0", "0", "1a", "0"},
         {"00", "00", "00", "500"},
         "number",
         "0.5"},
        {"an empty box resets the group",
         IntervalUnit::Minute,
         {"0", "", "0", "0"},
         {"00", "00", "00", "500"},
         "number",
         "0.5"},
        {"a box not edited can hold the non-number",
         IntervalUnit::Hour,
         {"0", "x", "0", "0"},
         {"00", "00", "00", "500"},
         "number",
         "0.5"},
    };
    // A fresh ProtectTime per row keeps one row's message from carrying into the next.
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(c.what);
        ProtectTime clamp;
        const IntervalClamp result = clamp_interval(clamp, c.edited, c.typed);
        EXPECT_EQ(result.fields.hour, c.shown.hour);
        EXPECT_EQ(result.fields.minute, c.shown.minute);
        EXPECT_EQ(result.fields.second, c.shown.second);
        EXPECT_EQ(result.fields.millisecond, c.shown.millisecond);
        const QString want = QString::fromLatin1(c.message);
        // The message keys map to the two shared message constants; an empty key expects no
        // message.
        EXPECT_EQ(result.message, want == u"range" ? range : want == u"number" ? number : want);
        EXPECT_EQ(result.seconds, QString::fromLatin1(c.seconds));
    }
}

// One hour and one second is past the cap; ErrMsg mirrors the returned message, and the next edit
// within range empties both.
TEST(ProtectTime, MessageClearsOnTheNextGoodEdit) {
    ProtectTime clamp;
    EXPECT_EQ(clamp_interval(clamp, IntervalUnit::Hour, {"1", "0", "1", "0"}).message,
              kIntervalRangeMessage);
    EXPECT_EQ(clamp.ErrMsg, kIntervalRangeMessage);
    EXPECT_EQ(clamp_interval(clamp, IntervalUnit::Second, {"0", "0", "1", "0"}).message, QString());
    EXPECT_TRUE(clamp.ErrMsg.isEmpty());
}

// The status label over a sequence of box changes: each row is the group changed, its
// seconds before, the clamp's result and the label afterwards.
TEST(IntervalStatus, AClampMessageStaysUntilItsIntervalChanges) {
    // group is which interval's boxes changed, before is that interval's seconds before the
    // change, message and seconds are the clamp result, and shown is the label expected
    // afterwards.
    struct Step {
        const char* what;
        int group;
        const char* before;
        const char* message;  // of the clamp
        const char* seconds;  // of the clamp
        const char* shown;
    };
    const QString range = kIntervalRangeMessage;
    const std::string r = range.toStdString();
    // Trace: a message stays while its own interval's seconds are unchanged (3600 to 3600) and
    // while the other group changes, and goes once its group moves (3600 to 1800). Group 0's
    // message then survives group 1 changing (1800 to 60) and clears only when group 0 itself
    // changes (3600 to 0).
    const Step steps[] = {
        {"minutes over the hour", 1, "3600", r.c_str(), "3600", r.c_str()},
        {"a key that leaves the hour", 1, "3600", "", "3600", r.c_str()},
        {"the other group changes", 0, "0.5", "", "2.5", r.c_str()},
        {"the interval changes", 1, "3600", "", "1800", ""},
        {"nothing to keep", 1, "1800", "", "1800", ""},
        {"the other group's own message", 0, "2.5", r.c_str(), "3600", r.c_str()},
        {"this group changes", 1, "1800", "", "60", r.c_str()},
        {"that group changes", 0, "3600", "", "0", ""},
    };
    IntervalStatus status;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        IntervalClamp clamp;
        clamp.message = QString::fromStdString(step.message);
        clamp.seconds = QString::fromLatin1(step.seconds);
        status.changed(step.group, QString::fromLatin1(step.before), clamp);
        EXPECT_EQ(status.text(), QString::fromStdString(step.shown));
    }
    // A new clamp message replaces the label straight away, whatever the seconds before were.
    status.changed(1, QStringLiteral("1"), {{}, kIntervalNumberMessage, QStringLiteral("0.5")});
    EXPECT_EQ(status.text(), kIntervalNumberMessage);
    status.clear();
    EXPECT_EQ(status.text(), QString());
    // After clear(), a change that keeps the seconds and brings no message leaves the label empty,
    // so nothing from before the clear returns.
    status.changed(1, QStringLiteral("0.5"), {{}, QString(), QStringLiteral("0.5")});
    EXPECT_EQ(status.text(), QString()) << "cleared for good";
}

// The default locale is German, so these cases show that split_seconds also reads a comma, as in
// "0,5", and interval_seconds always writes a point. Worked: 3725.25 is 1 h 2 min 5 s 250 ms;
// 59.9996 rounds to 60.000 and so becomes one minute; text that is not a number splits into all
// zeros.
TEST(ProtectTime, SecondsInAndOutWithAPointInEveryLocale) {
    QLocale::setDefault(QLocale(QLocale::German));
    struct Case {
        const char* seconds;
        IntervalFields fields;
        const char* back;  // interval_seconds of the fields
    };
    const Case cases[] = {
        {"0.5", {"0", "0", "0", "500"}, "0.5"}, {"10", {"0", "0", "10", "0"}, "10"},
        {"0,5", {"0", "0", "0", "500"}, "0.5"}, {"3725.25", {"1", "2", "5", "250"}, "3725.25"},
        {"3600", {"1", "0", "0", "0"}, "3600"}, {"59.9996", {"0", "1", "0", "0"}, "60"},
        {"abc", {"0", "0", "0", "0"}, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const IntervalFields fields = split_seconds(QString::fromLatin1(c.seconds));
        EXPECT_EQ(fields, c.fields);
        EXPECT_EQ(interval_seconds(fields), QString::fromLatin1(c.back));
    }
    ProtectTime clamp;
    // The clamp writes its seconds with a point under the German default too: 1 s 250 ms gives
    // "1.25".
    EXPECT_EQ(clamp_interval(clamp, IntervalUnit::Millisecond, {"0", "0", "1", "250"}).seconds,
              QStringLiteral("1.25"));
    // The process-wide default locale is set back so later tests do not run under German.
    QLocale::setDefault(QLocale::c());
}

TEST(NumberBoxes, CountBoxes) {
    struct Case {
        const char* typed;
        int limit;
        const char* shown;
    };
    // clamp_count_text keeps a value within 1 to the limit: above the limit gives the limit, and
    // zero, negative, empty, letters or trailing junk such as "12x" give "1".
    const Case cases[] = {
        {"5000", 1000, "1000"}, {"0", 1000, "1"},       {"", 2000, "1"},        {"-4", 2000, "1"},
        {"abc", 2000, "1"},     {"2000", 2000, "2000"}, {"2001", 2000, "2000"}, {"17", 1000, "17"},
        {"1001", 1000, "1000"}, {"12x", 2000, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(clamp_count_text(QString::fromLatin1(c.typed), c.limit),
                  QString::fromLatin1(c.shown));
    }
    // While typing, only an emptied box is left as it is.
    for (const Case& c : cases) {
        const QString typed = QString::fromLatin1(c.typed);
        EXPECT_EQ(count_text_while_typing(typed, c.limit),
                  typed.isEmpty() ? QString() : QString::fromLatin1(c.shown))
            << c.typed;
    }
    // whole_count_text rounds a fraction to the nearest whole count, 2.6 to 3.
    EXPECT_EQ(whole_count_text(QStringLiteral("2.6")), QStringLiteral("3"));
    EXPECT_EQ(whole_count_text(QStringLiteral("40")), QStringLiteral("40"));
}

// Only digit keys and Backspace pass; punctuation, signs, letters, a space and Delete are refused.
TEST(NumberBoxes, OnlyDigitsAndBackspace) {
    EXPECT_TRUE(is_number_box_key(Qt::Key_0, QStringLiteral("0")));
    EXPECT_TRUE(is_number_box_key(Qt::Key_9, QStringLiteral("9")));
    EXPECT_TRUE(is_number_box_key(Qt::Key_Backspace, QString()));
    for (const char* text : {".", ",", "-", "a", " ", "+", "e"}) {
        EXPECT_FALSE(is_number_box_key(0, QString::fromLatin1(text))) << text;
    }
    EXPECT_FALSE(is_number_box_key(Qt::Key_Delete, QString()));
}

// The spinner maxima must equal the clamp limits, or a spinner could offer a value the clamp would
// change.
TEST(NumberBoxes, SpinnerRangesMatchTheClamps) {
    EXPECT_EQ(kChannelCountSpinner.maximum, kChannelCountLimit);
    EXPECT_EQ(kScanCountSpinner.maximum, kScanCountLimit);
    // The top of each time spinner passes the clamp unchanged but for its digits.
    ProtectTime clamp;
    // The hour spinner's top value must give exactly one hour, 3600 s, so it passes the one-hour
    // cap.
    EXPECT_EQ(clamp_interval(clamp, IntervalUnit::Hour,
                             {QString::number(kHourSpinner.maximum), "0", "0", "0"})
                  .seconds,
              QStringLiteral("3600"));
    EXPECT_EQ(clamp_interval(clamp, IntervalUnit::Minute,
                             {"0", QString::number(kMinuteSpinner.maximum), "0", "0"})
                  .fields.minute,
              QStringLiteral("59"));
    EXPECT_EQ(clamp_interval(clamp, IntervalUnit::Millisecond,
                             {"0", "0", "0", QString::number(kMillisecondSpinner.maximum)})
                  .fields.millisecond,
              QStringLiteral("999"));
}

}  // namespace
}  // namespace quillon
