/*
 * Tests Transport, which sends text commands to instruments through a BuiltinVisa and hands back
 * Reply values. The fixture fills InstrumentTables the way discovery would: it opens the resource
 * manager, opens one session per resource with a 300 ms timeout, lists chosen positions as found
 * rows and binds slot s to row s. That lets send_command's slot number reach a session through
 * slot_table, found and instr_sessions. A VirtualClock measures how long a query waited without
 * real waiting. Free functions are covered too: clean_reply's trimming, model_dialect's exact
 * model list, and close_instruments releasing sessions, the find list and the resource manager.
 */
#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "instrument/builtin_visa.h"
#include "instrument/transport.h"
#include "platform/clock.h"
#include "support/loopback_server.h"
#include "support/scripted_dialogs.h"
#include "support/virtual_clock.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::ScriptedDialogs;
using visa::BuiltinVisa;
using visa::ResourceEntry;

// Card 0 is used below for a meter without a scanner card; the other arguments go through to the
// simulated instrument unchanged.
ResourceEntry simulated(std::string name, std::string model, std::string serial, int card) {
    return ResourceEntry::simulated_instrument(std::move(name), std::move(model), std::move(serial),
                                               card);
}

// The resource talks to a real TCP socket on the loopback address, so a LoopbackServer on that
// port supplies the replies.
ResourceEntry socket(std::string name, std::uint16_t port) {
    return ResourceEntry::socket_instrument(std::move(name), "127.0.0.1", port);
}

// Opens every resource in order as discovery would (find position = list position),
// lists the given positions as discovery rows and binds slot s to row s.
class TransportTest : public ::testing::Test {
  protected:
    // Replaces any earlier visa and transport, and clears names_ first so position i always means
    // the i-th resource of this call. Transport keeps references to tables_ and visa_, which must
    // outlive it.
    void open(std::vector<ResourceEntry> resources, const std::vector<int>& listed_positions) {
        names_.clear();
        for (const auto& entry : resources) {
            names_.push_back(entry.name);
        }
        // The names are copied into names_ before this, because resources is moved into the
        // BuiltinVisa here.
        visa_ = std::make_unique<BuiltinVisa>(std::move(resources), clock_);
        transport_ = std::make_unique<Transport>(tables_, *visa_, clock_);
        // A failed ASSERT inside this helper returns only from open, not from the calling test.
        ASSERT_EQ(visa_->viOpenDefaultRM(&tables_.default_rm), visa::VI_SUCCESS);
        for (std::size_t i = 0; i < names_.size(); ++i) {
            // Resource i gets session i, so a find position is also the index into instr_sessions.
            ASSERT_EQ(visa_->viOpen(tables_.default_rm, names_[i].c_str(), 0, 0,
                                    &tables_.instr_sessions[i]),
                      visa::VI_SUCCESS);
            // The 300 ms set here is the exact time the unbound exchange test expects a silent
            // resource to cost.
            visa_->viSetAttribute(tables_.instr_sessions[i], visa::VI_ATTR_TMO_VALUE, 300);
        }
        // find_count counts every opened resource, while found_count below counts only the listed
        // rows.
        tables_.find_count = static_cast<std::int32_t>(names_.size());
        // Example: listed {1, 2} gives row 0 session index 1 and the model of resource 1, and slot
        // 0 gets found row 0 with find position 1.
        for (std::size_t row = 0; row < listed_positions.size(); ++row) {
            tables_.found[row].found_session_index =
                static_cast<std::int16_t>(listed_positions[row]);
            tables_.found[row].found_model =
                QString::fromStdString(visa_->resources()[listed_positions[row]].simulated.model);
            tables_.slot_table[row].slot_found_index = static_cast<std::int16_t>(row);
            tables_.slot_table[row].find_position =
                static_cast<std::int16_t>(listed_positions[row]);
        }
        // A test can lower this afterwards to leave the later slots without a row, as
        // UnboundSlotHasNoSessionAndSendsNothing does.
        tables_.found_count = static_cast<std::int16_t>(listed_positions.size());
    }

    // Looks the simulated instrument up by the resource name, so the position must name a
    // simulated resource.
    visa::SimulatedInstrument& instrument(int position) {
        return *visa_->simulated(names_[static_cast<std::size_t>(position)]);
    }

