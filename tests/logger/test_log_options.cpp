/*
 * Checks that `parse_log_options` accepts or refuses command lines for the logger. A refused line
 * finishes with `kExitUsage` and a message naming the bad argument. An accepted line yields
 * instruments with optional setup files, record names and end conditions. Help and version finish
 * with `kExitDone`. Each case goes through `parse`, which puts the program name in front the way
 * `argv` would.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "logger/log_options.h"

namespace quillon {
namespace {

// The first list element stands for the program name, so the parser sees `arguments` exactly as a
// user would type them after it.
ParsedOptions parse(const QStringList& arguments) {
    return parse_log_options(QStringList{QStringLiteral("quillon-log")} + arguments);
}

struct RefusedCase {
    const char* name;
    QStringList arguments;
    const char* named;  // what the message must name
};

class RefusedArguments : public ::testing::TestWithParam<RefusedCase> {};

// Every refused case must set `finished`, return the usage status and put the named fragment in
// `text`. The full text is streamed on failure to show what was produced instead.
TEST_P(RefusedArguments, ExitTwoNamingTheArgument) {
    const ParsedOptions parsed = parse(GetParam().arguments);
    EXPECT_TRUE(parsed.finished);
    EXPECT_EQ(parsed.exit_status, kExitUsage);
    EXPECT_TRUE(parsed.text.contains(QString::fromUtf8(GetParam().named)))
        << parsed.text.toStdString();
}

// The last lambda turns each case's `name` into its test name, for example
// "LogOptions/RefusedArguments.ZeroScans".
INSTANTIATE_TEST_SUITE_P(
    LogOptions, RefusedArguments,
    ::testing::Values(
        RefusedCase{"UnknownOption", {"--bogus", "SIM1"}, "bogus"},
        RefusedCase{"NoInstrument", {"--scans", "3"}, "at least one instrument"},
        RefusedCase{"FiveInstruments", {"A", "B", "C", "D", "E"}, "at most 4"},
        RefusedCase{"SameInstrumentTwice", {"A", "A=x.ini"}, "\"A\" is given twice"},
        RefusedCase{"EmptySetupAfterEquals", {"A="}, "no setup file"},
        RefusedCase{"NoInstrumentBeforeEquals", {"=x.ini"}, "names no instrument"},
        RefusedCase{"MoreRecordsThanInstruments", {"--record", "Record1,Record2", "A"}, "--record"},
        RefusedCase{"ZeroScans", {"--scans", "0", "A"}, "--scans \"0\""},
        RefusedCase{"ScansNotANumber", {"--scans", "ten", "A"}, "--scans \"ten\""},
        RefusedCase{"ScansBeyondReconnectCount",
                    {"--keep-going", "--scans", "1001", "A"},
                    "--scans 1001 with --keep-going"},
        RefusedCase{"NegativeDuration", {"--duration", "-5", "A"}, "--duration \"-5\""},
        RefusedCase{"DurationNotFinite", {"--duration", "inf", "A"}, "--duration \"inf\""},
        RefusedCase{"HourOutOfDay", {"--until", "25:00", "A"}, "--until \"25:00\""},
        RefusedCase{"UntilWithoutMinutes", {"--until", "7", "A"}, "--until \"7\""},
        RefusedCase{"ScansGivenTwice",
                    {"--scans", "3", "--scans", "4", "A"},
                    "--scans is given more than once"},
        RefusedCase{"ListWithInstrument", {"--list", "A"}, "--list takes no instrument"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(LogOptions, InstrumentsKeepTheirOrderAndSetupFiles) {
    // A setup path may itself hold "=": only the first one separates.
    const ParsedOptions parsed =
        parse({"SIM2", "TCPIP0::127.0.0.1::5025::SOCKET=/tmp/a=b.ini", "--record", "Record7,NONE"});
    // Streams the parser's text so that an unexpected refusal shows its reason.
    ASSERT_FALSE(parsed.finished) << parsed.text.toStdString();
    const LogOptions& options = parsed.options;
    ASSERT_EQ(options.targets.size(), 2u);
    EXPECT_EQ(options.targets[0].instrument, QStringLiteral("SIM2"));
    // A bare instrument with no "=" gets an empty setup file.
    EXPECT_TRUE(options.targets[0].setup_file.isEmpty());
    EXPECT_EQ(options.targets[1].instrument, QStringLiteral("TCPIP0::127.0.0.1::5025::SOCKET"));
    EXPECT_EQ(options.targets[1].setup_file, QStringLiteral("/tmp/a=b.ini"));
    // One record name per instrument, in the order given.
    EXPECT_EQ(options.records, (QStringList{"Record7", "NONE"}));
    // Nothing here sets scans, duration or until, so no end condition is overridden.
    EXPECT_FALSE(options.overrides_end());
}

TEST(LogOptions, EndConditionsAreRead) {
    const ParsedOptions parsed =
        parse({"--scans", "5000", "--duration", "90.5", "--until", "7:05:30", "A"});
    ASSERT_FALSE(parsed.finished) << parsed.text.toStdString();
    EXPECT_EQ(parsed.options.scans, 5000);
    // `duration_seconds` is dereferenced, so it must hold a value once `--duration` is given.
    // Fractions are kept.
    EXPECT_DOUBLE_EQ(*parsed.options.duration_seconds, 90.5);
    EXPECT_EQ(parsed.options.until, QTime(7, 5, 30));
    EXPECT_TRUE(parsed.options.overrides_end());
    // Seconds may be left out of `--until`, giving 23:59:00. A lone hour such as "7" is refused in
    // the table above.
    EXPECT_EQ(parse({"--until", "23:59", "A"}).options.until, QTime(23, 59));
}

TEST(LogOptions, HelpAndVersionFinishWithZero) {
    for (const char* option : {"--help", "-h", "--version"}) {
        const ParsedOptions parsed = parse({option});
        EXPECT_TRUE(parsed.finished) << option;
        EXPECT_EQ(parsed.exit_status, kExitDone) << option;
        EXPECT_TRUE(parsed.text.contains(QStringLiteral("quillon-log"))) << option;
    }
    // Only the help text is checked for `--keep-going`.
    EXPECT_TRUE(parse({"--help"}).text.contains(QStringLiteral("--keep-going")));
}

}  // namespace
}  // namespace quillon
