/*
 * Checks the per-slot read-back that asks a bound meter for each channel's function and stores a
 * short name per channel in the scan tables. It also checks the measuring-channel count, the
 * channel-table layout and the summary row built from those tables. The ChannelReadbackTest
 * fixture fills the instrument tables the way binding would, opens a session on a simulated
 * instrument, a LoopbackServer socket or a ScriptedMeter, and then runs meter_scan_func for slot
 * 0. Assertions look at the stored functions, the messages the meter received and the time on the
 * shared VirtualClock. bind or bind_to must come before read_back or any helper that reads the
 * tables, and the free-standing tests fill a SlotTables by hand instead.
 */
#include "scan/channel_readback.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "instrument/builtin_visa.h"
#include "instrument/transport.h"
#include "platform/clock.h"
#include "support/loopback_server.h"
#include "support/scripted_meter.h"
#include "support/virtual_clock.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using visa::BuiltinVisa;
using visa::ResourceEntry;
using visa::ViByte;
using visa::ViSession;
using visa::ViStatus;
using visa::ViUInt32;

// The tables a slot's read-back and channel table work on.
struct SlotTables {
    // The scan side holds each slot's channel functions, colours and scan setups; the instrument
    // side holds the sessions, discovery rows, slot table and device descriptions.
    ScanTables scan;
    InstrumentTables instruments;
};

// One instrument to bind: the resource, the model the discovery row names and its card.
struct Bench {
    ResourceEntry resource;
    QString model;
    // Card type number; card_info(card) gives its channel count, which bind_to copies into both
    // the discovery row and the slot table.
    int card = 0;
};

// The resource name is built from the model, so each model the tests use gets its own simulated
// resource; the card goes both to the simulated instrument and to the tables.
Bench simulated(const std::string& model, int card) {
    return {ResourceEntry::simulated_instrument("USB0::0x1AB1::" + model + "::INSTR", model, "SN1",
                                                card),
            QString::fromStdString(model), card};
}

// Every socket bench has the same resource name and differs only in the port of its
// LoopbackServer; model and card reach the tables only, since the socket entry is given neither.
Bench socket(std::uint16_t port, const QString& model, int card) {
    return {ResourceEntry::socket_instrument("TCPIP0::127.0.0.1::INSTR", "127.0.0.1", port), model,
            card};
}

// Binds slot 0 to one instrument the way binding leaves the tables: session at find
// position 0, discovery row 0, card type and channel count in the slot table.
class ChannelReadbackTest : public ::testing::Test {
  protected:
    // The raw pointer is taken before ownership moves into visa_, so instrument() can still reach
    // the simulated instrument afterwards.
    void bind(const Bench& bench) {
        auto builtin =
            std::make_unique<BuiltinVisa>(std::vector<ResourceEntry>{bench.resource}, clock_);
        builtin_ = builtin.get();
        bind_to(std::move(builtin), bench.resource.name, bench.model, bench.card);
    }

    void bind_to(std::unique_ptr<visa::VisaLibrary> visa, const std::string& name,
                 const QString& model, int card) {
        // The old transport goes before the tables and the VISA library it was constructed from
        // are replaced; tests that bind once per case go through here on every pass.
        transport_.reset();
        // Tables start empty on every bind, so a case in a loop never sees channel functions left
        // by the case before it.
        tables_ = SlotTables{};
        name_ = name;
        visa_ = std::move(visa);
        // The transport gets the same clock_ as the library, which is how a test can count the
        // waits between queries through clock_.elapsed().
        transport_ = std::make_unique<Transport>(tables_.instruments, *visa_, clock_);
        InstrumentTables& tables = tables_.instruments;
        // A failed ASSERT inside this helper returns from bind_to only; gtest marks the test
        // failed but the caller carries on.
        ASSERT_EQ(visa_->viOpenDefaultRM(&tables.default_rm), visa::VI_SUCCESS);
        ASSERT_EQ(visa_->viOpen(tables.default_rm, name_.c_str(), 0, 0, &tables.instr_sessions[0]),
                  visa::VI_SUCCESS);
        // Sets the session's timeout attribute to 300, in the milliseconds VISA uses for that
        // attribute.
        visa_->viSetAttribute(tables.instr_sessions[0], visa::VI_ATTR_TMO_VALUE, 300);
        // One instrument found and one discovery row, with session, row and slot all at index 0;
        // the slot's card type and channel count are copied from the row, and these fields are
        // what the read-back reads for slot 0.
        tables.find_count = 1;
        tables.found[0].found_model = model;
        tables.found[0].found_card_type = static_cast<std::int16_t>(card);
        tables.found[0].channel_count = static_cast<std::int16_t>(card_info(card).channel_count);
        tables.found[0].found_session_index = 0;
        tables.found_count = 1;
        tables.slot_table[0].slot_found_index = 0;
        tables.slot_table[0].slot_card_type = static_cast<std::int16_t>(card);
        tables.slot_table[0].channel_count = tables.found[0].channel_count;
        tables.slot_table[0].find_position = 0;
    }