    // Declared before visa_ and transport_, so it is built before them and destroyed after both,
    // which use it.
    VirtualClock clock_;
    // Transport is not given this object; the failed-read test checks that it stays without
    // messages.
    ScriptedDialogs dialogs_;
    InstrumentTables tables_;
    std::vector<std::string> names_;
    std::unique_ptr<BuiltinVisa> visa_;
    // Declared last, so it is destroyed first, while the tables and visa it refers to still exist.
    std::unique_ptr<Transport> transport_;
};

TEST_F(TransportTest, CommandWithoutQuestionMarkIsWrittenWithLineFeedAndNotRead) {
    open({simulated("USB0::1::INSTR", "TM-620A", "S1", 1)}, {0});

    const Reply reply = transport_->send_command(QStringLiteral("rout:scan:count 5"), 0);

    EXPECT_EQ(reply.count, 18u);  // 17 characters and the line feed
    EXPECT_EQ(reply.status, visa::VI_SUCCESS);
    EXPECT_TRUE(reply.text.isEmpty());
    // The instrument records the command without the line feed that Transport added.
    EXPECT_EQ(instrument(0).received().back(), "rout:scan:count 5");
    EXPECT_EQ(instrument(0).scan_count(), 5);
    EXPECT_EQ(clock_.elapsed(), 0ms) << "a command that is no query waits for nothing";
}

// The question mark sits in the middle of the command, yet it still makes a query.
TEST_F(TransportTest, QuestionMarkAnywhereMakesAQueryThatWaitsAndReads) {
    // The other-model dialect: bare channel list after the question mark.
    open({simulated("USB0::1::INSTR", "DM-3058E", "S1", 3)}, {0});
    // These two commands set channel 3 to RTD, so the query below has something to answer.
    transport_->send_command(QStringLiteral("rout:scan:func 3,\"TEMP\""), 0);
    transport_->send_command(QStringLiteral("SENSe:TEMP:TRAN RTD ,@3"), 0);
    ASSERT_EQ(clock_.elapsed(), 0ms);

    const Reply reply = transport_->send_command(QStringLiteral("TEMPerature:TRANsducer? @3"), 0);

    // A query waits at least 50 ms before reading, unlike the two writes above.
    EXPECT_GE(clock_.elapsed(), 50ms);
    EXPECT_EQ(reply.status, visa::VI_SUCCESS);
    EXPECT_EQ(reply.text, QStringLiteral("RTD"));
}

// Slot 1 leads to slot_table[1], whose find position 2 picks instr_sessions[2], the resource with
// serial SECOND.
TEST_F(TransportTest, SlotReachesItsSessionThroughTheFindPosition) {
    // Position 0 is a meter without a scanner card, so the first listed row is the
    // resource at position 1 and the second at position 2.
    open({simulated("GPIB0::1::INSTR", "LX4400", "NOCARD", 0),
          simulated("GPIB0::2::INSTR", "TM-620A", "FIRST", 1),
          simulated("GPIB0::3::INSTR", "TM-610A", "SECOND", 2)},
         {1, 2});

    EXPECT_EQ(transport_->send_command(QStringLiteral("cal:sec:serial?"), 1).text,
              QStringLiteral("SECOND"));
    EXPECT_TRUE(instrument(0).received().empty());
    EXPECT_TRUE(instrument(1).received().empty());
    EXPECT_EQ(instrument(2).received(), std::vector<std::string>{"cal:sec:serial?"});
}

TEST_F(TransportTest, FailedReadIsReturnedAndReportedToNobody) {
    open({simulated("USB0::1::INSTR", "TM-620A", "S1", 1)}, {0});
    // The instrument stops answering from its first query on, so the read runs into the timeout.
    instrument(0).faults().silent_from_query = 1;

    const Reply reply = transport_->send_command(QStringLiteral("rout:scan:state?"), 0);

    EXPECT_FALSE(reply.ok());
    EXPECT_EQ(reply.status, visa::VI_ERROR_TMO);
    EXPECT_TRUE(reply.text.isEmpty());
    EXPECT_TRUE(dialogs_.messages().empty());
    // Reading again still fails, and neither call reports to the dialogs.
    EXPECT_FALSE(transport_->read_reply(0).ok());
    EXPECT_TRUE(dialogs_.messages().empty());
}

