#include "support/socket_meter_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "instrument/builtin_visa.h"
#include "instrument/transport.h"
#include "platform/clock.h"
#include "support/bound_slot.h"
#include "support/visa_link.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using testing::SocketMeterServer;
using visa::BuiltinVisa;
using visa::ResourceEntry;
using visa::ViSession;
using visa::ViStatus;

constexpr const char* kName = "TCPIP0::127.0.0.1::5025::SOCKET";
// Bounds every wait; none is expected to come near it.
constexpr milliseconds kBound{10000};
constexpr visa::ViUInt32 kPatientMs = testing::VisaLink::kPatientMs;
// Longer than any test: such an outage ends only through end_outage().
constexpr milliseconds kEndlessOutage{60000};

using Link = testing::VisaLink;

// A plain TCP connection to the server, outside the VISA layer: -1 when connect() fails
// (errno tells why). Reads wait at most kBound.
int connect_raw(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    timeval bound{static_cast<time_t>(kBound.count() / 1000), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    return fd;
}

void send_raw(int fd, const std::string& bytes) {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

// Receives until *received holds `lines` line feeds (or the link ends or kBound passes).
void receive_lines(int fd, std::ptrdiff_t lines, std::string* received) {
    while (std::count(received->begin(), received->end(), '\n') < lines) {
        char chunk[1024];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            return;
        }
        received->append(chunk, static_cast<std::size_t>(n));
    }
}

QStringList idn_fields(const std::string& idn) {
    return QString::fromStdString(idn).split(QChar(u','));
}

// Asks for the scan state until the meter has taken `readings` (bounded).
bool wait_for_readings(Link& link, ViSession session, int readings) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (link.query(session, "rout:scan:state?") == std::to_string(readings)) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// The meter's own answer to "fetch?", asked in-process, past the socket.
std::string fetch_in_process(SocketMeterServer& server) {
    return server.with_meter([](visa::SimulatedInstrument& meter) {
        meter.write("fetch?");
        std::array<visa::ViByte, 4096> buffer{};
        visa::ViUInt32 count = 0;
        meter.read(buffer.data(), buffer.size(), &count, 0ms);
        return std::string(reinterpret_cast<const char*>(buffer.data()), count);
    });
}

// One meter on a card-1 TM-620A and the program's VISA layer pointed at it.
class SocketMeterServerTest : public ::testing::Test {
  protected:
    static constexpr const char* kSerial = "LAN0042";

    ViSession open_session() {
        ViSession session = visa::VI_NULL;
        EXPECT_EQ(link.open(kName, &session), visa::VI_SUCCESS);
        return session;
    }

    // Waits until the running scan has taken `readings`, then fetches them over the
    // session: plausible volts, and exactly what the meter itself holds.
    void expect_whole_scan(ViSession session, int readings) {
        ASSERT_TRUE(wait_for_readings(link, session, readings));
        const std::string fetched = link.query(session, "fetch?");
        const QStringList values = QString::fromStdString(fetched).split(QChar(u','));
        ASSERT_EQ(values.size(), readings) << fetched;
        for (const QString& value : values) {
            bool number = false;
            const double volts = value.toDouble(&number);
            EXPECT_TRUE(number && volts > 0.0 && volts < 10.0) << value.toStdString();
        }
        EXPECT_EQ(fetched + "\n", fetch_in_process(server));
    }

    SystemClock clock;
    SocketMeterServer server{"TM-620A", kSerial, 1, clock};
    Link link{{server.resource_entry(kName)}, clock};
};

struct MeterCase {
    const char* model;
    const char* serial;
    int card;
};

std::ostream& operator<<(std::ostream& out, const MeterCase& c) {
    return out << c.model << " serial " << c.serial << " card " << c.card;
}

class SocketMeterIdentity : public ::testing::TestWithParam<MeterCase> {};

// What discovery asks, through the program's transport: each answer is the simulated
// meter's, for the model, serial and card the server was made with.
TEST_P(SocketMeterIdentity, DiscoveryQueriesGetTheMetersAnswers) {
    const MeterCase meter = GetParam();
    SystemClock clock;
    SocketMeterServer server(meter.model, meter.serial, meter.card, clock);
    BuiltinVisa visa({server.resource_entry(kName)}, clock);
    InstrumentTables tables;
    Transport transport(tables, visa, clock);
    testing::bind_slot0(tables, visa, kName, QString::fromLatin1(meter.model), meter.card);
    ASSERT_NE(tables.instr_sessions[0], visa::VI_NULL);
    visa.viSetAttribute(tables.instr_sessions[0], visa::VI_ATTR_TMO_VALUE, kPatientMs);

    const Reply idn = transport.send_command(QStringLiteral("*IDN?"), 0);
    ASSERT_TRUE(idn.ok());
    const QStringList fields = idn_fields(idn.text.toStdString());
    ASSERT_EQ(fields.size(), 4) << idn.text.toStdString();
    EXPECT_EQ(fields[1], QString::fromLatin1(meter.model));
    EXPECT_EQ(fields[2], QString::fromLatin1(meter.serial));
    EXPECT_EQ(transport.send_command(QStringLiteral("rout:state?"), 0).text,
              QString::number(meter.card));
    EXPECT_EQ(transport.send_command(QStringLiteral("cal:sec:serial?"), 0).text,
              QString::fromLatin1(meter.serial));

    EXPECT_EQ(server.received_lines(),
              (std::vector<std::string>{"*IDN?", "rout:state?", "cal:sec:serial?"}));
    EXPECT_EQ(server.connections_accepted(), 1);
}

INSTANTIATE_TEST_SUITE_P(Meters, SocketMeterIdentity,
                         ::testing::Values(MeterCase{"TM-620A", "LAN0001", 1},
                                           MeterCase{"LX4400", "SN-77", 3},
                                           MeterCase{"BENCH-9", "X9", 5}));

// Lines arrive in pieces and several at once, one with CR LF: each query gets its own
// LF-ended line, in order; a command and a query the meter does not know get nothing.
TEST_F(SocketMeterServerTest, AnswersLineByLineWhateverTheLinesArriveIn) {
    const int fd = connect_raw(server.port());
    ASSERT_GE(fd, 0) << "errno " << errno;
    send_raw(fd, "*IDN?\r\nrout:sta");
    ASSERT_TRUE(server.wait_for_line("*IDN?", kBound));
    send_raw(fd, "te?\nrout:scan:count 3\nsyst:nonsense?\ncal:sec:serial?\nrout:scan:count?\n");
    std::string replies;
    receive_lines(fd, 4, &replies);
    // Once more: had anything been sent for the unknown query or the command, it would
    // stand before this answer.
    send_raw(fd, "rout:state?\n");
    receive_lines(fd, 5, &replies);
    ::close(fd);

    const std::size_t idn_end = replies.find('\n');
    ASSERT_NE(idn_end, std::string::npos) << replies;
    const QStringList fields = idn_fields(replies.substr(0, idn_end));
    ASSERT_EQ(fields.size(), 4) << replies;
    EXPECT_EQ(fields[1], QStringLiteral("TM-620A"));
    EXPECT_EQ(fields[2], QString::fromLatin1(kSerial));
    EXPECT_EQ(replies.substr(idn_end + 1), std::string("1\n") + kSerial + "\n3\n1\n");
    EXPECT_EQ(
        server.received_lines(),
        (std::vector<std::string>{"*IDN?", "rout:state?", "rout:scan:count 3", "syst:nonsense?",
                                  "cal:sec:serial?", "rout:scan:count?", "rout:state?"}));
}

// The run's exchanges: a channel set to NONE, a scan started, polled until complete
// and fetched; the fetch is the meter's own readings.
TEST_F(SocketMeterServerTest, WholeScanIsFetchedOverTheSocket) {
    const ViSession session = open_session();
    ASSERT_EQ(link.write(session, "rout:scan:func 4,\"NONE\""), visa::VI_SUCCESS);
    EXPECT_EQ(link.query(session, "rout:scan:func? 4"), "\"NONE\"");
    EXPECT_EQ(link.query(session, "rout:scan:func? 5"), "\"VOLT\"");
    ASSERT_EQ(link.write(session, "rout:scan:SCAN"), visa::VI_SUCCESS);
    // Ten channels but one: nine readings make the scan.
    expect_whole_scan(session, 9);
}

// A read waiting when the link drops fails as a lost connection; while the meter is
// away connecting is refused; afterwards a new session reaches the same meter, its
// setup intact, on the same port.
TEST_F(SocketMeterServerTest, OutageDropsTheLinkRefusesConnectionsAndTheSameMeterComesBack) {
    const ViSession first = open_session();
    EXPECT_EQ(link.query(first, "cal:sec:serial?"), kSerial);
    ASSERT_EQ(link.write(first, "rout:scan:count 7"), visa::VI_SUCCESS);

    // A query the meter does not answer: the read waits until the link goes.
    ASSERT_EQ(link.write(first, "syst:nothing?"), visa::VI_SUCCESS);
    std::thread dropper([this] {
        if (server.wait_for_line("syst:nothing?", kBound)) {
            std::this_thread::sleep_for(100ms);  // let the read start waiting
        }
        server.outage(kEndlessOutage);
    });
    const auto [status, bytes] = link.read(first);
    dropper.join();
    EXPECT_EQ(status, visa::VI_ERROR_CONN_LOST);
    EXPECT_EQ(bytes, "");
    EXPECT_FALSE(server.listening());

    // Refused, not left waiting.
    const int raw = connect_raw(server.port());
    const int error = errno;
    EXPECT_EQ(raw, -1);
    EXPECT_EQ(error, ECONNREFUSED);
    ViSession refused = visa::VI_NULL;
    EXPECT_LT(link.open(kName, &refused), visa::VI_SUCCESS);
    EXPECT_EQ(refused, visa::VI_NULL);
    EXPECT_EQ(server.connections_accepted(), 1);

    server.end_outage();
    ASSERT_TRUE(server.wait_for_listening(kBound));
    const ViSession second = open_session();
    const QStringList fields = idn_fields(link.query(second, "*IDN?"));
    ASSERT_EQ(fields.size(), 4);
    EXPECT_EQ(fields[2], QString::fromLatin1(kSerial));
    EXPECT_EQ(link.query(second, "rout:scan:count?"), "7");
    EXPECT_EQ(server.connections_accepted(), 2);
    // The old session stays lost.
    EXPECT_EQ(link.write(first, "*IDN?"), visa::VI_ERROR_CONN_LOST);
}

// A timed outage ends by itself; a scan started before it ran on meanwhile, as on a
// meter that only lost its link, and is fetched over the new connection.
TEST_F(SocketMeterServerTest, ScanRunsOnThroughAnOutageThatEndsByItself) {
    const ViSession first = open_session();
    ASSERT_EQ(link.write(first, "rout:scan:SCAN"), visa::VI_SUCCESS);
    EXPECT_EQ(link.query(first, "rout:scan:count?"), "10");  // the scan start was heard

    server.outage(300ms);
    EXPECT_FALSE(server.listening());
    ASSERT_TRUE(server.wait_for_listening(kBound));
    expect_whole_scan(open_session(), 10);
}

// A silent meter keeps the link: a query times out, what it hears is listed but not
// acted on, and once it answers again the same session goes on.
TEST_F(SocketMeterServerTest, SilentMeterTimesOutAndIgnoresWhatItHears) {
    const ViSession session = open_session();
    EXPECT_EQ(link.query(session, "rout:scan:count?"), "10");

    server.go_silent();
    link.set_timeout(session, 300);
    ASSERT_EQ(link.write(session, "rout:scan:count 7"), visa::VI_SUCCESS);
    ASSERT_EQ(link.write(session, "*IDN?"), visa::VI_SUCCESS);
    const auto [status, bytes] = link.read(session);
    EXPECT_EQ(status, visa::VI_ERROR_TMO);
    EXPECT_EQ(bytes, "");
    ASSERT_TRUE(server.wait_for_line("*IDN?", kBound));

    server.answer_again();
    link.set_timeout(session, kPatientMs);
    EXPECT_EQ(link.query(session, "rout:scan:count?"), "10");
    EXPECT_EQ(link.query(session, "cal:sec:serial?"), kSerial);
    EXPECT_EQ(server.connections_accepted(), 1);
    EXPECT_EQ(server.received_lines(),
              (std::vector<std::string>{"rout:scan:count?", "rout:scan:count 7", "*IDN?",
                                        "rout:scan:count?", "cal:sec:serial?"}));
}

// A meter whose link fault is set drops the connection that speaks to it.
TEST_F(SocketMeterServerTest, MeterWithDroppedLinkClosesTheConnection) {
    const ViSession first = open_session();
    server.with_meter(
        [](visa::SimulatedInstrument& meter) { meter.faults().connection_dropped = true; });
    ASSERT_EQ(link.write(first, "*IDN?"), visa::VI_SUCCESS);
    EXPECT_EQ(link.read(first).first, visa::VI_ERROR_CONN_LOST);

    server.with_meter(
        [](visa::SimulatedInstrument& meter) { meter.faults().connection_dropped = false; });
    EXPECT_EQ(link.query(open_session(), "cal:sec:serial?"), kSerial);
}

// Two meters side by side: each answers for itself, and one's outage leaves the other
// talking.
TEST(SocketMeterServersTest, TwoServersSideBySideStayApart) {
    SystemClock clock;
    SocketMeterServer left("TM-620A", "LEFT1", 1, clock);
    SocketMeterServer right("LX4400", "RIGHT2", 3, clock);
    ASSERT_NE(left.port(), right.port());
    const std::string left_name = "TCPIP0::127.0.0.1::5025::SOCKET";
    const std::string right_name = "TCPIP0::127.0.0.1::5026::SOCKET";
    Link link({left.resource_entry(left_name), right.resource_entry(right_name)}, clock);
    ViSession to_left = visa::VI_NULL;
    ViSession to_right = visa::VI_NULL;
    ASSERT_EQ(link.open(left_name, &to_left), visa::VI_SUCCESS);
    ASSERT_EQ(link.open(right_name, &to_right), visa::VI_SUCCESS);
    EXPECT_EQ(link.query(to_left, "cal:sec:serial?"), "LEFT1");
    EXPECT_EQ(link.query(to_right, "cal:sec:serial?"), "RIGHT2");
    EXPECT_EQ(link.query(to_left, "rout:state?"), "1");
    EXPECT_EQ(link.query(to_right, "rout:state?"), "3");

    left.outage(kEndlessOutage);
    EXPECT_TRUE(right.listening());
    EXPECT_EQ(link.query(to_right, "cal:sec:serial?"), "RIGHT2");
    ViSession refused = visa::VI_NULL;
    EXPECT_LT(link.open(left_name, &refused), visa::VI_SUCCESS);
    ViSession right_again = visa::VI_NULL;
    ASSERT_EQ(link.open(right_name, &right_again), visa::VI_SUCCESS);
    EXPECT_EQ(link.query(right_again, "rout:state?"), "3");

    EXPECT_EQ(left.received_lines(), (std::vector<std::string>{"cal:sec:serial?", "rout:state?"}));
    EXPECT_EQ(right.received_lines(), (std::vector<std::string>{"cal:sec:serial?", "rout:state?",
                                                                "cal:sec:serial?", "rout:state?"}));
    EXPECT_EQ(left.connections_accepted(), 1);
    EXPECT_EQ(right.connections_accepted(), 2);
}

}  // namespace
}  // namespace quillon