    // Only used after bind() with a simulated() bench; the socket and scripted tests check what
    // their server or meter saw instead.
    visa::SimulatedInstrument& instrument() { return *builtin_->simulated(name_); }

    // Sets the instrument up as its front panel would, without the program.
    void configure(const std::vector<std::string>& commands) {
        for (const std::string& command : commands) {
            // These writes go straight to the simulated instrument, outside the transport, so they
            // add no wait to clock_ but do appear first in received(); the command is streamed
            // into the failure message.
            ASSERT_EQ(instrument().write(command), visa::VI_SUCCESS) << command;
        }
    }

    // Returns the status of meter_scan_func for slot 0, so a test can see a failing query end the
    // read-back.
    ViStatus read_back() {
        return meter_scan_func(tables_.scan, tables_.instruments, *transport_, 0);
    }
    // Kept as a double because count_measuring_channels returns one; the tests compare it with
    // whole numbers.
    double measuring() { return count_measuring_channels(tables_.scan, tables_.instruments, 0); }
    QStringList captions() {
        QStringList list;
        // Captions in cell order, which is channel order in every layout these tests check.
        for (const ChannelTableCell& cell :
             channel_table_layout(tables_.scan, tables_.instruments, 0).cells) {
            list << cell.caption;
        }
        return list;
    }

    // Channel numbers are 1-based; returning a reference lets a test plant an earlier read-back
    // value before read_back().
    QString& function(int channel_number) {
        return tables_.scan.channels[0][channel_number - 1].channel_function;
    }
    QStringList functions() {
        QStringList list;
        // Lists only the slot's channel_count entries, so a 10-channel card gives 10 names
        // although the table has room for 20.
        for (int c = 0; c < tables_.instruments.slot_table[0].channel_count; ++c) {
            list << tables_.scan.channels[0][c].channel_function;
        }
        return list;
    }

    // Messages the instrument received that start with prefix.
    std::vector<std::string> received_starting(const std::string& prefix) {
        std::vector<std::string> found;
        for (const std::string& message : instrument().received()) {
            // rfind from position 0 can only match at the start, so this is a starts-with test;
            // the prefix rout:scan:func? keeps the function queries and skips rout:clos?.
            if (message.rfind(prefix, 0) == 0) {
                found.push_back(message);
            }
        }
        return found;
    }

    // The exact lowercase text the read-back sends for each channel, in the order the numbers are
    // given, for comparing with received messages.
    static std::vector<std::string> function_queries(std::initializer_list<int> channels) {
        std::vector<std::string> list;
        for (const int n : channels) {
            list.push_back("rout:scan:func? " + std::to_string(n));
        }
        return list;
    }

    // Virtual time shared by the library and the transport; elapsed() shows how many query waits
    // the read-back spent.
    VirtualClock clock_;
    SlotTables tables_;
    std::string name_;
    std::unique_ptr<visa::VisaLibrary> visa_;
    // Not owning; points into visa_ once bind() has run and stays null until then.
    BuiltinVisa* builtin_ = nullptr;
    // Declared after visa_, so the transport is destroyed before the library when the fixture goes
    // away.
    std::unique_ptr<Transport> transport_;
};

// count copies of text; a count of 0 or less gives an empty list.
QStringList repeated(const QString& text, int count) {
    QStringList list;
    for (int i = 0; i < count; ++i) {
        list << text;
    }
    return list;
}

