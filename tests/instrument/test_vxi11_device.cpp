#include "instrument/vxi11_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instrument/builtin_visa.h"
#include "instrument/discovery.h"
#include "instrument/instrument_tables.h"
#include "instrument/transport.h"
#include "platform/clock.h"
#include "support/loopback_server.h"
#include "support/visa_link.h"
#include "support/vxi11_meter_server.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using testing::Vxi11MeterServer;
using visa::ViSession;
using visa::ViStatus;
using Call = Vxi11MeterServer::Call;
namespace vxi11 = visa::vxi11;

constexpr const char* kName = "TCPIP0::127.0.0.1::inst0::INSTR";
constexpr const char* kSerial = "LAN0042";
// Bounds every wait; none is expected to come near it.
constexpr milliseconds kBound{10000};

milliseconds since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
}

// One card-1 TM-620A behind a VXI-11 server and the program's VISA layer pointed at it.
class Vxi11Test : public ::testing::Test {
  protected:
    ViSession open_session() {
        ViSession session = visa::VI_NULL;
        EXPECT_EQ(link.open(kName, &session), visa::VI_SUCCESS);
        return session;
    }

    SystemClock clock;
    Vxi11MeterServer server{"TM-620A", kSerial, 1, clock};
    testing::VisaLink link{{server.resource_entry(kName)}, clock};
};

// The server sees what the program asked: a link to inst0 that takes no lock, writes
// each marked END, reads and writes that never wait for a lock, each carrying the
// session's timeout as their I/O timeout.
TEST_F(Vxi11Test, QueriesAreAnsweredAndNoCallWaitsForALock) {
    const ViSession session = open_session();
    link.set_timeout(session, 700);
    const QStringList fields = QString::fromStdString(link.query(session, "*IDN?")).split(u',');
    ASSERT_EQ(fields.size(), 4);
    EXPECT_EQ(fields[1], QStringLiteral("TM-620A"));
    EXPECT_EQ(link.query(session, "cal:sec:serial?"), kSerial);
    ASSERT_EQ(link.write(session, "rout:scan:count 3\n"), visa::VI_SUCCESS);
    EXPECT_EQ(link.query(session, "rout:scan:count?"), "3");

    EXPECT_EQ(server.messages(),
              (std::vector<std::string>{"*IDN?", "cal:sec:serial?", "rout:scan:count 3\n",
                                        "rout:scan:count?"}));
    const std::vector<Call> links = server.calls_of(Vxi11MeterServer::kCreateLink);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].device, "inst0");
    EXPECT_FALSE(links[0].lock_device);
    EXPECT_EQ(links[0].lock_timeout, 0u);
    const std::vector<Call> writes = server.calls_of(Vxi11MeterServer::kDeviceWrite);
    const std::vector<Call> reads = server.calls_of(Vxi11MeterServer::kDeviceRead);
    ASSERT_EQ(writes.size(), 4u);
    ASSERT_EQ(reads.size(), 3u);
    for (const Call& write : writes) {
        SCOPED_TRACE(write.data);
        EXPECT_EQ(write.flags, vxi11::kFlagEnd);
        EXPECT_EQ(write.lock_timeout, 0u);
        EXPECT_EQ(write.io_timeout, 700u);
    }
    for (const Call& read : reads) {
        EXPECT_EQ(read.flags & vxi11::kFlagWaitLock, 0);
        EXPECT_EQ(read.lock_timeout, 0u);
        EXPECT_LE(read.io_timeout, 700u);
        EXPECT_GE(read.io_timeout, 600u);
    }
    EXPECT_EQ(server.connections_accepted(), 1);
}

// A message longer than the link takes goes in pieces of maxRecvSize, END on the last.
TEST_F(Vxi11Test, ALongMessageGoesInPiecesWithEndOnTheLastOnly) {
    server.set_max_recv_size(1024);
    const ViSession session = open_session();
    const std::string message = "disp:text \"" + std::string(2400, 'x') + "\"";  // 2412 bytes
    ASSERT_EQ(link.write(session, message), visa::VI_SUCCESS);

    const std::vector<Call> writes = server.calls_of(Vxi11MeterServer::kDeviceWrite);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].data.size(), 1024u);
    EXPECT_EQ(writes[1].data.size(), 1024u);
    EXPECT_EQ(writes[2].data.size(), 364u);
    EXPECT_EQ(writes[0].flags, 0);
    EXPECT_EQ(writes[1].flags, 0);
    EXPECT_EQ(writes[2].flags, vxi11::kFlagEnd);
    EXPECT_EQ(server.messages(), std::vector<std::string>{message});
}