// A resource discovery is asking, not bound to any slot: the bytes go as given, with no
// line feed added, and the reply comes back as it arrived, without the query's wait.
TEST_F(TransportTest, AnUnboundExchangeWritesTheBytesAsGivenAndReadsOnceWithoutWaiting) {
    // With no listed positions, no slot has a session, which the assertion below confirms.
    open({simulated("USB0::1::INSTR", "TM-620A", "S1", 1),
          simulated("USB0::2::INSTR", "DM-3058E", "S2", 2)},
         {});
    ASSERT_EQ(transport_->session_of(0), visa::VI_NULL);

    const Reply reply = transport_->exchange_unbound(tables_.instr_sessions[1], "*IDN?");

    EXPECT_EQ(instrument(1).received(), std::vector<std::string>{"*IDN?"});
    EXPECT_TRUE(instrument(0).received().empty());
    EXPECT_TRUE(reply.ok());
    // Unlike send_command's cleaned text, the reply keeps its line feed, and count equals the
    // text's length.
    EXPECT_EQ(reply.text, QStringLiteral("QUILLON SIMULATION,DM-3058E,S2,1.02.0\n"));
    EXPECT_EQ(reply.count, static_cast<visa::ViUInt32>(reply.text.size()));
    EXPECT_EQ(clock_.elapsed(), 0ms);

    // A resource that does not answer costs its session's timeout and says so.
    instrument(0).faults().silent_from_query = 1;
    const Reply silent = transport_->exchange_unbound(tables_.instr_sessions[0], "*IDN?");
    EXPECT_EQ(silent.status, visa::VI_ERROR_TMO);
    EXPECT_TRUE(silent.text.isEmpty());
    // This equals the 300 ms timeout that open set on every session.
    EXPECT_EQ(clock_.elapsed(), 300ms);
}

TEST_F(TransportTest, UnboundSlotHasNoSessionAndSendsNothing) {
    open({simulated("USB0::1::INSTR", "TM-620A", "S1", 1),
          simulated("USB0::2::INSTR", "TM-620A", "S2", 1)},
         {0, 1});
    // One instrument bound; the slot table's second entry still names row 1.
    tables_.found_count = 1;

    const Reply query = transport_->send_command(QStringLiteral("*IDN?"), 1);
    const Reply write = transport_->send_command(QStringLiteral("rout:scan:count 5"), 1);

    EXPECT_FALSE(query.ok());
    EXPECT_FALSE(write.ok());
    EXPECT_TRUE(instrument(0).received().empty());
    EXPECT_TRUE(instrument(1).received().empty());
    // Neither call touched an instrument or waited.
    EXPECT_EQ(clock_.elapsed(), 0ms);
}

TEST_F(TransportTest, ReplyLongerThanTheBufferArrivesInPieces) {
    open({simulated("USB0::1::INSTR", "TM-620A", "S1", 1)}, {0});
    // The instrument answers the next query with a reply longer than the 1024-byte buffer.
    instrument(0).faults().long_reply_query = 1;

    Reply piece = transport_->send_command(QStringLiteral("*IDN?"), 0);
    ASSERT_TRUE(piece.more());
    EXPECT_TRUE(piece.ok()) << "a full buffer is no failure";
    // The whole buffer was filled, and more() reports that bytes are still waiting.
    EXPECT_EQ(piece.count, 1024u);
    // Only an upper bound is checked on the text length.
    EXPECT_LE(piece.text.size(), 1024);

    QString rest;
    // Reads go on until more() turns false; the last piece ends with status VI_SUCCESS.
    do {
        piece = transport_->read_reply(0);
        rest += piece.text;
    } while (piece.more());
    EXPECT_EQ(piece.status, visa::VI_SUCCESS);
    EXPECT_TRUE(rest.endsWith(QChar(u'\n'))) << "read_reply keeps the line feed";
}

