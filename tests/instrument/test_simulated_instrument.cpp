/*
 * Drives SimulatedInstrument the same way the transport does, through write and read, on a
 * VirtualClock, so scan progress, read timeouts and readings depend only on how far the test
 * advances time. The Meter fixture pairs one clock with one instrument. It adds the line feed to
 * each message and reads each reply in one piece. The card number sets the channel layout, and the
 * two model constants select two command dialects. The tests cover identification, channel
 * functions, 4-wire pairing, temperature settings, the relays of card 5, scanning, readings, the
 * byte-level read protocol and injected faults.
 */
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "instrument/simulated_instrument.h"
#include "platform/clock.h"
#include "support/virtual_clock.h"

namespace quillon::visa {
namespace {

using namespace std::chrono_literals;

// kKnown takes parenthesised channel lists such as "(@5)" in temperature commands, while kOther
// takes only the bare "@5" form; each refuses the other's form.
constexpr const char* kKnown = "TM-620A";
constexpr const char* kOther = "DM-3058E";
// A read that gets no reply uses up this much virtual time, as UnknownQueryTimesOutOnTheClock
// shows with 30 s.
constexpr auto kReadTimeout = 100ms;

// One simulated meter on its own virtual clock, driven the way the transport does:
// every message ends in a line feed and a reply is read in one piece of up to 1024 bytes.
struct Meter {
    // The identity is model, serial and card in that order; the card decides how many channels
    // exist, e.g. 2 gives 20 and 0 gives none.
    Meter(std::string model, int card, std::string serial = "SIM0001")
        : instrument({std::move(model), std::move(serial), card}, clock) {}

    // Inside a helper, ASSERT_EQ only returns from send, so the calling test goes on after a
    // failed write.
    void send(const std::string& text) { ASSERT_EQ(instrument.write(text + "\n"), VI_SUCCESS); }

    // The reply without its line end; no result when the read timed out.
    std::optional<std::string> ask(const std::string& text) {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a void function and ask
        // returns a value.
        EXPECT_EQ(instrument.write(text + "\n"), VI_SUCCESS);
        std::vector<ViByte> buffer(1024);
        ViUInt32 got = 0;
        // A reply longer than 1024 bytes would come back with VI_SUCCESS_MAX_CNT and fail the
        // status check below; longer replies are read by hand in their own tests.
        const ViStatus status = instrument.read(buffer.data(), 1024, &got, kReadTimeout);
        if (status == VI_ERROR_TMO) {
            EXPECT_EQ(got, 0u);
            return std::nullopt;
        }
        EXPECT_EQ(status, VI_SUCCESS) << text;
        std::string reply(buffer.begin(), buffer.begin() + got);
        // The line feed is only dropped when present, so an empty reply does not underflow
        // pop_back.
        EXPECT_TRUE(!reply.empty() && reply.back() == '\n') << text;
        if (!reply.empty()) {
            reply.pop_back();
        }
        return reply;
    }

    std::string function(int channel) {
        // On a timeout the placeholder makes comparisons with a quoted function name fail visibly
        // instead of throwing on an empty optional.
        return ask("rout:scan:func? " + std::to_string(channel)).value_or("<no reply>");
    }
    // Yields -1 when the query times out; std::stoi throws if the reply is not a number.
    int state() { return std::stoi(ask("rout:scan:state?").value_or("-1")); }
    std::vector<std::string> fetch() {
        std::vector<std::string> readings;
        // SkipEmptyParts turns an empty reply, or a timed-out one read as "", into no readings
        // rather than one empty string.
        const QString reply = QString::fromStdString(ask("fetch?").value_or(""));
        for (const QString& entry : reply.split(u',', Qt::SkipEmptyParts)) {
            readings.push_back(entry.toStdString());
        }
        return readings;
    }
    // Channels that refuse the function keep their previous one; the FRES readings tests rely on
    // this for channels 6 to 10.
    void set_all(int channels, const std::string& function) {
        for (int n = 1; n <= channels; ++n) {
            send("rout:scan:func " + std::to_string(n) + ",\"" + function + "\"");
        }
    }