// A reply larger than the read buffer fills it (VI_SUCCESS_MAX_CNT) and the rest comes
// with the next reads, the last ending the message.
TEST_F(Vxi11Test, AReplyLargerThanTheBufferComesInPieces) {
    const ViSession session = open_session();
    ASSERT_EQ(link.write(session, "*IDN?"), visa::VI_SUCCESS);

    const auto [first_status, first] = link.read(session, 8);
    EXPECT_EQ(first_status, visa::VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(first.size(), 8u);
    std::string whole = first;
    ViStatus status = first_status;
    int reads = 1;
    for (; reads < 20 && status == visa::VI_SUCCESS_MAX_CNT; ++reads) {
        const auto [next_status, next] = link.read(session, 8);
        EXPECT_LE(next.size(), 8u);
        status = next_status;
        whole += next;
    }
    EXPECT_EQ(status, visa::VI_SUCCESS);
    // The pieces make the one reply line: maker, model, serial, firmware.
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(whole.find('\n'), whole.size() - 1);
    const QStringList fields = QString::fromStdString(whole).trimmed().split(u',');
    ASSERT_EQ(fields.size(), 4) << whole;
    EXPECT_EQ(fields[1], QStringLiteral("TM-620A"));
    EXPECT_EQ(fields[2], QString::fromLatin1(kSerial));
    EXPECT_EQ(reads, static_cast<int>((whole.size() + 7) / 8));
    for (const Call& read : server.calls_of(Vxi11MeterServer::kDeviceRead)) {
        EXPECT_EQ(read.request_size, 8u);
    }
}

// What a device's error code makes of a write or a read; the link stays, so the next
// query on the same connection is answered.
struct ErrorCase {
    int procedure;
    long error;
    ViStatus expected;
};

std::ostream& operator<<(std::ostream& out, const ErrorCase& c) {
    return out << (c.procedure == Vxi11MeterServer::kDeviceRead ? "device_read" : "device_write")
               << " error " << c.error;
}

class Vxi11DeviceError : public Vxi11Test, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(Vxi11DeviceError, IsTheVisaStatusAndTheLinkGoesOn) {
    const ErrorCase c = GetParam();
    const ViSession session = open_session();
    server.fail(c.procedure, c.error);
    const ViStatus written = link.write(session, "cal:sec:serial?");
    const ViStatus status =
        c.procedure == Vxi11MeterServer::kDeviceWrite ? written : link.read(session).first;
    EXPECT_EQ(status, c.expected);

    server.fail(c.procedure, 0);
    EXPECT_EQ(link.query(session, "rout:state?"), "1");
    EXPECT_EQ(server.connections_accepted(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Vxi11DeviceError,
    ::testing::Values(
        ErrorCase{Vxi11MeterServer::kDeviceRead, vxi11::kErrorIoTimeout, visa::VI_ERROR_TMO},
        ErrorCase{Vxi11MeterServer::kDeviceWrite, vxi11::kErrorIoTimeout, visa::VI_ERROR_TMO},
        ErrorCase{Vxi11MeterServer::kDeviceRead, vxi11::kErrorIo, visa::VI_ERROR_IO},
        ErrorCase{Vxi11MeterServer::kDeviceWrite, vxi11::kErrorLocked, visa::VI_ERROR_IO},
        ErrorCase{Vxi11MeterServer::kDeviceRead, vxi11::kErrorAbort, visa::VI_ERROR_IO},
        ErrorCase{Vxi11MeterServer::kDeviceWrite, vxi11::kErrorInvalidLink, visa::VI_ERROR_IO}));

// A read with nothing to read waits the session's timeout on the device: error 15.
TEST_F(Vxi11Test, NothingToReadTimesOutOnTheDevice) {
    const ViSession session = open_session();
    link.set_timeout(session, 300);
    ASSERT_EQ(link.write(session, "rout:scan:count 2"), visa::VI_SUCCESS);
    const auto start = std::chrono::steady_clock::now();
    const auto [status, bytes] = link.read(session);
    EXPECT_EQ(status, visa::VI_ERROR_TMO);
    EXPECT_EQ(bytes, "");
    EXPECT_GE(since(start), 250ms);
    EXPECT_EQ(link.query(session, "rout:scan:count?"), "2");
    EXPECT_EQ(server.connections_accepted(), 1);
}

// A server that answers no call at all: the read gives up after the session's timeout
// and the margin, not after the RPC library's own 25 s.
TEST_F(Vxi11Test, ASilentServerTimesOutWithinTheTimeoutAndItsMargin) {
    const ViSession session = open_session();
    link.set_timeout(session, 300);
    ASSERT_EQ(link.write(session, "*IDN?"), visa::VI_SUCCESS);
    server.go_silent();
    const auto start = std::chrono::steady_clock::now();
    const auto [status, bytes] = link.read(session);
    const milliseconds took = since(start);
    EXPECT_EQ(status, visa::VI_ERROR_TMO);
    EXPECT_EQ(bytes, "");
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 300ms + visa::Vxi11Device::kRpcMargin + 2000ms);
}

// The device answers the first read only after the RPC gave up: the link is made anew
// on a new connection, and each later query gets its own reply.
TEST_F(Vxi11Test, AfterAnRpcTimeoutTheNextReplyMatchesItsQuery) {
    const ViSession session = open_session();
    link.set_timeout(session, 300);
    server.delay_read(1, 5000ms);
    ASSERT_EQ(link.write(session, "*IDN?"), visa::VI_SUCCESS);
    EXPECT_EQ(link.read(session).first, visa::VI_ERROR_TMO);

    EXPECT_EQ(link.query(session, "cal:sec:serial?"), kSerial);
    EXPECT_EQ(link.query(session, "rout:state?"), "1");
    EXPECT_EQ(server.connections_accepted(), 2);
    const std::vector<Call> links = server.calls_of(Vxi11MeterServer::kCreateLink);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[1].connection, 2);
}

// A server that goes away: the exchange fails as a lost connection, and so does every
// later one; opening again is refused.
TEST_F(Vxi11Test, AKilledServerLosesTheConnection) {
    const ViSession session = open_session();
    EXPECT_EQ(link.query(session, "cal:sec:serial?"), kSerial);
    server.kill();
    EXPECT_EQ(link.write(session, "*IDN?"), visa::VI_ERROR_CONN_LOST);
    EXPECT_EQ(link.read(session).first, visa::VI_ERROR_CONN_LOST);
    EXPECT_EQ(link.write(session, "*IDN?"), visa::VI_ERROR_CONN_LOST);
    ViSession again = visa::VI_NULL;
    EXPECT_EQ(link.open(kName, &again), visa::VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(again, visa::VI_NULL);
    EXPECT_EQ(link.close(session), visa::VI_SUCCESS);
}

// The device name reaches create_link as given: a gateway's GPIB device opens, a name
// the host does not know is not found.
TEST(Vxi11Devices, TheDeviceNameChoosesTheDeviceAndAnUnknownOneIsNotFound) {
    SystemClock clock;
    Vxi11MeterServer server("TM-620A", kSerial, 1, clock);
    server.set_devices({"inst0", "gpib0,5"});
    const std::string gateway = "TCPIP::127.0.0.1::gpib0,5::INSTR";
    const std::string unknown = "TCPIP0::127.0.0.1::gpib0,9::INSTR";
    testing::VisaLink link(
        {server.resource_entry(gateway, "gpib0,5"), server.resource_entry(unknown, "gpib0,9")},
        clock);

    ViSession session = visa::VI_NULL;
    ASSERT_EQ(link.open(gateway, &session), visa::VI_SUCCESS);
    EXPECT_EQ(link.query(session, "cal:sec:serial?"), kSerial);
    ViSession refused = visa::VI_NULL;
    EXPECT_EQ(link.open(unknown, &refused), visa::VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(refused, visa::VI_NULL);

    const std::vector<Call> links = server.calls_of(Vxi11MeterServer::kCreateLink);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].device, "gpib0,5");
    EXPECT_EQ(links[1].device, "gpib0,9");
    // The refused link's connection is not left open.
    EXPECT_EQ(link.close(session), visa::VI_SUCCESS);
    EXPECT_TRUE(server.wait_for_no_connection(kBound));
}

std::size_t open_files() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// Opening, asking and closing a hundred times leaves no file open; each close ends the
// link on the device.
TEST_F(Vxi11Test, OpenFilesStayFlatOverAHundredOpens) {
    const std::size_t before = open_files();
    for (int k = 0; k < 100; ++k) {
        const ViSession session = open_session();
        ASSERT_EQ(link.query(session, "rout:state?"), "1") << "open " << k;
        ASSERT_EQ(link.close(session), visa::VI_SUCCESS);
    }
    ASSERT_TRUE(server.wait_for_no_connection(kBound));
    EXPECT_EQ(open_files(), before);
    EXPECT_EQ(server.calls_of(Vxi11MeterServer::kDestroyLink).size(), 100u);
}

// Timeouts, a lost link and a refused open leave the process's standard error as it
// was: still open, still the same file.
TEST_F(Vxi11Test, StandardErrorStillWorksAfterTheExchanges) {
    struct stat before {};
    ASSERT_EQ(::fstat(STDERR_FILENO, &before), 0);
    const ViSession session = open_session();
    link.set_timeout(session, 100);
    EXPECT_EQ(link.read(session).first, visa::VI_ERROR_TMO);
    server.kill();
    EXPECT_EQ(link.write(session, "*IDN?"), visa::VI_ERROR_CONN_LOST);
    ViSession again = visa::VI_NULL;
    EXPECT_EQ(link.open(kName, &again), visa::VI_ERROR_RSRC_NFOUND);
    link.close(session);

    struct stat after {};
    ASSERT_EQ(::fstat(STDERR_FILENO, &after), 0);
    EXPECT_EQ(after.st_dev, before.st_dev);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_NE(::fcntl(STDERR_FILENO, F_GETFL), -1);
    EXPECT_EQ(::write(STDERR_FILENO, "", 0), 0);
}

// Discovery finds the meter under its LAN name and fills its row from *IDN? and the
// other questions, all through the VXI-11 link.
TEST_F(Vxi11Test, DiscoveryListsTheMeterAndItsIdentity) {
    InstrumentTables tables;
    Transport transport(tables, link.visa(), clock);
    discover_instruments(tables, transport);

    ASSERT_EQ(tables.found_count, 1);
    EXPECT_EQ(tables.found[0].found_model, QStringLiteral("TM-620A"));
    EXPECT_EQ(tables.found[0].found_card_type, 1);
    EXPECT_EQ(tables.found[0].found_description, QStringLiteral("LAN0042 -- 10ch"));
    EXPECT_EQ(server.messages().front(), "*IDN?");
}

// Without a port the core channel's port comes from the portmapper (here the test
// server, which answers GETPORT with its own port); a host without one is not found.
TEST(Vxi11Portmapper, ThePortmapperGivesTheCoreChannelsPort) {
    SystemClock clock;
    Vxi11MeterServer server("TM-620A", kSerial, 1, clock);
    visa::Vxi11Address address;
    address.host = "127.0.0.1";
    address.portmapper_port = server.port();
    ViStatus status = visa::VI_ERROR_IO;
    auto device = visa::Vxi11Device::open(address, 2000ms, 2000ms, &status);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(status, visa::VI_SUCCESS);
    ASSERT_EQ(device->write("cal:sec:serial?"), visa::VI_SUCCESS);
    std::array<visa::ViByte, 64> buffer{};
    visa::ViUInt32 count = 0;
    EXPECT_EQ(device->read(buffer.data(), buffer.size(), &count, 2000ms), visa::VI_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), count),
              std::string(kSerial) + "\n");
    EXPECT_EQ(server.connections_accepted(), 2);  // the portmapper's and the link's

    address.portmapper_port = testing::LoopbackServer::refused_port();
    status = visa::VI_SUCCESS;
    EXPECT_EQ(visa::Vxi11Device::open(address, 2000ms, 2000ms, &status), nullptr);
    EXPECT_EQ(status, visa::VI_ERROR_RSRC_NFOUND);
}