// Each "fetch?" gets the next case's reply from the socket. Line feeds, the CR before them and the
// blanks around the text go, while a tab inside stays. Of a two-line reply only the first line
// comes back, and the second stays waiting.
TEST_F(TransportTest, LineEndsAndBlanksGoWhatEverTheMeterEndsLinesWith) {
    struct Case {
        std::string reply;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"+1.000000E+00,+2.000000E+00\n", QStringLiteral("+1.000000E+00,+2.000000E+00")},
        {"  12  \n", QStringLiteral("12")},
        {"1.5\r\n", QStringLiteral("1.5")},
        {" \"VOLT\" \r\n", QStringLiteral("\"VOLT\"")},
        {"A\tB\r\n", QStringLiteral("A\tB")},
        {"A\nB\n", QStringLiteral("A")},
    };
    // Shared by reference with the server's callback, which runs once per received command. A
    // read_reply sends nothing, so it does not advance this.
    std::size_t next = 0;
    LoopbackServer server([&](const std::string&) {
        return std::vector{LoopbackServer::Action::send(cases[next++].reply)};
    });
    open({socket("TCPIP0::127.0.0.1::INSTR", server.port())}, {0});
    for (const Case& c : cases) {
        EXPECT_EQ(transport_->send_command(QStringLiteral("fetch?"), 0).text, c.expected)
            << c.reply;
        // This read_reply gets "B\n" left over from the same answer, still with its line feed.
        if (c.reply == "A\nB\n") {
            // the second line of a two-line reply
            EXPECT_EQ(transport_->read_reply(0).text, QStringLiteral("B\n"));
        }
    }
}

// Each line feed is removed wherever it stands, together with a CR directly before it, so
// "1,2\r\n3\r\n" joins into "1,23". A lone CR is kept. Spaces at the ends are trimmed but a
// leading tab is not, and a reply of only blanks and CR LF gives an empty string.
TEST(CleanReplyTest, LineFeedsAndTheCarriageReturnsBeforeThemAreTerminators) {
    struct Case {
        QString raw;
        QString expected;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("\n \"VOLT\"\n"), QStringLiteral("\"VOLT\"")},
        {QStringLiteral("1,2\r\n3\r\n"), QStringLiteral("1,23")},
        {QStringLiteral("A\rB\n"), QStringLiteral("A\rB")},  // a lone CR is data
        {QStringLiteral("  \r\n"), QString()},
        {QStringLiteral("\tX \n"), QStringLiteral("\tX")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clean_reply(c.raw), c.expected) << c.raw.toStdString();
    }
}

// Only the exact strings marked true give Parenthesised. A change of case, a missing suffix, a
// trailing blank or the empty string gives another dialect, as does DM-3058E.
TEST_F(TransportTest, KnownModelsAreExactAndCaseSensitive) {
    struct Case {
        const char* model;
        bool known;
    };
    const Case cases[] = {{"TM-620A", true},  {"TM-610A", true},  {"RV-880_1", true},
                          {"RV-880", true},   {"LX4400", true},   {"tm-620a", false},
                          {"TM-620", false},  {"RV-880 ", false}, {"", false},
                          {"DM-3058E", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(model_dialect(QString::fromLatin1(c.model)) == Dialect::Parenthesised, c.known)
            << c.model;
    }
}

TEST_F(TransportTest, CloseInstrumentsClosesSessionsFindListAndResourceManager) {
    open({simulated("USB0::1::INSTR", "TM-620A", "S1", 1),
          simulated("USB0::2::INSTR", "TM-620A", "S2", 2)},
         {0, 1});
    visa::ViUInt32 count = 0;
    char desc[visa::VI_FIND_BUFLEN] = {};
    // Opens a find list, so close_instruments has one to close as well.
    ASSERT_EQ(visa_->viFindRsrc(tables_.default_rm, "?*INSTR", &tables_.find_list, &count, desc),
              visa::VI_SUCCESS);
    // This counts the two instrument sessions opened by the fixture.
    ASSERT_EQ(visa_->open_session_count(), 2);
    // The handle is kept so a write can be tried on it after the close.
    const visa::ViSession first = tables_.instr_sessions[0];

    transport_->close_instruments();

    EXPECT_EQ(visa_->open_session_count(), 0);
    EXPECT_EQ(tables_.default_rm, visa::VI_NULL);
    EXPECT_EQ(tables_.find_list, visa::VI_NULL);
    const std::string query = "cal:sec:serial?\n";
    visa::ViUInt32 written = 0;
    // The old handle is now refused as an invalid object rather than reaching the instrument.
    EXPECT_EQ(visa_->viWrite(first, reinterpret_cast<const visa::ViByte*>(query.data()),
                             static_cast<visa::ViUInt32>(query.size()), &written),
              visa::VI_ERROR_INV_OBJECT);

    transport_->close_instruments();  // a second close is harmless
    EXPECT_EQ(visa_->open_session_count(), 0);
}

}  // namespace
}  // namespace quillon
