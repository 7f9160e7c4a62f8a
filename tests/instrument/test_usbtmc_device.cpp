/*
 * Tests UsbtmcDevice, which talks to a USB test-and-measurement node through an io object; here
 * ScriptedUsbtmc plays the driver and records writes, ioctl requests, timeouts, opens and closes.
 * Each write is one message. A read joins transfers until the instrument's end mark, and returns
 * VI_SUCCESS_MAX_CNT when the caller's count fills first, leaving the rest for the next read. On a
 * timeout the device aborts the bulk-in transfer, and clears the instrument if the abort is
 * refused, so a late reply never answers the next question. Once unplugged, every call reports a
 * lost connection without going to the driver again. Timeouts are clamped to at least 100 ms and
 * passed on only when they change.
 */
#include "instrument/usbtmc_device.h"

#include <sys/ioctl.h>

// Its request numbers are made with the macros of <sys/ioctl.h>.
#include <linux/usb/tmc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "support/scripted_usbtmc.h"
#include "support/usb_meter.h"

namespace quillon::visa {
namespace {

using std::chrono::milliseconds;
using testing::ScriptedUsbtmc;
using testing::usb_meter_reply;

// Every read_from passes this unless told otherwise, so the device resets the driver's timeout to
// 2000 ms whenever the last one differed.
constexpr milliseconds kTimeout{2000};

struct Read {
    ViStatus status;
    std::string text;
};

// The buffer has at least one byte, so data() is usable even for a count of 0. Only the received
// bytes become the text.
Read read_from(UsbtmcDevice& device, ViUInt32 count, milliseconds timeout = kTimeout) {
    std::vector<ViByte> buffer(std::max<ViUInt32>(count, 1));
    ViUInt32 received = 0;
    const ViStatus status = device.read(buffer.data(), count, &received, timeout);
    EXPECT_LE(received, count);
    return {status, std::string(reinterpret_cast<const char*>(buffer.data()), received)};
}

Read query(UsbtmcDevice& device, const std::string& message, ViUInt32 count = 1024) {
    EXPECT_EQ(device.write(message), VI_SUCCESS);
    return read_from(device, count);
}

// Status starts as an error, so a success must really have been written by open.
std::unique_ptr<UsbtmcDevice> open_device(ScriptedUsbtmc& io) {
    ViStatus status = VI_ERROR_IO;
    std::unique_ptr<UsbtmcDevice> device = UsbtmcDevice::open(io, io.node, &status);
    EXPECT_EQ(status, VI_SUCCESS);
    EXPECT_NE(device, nullptr);
    return device;
}

// Counts how often the given ioctl request number was recorded.
std::size_t count_requests(const ScriptedUsbtmc& io, unsigned long request) {
    return static_cast<std::size_t>(std::count(io.requests.begin(), io.requests.end(), request));
}

TEST(UsbtmcDevice, OneWriteIsOneMessageAndTheReplyEndsAtItsEndMark) {
    ScriptedUsbtmc io(usb_meter_reply);
    auto device = open_device(io);
    const Read reply = query(*device, "*IDN?");
    EXPECT_EQ(reply.status, VI_SUCCESS);
    EXPECT_EQ(reply.text, "RIGOL TECHNOLOGIES,DM3058E,DM3R1234,00.01.14\n");
    // The message went as given, as one write, with no line feed added.
    EXPECT_EQ(io.written, std::vector<std::string>{"*IDN?"});
}

TEST(UsbtmcDevice, TransfersWithoutTheEndMarkAreJoinedUntilIt) {
    ScriptedUsbtmc io(usb_meter_reply);
    io.transfer_size = 7;  // the reply comes in seven transfers
    auto device = open_device(io);
    const Read reply = query(*device, "*IDN?");
    EXPECT_EQ(reply.status, VI_SUCCESS);
    EXPECT_EQ(reply.text, "RIGOL TECHNOLOGIES,DM3058E,DM3R1234,00.01.14\n");
    // Joining the pieces used up the whole reply, with nothing left for a later read.
    EXPECT_EQ(io.waiting_replies(), 0u);
}

// Unlike a socket's, a USB reply ends at the instrument's end mark only: line feeds and
// CR LF inside it are its own bytes.
TEST(UsbtmcDevice, LineEndsInsideAReplyDoNotEndIt) {
    ScriptedUsbtmc io;
    // Queues this reply without any question, so a plain read finds it.
    io.send("3\r\n3\r\n");
    auto device = open_device(io);
    const Read reply = read_from(*device, 1024);
    EXPECT_EQ(reply.status, VI_SUCCESS);
    EXPECT_EQ(reply.text, "3\r\n3\r\n");
}

struct PieceCase {
    ViUInt32 count;
    std::vector<Read> reads;
};

std::ostream& operator<<(std::ostream& out, const PieceCase& c) {
    return out << "read count " << c.count;
}

class UsbtmcPieces : public ::testing::TestWithParam<PieceCase> {};

// A reply longer than the read count comes in pieces of that count, each but the last
// VI_SUCCESS_MAX_CNT, the last one ended by the instrument's end mark.
TEST_P(UsbtmcPieces, AReplyLongerThanTheBufferGoesOnInTheNextRead) {
    ScriptedUsbtmc io;
    io.send("ABCDEFGHIJ\n");
    auto device = open_device(io);
    for (const Read& expected : GetParam().reads) {
        const Read got = read_from(*device, GetParam().count);
        EXPECT_EQ(got.status, expected.status) << expected.text;
        EXPECT_EQ(got.text, expected.text);
    }
    EXPECT_EQ(io.waiting_replies(), 0u);
}

// The reply is 11 bytes. A count of 4 gives 4, 4 and 3 bytes. A count of 10 fills the buffer
// before the end mark, so it reads MAX_CNT and then the line feed alone. A count of 11 takes the
// end mark along and gives VI_SUCCESS at once.
INSTANTIATE_TEST_SUITE_P(
    Counts, UsbtmcPieces,
    ::testing::Values(
        PieceCase{
            4, {{VI_SUCCESS_MAX_CNT, "ABCD"}, {VI_SUCCESS_MAX_CNT, "EFGH"}, {VI_SUCCESS, "IJ\n"}}},
        PieceCase{10, {{VI_SUCCESS_MAX_CNT, "ABCDEFGHIJ"}, {VI_SUCCESS, "\n"}}},
        PieceCase{11, {{VI_SUCCESS, "ABCDEFGHIJ\n"}}},
        PieceCase{100, {{VI_SUCCESS, "ABCDEFGHIJ\n"}}}));

TEST(UsbtmcDevice, ANodeThatDoesNotOpenIsNoDevice) {
    ScriptedUsbtmc io;
    ViStatus status = VI_SUCCESS;
    // Any node other than io.node fails to open and is reported as a resource not found.
    EXPECT_EQ(UsbtmcDevice::open(io, "/dev/usbtmc7", &status), nullptr);
    EXPECT_EQ(status, VI_ERROR_RSRC_NFOUND);
    io.open_error = EACCES;
    status = VI_SUCCESS;
    EXPECT_EQ(UsbtmcDevice::open(io, io.node, &status), nullptr);
    EXPECT_EQ(status, VI_ERROR_RSRC_NFOUND);
    // A node that never opened is never closed.
    EXPECT_EQ(io.closed, 0);
}

TEST(UsbtmcDevice, TheNodeIsClosedWithTheDevice) {
    ScriptedUsbtmc io;
    // Destroying the device closes its node exactly once.
    open_device(io).reset();
    EXPECT_EQ(io.opened, 1);
    EXPECT_EQ(io.closed, 1);
}

TEST(UsbtmcDevice, ATimeoutAbortsTheReplyInTheInstrument) {
    ScriptedUsbtmc io;  // answers nothing
    auto device = open_device(io);
    ASSERT_EQ(device->write("meas:volt?\n"), VI_SUCCESS);
    const Read reply = read_from(*device, 1024);
    EXPECT_EQ(reply.status, VI_ERROR_TMO);
    EXPECT_EQ(reply.text, "");
    ASSERT_FALSE(io.requests.empty());
    // The abort is the last request sent, after the read gave nothing.
    EXPECT_EQ(io.requests.back(), USBTMC_IOCTL_ABORT_BULK_IN);
}

TEST(UsbtmcDevice, AnInstrumentThatRefusesTheAbortIsCleared) {
    ScriptedUsbtmc io(usb_meter_reply);
    // The instrument refuses the abort, and its identification arrives only after the timeout.
    io.refuse_abort = true;
    io.late_replies = 1;
    auto device = open_device(io);
    EXPECT_EQ(query(*device, "*IDN?").status, VI_ERROR_TMO);
    ASSERT_GE(io.requests.size(), 2u);
    EXPECT_EQ(io.requests[io.requests.size() - 2], USBTMC_IOCTL_ABORT_BULK_IN);
    // The refused abort is followed by a clear, and the late reply is gone afterwards.
    EXPECT_EQ(io.requests.back(), USBTMC_IOCTL_CLEAR);
    EXPECT_EQ(io.waiting_replies(), 0u);
}

// The identification comes after its timeout; the next question must get its own answer,
// not the late identification.
TEST(UsbtmcDevice, ALateReplyIsNeverReadAsTheNextAnswer) {
    ScriptedUsbtmc io(usb_meter_reply);
    io.late_replies = 1;
    auto device = open_device(io);
    EXPECT_EQ(query(*device, "*IDN?").status, VI_ERROR_TMO);
    const Read card = query(*device, "rout:state?\n");
    EXPECT_EQ(card.status, VI_SUCCESS);
    // The answer is the card state, not the identification that came late.
    EXPECT_EQ(card.text, "3\n");
}

TEST(UsbtmcDevice, ATimeoutInTheMiddleOfAReplyGivesWhatCameAndAbortsTheRest) {
    ScriptedUsbtmc io;
    io.transfer_size = 4;
    // The reply comes 4 bytes per transfer, and no more come after 8 bytes.
    io.stall_after = 8;  // two transfers come, then the instrument stalls
    io.send("+1.0E+00,+2.0E+00\n");
    auto device = open_device(io);
    const Read reply = read_from(*device, 1024);
    EXPECT_EQ(reply.status, VI_ERROR_TMO);
    // The 8 bytes that came are returned with the timeout status, and the rest is aborted.
    EXPECT_EQ(reply.text, "+1.0E+00");
    EXPECT_EQ(io.requests.back(), USBTMC_IOCTL_ABORT_BULK_IN);
    EXPECT_EQ(io.waiting_replies(), 0u);
}

TEST(UsbtmcDevice, AnUnpluggedInstrumentIsALostConnectionFromThenOn) {
    ScriptedUsbtmc io(usb_meter_reply);
    auto device = open_device(io);
    EXPECT_EQ(query(*device, "*IDN?").status, VI_SUCCESS);
    // From here on the node is gone; the device learns this on its next driver call.
    io.unplug();
    EXPECT_EQ(device->write("rout:state?\n"), VI_ERROR_CONN_LOST);
    EXPECT_EQ(read_from(*device, 64).status, VI_ERROR_CONN_LOST);
    // Changing the timeout does not reach the driver either.
    device->set_timeout(milliseconds(500));
    EXPECT_EQ(device->write("*IDN?"), VI_ERROR_CONN_LOST);
    EXPECT_EQ(read_from(*device, 64, milliseconds(300)).status, VI_ERROR_CONN_LOST);
    // Only the first call went to the driver; the gone node is not asked again.
    EXPECT_EQ(io.calls_after_unplug, 1);
}

TEST(UsbtmcDevice, UnpluggedWhileWaitingForAReply) {
    ScriptedUsbtmc io;
    auto device = open_device(io);
    ASSERT_EQ(device->write("fetch?\n"), VI_SUCCESS);
    io.unplug();
    // A read already waiting when the node goes reports the lost connection, and so does every
    // later call.
    EXPECT_EQ(read_from(*device, 64).status, VI_ERROR_CONN_LOST);
    EXPECT_EQ(read_from(*device, 64).status, VI_ERROR_CONN_LOST);
    EXPECT_EQ(device->write("fetch?\n"), VI_ERROR_CONN_LOST);
}

TEST(UsbtmcDevice, AReadTheDriverEndsWithNoBytesIsAnIoError) {
    ScriptedUsbtmc io(usb_meter_reply);
    // One read ends with no bytes, which the device reports as an I/O error rather than a timeout.
    io.header_faults = 1;
    auto device = open_device(io);
    EXPECT_EQ(query(*device, "*IDN?").status, VI_ERROR_IO);
}

TEST(UsbtmcDevice, CallsCutShortBySignalsAreMadeAgain) {
    ScriptedUsbtmc io(usb_meter_reply);
    auto device = open_device(io);
    // The next two calls are interrupted; the write is made again and recorded only once.
    io.interrupts = 2;
    EXPECT_EQ(device->write("*IDN?"), VI_SUCCESS);
    EXPECT_EQ(io.written, std::vector<std::string>{"*IDN?"});
    io.interrupts = 3;  // the timeout, the read and the end-mark question
    const Read reply = read_from(*device, 1024);
    EXPECT_EQ(reply.status, VI_SUCCESS);
    EXPECT_EQ(reply.text, "RIGOL TECHNOLOGIES,DM3058E,DM3R1234,00.01.14\n");
    // The counter at 0 shows that each interrupted call was made again until it went through.
    EXPECT_EQ(io.interrupts, 0);
}

struct ClampCase {
    long long asked_ms;
    std::uint32_t driver_ms;
};

std::ostream& operator<<(std::ostream& out, const ClampCase& c) {
    return out << c.asked_ms << " ms";
}

class UsbtmcTimeout : public ::testing::TestWithParam<ClampCase> {};

// The driver refuses timeouts below 100 ms: a shorter one (VI_TMO_IMMEDIATE, discovery's
// quick questions) is taken as 100 ms rather than left at the previous one.
TEST_P(UsbtmcTimeout, TheDriverTimeoutIsClampedTo100Ms) {
    ScriptedUsbtmc io;
    auto device = open_device(io);
    device->set_timeout(milliseconds(GetParam().asked_ms));
    EXPECT_EQ(io.timeouts_set, std::vector<std::uint32_t>{GetParam().driver_ms});
}

// Values from 100 ms up go through unchanged, up to the largest 32-bit value.
INSTANTIATE_TEST_SUITE_P(Timeouts, UsbtmcTimeout,
                         ::testing::Values(ClampCase{0, 100}, ClampCase{1, 100}, ClampCase{99, 100},
                                           ClampCase{100, 100}, ClampCase{2000, 2000},
                                           ClampCase{30000, 30000},
                                           ClampCase{0xFFFFFFFFLL, 0xFFFFFFFFu}));

// The driver timeout moves from 100 to 2000 for the first read. The set to 2000 and the second
// read change nothing. 50 becomes 100, which is a change, and the final 100 is not. That gives
// three settings and three SET_TIMEOUT requests.
TEST(UsbtmcDevice, TheTimeoutIsSetOnlyWhenItChanges) {
    ScriptedUsbtmc io(usb_meter_reply);
    auto device = open_device(io);
    device->set_timeout(milliseconds(100));
    EXPECT_EQ(query(*device, "*IDN?").status, VI_SUCCESS);  // read at 2000 ms: changed
    device->set_timeout(kTimeout);
    EXPECT_EQ(device->write("rout:state?\n"), VI_SUCCESS);
    EXPECT_EQ(read_from(*device, 64, kTimeout).status, VI_SUCCESS);
    device->set_timeout(milliseconds(50));  // taken as 100
    device->set_timeout(milliseconds(100));
    EXPECT_EQ((io.timeouts_set), (std::vector<std::uint32_t>{100, 2000, 100}));
    EXPECT_EQ(count_requests(io, USBTMC_IOCTL_SET_TIMEOUT), 3u);
}

}  // namespace
}  // namespace quillon::visa
