#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>

#include "instrument/builtin_visa.h"
#include "platform/clock.h"
#include "support/loopback_server.h"
#include "support/virtual_clock.h"

namespace quillon::visa {
namespace {

using std::chrono::milliseconds;
using testing::LoopbackServer;
using Action = LoopbackServer::Action;

constexpr const char* kResource = "TCPIP0::127.0.0.1::5025::SOCKET";
constexpr milliseconds kServerWait{5000};

ResourceEntry socket_resource(std::uint16_t port) {
    return ResourceEntry::socket_instrument(kResource, "127.0.0.1", port);
}

// The built-in layer with one socket resource pointing at a loopback server, and an
// open session to it.
class SocketDeviceTest : public ::testing::Test {
  protected:
    SocketDeviceTest() : visa({socket_resource(server.port())}, clock) {
        EXPECT_EQ(visa.viOpenDefaultRM(&rm), VI_SUCCESS);
        EXPECT_EQ(visa.viOpen(rm, kResource, 0, 0, &session), VI_SUCCESS);
    }

    ViStatus write(const std::string& bytes, ViUInt32* ret_count = nullptr) {
        ViUInt32 ignored = 0;
        return visa.viWrite(session, reinterpret_cast<const ViByte*>(bytes.data()),
                            static_cast<ViUInt32>(bytes.size()), ret_count ? ret_count : &ignored);
    }

    // One viRead of up to `count` bytes; the data read goes to *data.
    ViStatus read(std::string* data, ViUInt32 count = 1024) {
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
    EXPECT_EQ(server.connections_accepted(), 1);
}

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

TEST_F(SocketDeviceTest, LineFeedAsTheLastByteOfTheCountIsAWholeReply) {
    const std::string reply = std::string(1023, 'x') + "\n";
    server.set_script([&reply](const std::string&) { return std::vector{Action::send(reply)}; });
    ASSERT_EQ(write("q?"), VI_SUCCESS);
    std::string data;
    EXPECT_EQ(read(&data), VI_SUCCESS);
    EXPECT_EQ(data, reply);
}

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
    std::string data = "stale";
    EXPECT_EQ(read(&data), VI_ERROR_TMO);
    EXPECT_EQ(data, "");
}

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
    for (int attempt = 0; attempt < 100 && status == VI_SUCCESS; ++attempt) {
        status = write("*IDN?");
        std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_EQ(status, VI_ERROR_CONN_LOST);
    std::string data;
    EXPECT_EQ(read(&data), VI_ERROR_CONN_LOST);
}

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
    EXPECT_EQ(visa.viClose(rm), VI_SUCCESS);
    EXPECT_TRUE(server.wait_for_no_connection(kServerWait));
    EXPECT_EQ(server.connections_accepted(), 2);
}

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