// A LAN instrument name as a user types it, and what it names.
struct NameCase {
    const char* name;
    std::optional<std::pair<const char*, const char*>> host_and_device;
};

std::ostream& operator<<(std::ostream& out, const NameCase& c) {
    return out << c.name;
}

class Vxi11Name : public ::testing::TestWithParam<NameCase> {};

TEST_P(Vxi11Name, NamesAHostAndADevice) {
    const NameCase c = GetParam();
    const std::optional<visa::Vxi11Address> address = visa::parse_vxi11_resource_name(c.name);
    ASSERT_EQ(address.has_value(), c.host_and_device.has_value());
    if (address) {
        EXPECT_EQ(address->host, c.host_and_device->first);
        EXPECT_EQ(address->device, c.host_and_device->second);
        EXPECT_EQ(address->port, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, Vxi11Name,
    ::testing::Values(NameCase{"TCPIP0::10.0.0.5::INSTR", {{"10.0.0.5", "inst0"}}},
                      NameCase{"TCPIP0::meter.lab::inst0::INSTR", {{"meter.lab", "inst0"}}},
                      NameCase{"TCPIP::10.0.0.5::gpib0,5::INSTR", {{"10.0.0.5", "gpib0,5"}}},
                      NameCase{"tcpip12::Meter-3::inst1::instr", {{"Meter-3", "inst1"}}},
                      NameCase{"TCPIP0::[fe80::1]::inst0::INSTR", {{"fe80::1", "inst0"}}},
                      NameCase{"TCPIP0::[::1]::INSTR", {{"::1", "inst0"}}},
                      NameCase{"TCPIP0::10.0.0.5::5025::SOCKET", std::nullopt},
                      NameCase{"GPIB0::5::INSTR", std::nullopt},
                      NameCase{"TCPIPX::10.0.0.5::INSTR", std::nullopt},
                      NameCase{"TCPIP0::::INSTR", std::nullopt},
                      NameCase{"TCPIP0::h::inst0::x::INSTR", std::nullopt},
                      NameCase{"TCPIP0::my meter::INSTR", std::nullopt},
                      NameCase{"TCPIP0::10.0.0.5", std::nullopt}));

}  // namespace
}  // namespace quillon