    // Declared before instrument so it is constructed first; the instrument's initializer takes
    // this clock.
    VirtualClock clock;
    SimulatedInstrument instrument;
};

// std::stod accepts the exponent form such as "+1.234567E+00" that the readings use.
double value_of(const std::string& reading) {
    return std::stod(reading);
}

// --- identification ---

TEST(SimulatedIdentification, EveryCardType) {
    struct Case {
        const char* model;
        int card;
        int channels;
    };
    // Card 5 reports 20 channels though only 1 to 10 scan; 11 to 20 are its relays. Card 0 still
    // identifies but has none.
    const Case cases[] = {{kKnown, 1, 10}, {kOther, 2, 20},   {"RV-880", 3, 10},
                          {kOther, 4, 10}, {"LX4400", 5, 20}, {"LX4400", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        // The serial embeds the card number, so a row's replies cannot pass with another row's
        // identity.
        Meter meter(c.model, c.card, "SN" + std::to_string(c.card));
        // Discovery writes "*IDN?" as exactly five bytes, without a line feed.
        ASSERT_EQ(meter.instrument.write("*IDN?"), VI_SUCCESS);
        std::vector<ViByte> buffer(1024);
        ViUInt32 got = 0;
        ASSERT_EQ(meter.instrument.read(buffer.data(), 1024, &got, kReadTimeout), VI_SUCCESS);
        // The reply has four comma-separated fields: index 1 is the model, index 2 the serial, and
        // the last ends with the line feed.
        const QStringList fields =
            QString::fromLatin1(reinterpret_cast<const char*>(buffer.data()), got).split(u',');
        ASSERT_EQ(fields.size(), 4);
        EXPECT_EQ(fields[1].toStdString(), c.model);
        EXPECT_EQ(fields[2].toStdString(), "SN" + std::to_string(c.card));
        EXPECT_TRUE(fields[3].endsWith(u'\n'));

        // rout:state? reports the card number and cal:sec:serial? the serial, each ending in a
        // line feed that ask removes.
        EXPECT_EQ(meter.ask("rout:state?"), std::to_string(c.card));
        EXPECT_EQ(meter.ask("cal:sec:serial?"), "SN" + std::to_string(c.card));
        EXPECT_EQ(meter.instrument.channel_count(), c.channels);
        // The five bytes sent without a line feed are recorded unchanged.
        EXPECT_EQ(meter.instrument.received().front(), "*IDN?");
    }
}

TEST(SimulatedIdentification, MeterWithoutCardHasNoChannels) {
    Meter meter("LX4400", 0);
    // With no card, channel and relay queries get no reply at all, so each ask waits out
    // kReadTimeout.
    EXPECT_EQ(meter.ask("rout:scan:func? 1"), std::nullopt);
    EXPECT_EQ(meter.ask("rout:clos?"), std::nullopt);
}

// --- channel functions ---

TEST(SimulatedFunctions, SetAndQueryInTheInstrumentsForm) {
    struct Case {
        int card;
        int channel;
        const char* sent;
        const char* reported;
    };
    // Whatever spelling or quotes were sent, the reply is the short uppercase name in double
    // quotes; 'frequency' in single quotes reads back as "FREQ". TCO and TEMP are accepted only on
    // card 3.
    const Case cases[] = {
        {1, 3, "rout:scan:func 3,\"VOLT:AC\"", "\"VOLT:AC\""},
        {1, 9, "ROUTe:SCAN:FUNCtion 9,\"RES\"", "\"RES\""},
        {1, 2, "rout:scan:func 2,\"FRES\"", "\"FRES\""},
        {1, 4, "rout:scan:func 4,\"FREQ\"", "\"FREQ\""},
        {1, 5, "rout:scan:func 5,\"PER\"", "\"PER\""},
        {1, 6, "rout:scan:func 6,\"NONE\"", "\"NONE\""},
        {1, 7, "rout:scan:func 7,'frequency'", "\"FREQ\""},
        {2, 20, "rout:scan:func 20,\"RES\"", "\"RES\""},
        {3, 1, "rout:scan:func 1,\"VOLT\"", "\"VOLT\""},
        {3, 6, "rout:scan:func 6,\"TCO\"", "\"TCO\""},
        {3, 7, "rout:scan:func 7,\"TEMP\"", "\"TEMP\""},
        {4, 2, "rout:scan:func 2,\"VOLT:AC\"", "\"VOLT:AC\""},
        {5, 10, "rout:scan:func 10,\"PER\"", "\"PER\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        Meter meter(kKnown, c.card);
        meter.send(c.sent);
        EXPECT_EQ(meter.function(c.channel), c.reported);
        // channel_function reads the stored setting directly and must match what the query
        // reported.
        EXPECT_EQ(meter.instrument.channel_function(c.channel), c.reported);
    }
}

// Card 2 defaults all 20 channels to DC volts. On card 3, channel 1 starts as a type K
// thermocouple, channel 5 as a PT100 RTD, and channel 6 as DC volts.
TEST(SimulatedFunctions, PowerOnDefaults) {
    Meter volts(kKnown, 2);
    for (int n = 1; n <= 20; ++n) {
        EXPECT_EQ(volts.function(n), "\"VOLT\"") << n;
    }
    Meter tc(kKnown, 3);
    EXPECT_EQ(tc.function(1), "\"TCO\"");
    EXPECT_EQ(tc.ask("TCOuple:TYPE? (@1)"), "K");
    EXPECT_EQ(tc.function(5), "\"TEMP\"");
    EXPECT_EQ(tc.ask("TEMPerature:TRANsducer? (@5)"), "RTD");
    EXPECT_EQ(tc.ask("TEMPerature:RTD:TYPE? (@5)"), "PT100");
    EXPECT_EQ(tc.function(6), "\"VOLT\"");
}

TEST(SimulatedFunctions, RejectedSettingsChangeNothing) {
    struct Case {
        int card;
        const char* sent;
        int channel;
    };
    // Each row breaks one rule: card capability, pairing, quoting, function name, integer channel,
    // header spelling, or parameter count. The channel must keep its power-on "VOLT".
    const Case cases[] = {
        {4, "rout:scan:func 1,\"RES\"", 1},   // the SSR card measures no resistance
        {1, "rout:scan:func 1,\"TCO\"", 1},   // temperature only on the TC card
        {1, "rout:scan:func 7,\"FRES\"", 7},  // channel 7 has no partner
        {5, "rout:scan:func 6,\"FRES\"", 6},  // card 5 pairs 1-5 with 6-10 only
        {1, "rout:scan:func 1,VOLT:AC", 1},   // the function must be quoted
        {1, "rout:scan:func 1,\"BOGUS\"", 1}, {1, "rout:scan:func 1.5,\"RES\"", 1},
        {1, "rout:scan:funk 1,\"RES\"", 1},   {1, "rout:scan:func 1,\"RES\",2", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        Meter meter(kKnown, c.card);
        meter.send(c.sent);
        EXPECT_EQ(meter.function(c.channel), "\"VOLT\"");
    }
    // Channel 11 does not exist on a 10-channel card; both the setting and the queries for
    // channels 11 and 0 go unanswered.
    Meter ten(kKnown, 1);
    ten.send("rout:scan:func 11,\"RES\"");
    EXPECT_EQ(ten.ask("rout:scan:func? 11"), std::nullopt);
    EXPECT_EQ(ten.ask("rout:scan:func? 0"), std::nullopt);
}

// --- 4-wire partners ---

TEST(SimulatedFourWire, PartnerReportsOwnersFunctionAndLeavesTheScan) {
    struct Case {
        int card;
        const char* model;
        std::vector<std::string> commands;
        int owner;
        int partner;
        const char* reported;
    };
    // The partner is the owner plus half the channel count: 2 pairs with 7 and 5 with 10 on
    // 10-channel cards, 3 with 13 on card 2. On card 3 the 4-wire transducers FRTD and FTH claim a
    // partner in the same way.
    const Case cases[] = {
        {1, kKnown, {"rout:scan:func 2,\"FRES\""}, 2, 7, "\"FRES\""},
        {2, kOther, {"rout:scan:func 3,\"FRES\""}, 3, 13, "\"FRES\""},
        {5, kKnown, {"rout:scan:func 5,\"FRES\""}, 5, 10, "\"FRES\""},
        {3, kKnown, {"rout:scan:func 1,\"TEMP\"", "SENSe:TEMP:TRAN FRTD ,(@1)"}, 1, 6, "\"TEMP\""},
        {3, kKnown, {"rout:scan:func 2,\"TEMP\"", "SENSe:TEMP:TRAN FTH ,(@2)"}, 2, 7, "\"TEMP\""},
        {3, kOther, {"rout:scan:func 4,\"TEMP\"", "SENSe:TEMP:TRAN FRTD ,@4"}, 4, 9, "\"TEMP\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commands.back());
        Meter meter(c.model, c.card);
        // The partner is first set to PER so that, once released, it can be seen to return to its
        // own setting rather than a default.
        meter.send("rout:scan:func " + std::to_string(c.partner) + ",\"PER\"");
        for (const std::string& command : c.commands) {
            meter.send(command);
        }
        EXPECT_EQ(meter.function(c.owner), c.reported);
        EXPECT_EQ(meter.function(c.partner), c.reported);
        // The owner measures for both channels, so only the owner stays in the scan list.
        const std::vector<int> list = meter.instrument.scan_list();
        EXPECT_NE(std::find(list.begin(), list.end(), c.owner), list.end());
        EXPECT_EQ(std::find(list.begin(), list.end(), c.partner), list.end());

        // Released, the partner measures with its own setting again.
        meter.send("rout:scan:func " + std::to_string(c.owner) + ",\"VOLT\"");
        EXPECT_EQ(meter.function(c.partner), "\"PER\"");
    }
}

TEST(SimulatedFourWire, PartnerReportsOwnersTransducerAndType) {
    Meter meter(kKnown, 3);
    meter.send("rout:scan:func 1,\"TEMP\"");
    meter.send("SENSe:TEMP:TRAN FRTD ,(@1)");
    meter.send("SENSe:TEMP:FRTD:TYPE PT3916 ,(@1)");
    // Queried through channel 6, the partner reports channel 1's transducer and FRTD type.
    EXPECT_EQ(meter.ask("TEMPerature:TRANsducer? (@6)"), "FRTD");
    EXPECT_EQ(meter.ask("TEMPerature:FRTD:TYPE? (@6)"), "PT3916");
    // A 4-wire transducer on a channel without a partner is refused.
    meter.send("SENSe:TEMP:TRAN FRTD ,(@7)");
    // Channel 7 has no partner on card 3, so it keeps its default RTD.
    EXPECT_EQ(meter.ask("TEMPerature:TRANsducer? (@7)"), "RTD");
}

// --- temperature transducers and types, by dialect ---

struct TemperatureCase {
    // Commands are sent in order to a card 3 meter, then one query is asked and its reply compared
    // with reply.
    const char* model;
    std::vector<std::string> commands;
    std::string query;
    std::string reply;
};

// Named by the query in test listings.
void PrintTo(const TemperatureCase& c, std::ostream* os) {
    *os << c.model << ": " << c.query;
}

class SimulatedTemperature : public ::testing::TestWithParam<TemperatureCase> {};

TEST_P(SimulatedTemperature, RoundTrip) {
    const TemperatureCase& c = GetParam();
    Meter meter(c.model, 3);
    for (const std::string& command : c.commands) {
        meter.send(command);
    }
    EXPECT_EQ(meter.ask(c.query), c.reply);
}

// The first dialect sets RTD, TRTD and FRTD types under their own nodes and thermistor types under
// TRAN:FTH:TYPE and TRAN:THER:TYPE. A lowercase "sprtd" reads back uppercase. The last four rows
// expect the default after a refused command: K, RTD, PT100, and 2252 for FTH.
INSTANTIATE_TEST_SUITE_P(
    KnownModel, SimulatedTemperature,
    ::testing::Values(
        TemperatureCase{kKnown,
                        {"rout:scan:func 2,\"TEMP\"", "SENSe:TEMP:TRAN RTD ,(@2)",
                         "SENSe:TEMP:RTD:TYPE PT385 ,(@2)"},
                        "TEMPerature:RTD:TYPE? (@2)",
                        "PT385"},
        TemperatureCase{
            kKnown, {"SENSe:TEMP:TRAN TRTD ,(@3)"}, "TEMPerature:TRANsducer? (@3)", "TRTD"},
        TemperatureCase{
            kKnown, {"SENSe:TEMP:TRTD:TYPE D100 ,(@3)"}, "TEMPerature:TRTD:TYPE? (@3)", "D100"},
        TemperatureCase{
            kKnown, {"SENSe:TEMP:FRTD:TYPE sprtd ,(@1)"}, "TEMPerature:FRTD:TYPE? (@1)", "SPRTD"},
        TemperatureCase{kKnown,
                        {"SENSe:TEMP:TRAN FTH ,(@4)", "SENSe:TEMP:TRAN:FTH:TYPE 5000 ,(@4)"},
                        "TEMPerature:TRAN:FTH:TYPE? (@4)",
                        "5000"},
        TemperatureCase{kKnown,
                        {"SENSe:TEMP:TRAN THER ,(@8)", "SENSe:TEMP:TRAN:THER:TYPE 10000 ,(@8)"},
                        "TEMPerature:TRAN:THER:TYPE? (@8)",
                        "10000"},
        TemperatureCase{
            kKnown, {"SENSe:TEMP:TRAN THER ,(@8)"}, "TEMPerature:TRANsducer? (@8)", "THER"},
        TemperatureCase{kKnown, {"SENSe:TCOuple:TYPE B ,(@9)"}, "TCOuple:TYPE? (@9)", "B"},
        // Each transducer keeps its own type.
        TemperatureCase{kKnown,
                        {"SENSe:TEMP:RTD:TYPE USER ,(@2)", "SENSe:TEMP:TRTD:TYPE F100 ,(@2)"},
                        "TEMPerature:RTD:TYPE? (@2)",
                        "USER"},
        // Wrong dialect or unknown type: nothing changes.
        TemperatureCase{kKnown, {"SENSe:TCOuple:TYPE J ,@9"}, "TCOuple:TYPE? (@9)", "K"},
        TemperatureCase{
            kKnown, {"SENSe:TEMP:TRAN THER ,@8"}, "TEMPerature:TRANsducer? (@8)", "RTD"},
        TemperatureCase{
            kKnown, {"SENSe:TEMP:RTD:TYPE PT999 ,(@2)"}, "TEMPerature:RTD:TYPE? (@2)", "PT100"},
        TemperatureCase{kKnown,
                        {"SENSe:TEMP:TRAN:FTH:TYPE PT100 ,(@2)"},
                        "TEMPerature:TRAN:FTH:TYPE? (@2)",
                        "2252"}));

// The second dialect takes bare "@n" lists only, sets the FRTD type through RTD:TYPE, and offers
// no type B thermocouple, TRTD or THER. Refused rows read back the defaults K, RTD and PT100.
INSTANTIATE_TEST_SUITE_P(
    OtherModel, SimulatedTemperature,
    ::testing::Values(
        TemperatureCase{kOther,
                        {"rout:scan:func 2,\"TEMP\"", "SENSe:TEMP:TRAN RTD ,@2",
                         "SENSe:TEMP:RTD:TYPE F100 ,@2"},
                        "TEMPerature:RTD:TYPE? @2",
                        "F100"},
        TemperatureCase{kOther, {"SENSe:TEMP:TRAN FRTD ,@3"}, "TEMPerature:TRANsducer? @3", "FRTD"},
        // The FRTD type goes out with the RTD type command and reads back through FRTD.
        TemperatureCase{
            kOther, {"SENSe:TEMP:RTD:TYPE PT3916 ,@3"}, "TEMPerature:FRTD:TYPE? @3", "PT3916"},
        TemperatureCase{kOther, {"SENSe:TCOuple:TYPE E ,@9"}, "TCOuple:TYPE? @9", "E"},
        // Not offered by this model, or in the wrong dialect: nothing changes.
        TemperatureCase{kOther, {"SENSe:TCOuple:TYPE B ,@9"}, "TCOuple:TYPE? @9", "K"},
        TemperatureCase{kOther, {"SENSe:TEMP:TRAN TRTD ,@3"}, "TEMPerature:TRANsducer? @3", "RTD"},
        TemperatureCase{kOther, {"SENSe:TEMP:TRAN THER ,@3"}, "TEMPerature:TRANsducer? @3", "RTD"},
        TemperatureCase{
            kOther, {"SENSe:TEMP:TRAN FRTD ,(@3)"}, "TEMPerature:TRANsducer? @3", "RTD"},
        TemperatureCase{
            kOther, {"SENSe:TEMP:RTD:TYPE D100 ,(@2)"}, "TEMPerature:RTD:TYPE? @2", "PT100"}));

// A query in the wrong list form, one the model lacks, or one to a card without temperature gets
// no reply at all, not an error string.
TEST(SimulatedTemperatureQueries, WrongDialectOrCardGetsNoReply) {
    Meter known(kKnown, 3);
    EXPECT_EQ(known.ask("TEMPerature:TRANsducer? @5"), std::nullopt);
    EXPECT_EQ(known.ask("TCOuple:TYPE? @1"), std::nullopt);
    Meter other(kOther, 3);
    EXPECT_EQ(other.ask("TEMPerature:TRANsducer? (@5)"), std::nullopt);
    EXPECT_EQ(other.ask("TEMPerature:TRAN:THER:TYPE? @5"), std::nullopt);
    EXPECT_EQ(other.ask("TEMPerature:TRTD:TYPE? @5"), std::nullopt);
    Meter plain(kKnown, 1);
    EXPECT_EQ(plain.ask("TEMPerature:TRANsducer? (@1)"), std::nullopt);
}

// --- relays of card 5 ---

TEST(SimulatedRelays, CloseOpenAndStatePositions) {
    Meter meter(kKnown, 5);
    const std::string open = meter.ask("rout:clos?").value();
    // The reply holds 20 digits separated by commas, 20 + 19 = 39 characters, with relay n's digit
    // at index 2n - 2.
    ASSERT_EQ(open.size(), 39u);
    for (int n = 1; n <= 20; ++n) {
        EXPECT_EQ(open[2 * n - 2], '0') << n;
    }

    // Relay numbers 101 to 110 address relay channels 11 to 20: 101 is 11, 104 is 14, 110 is 20.
    meter.send("ROUT:CLOS (@101,104,110)");
    const std::string closed = meter.ask("rout:clos?").value();
    ASSERT_EQ(closed.size(), 39u);
    for (int n = 1; n <= 20; ++n) {
        const bool expect_closed = n == 11 || n == 14 || n == 20;
        EXPECT_EQ(closed[2 * n - 2], expect_closed ? '1' : '0') << n;  // position 2N - 1
        EXPECT_EQ(meter.instrument.relay_closed(n), expect_closed) << n;
    }
    // A list with a number that is no relay is refused as a whole.
    meter.send("ROUT:CLOS (@102,111)");
    EXPECT_FALSE(meter.instrument.relay_closed(12));

    meter.send("ROUT:OPEN");
    // ROUT:OPEN opens every relay, so the reply equals the all-open one read first.
    EXPECT_EQ(meter.ask("rout:clos?"), open);

    // Relays never take part in a scan.
    EXPECT_EQ(meter.instrument.scan_list(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(SimulatedRelays, OtherCardsReportNoClosedChannel) {
    Meter meter(kKnown, 1);
    meter.send("ROUT:OPEN");
    meter.send("ROUT:CLOS (@101)");
    // On card 1, ROUT:CLOS has no effect and the reply has ten zeros, one per channel.
    EXPECT_EQ(meter.ask("rout:clos?"), "0,0,0,0,0,0,0,0,0,0");
}

// --- scanning ---

TEST(SimulatedScan, ScanModeAdvancesWithMeasuringTimeAndStopsAtCount) {
    Meter meter(kKnown, 1);
    meter.send("rout:scan:count 10");
    meter.send("rout:scan:SCAN");
    EXPECT_EQ(meter.state(), 0);
    // At 20 ms a DC volts channel, 100 ms completes 5 channels and 199 ms completes 9. The tenth
    // completes at exactly 200 ms, and the count of 10 then stops the scan for good.
    meter.clock.advance(100ms);  // DC volts take 20 ms a channel
    EXPECT_EQ(meter.state(), 5);
    meter.clock.advance(99ms);
    EXPECT_EQ(meter.state(), 9);
    meter.clock.advance(1ms);
    EXPECT_EQ(meter.state(), 10);
    meter.clock.advance(1h);
    EXPECT_EQ(meter.state(), 10);
    EXPECT_EQ(meter.fetch().size(), 10u);
}

TEST(SimulatedScan, SlowerFunctionsTakeLonger) {
    Meter volts(kKnown, 1);
    Meter ac(kKnown, 1);
    // AC volts take 40 ms a channel, so 200 ms completes 10 DC channels but only 5 AC ones.
    ac.set_all(10, "VOLT:AC");
    for (Meter* meter : {&volts, &ac}) {
        meter->send("rout:scan:count 10");
        meter->send("rout:scan:SCAN");
        meter->clock.advance(200ms);
    }
    EXPECT_EQ(volts.state(), 10);
    EXPECT_EQ(ac.state(), 5);
}

TEST(SimulatedScan, StepModeTakesOneChannelPerTimerPeriod) {
    Meter meter(kKnown, 1);
    // In step mode the first channel finishes after its 20 ms measurement, and each later one a
    // timer period of 500 ms after the one before: at 20, 520, 1020 and 1520 ms. The count of 4
    // then ends the scan.
    meter.send("ROUTe:SCAN:TIMER 0.5");
    meter.send("rout:scan:count 4");
    meter.send("rout:scan:STEP");
    EXPECT_DOUBLE_EQ(meter.instrument.scan_timer(), 0.5);
    const std::pair<std::chrono::milliseconds, int> timeline[] = {
        {0ms, 0}, {20ms, 1}, {519ms, 1}, {520ms, 2}, {1020ms, 3}, {1520ms, 4}, {10000ms, 4}};
    std::chrono::milliseconds now{0};
    for (const auto& [at, expected] : timeline) {
        meter.clock.advance(at - now);
        now = at;
        EXPECT_EQ(meter.state(), expected) << at.count() << " ms";
    }
}

TEST(SimulatedScan, RestartBeginsAgainAtZero) {
    Meter meter(kKnown, 1);
    meter.send("rout:scan:SCAN");
    meter.clock.advance(1s);
    EXPECT_EQ(meter.state(), 10);  // one pass over the scan list until a count is set
    meter.send("rout:scan:SCAN");
    // A new scan command restarts from zero and discards the stored readings.
    EXPECT_EQ(meter.state(), 0);
    EXPECT_TRUE(meter.fetch().empty());
}

TEST(SimulatedScan, LongCountWrapsAroundTheScanList) {
    Meter meter(kKnown, 2);
    // Only channels 2, 5 and 9 remain in the scan list, so reading i comes from channel 2, 5 or 9
    // as i % 3 is 0, 1 or 2, across 8 full passes and one extra reading.
    meter.set_all(20, "NONE");
    // Three functions whose readings cannot be mistaken for each other.
    meter.send("rout:scan:func 2,\"VOLT\"");
    meter.send("rout:scan:func 5,\"RES\"");
    meter.send("rout:scan:func 9,\"PER\"");
    meter.send("rout:scan:count 25");
    meter.send("rout:scan:SCAN");
    meter.clock.advance(10s);
    ASSERT_EQ(meter.state(), 25);
    const std::vector<std::string> readings = meter.fetch();
    ASSERT_EQ(readings.size(), 25u);
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const double value = value_of(readings[i]);
        switch (i % 3) {
            case 0:  // volts
                EXPECT_TRUE(value > 0.5 && value < 6.0) << i << ": " << value;
                break;
            case 1:  // ohms
                EXPECT_TRUE(value > 50.0 && value < 20000.0) << i << ": " << value;
                break;
            default:  // seconds
                // The period bounds are the reciprocals of the FREQ bounds of 40 to 1100 Hz.
                EXPECT_TRUE(value > 1.0 / 1100.0 && value < 1.0 / 40.0) << i << ": " << value;
                break;
        }
    }
}

TEST(SimulatedScan, HoursOfSteppingOnTheVirtualClock) {
    Meter meter(kKnown, 1);
    meter.send("ROUTe:SCAN:TIMER 5");
    meter.send("rout:scan:count 2000");
    meter.send("rout:scan:STEP");
    meter.clock.advance(1h);
    // With a 5 s timer, readings finish at 0.02 s + 5 s × k; those up to 3600 s are k = 0 to 719,
    // which is 720. Three hours would give 2160, so the count of 2000 stops the scan first.
    EXPECT_EQ(meter.state(), 720);
    meter.clock.advance(2h);
    EXPECT_EQ(meter.state(), 2000);
    EXPECT_EQ(meter.instrument.scan_count(), 2000);
}

TEST(SimulatedScan, EmptyScanListStaysAtZeroAndFetchesNothing) {
    Meter meter(kKnown, 1);
    meter.set_all(10, "NONE");
    meter.send("rout:scan:count 10");
    meter.send("rout:scan:SCAN");
    meter.clock.advance(1min);
    EXPECT_EQ(meter.state(), 0);
    // With an empty scan list, fetch? still answers, with an empty line rather than a timeout.
    EXPECT_EQ(meter.ask("fetch?"), "");
}

TEST(SimulatedScan, InvalidTimerAndCountAreIgnored) {
    Meter meter(kKnown, 1);
    // Negative, too large and non-numeric timers are ignored, as are counts that are zero,
    // fractional or negative, leaving the power-on 0.5 s and 0.
    for (const char* command :
         {"ROUTe:SCAN:TIMER -1", "ROUTe:SCAN:TIMER 4000", "ROUTe:SCAN:TIMER abc",
          "rout:scan:count 0", "rout:scan:count 2.5", "rout:scan:count -3"}) {
        meter.send(command);
    }
    EXPECT_DOUBLE_EQ(meter.instrument.scan_timer(), 0.5);
    EXPECT_EQ(meter.instrument.scan_count(), 0);
}

// --- readings ---

// What each function reads: realistic bounds (volts, ohms, hertz, seconds, degrees
// Celsius), and how far a channel must visibly move within half an hour (its smallest
// cycle) and jump at a step, as fractions of the reading (degrees for temperatures).
struct SignalCase {
    const char* function;
    double low;
    double high;
    bool in_degrees;
    double least_span;
    double least_step;
};

// The span and step fractions are relative to the channel's lowest reading, except for TCO and
// TEMP, where they are in degrees.
constexpr SignalCase kSignalCases[] = {
    {"VOLT", 0.5, 6.0, false, 0.024, 0.04},
    {"VOLT:AC", 0.2, 2.5, false, 0.024, 0.04},
    {"RES", 50.0, 20000.0, false, 0.004, 0.012},
    {"FRES", 5.0, 1100.0, false, 0.004, 0.012},
    {"FREQ", 40.0, 1100.0, false, 0.002, 0.008},
    {"PER", 1.0 / 1100.0, 1.0 / 40.0, false, 0.002, 0.008},
    {"TCO", 15.0, 32.0, true, 0.4, 0.8},
    {"TEMP", 15.0, 32.0, true, 0.4, 0.8},
};

TEST(SimulatedReadings, ExponentFormatAndPlausibleValuesPerFunction) {
    // Sign, one digit, point, six digits, E, sign and two digits: 13 characters per reading.
    const std::regex exponent(R"([+-]\d\.\d{6}E[+-]\d{2})");
    for (const SignalCase& c : kSignalCases) {
        SCOPED_TRACE(c.function);
        // Card 3 is used because it accepts every listed function, TCO and TEMP included.
        Meter meter(kKnown, 3);
        // With FRES on channels 1-5, channels 6-10 refuse it and serve as their partners.
        meter.set_all(10, c.function);
        meter.send("rout:scan:SCAN");
        meter.clock.advance(1s);
        const std::vector<std::string> readings = meter.fetch();
        ASSERT_EQ(static_cast<int>(readings.size()), meter.state());
        // FRES puts only channels 1 to 5 in the scan, since 6 to 10 act as their partners.
        ASSERT_EQ(readings.size(), std::string(c.function) == "FRES" ? 5u : 10u);
        for (const std::string& reading : readings) {
            EXPECT_TRUE(std::regex_match(reading, exponent)) << reading;
            EXPECT_GE(value_of(reading), c.low) << reading;
            EXPECT_LE(value_of(reading), c.high) << reading;
        }
    }
}

TEST(SimulatedReadings, AReadingDependsOnTheMomentChannelFunctionAndSerialOnly) {
    // Scans started at `start` after `earlier` scans before it.
    auto scan_at = [](const std::string& serial, int earlier, std::chrono::milliseconds start) {
        Meter meter(kKnown, 1, serial);
        for (int i = 0; i < earlier; ++i) {
            meter.send("rout:scan:SCAN");
            meter.clock.advance(1s);
            meter.fetch();
        }
        // Advances by whatever remains up to start, so the last scan begins at the same moment
        // however much time the earlier scans used.
        meter.clock.advance(start - meter.clock.elapsed());
        meter.send("rout:scan:SCAN");
        meter.clock.advance(1s);
        return meter.fetch();
    };
    const auto quiet = scan_at("SIM2001", 0, 60s);
    ASSERT_EQ(quiet.size(), 10u);
    // Seven earlier scans change nothing: a reading depends on time, channel, function and serial,
    // not on history.
    EXPECT_EQ(scan_at("SIM2001", 7, 60s), quiet);  // the same moment gives the same readings
    EXPECT_NE(scan_at("SIM2001", 0, 61s), quiet);
    EXPECT_NE(scan_at("SIM3002", 0, 60s), quiet);
    // Every channel has a signal of its own.
    std::vector<std::string> distinct = quiet;
    std::sort(distinct.begin(), distinct.end());
    // After sorting, std::unique returns end only when no two readings are equal.
    EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end());
}

TEST(SimulatedReadings, SignalsStayInRangeAndMoveWithCyclesStepsAndNoise) {
    for (const SignalCase& c : kSignalCases) {
        SCOPED_TRACE(c.function);
        Meter meter(kKnown, 3);
        meter.set_all(10, c.function);
        const std::size_t channels = std::string(c.function) == "FRES" ? 5 : 10;
        // Half an hour of scans, one a second.
        std::vector<std::vector<double>> series(channels);
        for (int scan = 0; scan < 1800; ++scan) {
            meter.send("rout:scan:SCAN");
            meter.clock.advance(1s);
            const std::vector<std::string> readings = meter.fetch();
            ASSERT_EQ(readings.size(), channels);
            for (std::size_t n = 0; n < channels; ++n) {
                series[n].push_back(value_of(readings[n]));
            }
        }
        int steps = 0;
        for (const std::vector<double>& values : series) {
            const auto [low, high] = std::minmax_element(values.begin(), values.end());
            EXPECT_GE(*low, c.low);
            EXPECT_LE(*high, c.high);
            // Each non-temperature channel is scaled by its own lowest reading, so a 0.024 span on
            // a 1 V channel means at least 24 mV.
            const double scale = c.in_degrees ? 1.0 : *low;
            EXPECT_GE((*high - *low) / scale, c.least_span);
            int unchanged = 0;
            for (std::size_t i = 1; i < values.size(); ++i) {
                const double change = std::abs(values[i] - values[i - 1]) / scale;
                unchanged += change == 0.0 ? 1 : 0;
                steps += change >= c.least_step ? 1 : 0;
            }
            // Noise keeps readings apart, though at seven digits two may agree.
            EXPECT_LE(unchanged, static_cast<int>(values.size()) / 100);
        }
        // Now and then, not all the time.
        EXPECT_GE(steps, 1);
        // A step may happen at most once in twenty readings: 900 for ten channels, 450 for five.
        EXPECT_LE(steps, static_cast<int>(channels) * 1800 / 20);
    }
}

TEST(SimulatedReadings, LongFetchComesIn1024BytePieces) {
    Meter meter(kKnown, 1);
    meter.send("rout:scan:count 200");
    meter.send("rout:scan:SCAN");
    meter.clock.advance(10s);
    ASSERT_EQ(meter.instrument.write("fetch?\n"), VI_SUCCESS);
    std::string whole;
    std::vector<ViStatus> statuses;
    for (;;) {
        std::vector<ViByte> buffer(1024);
        ViUInt32 got = 0;
        const ViStatus status = meter.instrument.read(buffer.data(), 1024, &got, kReadTimeout);
        statuses.push_back(status);
        whole.append(buffer.begin(), buffer.begin() + got);
        if (status != VI_SUCCESS_MAX_CNT) {
            break;
        }
        EXPECT_EQ(got, 1024u);
    }
    // 200 readings of 13 characters and their commas: three pieces.
    ASSERT_EQ(whole.size(), 200u * 14u);
    EXPECT_EQ(statuses,
              (std::vector<ViStatus>{VI_SUCCESS_MAX_CNT, VI_SUCCESS_MAX_CNT, VI_SUCCESS}));
    EXPECT_EQ(whole.back(), '\n');
    EXPECT_EQ(QString::fromStdString(whole).split(u',').size(), 200);
    // The reply is used up: the next read times out.
    ViByte byte = 0;
    ViUInt32 got = 0;
    // After the piece that ended with VI_SUCCESS nothing is left, so even a 1-byte read waits out
    // the timeout.
    EXPECT_EQ(meter.instrument.read(&byte, 1, &got, kReadTimeout), VI_ERROR_TMO);
}

// --- message handling ---

TEST(SimulatedMessages, SmallReadsReturnTheRestNext) {
    Meter meter(kKnown, 1, "SIM2001");
    ASSERT_EQ(meter.instrument.write("cal:sec:serial?\n"), VI_SUCCESS);
    ViByte buffer[8] = {};
    ViUInt32 got = 0;
    // The reply is "SIM2001\n": a 4-byte read gets "SIM2" with VI_SUCCESS_MAX_CNT, and the next
    // read returns the rest with VI_SUCCESS.
    EXPECT_EQ(meter.instrument.read(buffer, 4, &got, kReadTimeout), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(std::string(buffer, buffer + got), "SIM2");
    EXPECT_EQ(meter.instrument.read(buffer, 8, &got, kReadTimeout), VI_SUCCESS);
    EXPECT_EQ(std::string(buffer, buffer + got), "001\n");
}

TEST(SimulatedMessages, NewMessageDiscardsAnUnreadReply) {
    Meter meter(kKnown, 4, "SIM2001");
    meter.send("*IDN?");
    // The unread *IDN? reply is dropped when rout:state? is written, so ask receives "4". Later,
    // the serial reply is dropped by ROUT:OPEN, which has no reply of its own.
    EXPECT_EQ(meter.ask("rout:state?"), "4");
    meter.send("cal:sec:serial?");
    meter.send("ROUT:OPEN");
    ViByte byte = 0;
    ViUInt32 got = 0;
    EXPECT_EQ(meter.instrument.read(&byte, 1, &got, kReadTimeout), VI_ERROR_TMO);
}

TEST(SimulatedMessages, UnknownQueryTimesOutOnTheClock) {
    Meter meter(kKnown, 1);
    // An unknown header, and a known query with a stray parameter, get no reply. The read then
    // waits its full 30 s on the virtual clock and sets got to 0.
    for (const char* query : {"FOO?", "rout:scan:bogus?", "rout:state? 3", "*IDN? x"}) {
        SCOPED_TRACE(query);
        const auto before = meter.clock.monotonic();
        ASSERT_EQ(meter.instrument.write(query), VI_SUCCESS);
        ViByte buffer[16] = {};
        ViUInt32 got = 99;
        EXPECT_EQ(meter.instrument.read(buffer, 16, &got, 30s), VI_ERROR_TMO);
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(meter.clock.monotonic() - before, 30s);
    }
}

TEST(SimulatedMessages, HeadersInShortLongAndAnyCase) {
    Meter meter(kKnown, 1);
    for (const char* command : {"ROUTE:SCAN:FUNCTION 1,\"RES\"", "Rout:Scan:Func 2,\"RES\"",
                                ":rout:scan:func 3,\"RES\""}) {
        meter.send(command);
    }
    for (const char* query :
         {"rout:scan:func? 1", "ROUTe:SCAN:FUNCtion? 2", "route:scan:func? 3"}) {
        EXPECT_EQ(meter.ask(query), "\"RES\"") << query;
    }
    meter.send("route:scan:timer 2.25");
    // The timer reads back in plain decimal, not in the exponent form of readings.
    EXPECT_EQ(meter.ask("ROUT:SCAN:TIM?"), "2.25");
    meter.send("ROUTE:SCAN:COUNT 7");
    EXPECT_EQ(meter.ask("rout:scan:coun?"), "7");
    EXPECT_EQ(meter.ask("CALIBRATION:SECURE:SERIAL?"), "SIM0001");
}

TEST(SimulatedMessages, ResetRestoresPowerOnSettings) {
    Meter meter(kKnown, 5);
    meter.send("rout:scan:func 1,\"RES\"");
    meter.send("ROUT:CLOS (@103)");
    meter.send("ROUTe:SCAN:TIMER 2");
    // *RST restores the channel function, opens the relays and sets the timer back to 0.5 s.
    meter.send("*RST");
    EXPECT_EQ(meter.function(1), "\"VOLT\"");
    EXPECT_FALSE(meter.instrument.relay_closed(13));
    EXPECT_DOUBLE_EQ(meter.instrument.scan_timer(), 0.5);
}

TEST(SimulatedMessages, ReceivedKeepsEveryMessageWithoutItsLineFeed) {
    Meter meter(kKnown, 1);
    ASSERT_EQ(meter.instrument.write("*IDN?"), VI_SUCCESS);
    ASSERT_EQ(meter.instrument.write("rout:scan:count 5\n"), VI_SUCCESS);
    ASSERT_EQ(meter.instrument.write("bogus\r\n"), VI_SUCCESS);
    ASSERT_EQ(meter.instrument.write("rout:state?\n"), VI_SUCCESS);
    EXPECT_EQ(meter.instrument.received(),
              (std::vector<std::string>{"*IDN?", "rout:scan:count 5", "bogus\r", "rout:state?"}));
    EXPECT_EQ(meter.instrument.query_count(), 2);
    EXPECT_EQ(meter.instrument.scan_count(), 5);
}

// --- faults ---

TEST(SimulatedFaults, SilentFromTheNthQuery) {
    Meter meter(kKnown, 1);
    // From the third query on, no reply comes. Unanswered queries still count, giving 4, and
    // commands still act.
    meter.instrument.faults().silent_from_query = 3;
    EXPECT_EQ(meter.ask("rout:state?"), "1");
    meter.send("ROUTe:SCAN:TIMER 1.5");
    EXPECT_EQ(meter.ask("rout:state?"), "1");
    EXPECT_EQ(meter.ask("rout:state?"), std::nullopt);
    EXPECT_EQ(meter.ask("*IDN?"), std::nullopt);
    // Commands still take effect; only the answers are missing.
    meter.send("ROUTe:SCAN:TIMER 2.5");
    EXPECT_DOUBLE_EQ(meter.instrument.scan_timer(), 2.5);
    EXPECT_EQ(meter.instrument.query_count(), 4);
}

TEST(SimulatedFaults, GarbageReplyToTheNthQueryOnly) {
    Meter meter(kKnown, 1);
    // Only the second query gets garbage: a non-empty reply that begins with something other than
    // a digit. The third answers normally again.
    meter.instrument.faults().garbage_reply_query = 2;
    EXPECT_EQ(meter.ask("rout:state?"), "1");
    const auto garbage = meter.ask("rout:state?");
    ASSERT_TRUE(garbage);
    EXPECT_NE(garbage, "1");
    EXPECT_FALSE(garbage->empty());
    EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(garbage->front())));
    EXPECT_EQ(meter.ask("rout:state?"), "1");
}

TEST(SimulatedFaults, LongReplyToTheNthQuery) {
    Meter meter(kKnown, 2, "SIM3002");
    meter.instrument.faults().long_reply_query = 2;
    EXPECT_EQ(meter.ask("rout:state?"), "2");
    ASSERT_EQ(meter.instrument.write("cal:sec:serial?\n"), VI_SUCCESS);
    std::vector<ViByte> buffer(1024);
    ViUInt32 got = 0;
    // The long reply fills the whole first read, starting with the real serial and a comma. The
    // second read returns the rest, ending in a line feed, and the next query answers normally.
    ASSERT_EQ(meter.instrument.read(buffer.data(), 1024, &got, kReadTimeout), VI_SUCCESS_MAX_CNT);
    ASSERT_EQ(got, 1024u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 8), "SIM3002,");
    // The rest waits for the next read and ends the line.
    ASSERT_EQ(meter.instrument.read(buffer.data(), 1024, &got, kReadTimeout), VI_SUCCESS);
    EXPECT_GT(got, 0u);
    EXPECT_EQ(buffer[got - 1], '\n');
    EXPECT_EQ(meter.ask("cal:sec:serial?"), "SIM3002");
}

TEST(SimulatedFaults, DroppedConnectionFailsEveryWriteAndRead) {
    Meter meter(kKnown, 1);
    meter.send("*IDN?");
    meter.instrument.faults().connection_dropped = true;
    ViByte buffer[64] = {};
    ViUInt32 got = 99;
    // A dropped connection fails every read and write at once with VI_ERROR_CONN_LOST. The pending
    // *IDN? reply is lost, got is zeroed, no virtual time passes, and the failed write is not
    // recorded.
    EXPECT_EQ(meter.instrument.read(buffer, 64, &got, kReadTimeout), VI_ERROR_CONN_LOST);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(meter.instrument.write("rout:state?\n"), VI_ERROR_CONN_LOST);
    EXPECT_EQ(meter.instrument.read(buffer, 64, &got, kReadTimeout), VI_ERROR_CONN_LOST);
    EXPECT_EQ(meter.clock.monotonic(), 0ms);  // fails at once, no timeout
    EXPECT_EQ(meter.instrument.received(), std::vector<std::string>{"*IDN?"});
}

}  // namespace
}  // namespace quillon::visa
