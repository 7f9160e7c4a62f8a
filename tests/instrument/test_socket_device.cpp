/*
 * Tests the built-in VISA layer's socket resource against a loopback server whose script answers
 * each line it receives. The checks cover these rules: each write goes out ending in exactly one
 * line feed, and each read stops at a line feed or at the count. A timeout returns what has
 * arrived and keeps the rest for later. A peer close becomes a lost connection from then on, and
 * each session has its own connection. Parameterized cases check that a query sent after a
 * malformed reply gets its own answer. A carriage-return meter must read piece for piece like a
 * line-feed meter.
 */
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "instrument/builtin_visa.h"
#include "platform/clock.h"
#include "support/loopback_server.h"
#include "support/virtual_clock.h"

namespace quillon::visa {
namespace {

using std::chrono::milliseconds;
using testing::LoopbackServer;
using Action = LoopbackServer::Action;

// The tests open the resource by this name; the address and port the session connects to are the
// ones passed to socket_resource.
constexpr const char* kResource = "TCPIP0::127.0.0.1::5025::SOCKET";
// Upper bound on every wait for the server side to catch up.
constexpr milliseconds kServerWait{5000};

ResourceEntry socket_resource(std::uint16_t port) {
    return ResourceEntry::socket_instrument(kResource, "127.0.0.1", port);
}

// The built-in layer with one socket resource pointing at a loopback server, and an
// open session to it.
class SocketDeviceTest : public ::testing::Test {
  protected:
    // The members are built in declaration order, so server and clock exist before visa's
    // constructor reads server.port() and clock. EXPECT is used rather than ASSERT, so on failure
    // the test body still runs, with a VI_NULL session.
    SocketDeviceTest() : visa({socket_resource(server.port())}, clock) {
        EXPECT_EQ(visa.viOpenDefaultRM(&rm), VI_SUCCESS);
        EXPECT_EQ(visa.viOpen(rm, kResource, 0, 0, &session), VI_SUCCESS);
    }

    // When the caller wants no count, the local is passed instead, so viWrite always gets a
    // pointer to write to.
    ViStatus write(const std::string& bytes, ViUInt32* ret_count = nullptr) {
        ViUInt32 ignored = 0;
        return visa.viWrite(session, reinterpret_cast<const ViByte*>(bytes.data()),
                            static_cast<ViUInt32>(bytes.size()), ret_count ? ret_count : &ignored);
    }

    // One viRead of up to `count` bytes; the data read goes to *data.
    ViStatus read(std::string* data, ViUInt32 count = 1024) {
        // Only `received` bytes are copied out, so a read that gets nothing leaves *data empty and
        // not stale.
        std::array<ViByte, 4096> buffer{};
        ViUInt32 received = 0;
        const ViStatus status = visa.viRead(session, buffer.data(), count, &received);
        *data = std::string(reinterpret_cast<const char*>(buffer.data()), received);
        return status;
    }