TEST_F(ChannelReadbackTest, SecondPairOfAFourWireChannelBecomesNone) {
    struct Case {
        const char* what;
        int card;
        int owner;    // channel number set to 4-wire resistance
        int partner;  // channel number the instrument takes as its second pair
        // Measuring count expected once the partner drops out.
        double measuring;
    };
    // The partner lies five channels on when ten channels measure and ten on when twenty do: 3
    // pairs with 13 on the 20-channel card, 2 with 7 on the 10-channel card and on the relay card.
    // Measuring is the count less the partner, 19 or 9, and the relay card's ten relays never
    // count, so it also gives 9.
    const Case cases[] = {
        {"20-channel card", 2, 3, 13, 19},
        {"10-channel card", 1, 2, 7, 9},
        {"relay card, channels 1-5 pair with 6-10", 5, 2, 7, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bind(simulated("TM-620A", c.card));
        configure({"rout:scan:func " + std::to_string(c.owner) + ",\"FRES\""});
        // Whatever the instrument says for the partner, it takes no reading of its own:
        // here its reply is garbled.
        const int relay_query = c.card == 5 ? 1 : 0;
        // The garbled reply is the partner-th query from now, one later on the relay card, whose
        // relay-state query goes before the function queries; for owner 2 on card 5 that is
        // query_count + 1 + 7.
        instrument().faults().garbage_reply_query =
            instrument().query_count() + relay_query + c.partner;

        EXPECT_EQ(read_back(), visa::VI_SUCCESS);

        const int count = card_info(c.card).channel_count;
        QStringList expected;
        // Expected: the owner 4W, the partner NONE, the relay card's channels 11 to 20 open (NO)
        // because none was closed, and every other channel DCV.
        for (int n = 1; n <= count; ++n) {
            if (n == c.owner) {
                expected << QStringLiteral("4W");
            } else if (n == c.partner) {
                expected << QStringLiteral("NONE");
            } else if (c.card == 5 && n > 10) {
                expected << QStringLiteral("NO");
            } else {
                expected << QStringLiteral("DCV");
            }
        }
        EXPECT_EQ(functions(), expected);
        EXPECT_EQ(measuring(), c.measuring);
    }
}

TEST_F(ChannelReadbackTest, RelayChannelsComeFromTheRelayStatesWithoutFunctionQueries) {
    bind(simulated("TM-620A", 5));
    // Relays 101 and 103 come back as channels 11 and 13.
    configure({"ROUT:CLOS (@101,103)"});
    function(15) = QStringLiteral("NC");  // an earlier read-back; the relay is open now

    EXPECT_EQ(read_back(), visa::VI_SUCCESS);

    // Channels 1 to 10 read DCV; 11 and 13 are closed (NC) and the rest, 15 included, open (NO).
    QStringList expected = repeated(QStringLiteral("DCV"), 10);
    expected << QStringList{"NC", "NO", "NC"} << repeated(QStringLiteral("NO"), 7);
    EXPECT_EQ(functions(), expected);

    // The configure write is in the log too, then the relay-state query, then function queries for
    // channels 1 to 10 only.
    std::vector<std::string> sent = {"ROUT:CLOS (@101,103)", "rout:clos?"};
    const auto queries = function_queries({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    sent.insert(sent.end(), queries.begin(), queries.end());
    EXPECT_EQ(instrument().received(), sent) << "relays 11 to 20 are never asked for a function";
    // Eleven queries at 50 ms of virtual time each; the configure write adds none.
    EXPECT_EQ(clock_.elapsed(), 11 * 50ms)
        << "the relay states are a query like the others, with its wait";
    EXPECT_EQ(measuring(), 10) << "relays never count as measuring";
}

TEST_F(ChannelReadbackTest, ShortRelayReplyLeavesTheMissingRelaysOpen) {
    // Digits at every other character: channel 11 at index 20, 12 at 22, 13 at 24, 14 at
    // 26; the reply ends there, so channels 15 to 20 read as 0.
    LoopbackServer server([](const std::string& line) {
        // Every line but the relay query gets a quoted VOLT, which reads back as DCV.
        if (line == "rout:clos?") {
            // Fourteen fields; the 7 for channel 14 still reads as closed, as the expected list
            // shows.
            return std::vector{LoopbackServer::Action::send("0,0,0,0,0,0,0,0,0,0,1,1,0,7\n")};
        }
        return std::vector{LoopbackServer::Action::send("\"VOLT\"\n")};
    });
    bind(socket(server.port(), QStringLiteral("TM-620A"), 5));

    EXPECT_EQ(read_back(), visa::VI_SUCCESS);

    QStringList expected = repeated(QStringLiteral("DCV"), 10);
    expected << QStringList{"NC", "NC", "NO", "NC"} << repeated(QStringLiteral("NO"), 6);
    EXPECT_EQ(functions(), expected);
    // received() holds the raw byte stream, so a match at position 0 shows both the order of the
    // queries and the single line feed after each one.
    EXPECT_EQ(server.received().rfind("rout:clos?\nrout:scan:func? 1\n", 0), 0u)
        << "the relay query goes out first, ended by one line feed";
}

TEST_F(ChannelReadbackTest, CurrentChannelsKeepTheirFunctionAndAreNotAsked) {
    bind(simulated("TM-620A", 1));
    // Current functions are planted before the read-back; channels 1, 4 and 9 are then skipped, so
    // only seven function queries go out.
    function(1) = QStringLiteral("DCI");
    function(4) = QStringLiteral("ACI");
    function(9) = QStringLiteral("DCI");
    function(2) = QStringLiteral("ACV");  // an earlier read-back is replaced

    EXPECT_EQ(read_back(), visa::VI_SUCCESS);

    EXPECT_EQ(functions(),
              (QStringList{"DCI", "DCV", "DCV", "ACI", "DCV", "DCV", "DCV", "DCV", "DCI", "DCV"}));
    EXPECT_EQ(received_starting("rout:scan:func?"), function_queries({2, 3, 5, 6, 7, 8, 10}));
    // The meter still reports a voltage on channel 1, so the DCI kept there comes from the tables
    // and not from any reply.
    EXPECT_EQ(instrument().channel_function(1), "\"VOLT\"") << "the meter reports a voltage";
}

TEST_F(ChannelReadbackTest, TemperatureChannelsAskForTheTransducerInTheModelsDialect) {
    struct Case {
        std::string model;
        std::string set_frtd;
        std::vector<std::string> transducer_queries;
    };
    // TM-620A writes the channel list in parentheses and DM-3058E as a bare @n, both in the
    // setting and in the transducer query.
    const Case cases[] = {
        {"TM-620A",
         "SENSe:TEMP:TRAN FRTD,(@3)",
         {"TEMPerature:TRANsducer? (@3)", "TEMPerature:TRANsducer? (@5)",
          "TEMPerature:TRANsducer? (@8)"}},
        {"DM-3058E",
         "SENSe:TEMP:TRAN FRTD,@3",
         {"TEMPerature:TRANsducer? @3", "TEMPerature:TRANsducer? @5",
          "TEMPerature:TRANsducer? @8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // Thermocouple card at power-on: channels 1-4 thermocouples, 5 a 2-wire RTD.
        bind(simulated(c.model, 3));
        configure({"rout:scan:func 3,\"TEMP\"", c.set_frtd});
        // Makes sure the setting took before the read-back depends on it.
        ASSERT_EQ(instrument().transducer(3), "FRTD");

        EXPECT_EQ(read_back(), visa::VI_SUCCESS);

        // Channel 8 carries the second pair of the 4-wire RTD on channel 3.
        EXPECT_EQ(functions(), (QStringList{"TCOUPL", "TCOUPL", "FRTD", "TCOUPL", "TEMP", "DCV",
                                            "DCV", "NONE", "DCV", "DCV"}));
        // Transducer queries go to channels 3, 5 and 8 in that order; channel 8 is still asked
        // even though it ends as NONE.
        EXPECT_EQ(received_starting("TEMPerature:TRANsducer?"), c.transducer_queries);
    }
}

TEST_F(ChannelReadbackTest, ThreeAndFourWireTransducersTakeTheirPartnerChannel) {
    bind(simulated("TM-620A", 3));
    // TRTD on channel 2 and FTH on channel 4, each of which takes a partner five channels on.
    configure({"rout:scan:func 2,\"TEMP\"", "SENSe:TEMP:TRAN TRTD,(@2)",
               "rout:scan:func 4,\"TEMP\"", "SENSe:TEMP:TRAN FTH,(@4)"});

    EXPECT_EQ(read_back(), visa::VI_SUCCESS);

    // Channels 7 and 9 carry the second pairs; the 2-wire RTD on 5 leaves 10 free.
    EXPECT_EQ(functions(), (QStringList{"TCOUPL", "TEMP", "TCOUPL", "TEMP", "TEMP", "DCV", "NONE",
                                        "DCV", "NONE", "DCV"}));
    // Ten channels less the partners 7 and 9; TRTD and FTH are stored as plain TEMP, unlike FRTD.
    EXPECT_EQ(measuring(), 8);
}

TEST_F(ChannelReadbackTest, RepliesAreTrimmedAndUnknownOnesStoredAsTheyCame) {
    // Traced through the read-back: RES becomes 2W, VOLT:AC becomes ACV and TCO becomes TCOUPL;
    // PER, FREQ and NONE keep their names without quotes, while PERIOD and CURR are unknown and
    // kept with their quotes. Spaces around RES and FRTD are trimmed first, and TEMP becomes FRTD
    // when the transducer says FRTD but stays TEMP for THER.
    const std::map<std::string, std::string> replies = {
        {"rout:scan:func? 1", "\"PERIOD\"\n"},    {"rout:scan:func? 2", "\"CURR\"\n"},
        {"rout:scan:func? 3", "  \"RES\"  \n"},   {"rout:scan:func? 4", "\"VOLT:AC\"\n"},
        {"rout:scan:func? 5", "\"NONE\"\n"},      {"rout:scan:func? 6", "\"TEMP\"\n"},
        {"rout:scan:func? 7", "\"TEMP\"\n"},      {"rout:scan:func? 8", "\"PER\"\n"},
        {"rout:scan:func? 9", "\"TCO\"\n"},       {"rout:scan:func? 10", "\"FREQ\"\n"},
        {"TEMPerature:TRANsducer? @6", "THER\n"}, {"TEMPerature:TRANsducer? @7", " FRTD \n"},
    };
    // Any line not in the map gets a bare line feed.
    LoopbackServer server([&replies](const std::string& line) {
        const auto reply = replies.find(line);
        return std::vector{
            LoopbackServer::Action::send(reply == replies.end() ? "\n" : reply->second)};
    });
    // The LAN-METER model uses the bare @n channel form, as the transducer keys show.
    bind(socket(server.port(), QStringLiteral("LAN-METER"), 1));

    EXPECT_EQ(read_back(), visa::VI_SUCCESS);

    EXPECT_EQ(functions(), (QStringList{"\"PERIOD\"", "\"CURR\"", "2W", "ACV", "NONE", "TEMP",
                                        "FRTD", "PER", "TCOUPL", "FREQ"}));
}

TEST_F(ChannelReadbackTest, LineFeedsInsideAWholeReplyAreDroppedBeforeItIsTrimmed) {
    // A meter on a bus with an end indicator delivers each reply in one read, here with
    // a leading empty line and padding around the function.
    bind_to(std::make_unique<testing::ScriptedMeter>(std::map<std::string, std::string>{
                {"rout:scan:func? 1", "\n \"VOLT\"\n"},
                {"rout:scan:func? 2", "\r\n\"FRES\" \r\n"},
                {"rout:scan:func? 3", "\"VOLT:AC\"\n\n"},
                {"rout:scan:func? 4", "\"VOLT\"\n"},
                {"rout:scan:func? 5", "\"VOLT\"\n"},
                {"rout:scan:func? 6", "\"VOLT\"\n"},
                {"rout:scan:func? 7", "\"FRES\"\n"},
                {"rout:scan:func? 8", "\"VOLT\"\n"},
                {"rout:scan:func? 9", "\"VOLT\"\n"},
                {"rout:scan:func? 10", "\"VOLT\"\n"},
            }),
            "USB0::0x1AB1::0x0C94::SN9::INSTR", QStringLiteral("TM-620A"), 1);

    EXPECT_EQ(read_back(), visa::VI_SUCCESS);

    // The leading empty line and the CR LF around FRES do not cut the reply short: channel 1 reads
    // DCV and 2 reads 4W, whose partner 7 is NONE whatever its own reply says.
    EXPECT_EQ(functions(),
              (QStringList{"DCV", "4W", "ACV", "DCV", "DCV", "DCV", "NONE", "DCV", "DCV", "DCV"}));
    // Captions take the stored name in the form CH n(name).
    const QStringList shown = captions();
    ASSERT_EQ(shown.size(), 10);
    EXPECT_EQ(shown[0], QStringLiteral("CH 1(DCV)"));
    EXPECT_EQ(shown[1], QStringLiteral("CH 2(4W)"));
    EXPECT_EQ(shown[6], QStringLiteral("CH 7(NONE)"));
    // Ten channels less partner 7.
    EXPECT_EQ(measuring(), 9);
}

TEST_F(ChannelReadbackTest, CarriageReturnLineFeedMetersReadBackAsLineFeedMeters) {
    // Every kind of channel the read-back tells apart: plain functions, a 4-wire
    // resistance and a 4-wire RTD, each taking its partner five channels on.
    const std::map<std::string, std::string> replies = {
        {"rout:scan:func? 1", "\"VOLT\""},      {"rout:scan:func? 2", "\"FRES\""},
        {"rout:scan:func? 3", "\"TEMP\""},      {"rout:scan:func? 4", "\"VOLT:AC\""},
        {"rout:scan:func? 5", "\"RES\""},       {"rout:scan:func? 6", "\"FREQ\""},
        {"rout:scan:func? 7", "\"FRES\""},      {"rout:scan:func? 8", "\"TEMP\""},
        {"rout:scan:func? 9", "\"TCO\""},       {"rout:scan:func? 10", "\"PER\""},
        {"TEMPerature:TRANsducer? @3", "FRTD"}, {"TEMPerature:TRANsducer? @8", "FRTD"},
    };
    // Channel 2's FRES takes 7 and channel 3's 4-wire RTD takes 8, so 8 of the 10 channels
    // measure, with either line ending.
    const QStringList expected = {"DCV",  "4W",   "FRTD", "ACV",    "2W",
                                  "FREQ", "NONE", "NONE", "TCOUPL", "PER"};
    // ending is a fresh copy on each pass; the lambda captures it and replies by reference, which
    // holds because the server is built and destroyed within the same pass.
    for (const std::string ending : {"\n", "\r\n"}) {
        SCOPED_TRACE(ending == "\n" ? "LF" : "CR LF");
        LoopbackServer server([&replies, &ending](const std::string& line) {
            const auto reply = replies.find(line);
            return std::vector{LoopbackServer::Action::send(
                (reply == replies.end() ? std::string() : reply->second) + ending)};
        });
        // Binding again on each pass gives the new server fresh tables and a new transport.
        bind(socket(server.port(), QStringLiteral("LAN-METER"), 1));

        EXPECT_EQ(read_back(), visa::VI_SUCCESS);

        EXPECT_EQ(functions(), expected);
        EXPECT_EQ(measuring(), 8);
        EXPECT_EQ(captions().value(2), QStringLiteral("CH 3(FRTD)"));
    }
}

TEST_F(ChannelReadbackTest, FailedQueryEndsTheReadBackAndLeavesLaterChannelsAlone) {
    bind(simulated("TM-620A", 2));
    // Every channel of the 20-channel card starts as ACV, so any channel the read-back never
    // rewrote stays visible.
    for (int n = 1; n <= 20; ++n) {
        function(n) = QStringLiteral("ACV");
    }
    // The fourth query from now goes unanswered; card 2 sends no relay query, so that is channel
    // 4's function query.
    instrument().faults().silent_from_query = instrument().query_count() + 4;

    // The caller decides what the failure means; the read-back only reports it.
    EXPECT_EQ(read_back(), visa::VI_ERROR_TMO);

    // Channels 1 to 3 were read; channel 4, whose query timed out, keeps ACV, as do 5 to 20.
    QStringList expected = repeated(QStringLiteral("DCV"), 3);
    expected << repeated(QStringLiteral("ACV"), 17);
    EXPECT_EQ(functions(), expected);
    // Nothing is sent after the query that failed.
    EXPECT_EQ(received_starting("rout:scan:func?"), function_queries({1, 2, 3, 4}));
}

TEST_F(ChannelReadbackTest, SlotWithoutChannelsSendsNothing) {
    bind(simulated("TM-620A", 1));
    // Overrides the slot's count after binding; the read-back, the count and the layout all go by
    // this field and not by the card type.
    tables_.instruments.slot_table[0].channel_count = 0;

    EXPECT_EQ(read_back(), visa::VI_SUCCESS);

    EXPECT_TRUE(instrument().received().empty());
    EXPECT_EQ(measuring(), 0);
    EXPECT_TRUE(captions().isEmpty());
}

TEST(CountMeasuringChannels, SkipsNoneAndRelayChannels) {
    struct Case {
        const char* what;
        int card;
        std::map<int, QString> functions;  // channel number -> function; others "DCV"
        double expected;
    };
    // Both maps cover 20 channels; the relay map holds NC for odd and NO for even channels 11 to
    // 20, and channel 3 is NONE.
    std::map<int, QString> all_none;
    std::map<int, QString> relays_closed_and_open;
    for (int n = 1; n <= 20; ++n) {
        all_none[n] = QStringLiteral("NONE");
        if (n > 10) {
            relays_closed_and_open[n] = n % 2 ? QStringLiteral("NC") : QStringLiteral("NO");
        }
    }
    relays_closed_and_open[3] = QStringLiteral("NONE");
    // The three spellings give 18 of 20, so two are skipped and one still counts. Card 4 is taken
    // here as a 10-channel card, so only its first ten NONE entries matter. The relay card
    // measures on channels 1 to 10 only: with channel 3 NONE that leaves 9, and with every entry
    // DCV the relays still add nothing.
    const Case cases[] = {
        {"10 channels, all measuring", 1, {}, 10},
        {"20 channels, all NONE", 2, all_none, 0},
        {"10 channels, all NONE", 4, all_none, 0},
        {"function containing NONE", 2, {{5, "\"NONE\""}, {6, " NONE "}, {7, "none"}}, 18},
        {"relay card", 5, relays_closed_and_open, 9},
        {"relay card, relay channels never count", 5, {}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SlotTables state;
        // Slot 2 is used so the count is seen to read the slot it is given; only card type and
        // channel count are set there.
        state.instruments.slot_table[2].slot_card_type = static_cast<std::int16_t>(c.card);
        state.instruments.slot_table[2].channel_count =
            static_cast<std::int16_t>(card_info(c.card).channel_count);
        // All 20 entries are filled even on 10-channel cards, so entries past the channel count
        // must be ignored.
        for (int n = 1; n <= 20; ++n) {
            const auto it = c.functions.find(n);
            state.scan.channels[2][n - 1].channel_function =
                it == c.functions.end() ? QStringLiteral("DCV") : it->second;
        }
        EXPECT_EQ(count_measuring_channels(state.scan, state.instruments, 2), c.expected);
    }
}

TEST(ChannelTableLayout, CaptionsAndValueCellsFollowTheChannelCount) {
    for (const int card : {1, 2}) {
        const int count = card_info(card).channel_count;
        SCOPED_TRACE(count);
        SlotTables state;
        state.instruments.slot_table[1].slot_card_type = static_cast<std::int16_t>(card);
        state.instruments.slot_table[1].channel_count = static_cast<std::int16_t>(count);
        for (int c = 0; c < count; ++c) {
            state.scan.channels[1][c].channel_function = QStringLiteral("DCV");
            // A different colour per channel, so a value cell carrying another channel's colour
            // fails with the channel named.
            state.scan.channels[1][c].channel_color = rgb_value(c, 2 * c, 255 - c);
        }
        state.scan.channels[1][2].channel_function = QStringLiteral("  4W ");
        state.scan.channels[1][count - 1].channel_function = QStringLiteral("NONE");

        const ChannelTableLayout layout = channel_table_layout(state.scan, state.instruments, 1);

        // Each line of ten channels takes a caption row and a value row below it: two rows for 10
        // channels, four for 20.
        EXPECT_EQ(layout.rows, count == 10 ? 2 : 4);
        ASSERT_EQ(layout.cells.size(), static_cast<std::size_t>(count));
        const ChannelTableCell& first = layout.cells[0];
        EXPECT_EQ(std::make_tuple(first.row, first.column, first.caption),
                  std::make_tuple(0, 0, QStringLiteral("CH 1(DCV)")));
        EXPECT_EQ(layout.cells[2].caption, QStringLiteral("CH 3(4W)")) << "function trimmed";
        const ChannelTableCell& tenth = layout.cells[9];
        EXPECT_EQ(std::make_pair(tenth.row, tenth.column), std::make_pair(0, 9));
        const ChannelTableCell& last = layout.cells.back();
        EXPECT_EQ(last.caption, QStringLiteral("CH %1(NONE)").arg(count));
        if (count == 20) {
            // Channel 11 starts the second line at row 2, column 0, below the first line's value
            // row.
            const ChannelTableCell& eleventh = layout.cells[10];
            EXPECT_EQ(std::make_tuple(eleventh.row, eleventh.column, eleventh.caption),
                      std::make_tuple(2, 0, QStringLiteral("CH 11(DCV)")));
            EXPECT_EQ(std::make_pair(last.row, last.column), std::make_pair(2, 9));
        }
        // Collecting positions in a set catches two channels placed on the same cell.
        std::set<std::pair<int, int>> places;
        for (int c = 0; c < count; ++c) {
            const ChannelTableCell& cell = layout.cells[static_cast<std::size_t>(c)];
            places.insert({cell.row, cell.column});
            EXPECT_EQ(cell.value_color, rgb_value(c, 2 * c, 255 - c)) << "channel " << c + 1;
            EXPECT_LT(cell.row + 1, layout.rows) << "the value row lies inside the table";
        }
        EXPECT_EQ(places.size(), static_cast<std::size_t>(count)) << "one cell per channel";
    }
}

TEST(SummaryRow, ShowsEachBoundSlotsScanControl) {
    const QDateTime start(QDate(2026, 3, 14), QTime(9, 30, 15));
    const QDateTime stop(QDate(2026, 3, 14), QTime(17, 5, 0));
    SlotTables state;
    // Descriptions are taken by slot index; there are three, so slot 3 has none.
    state.instruments.connect_scan_device = QStringList{
        "SN1  20 Channels Scanner Card", "SN2 SSR Card", "SN3 10 ch + 10 relay -- 20ch"};
    ScanSetup& first = state.scan.setups[0];
    // Setup 0 counts readings (mode 0), with neither start nor stop time enabled.
    first.scan_type = QStringLiteral("SCAN");
    first.count_mode = 0;
    first.count_value = QStringLiteral("25");
    first.scan_interval = QStringLiteral("0.5");
    ScanSetup& second = state.scan.setups[1];
    // The scan type is shown without its command path: rout:scan:STEP shows as STEP.
    second.scan_type = QStringLiteral("rout:scan:STEP");
    second.count_mode = 1;
    second.count_value = QStringLiteral("3");
    second.scan_interval = QStringLiteral("2");
    second.start_time_enabled = 1;
    second.start_time = start;
    second.stop_time_enabled = 1;
    second.stop_time = stop;
    ScanSetup& third = state.scan.setups[2];
    // Mode 2 shows Default in the count column and user as the stop, whatever count_value holds;
    // scan type and interval, left unset, show as SCAN and 0.5.
    third.count_mode = 2;
    third.count_value = QStringLiteral("40");
    third.start_time = start;  // not enabled: not shown
    third.stop_time = stop;

    // Date and time text follows the locale passed in: US short form here, German day-first with a
    // 24-hour clock below.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    using Row = std::array<QString, 6>;
    EXPECT_EQ(summary_row(state.scan, state.instruments, 0, us),
              (Row{"SN1  20 Channels Scanner Card", "SCAN", "25", "0.5", "Immediately",
                   "After 25 readings"}));
    EXPECT_EQ(summary_row(state.scan, state.instruments, 1, us),
              (Row{"SN2 SSR Card", "STEP", "3", "2", "3/14/26 9:30:15 AM",
                   "After 3 scans or 3/14/26 5:05:00 PM"}));
    EXPECT_EQ(
        summary_row(state.scan, state.instruments, 2, us),
        (Row{"SN3 10 ch + 10 relay -- 20ch", "SCAN", "Default", "0.5", "Immediately", "user"}));

    const QLocale german(QLocale::German, QLocale::Germany);
    const Row row = summary_row(state.scan, state.instruments, 1, german);
    EXPECT_EQ(row[4], QStringLiteral("14.03.26 09:30:15"));
    EXPECT_EQ(row[5], QStringLiteral("After 3 scans or 14.03.26 17:05:00"));

    EXPECT_EQ(summary_row(state.scan, state.instruments, 3, us)[0], QString())
        << "no description for an unbound slot";
}

// The stop column says what ends the slot's run, as the settings window set it.
TEST(SummaryRow, TheStopColumnSaysWhatEndsTheRun) {
    struct Case {
        int count_mode;
        const char* count_value;
        bool stop_time;
        const char* shown;
    };
    // Mode 1 counts scans and mode 0 readings, with the singular for a count of 1; mode 2 shows
    // user, or the stop time alone once one is enabled, and mode 1 with a stop time joins both
    // with or.
    const Case cases[] = {
        {1, "100", false, "After 100 scans"},
        {1, "1", false, "After 1 scan"},
        {0, "25", false, "After 25 readings"},
        {0, "1", false, "After 1 reading"},
        {2, "10", false, "user"},
        {2, "10", true, "1/5/26 9:00:00 AM"},
        {1, "4", true, "After 4 scans or 1/5/26 9:00:00 AM"},
    };
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.count_mode << " count " << c.count_value
                                          << (c.stop_time ? " with stop time" : ""));
        SlotTables state;
        state.instruments.connect_scan_device = QStringList{"SN1 SSR Card"};
        ScanSetup& setup = state.scan.setups[0];
        setup.count_mode = c.count_mode;
        setup.count_value = QString::fromLatin1(c.count_value);
        setup.stop_time_enabled = c.stop_time ? 1 : 0;
        // The stop time is always set; only stop_time_enabled decides whether it shows.
        setup.stop_time = QDateTime(QDate(2026, 1, 5), QTime(9, 0));
        EXPECT_EQ(summary_row(state.scan, state.instruments, 0, us)[5],
                  QString::fromLatin1(c.shown));
    }
}

}  // namespace
}  // namespace quillon