    LoopbackServer server;
    VirtualClock clock;
    BuiltinVisa visa;
    ViSession rm = VI_NULL;
    ViSession session = VI_NULL;
};

// The returned count covers only the caller's bytes, with no added line feed: 5, 18 and 7. A text
// that already ends in a line feed gets none added, and one ending in a carriage return keeps it
// and gains a line feed.
TEST_F(SocketDeviceTest, EachWriteIsOneLineFeedEndedMessage) {
    ViUInt32 ret_count = 0;
    EXPECT_EQ(write("*IDN?", &ret_count), VI_SUCCESS);
    EXPECT_EQ(ret_count, 5u);
    EXPECT_EQ(write("rout:scan:count 5\n", &ret_count), VI_SUCCESS);  // not doubled
    EXPECT_EQ(ret_count, 18u);
    EXPECT_EQ(write("fetch?\r", &ret_count), VI_SUCCESS);
    EXPECT_EQ(ret_count, 7u);

    const std::string expected = "*IDN?\nrout:scan:count 5\nfetch?\r\n";
    ASSERT_TRUE(server.wait_for_received(expected.size(), kServerWait));
    EXPECT_EQ(server.received(), expected);
    // All three writes share the session's one connection.
    EXPECT_EQ(server.connections_accepted(), 1);
}

// Both lines come in one send: the first read returns only up to the first line feed, and the
// second line waits for the next read.
TEST_F(SocketDeviceTest, ReadEndsAtTheLineFeed) {
    server.set_script([](const std::string& line) {
        if (line == "two?") {
            return std::vector{Action::send("ABC\nDEF\n")};
        }
        // A reply in pieces: the read waits for its line feed.
        return std::vector{Action::send("+1.2"), Action::wait(milliseconds(30)),
                           Action::send("34E+00\n")};
    });
    std::string data;
    ASSERT_EQ(write("two?"), VI_SUCCESS);
    EXPECT_EQ(read(&data), VI_SUCCESS);
    EXPECT_EQ(data, "ABC\n");
    EXPECT_EQ(read(&data), VI_SUCCESS);
    EXPECT_EQ(data, "DEF\n");

    ASSERT_EQ(write("meas?"), VI_SUCCESS);
    EXPECT_EQ(read(&data), VI_SUCCESS);
    EXPECT_EQ(data, "+1.234E+00\n");
}

// Numbers are appended until the text reaches at least 2500 bytes, then it is cut to 2500. With
// the line feed that makes 2501 bytes. Reads of 1024 give 1024 and 1024 with VI_SUCCESS_MAX_CNT,
// then 453 bytes with VI_SUCCESS once the line feed is seen.
TEST_F(SocketDeviceTest, LongReplyComesIn1024BytePieces) {
    std::string reply;
    for (int i = 0; reply.size() < 2500; ++i) {
        reply += "+" + std::to_string(i) + ".000000E+00,";
    }
    reply.resize(2500);
    server.set_script(
        [&reply](const std::string&) { return std::vector{Action::send(reply + "\n")}; });

    ASSERT_EQ(write("fetch?"), VI_SUCCESS);
    std::string piece;
    std::string whole;
    EXPECT_EQ(read(&piece), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(piece.size(), 1024u);
    whole += piece;
    EXPECT_EQ(read(&piece), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(piece.size(), 1024u);
    whole += piece;
    EXPECT_EQ(read(&piece), VI_SUCCESS);
    EXPECT_EQ(piece.size(), 2500u - 2048u + 1u);
    whole += piece;
    EXPECT_EQ(whole, reply + "\n");
}

// 1023 bytes plus the line feed exactly fill the count of 1024. Ending on the line feed makes this
// VI_SUCCESS, not VI_SUCCESS_MAX_CNT.
TEST_F(SocketDeviceTest, LineFeedAsTheLastByteOfTheCountIsAWholeReply) {
    const std::string reply = std::string(1023, 'x') + "\n";
    server.set_script([&reply](const std::string&) { return std::vector{Action::send(reply)}; });
    ASSERT_EQ(write("q?"), VI_SUCCESS);
    std::string data;
    EXPECT_EQ(read(&data), VI_SUCCESS);
    EXPECT_EQ(data, reply);
}

// A 50 ms timeout against a 500 ms pause: the first read times out holding "12". Once the timeout
// is raised, the later "34\n" is still delivered, so bytes after a timeout are not thrown away.
TEST_F(SocketDeviceTest, TimeoutReturnsWhatArrivedAndKeepsTheRestComing) {
    ASSERT_EQ(visa.viSetAttribute(session, VI_ATTR_TMO_VALUE, 50), VI_SUCCESS);
    server.set_script([](const std::string&) {
        return std::vector{Action::send("12"), Action::wait(milliseconds(500)),
                           Action::send("34\n")};
    });
    ASSERT_EQ(write("slow?"), VI_SUCCESS);
    std::string data;
    EXPECT_EQ(read(&data), VI_ERROR_TMO);
    EXPECT_EQ(data, "12");

    ASSERT_EQ(visa.viSetAttribute(session, VI_ATTR_TMO_VALUE, 5000), VI_SUCCESS);
    EXPECT_EQ(read(&data), VI_SUCCESS);
    EXPECT_EQ(data, "34\n");
}

TEST_F(SocketDeviceTest, NoReplyIsATimeoutWithNothingRead) {
    ASSERT_EQ(visa.viSetAttribute(session, VI_ATTR_TMO_VALUE, 20), VI_SUCCESS);
    ASSERT_EQ(write("unknown?"), VI_SUCCESS);
    // Preset so the check shows the read cleared it.
    std::string data = "stale";
    EXPECT_EQ(read(&data), VI_ERROR_TMO);
    EXPECT_EQ(data, "");
}

// After the peer closes, every read and write fails with VI_ERROR_CONN_LOST. Only the first read
// also hands back the bytes that came before the close.
TEST_F(SocketDeviceTest, ConnectionClosedByThePeerIsAnError) {
    server.set_script([](const std::string& line) {
        if (line == "half?") {
            return std::vector{Action::send("par"), Action::close()};
        }
        return std::vector{Action::close()};
    });
    ASSERT_EQ(write("half?"), VI_SUCCESS);
    std::string data;
    EXPECT_EQ(read(&data), VI_ERROR_CONN_LOST);
    EXPECT_EQ(data, "par");  // what arrived before the end still counts
    EXPECT_EQ(read(&data), VI_ERROR_CONN_LOST);
    EXPECT_EQ(data, "");
    EXPECT_EQ(write("*IDN?"), VI_ERROR_CONN_LOST);
}

TEST_F(SocketDeviceTest, WritingToAClosedConnectionFailsWithoutSignal) {
    server.set_script([](const std::string&) { return std::vector{Action::close()}; });
    ASSERT_EQ(write("bye"), VI_SUCCESS);
    ASSERT_TRUE(server.wait_for_no_connection(kServerWait));
    // The first write after the close may still be accepted locally; the peer's reset
    // then makes the next one fail (with no SIGPIPE ending the program).
    ViStatus status = VI_SUCCESS;
    // Up to 100 tries 10 ms apart, stopping at the first failing write.
    for (int attempt = 0; attempt < 100 && status == VI_SUCCESS; ++attempt) {
        status = write("*IDN?");
        std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_EQ(status, VI_ERROR_CONN_LOST);
    std::string data;
    EXPECT_EQ(read(&data), VI_ERROR_CONN_LOST);
}

// The server echoes each line. The second session's reply is read first, yet each session gets its
// own echo.
TEST_F(SocketDeviceTest, EverySessionHasItsOwnConnection) {
    server.set_script(
        [](const std::string& line) { return std::vector{Action::send(line + "\n")}; });
    ViSession second = VI_NULL;
    ASSERT_EQ(visa.viOpen(rm, kResource, 0, 0, &second), VI_SUCCESS);

    ASSERT_EQ(write("first"), VI_SUCCESS);
    ViUInt32 count = 0;
    ASSERT_EQ(visa.viWrite(second, reinterpret_cast<const ViByte*>("second"), 6, &count),
              VI_SUCCESS);
    std::array<ViByte, 64> buffer{};
    ASSERT_EQ(visa.viRead(second, buffer.data(), buffer.size(), &count), VI_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), count), "second\n");
    std::string data;
    EXPECT_EQ(read(&data), VI_SUCCESS);
    EXPECT_EQ(data, "first\n");

    // Closing a session closes its connection only.
    EXPECT_EQ(visa.viClose(second), VI_SUCCESS);
    ASSERT_EQ(write("again"), VI_SUCCESS);
    EXPECT_EQ(read(&data), VI_SUCCESS);
    EXPECT_EQ(data, "again\n");
    // Closing the resource manager also ends the first session's connection, which the server then
    // sees gone. Two connections were accepted in all.
    EXPECT_EQ(visa.viClose(rm), VI_SUCCESS);
    EXPECT_TRUE(server.wait_for_no_connection(kServerWait));
    EXPECT_EQ(server.connections_accepted(), 2);
}

// --- meters that get out of step ---

// One odd reply and what the first read of it gives; the query after it must get its
// own answer whatever was left of the odd one.
struct OddReply {
    // Test name, used as the case's parameter name.
    const char* name;
    // The line that gets the odd reply; any other line gets "own answer to" plus that line.
    const char* query;
    // Sends and waits the server performs for the query.
    std::vector<Action> reply;
    // Status expected from the first read of the odd reply.
    ViStatus first_status;
    std::string first_data;  // what the first read returns; "*" = 1024 bytes of the reply
};

// Lets gtest print a case by its name alone.
void PrintTo(const OddReply& c, std::ostream* os) {
    *os << c.name;
}

// Sums the bytes across all actions, so the test can wait until the server has sent the whole odd
// reply.
std::size_t bytes_sent(const std::vector<Action>& actions) {
    std::size_t total = 0;
    for (const Action& action : actions) {
        total += action.bytes.size();
    }
    return total;
}

// The 3000-byte reply plus its line feed overflows one 1024-byte read. The first read returns 1024
// bytes with VI_SUCCESS_MAX_CNT, and 1977 bytes stay behind.
std::vector<OddReply> odd_replies() {
    std::string long_reply;
    while (long_reply.size() < 3000) {
        long_reply += "+1.234567E+00,";
    }
    long_reply.resize(3000);
    return {
        // The serial number comes after the identification wait of 100 ms is over.
        {"LateReply",
         "cal:sec:serial?",
         {Action::wait(milliseconds(300)), Action::send("SER9\n")},
         VI_ERROR_TMO,
         ""},
        {"PartReplyThenTheRestLate",
         "cal:sec:serial?",
         {Action::send("SE"), Action::wait(milliseconds(300)), Action::send("R9\n")},
         VI_ERROR_TMO,
         "SE"},
        {"DoubledReply", "rout:scan:state?", {Action::send("10\n10\n")}, VI_SUCCESS, "10\n"},
        {"DoubledReplyInTwoPieces",
         "rout:scan:state?",
         {Action::send("10\n"), Action::wait(milliseconds(20)), Action::send("10\n")},
         VI_SUCCESS,
         "10\n"},
        {"FetchReplyInTwoLines",
         "fetch?",
         {Action::send("+1.000000E+00,+2.000000E+00\n+3.000000E+00\n")},
         VI_SUCCESS,
         "+1.000000E+00,+2.000000E+00\n"},
        {"ReplyOf3000Bytes", "fetch?", {Action::send(long_reply + "\n")}, VI_SUCCESS_MAX_CNT, "*"},
    };
}

class SocketOutOfStep : public ::testing::TestWithParam<OddReply> {};

TEST_P(SocketOutOfStep, NextQueryGetsItsOwnAnswer) {
    const OddReply& c = GetParam();
    // Each case gets its own server, so no leftovers cross between cases.
    LoopbackServer server([&c](const std::string& line) {
        if (line == c.query) {
            return c.reply;
        }
        return std::vector{Action::send("own answer to " + line + "\n")};
    });
    VirtualClock clock;
    BuiltinVisa visa({socket_resource(server.port())}, clock);
    ViSession rm = VI_NULL;
    ViSession session = VI_NULL;
    ASSERT_EQ(visa.viOpenDefaultRM(&rm), VI_SUCCESS);
    ASSERT_EQ(visa.viOpen(rm, kResource, 0, 0, &session), VI_SUCCESS);
    // 100 ms, so the 300 ms pauses in the late cases end the first read with a timeout.
    ASSERT_EQ(visa.viSetAttribute(session, VI_ATTR_TMO_VALUE, 100), VI_SUCCESS);

    auto exchange = [&](const std::string& message, std::string* data) {
        ViUInt32 count = 0;
        EXPECT_EQ(visa.viWrite(session, reinterpret_cast<const ViByte*>(message.data()),
                               static_cast<ViUInt32>(message.size()), &count),
                  VI_SUCCESS);
        // Matches the 1024-byte pieces that the "*" marker expects.
        std::array<ViByte, 1024> buffer{};
        const ViStatus status = visa.viRead(session, buffer.data(), buffer.size(), &count);
        *data = std::string(reinterpret_cast<const char*>(buffer.data()), count);
        return status;
    };

    std::string data;
    EXPECT_EQ(exchange(c.query, &data), c.first_status);
    // "*" stands for a full 1024-byte piece, whose text is not compared.
    if (c.first_data == "*") {
        EXPECT_EQ(data.size(), 1024u);
    } else {
        EXPECT_EQ(data, c.first_data);
    }
    // The rest of the odd reply is here before the next command goes out.
    ASSERT_TRUE(server.wait_for_sent(bytes_sent(c.reply), kServerWait));
    // The short sleep gives the bytes the server has sent time to reach the session before the
    // next write.
    std::this_thread::sleep_for(milliseconds(20));

    // A generous timeout, so any failure below is a wrong answer rather than a slow one. The
    // leftover of the odd reply must not show up in these reads.
    ASSERT_EQ(visa.viSetAttribute(session, VI_ATTR_TMO_VALUE, 2000), VI_SUCCESS);
    EXPECT_EQ(exchange("rout:scan:func? 1", &data), VI_SUCCESS);
    EXPECT_EQ(data, "own answer to rout:scan:func? 1\n");
    EXPECT_EQ(exchange("fetch? 2", &data), VI_SUCCESS);
    EXPECT_EQ(data, "own answer to fetch? 2\n");
}

// Each case is named by its OddReply name.
INSTANTIATE_TEST_SUITE_P(Replies, SocketOutOfStep, ::testing::ValuesIn(odd_replies()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every read of one query's reply, as the reader collects a long one.
std::vector<std::pair<ViStatus, std::string>> read_reply(std::uint16_t port,
                                                         const std::string& message) {
    VirtualClock clock;
    BuiltinVisa visa({socket_resource(port)}, clock);
    ViSession rm = VI_NULL;
    ViSession session = VI_NULL;
    EXPECT_EQ(visa.viOpenDefaultRM(&rm), VI_SUCCESS);
    EXPECT_EQ(visa.viOpen(rm, kResource, 0, 0, &session), VI_SUCCESS);
    ViUInt32 count = 0;
    EXPECT_EQ(visa.viWrite(session, reinterpret_cast<const ViByte*>(message.data()),
                           static_cast<ViUInt32>(message.size()), &count),
              VI_SUCCESS);
    std::vector<std::pair<ViStatus, std::string>> pieces;
    ViStatus status = VI_SUCCESS_MAX_CNT;
    // Reads continue while a piece fills the count. The limit of 10 pieces stops a reader that
    // never reports the end.
    while (status == VI_SUCCESS_MAX_CNT && pieces.size() < 10) {
        std::array<ViByte, 1024> buffer{};
        status = visa.viRead(session, buffer.data(), buffer.size(), &count);
        pieces.emplace_back(status,
                            std::string(reinterpret_cast<const char*>(buffer.data()), count));
    }
    return pieces;
}

// The lengths sit around the 1024 count. 1022+LF fits one read. 1023+LF exactly fills it. 1024+LF
// gives 1024 bytes with VI_SUCCESS_MAX_CNT and then a lone "\n". 2500 spans three reads. "SER\r9"
// keeps a carriage return that is not a line end.
TEST(SocketLineEnds, CarriageReturnLineFeedMeterReadsLikeALineFeedMeter) {
    const std::vector<std::string> replies{"\"VOLT\"",
                                           "",
                                           "SER\r9",
                                           std::string(1022, 'a'),
                                           std::string(1023, 'b'),
                                           std::string(1024, 'c'),
                                           std::string(2500, 'd')};
    // The query is the reply's index in decimal text; at() throws for an index out of range.
    auto text_of = [&replies](const std::string& line) { return replies.at(std::stoul(line)); };
    LoopbackServer lf(
        [&](const std::string& line) { return std::vector{Action::send(text_of(line) + "\n")}; });
    // The line end comes in two pieces, so a read may see the carriage return alone first.
    LoopbackServer crlf([&](const std::string& line) {
        return std::vector{Action::send(text_of(line) + "\r"), Action::wait(milliseconds(20)),
                           Action::send("\n")};
    });
    for (std::size_t i = 0; i < replies.size(); ++i) {
        // Tags any failure with the length of the reply under test.
        SCOPED_TRACE(replies[i].size());
        const auto from_lf = read_reply(lf.port(), std::to_string(i));
        // The pieces must match, statuses included. For the 1023-byte reply, the carriage return
        // lands as byte 1024, and the piece must still equal the line-feed meter's 1023 bytes plus
        // "\n".
        EXPECT_EQ(read_reply(crlf.port(), std::to_string(i)), from_lf);
        std::string whole;
        for (const auto& piece : from_lf) {
            whole += piece.second;
        }
        EXPECT_EQ(whole, replies[i] + "\n");
        // The last piece ends the reply with VI_SUCCESS.
        EXPECT_EQ(from_lf.back().first, VI_SUCCESS);
    }
}

// A refused connect fails viOpen with VI_ERROR_RSRC_NFOUND. It resets the session from 77 to
// VI_NULL and leaves no session open.
TEST(SocketDevice, RefusedConnectionFailsTheOpen) {
    VirtualClock clock;
    BuiltinVisa visa({socket_resource(LoopbackServer::refused_port())}, clock);
    ViSession rm = VI_NULL;
    ASSERT_EQ(visa.viOpenDefaultRM(&rm), VI_SUCCESS);
    ViSession session = 77;
    EXPECT_EQ(visa.viOpen(rm, kResource, 0, 0, &session), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(session, VI_NULL);
    EXPECT_EQ(visa.open_session_count(), 0);
}

}  // namespace
}  // namespace quillon::visa
