/*
 * Tests the VXI-11 network search: the portmapper GETPORT question and the parsing of its reply,
 * the UDP search over a list of targets, asking each responder for its identification through the
 * built-in VISA layer, and adding vxi11 sections to a resource file. UdpResponder stands in for
 * instrument portmappers. A background thread records each question and answers it from a script
 * of delayed datagrams, so tests can check both what was asked and what the search made of the
 * answers. Timing tests measure the steady clock around a search and compare it with the window
 * and timeouts they set.
 */
#include "instrument/vxi11_search.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "instrument/builtin_visa.h"
#include "platform/clock.h"
#include "support/loopback_server.h"
#include "support/virtual_clock.h"
#include "support/vxi11_meter_server.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quillon {

// Found by gtest through argument-dependent lookup in quillon, so a failed comparison of
// NetworkInstrument vectors prints address, identification, model and serial instead of raw bytes.
void PrintTo(const NetworkInstrument& instrument, std::ostream* out) {
    *out << "{" << instrument.address << ", \"" << instrument.identification.toStdString() << "\", "
         << instrument.model.toStdString() << ", " << instrument.serial.toStdString() << "}";
}

namespace {

using std::chrono::milliseconds;
using Steady = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;
using testing::LoopbackServer;

// Encodes each value as four big-endian bytes, the byte order of ONC RPC; for example 0x01020304
// becomes 01 02 03 04, with shifts 24, 16, 8 and 0.
Bytes words(std::initializer_list<std::uint32_t> values) {
    Bytes out;
    for (const std::uint32_t value : values) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    return out;
}

// Reads the first word big-endian as the RPC xid, so CA FE 00 01 gives 0xCAFE0001; a datagram
// shorter than four bytes gives 0.
std::uint32_t xid_of(const Bytes& call) {
    return call.size() < 4 ? 0
                           : (std::uint32_t{call[0]} << 24) | (std::uint32_t{call[1]} << 16) |
                                 (std::uint32_t{call[2]} << 8) | call[3];
}

// The reply a VXI-11 instrument's portmapper gives: accepted, no verifier, success, port.
Bytes port_reply(std::uint32_t xid, std::uint32_t port) {
    // Seven words, 28 bytes: xid, message type 1 (reply), 0 (accepted), verifier flavor 0 and
    // length 0, accept status 0 (success), then the port.
    return words({xid, 1, 0, 0, 0, 0, port});
}

// Counts /proc/self/fd the same way before and after, so any descriptor the iterator itself holds
// while listing appears in both counts and cancels out.
int open_descriptors() {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                          std::filesystem::directory_iterator()));
}

TEST(Vxi11Search, TheQuestionIsAPortmapperGetportForTheCoreChannelOverTcp) {
    // The last four words are the mapping asked for: the core channel's program, version 1,
    // protocol 6 (TCP) and port 0, which GETPORT does not use.
    const Bytes expected = words({0x01020304,  // xid
                                  0,           // call
                                  2,           // RPC version
                                  100000, 2,   // portmapper, version 2
                                  3,           // GETPORT
                                  0, 0,        // credentials: none
                                  0, 0,        // verifier: none
                                  0x0607AF, 1, 6, 0});
    // The argument becomes the first word, so the search can pick its own xid.
    EXPECT_EQ(vxi11_getport_call(0x01020304), expected);
    // Fourteen words of four bytes each.
    EXPECT_EQ(expected.size(), 56u);
}

TEST(Vxi11Search, OnlyAnAcceptedSuccessfulReplyToTheQuestionNamesAPort) {
    constexpr std::uint32_t kXid = 0xCAFE0001;
    // One byte more (29) and one byte less (27) than a plain reply; the parser must reject both,
    // so a reply has to end exactly after the port.
    Bytes with_trailing = port_reply(kXid, 1024);
    with_trailing.push_back(0);
    Bytes cut = port_reply(kXid, 1024);
    cut.pop_back();
    const struct {
        const char* what;
        Bytes reply;
        std::optional<std::uint16_t> port;
    } cases[] = {
        {"a plain reply", port_reply(kXid, 1024), 1024},
        {"the highest port", port_reply(kXid, 65535), 65535},
        {"a verifier with a body of 5 bytes, padded to 8",
         words({kXid, 1, 0, 1, 5, 0x61626364, 0x65000000, 0, 4000}), 4000},
        {"another question's xid", port_reply(kXid + 1, 1024), std::nullopt},
        {"a call, not a reply", words({kXid, 0, 0, 0, 0, 0, 1024}), std::nullopt},
        {"denied", words({kXid, 1, 1, 0, 0, 0, 1024}), std::nullopt},
        {"program unavailable", words({kXid, 1, 0, 0, 0, 1, 1024}), std::nullopt},
        {"port 0: no VXI-11 server there", port_reply(kXid, 0), std::nullopt},
        {"a port beyond 65535", port_reply(kXid, 65536), std::nullopt},
        {"a byte after the port", with_trailing, std::nullopt},
        {"one byte short", cut, std::nullopt},
        {"only the head", words({kXid, 1, 0, 0, 0}), std::nullopt},
        {"a verifier longer than allowed", words({kXid, 1, 0, 1, 404, 0, 1024}), std::nullopt},
        {"a verifier longer than the datagram", words({kXid, 1, 0, 1, 8, 0, 1024}), std::nullopt},
        {"nothing", {}, std::nullopt},
        {"garbage", {0x47, 0x45, 0x54, 0x20, 0x2f, 0x0d, 0x0a}, std::nullopt},
    };
    // std::nullopt means the reply names no port; any mismatch is reported with the case's
    // description.
    for (const auto& c : cases) {
        EXPECT_EQ(vxi11_getport_reply_port(c.reply.data(), c.reply.size(), kXid), c.port) << c.what;
    }
}

// A portmapper on a loopback address: answers each question with what its script makes
// of it, after the script's delays. An endless script answers until the responder goes.
class UdpResponder {
  public:
    // One answer of a script: how long to wait after the question (or after the previous step),
    // and a function that builds the datagram from the question's xid.
    struct Step {
        milliseconds delay{0};
        std::function<Bytes(std::uint32_t xid)> datagram;
    };

    // Binds to port 0 on the given address so the kernel picks a free port, which getsockname then
    // reads back. On failure it records a test failure and starts no thread, leaving port() at 0.
    // The thread starts last, once every field it reads is set.
    UdpResponder(const std::string& address, std::vector<Step> steps, bool endless = false)
        : steps_(std::move(steps)), endless_(endless) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::pipe2(stop_, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "cannot set up a responder on " << address;
            return;
        }
        socklen_t size = sizeof local;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size);
        port_ = ntohs(local.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // A byte written to the stop pipe wakes the thread from any poll; descriptors are closed only
    // after the join, so the thread never polls a closed one. Those that are still -1 are skipped.
    ~UdpResponder() {
        if (thread_.joinable()) {
            (void)::write(stop_[1], "x", 1);
            thread_.join();
        }
        for (const int fd : {fd_, stop_[0], stop_[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    UdpResponder(const UdpResponder&) = delete;
    UdpResponder& operator=(const UdpResponder&) = delete;

    std::uint16_t port() const { return port_; }
    // Returns a copy under the mutex because the serving thread appends to the list at the same
    // time.
    std::vector<Bytes> questions() const {
        const std::lock_guard<std::mutex> held(mutex_);
        return questions_;
    }

  private:
    // Waits for the stop or readable input; true when stopped.
    bool wait(milliseconds timeout, bool for_input) const {
        // The stop pipe is always watched; the socket only when for_input is set. The stop byte is
        // never read, so once it is written every later wait returns true at once, which also cuts
        // a step's delay short.
        pollfd fds[2] = {{stop_[0], POLLIN, 0}, {fd_, POLLIN, 0}};
        ::poll(fds, for_input ? 2 : 1, static_cast<int>(timeout.count()));
        return (fds[0].revents & POLLIN) != 0;
    }

    void serve() {
        for (;;) {
            // A timeout of -1 blocks until a question arrives or the responder is stopped.
            if (wait(milliseconds(-1), true)) {
                return;
            }
            // A UDP datagram larger than 1024 bytes would be cut; the 56-byte question fits.
            Bytes question(1024);
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t got = ::recvfrom(fd_, question.data(), question.size(), 0,
                                           reinterpret_cast<sockaddr*>(&from), &size);
            // A failed receive records nothing and goes back to waiting.
            if (got < 0) {
                continue;
            }
            question.resize(static_cast<std::size_t>(got));
            {
                const std::lock_guard<std::mutex> held(mutex_);
                questions_.push_back(question);
            }
            // The script runs at least once per question; when endless, it runs again and again
            // until a zero-time wait sees the stop byte.
            do {
                for (const Step& step : steps_) {
                    if (wait(step.delay, false)) {
                        return;
                    }
                    // Each step answers with the xid of the latest question and goes back to the
                    // address it came from.
                    const Bytes answer = step.datagram(xid_of(question));
                    ::sendto(fd_, answer.data(), answer.size(), 0,
                             reinterpret_cast<sockaddr*>(&from), size);
                }
            } while (endless_ && !wait(milliseconds(0), false));
        }
    }

    std::vector<Step> steps_;
    bool endless_;
    // UDP socket the questions arrive on; -1 until created.
    int fd_ = -1;
    // Read end first, write end second; the destructor writes to [1] and wait polls [0].
    int stop_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::thread thread_;
    // Guards questions_ only; the script and the descriptors are not changed after the thread
    // starts.
    mutable std::mutex mutex_;
    std::vector<Bytes> questions_;
};

// A correct reply naming port 1024, sent after the given delay.
UdpResponder::Step valid(milliseconds delay = milliseconds(0)) {
    return {delay, [](std::uint32_t xid) { return port_reply(xid, 1024); }};
}
// Flips the top bit of the xid, so the reply never matches the question it answers.
UdpResponder::Step wrong_xid() {
    return {milliseconds(0), [](std::uint32_t xid) { return port_reply(xid ^ 0x80000000u, 1024); }};
}
// A datagram that is no RPC reply at all.
UdpResponder::Step garbage() {
    return {milliseconds(0),
            [](std::uint32_t) { return Bytes{'H', 'E', 'L', 'L', 'O', '\r', '\n'}; }};
}
// A well-formed reply naming port 0, which the parser takes as no server.
UdpResponder::Step no_server() {
    return {milliseconds(0), [](std::uint32_t xid) { return port_reply(xid, 0); }};
}

// Answers arrive in any order, so lists are sorted before they are compared.
std::vector<std::string> sorted(std::vector<std::string> addresses) {
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

// Each responder on an address of its own, so the search can tell who answered.
TEST(Vxi11Search, ListsEachHostThatAnsweredTheQuestionOnce) {
    const struct {
        const char* address;
        std::vector<UdpResponder::Step> steps;
        bool listed;
    } hosts[] = {
        {"127.0.0.2", {valid()}, true},
        {"127.0.0.3", {garbage()}, false},
        {"127.0.0.4", {wrong_xid()}, false},
        {"127.0.0.5", {valid(), valid(), valid(milliseconds(20))}, true},
        {"127.0.0.6", {no_server()}, false},
        {"127.0.0.7", {garbage(), wrong_xid(), valid(milliseconds(10))}, true},
        {"127.0.0.8", {}, false},  // silent
    };
    std::vector<std::unique_ptr<UdpResponder>> responders;
    std::vector<SearchTarget> targets;
    std::vector<std::string> expected;
    for (const auto& host : hosts) {
        responders.push_back(std::make_unique<UdpResponder>(host.address, host.steps));
        // Each target uses the port its responder got from the kernel.
        targets.push_back({host.address, responders.back()->port()});
        if (host.listed) {
            expected.push_back(host.address);
        }
    }

    const std::vector<std::string> found = find_vxi11_responders(targets, milliseconds(500));

    EXPECT_EQ(sorted(found), expected);
    EXPECT_EQ(found.size(), expected.size()) << "each host once";
    // Every host was asked once, with one question (its xid aside).
    const Bytes question = vxi11_getport_call(0);
    for (std::size_t i = 0; i < responders.size(); ++i) {
        const std::vector<Bytes> questions = responders[i]->questions();
        ASSERT_EQ(questions.size(), 1u) << hosts[i].address;
        ASSERT_EQ(questions[0].size(), question.size()) << hosts[i].address;
        EXPECT_TRUE(std::equal(question.begin() + 4, question.end(), questions[0].begin() + 4))
            << hosts[i].address;
        // Every host saw the xid host 0 saw: one xid for the whole search.
        EXPECT_EQ(xid_of(questions[0]), xid_of(responders[0]->questions().at(0)));
    }
}

// No answer, an answer after the window, an endless stream: the list is returned when
// the window ends, not later.
TEST(Vxi11Search, ReturnsWhenTheWindowEnds) {
    constexpr milliseconds kWindow{300};
    // Slack for a loaded machine; an answer after the window is 700 ms late.
    constexpr milliseconds kSlack{600};
    const struct {
        const char* what;
        std::vector<UdpResponder::Step> steps;
        bool endless;
        std::vector<std::string> found;
    } cases[] = {
        {"no answer", {}, false, {}},
        {"an answer after the window", {valid(kWindow + milliseconds(700))}, false, {}},
        {"an endless stream of answers", {valid()}, true, {"127.0.0.2"}},
        {"an endless stream of garbage", {garbage()}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made inside the loop so its destructor stops the thread before the next case binds the
        // same address again on a new port.
        UdpResponder responder("127.0.0.2", c.steps, c.endless);
        const Steady::time_point start = Steady::now();

        const std::vector<std::string> found =
            find_vxi11_responders({{"127.0.0.2", responder.port()}}, kWindow);

        const auto took = std::chrono::duration_cast<milliseconds>(Steady::now() - start);
        EXPECT_EQ(found, c.found);
        // The search keeps listening for the whole window, even after an answer has come.
        EXPECT_GE(took, kWindow) << "answers are taken for the whole window";
        EXPECT_LT(took, kWindow + kSlack);
    }
}

TEST(Vxi11Search, NoTargetOrAnAddressThatIsNoneListsNothing) {
    // Three inputs: no target, an address that does not parse, and port 0; each must give an empty
    // list within the 50 ms window.
    for (const std::vector<SearchTarget>& targets :
         {std::vector<SearchTarget>{}, std::vector<SearchTarget>{{"not-an-address", 111}},
          std::vector<SearchTarget>{{"127.0.0.2", 0}}}) {
        EXPECT_TRUE(find_vxi11_responders(targets, milliseconds(50)).empty());
    }
}

TEST(Vxi11Search, ClosesItsSocketAndWritesNothingToStandardError) {
    UdpResponder responder("127.0.0.2", {valid(), garbage()});
    QTemporaryDir folder;
    const std::string captured = folder.filePath("stderr.txt").toStdString();
    // Flushed first so earlier output still goes to the real stderr; the saved copy puts it back
    // afterwards.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    // Counted after the redirection, so the capture file's descriptor is in both counts.
    const int before = open_descriptors();

    // Twenty searches of 5 ms each, one target with a responder and one without; a socket left
    // open per search would show as a difference of up to 20.
    for (int i = 0; i < 20; ++i) {
        (void)find_vxi11_responders({{"127.0.0.2", responder.port()}, {"127.0.0.9", 9}},
                                    milliseconds(5));
    }
    const int after = open_descriptors();

    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    EXPECT_EQ(after, before);
    // An empty capture file means the searches wrote nothing to standard error.
    EXPECT_EQ(std::filesystem::file_size(captured), 0u);
}

TEST(Vxi11Search, BroadcastTargetsAreIpv4AddressesOnThePortmappersPort) {
    // The list depends on the machine's interfaces and may be empty; each entry must be a dotted
    // IPv4 address on port 111.
    for (const SearchTarget& target : broadcast_targets()) {
        in_addr address{};
        EXPECT_EQ(::inet_pton(AF_INET, target.address.c_str(), &address), 1) << target.address;
        EXPECT_NE(target.address, "127.0.0.1") << "loopback has no broadcast address";
        EXPECT_EQ(target.port, 111);
    }
}

TEST(Vxi11Search, SerialIsTheThirdFieldOfTheIdentification) {
    const struct {
        const char* reply;
        const char* serial;
    } cases[] = {
        {"MAKER,DM-3058E,SER123,1.0", "SER123"},
        {"MAKER,DM-3058E, SER123 ,1.0", "SER123"},
        {"MAKER,DM-3058E,SER123", "SER123"},
        {"MAKER,DM-3058E", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        // The serial is the third comma-separated field with spaces trimmed; a reply with fewer
        // fields, or an empty one, gives "".
        EXPECT_EQ(serial_from_identification(c.reply), c.serial) << c.reply;
    }
}

// An instrument behind a loopback server that answers "*IDN?" as the script says.
std::unique_ptr<LoopbackServer> meter(std::string identity) {
    // The handler gets each line the client sends: "*IDN?" gets the scripted identity, any other
    // line gets no reply. Called with "" it stands for an instrument that gives no identification.
    return std::make_unique<LoopbackServer>([identity](const std::string& line) {
        if (line == "*IDN?") {
            return std::vector{LoopbackServer::Action::send(identity)};
        }
        return std::vector<LoopbackServer::Action>{};
    });
}

// The whole search: responders on loopback addresses, each asked who it is through the
// built-in layer by its VXI-11 name (here served by socket resources of that name).
TEST(Vxi11Search, AsksEachResponderWhoItIs) {
    // Three valid responders and one with the wrong xid, which is never found. Only .2 and .3 have
    // a resource, so .4 is listed with empty fields, .3 answers with nothing, and only .2 is
    // identified.
    auto dmm = meter("MAKER,DM-3058E,SER1,1.02\r\n");
    auto silent = meter("");
    UdpResponder first("127.0.0.2", {valid()});
    UdpResponder second("127.0.0.3", {valid()});
    UdpResponder third("127.0.0.4", {valid()});
    UdpResponder fourth("127.0.0.5", {wrong_xid()});
    VirtualClock clock;
    visa::BuiltinVisa visa({visa::ResourceEntry::socket_instrument(
                                "TCPIP0::127.0.0.2::inst0::INSTR", "127.0.0.1", dmm->port()),
                            visa::ResourceEntry::socket_instrument(
                                "TCPIP0::127.0.0.3::inst0::INSTR", "127.0.0.1", silent->port())},
                           clock);
    NetworkSearchOptions options;
    options.targets = {{"127.0.0.2", first.port()},
                       {"127.0.0.3", second.port()},
                       {"127.0.0.4", third.port()},
                       {"127.0.0.5", fourth.port()}};
    options.window = milliseconds(300);
    // Bounds each "*IDN?" exchange with an instrument that never answers.
    options.identify_timeout_ms = 200;

    std::vector<NetworkInstrument> found = search_network(options, visa);

    // The order of the results is not fixed, so they are sorted by address before the comparison.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.address < b.address; });
    const std::vector<NetworkInstrument> expected{
        {"127.0.0.2", "MAKER,DM-3058E,SER1,1.02", "DM-3058E", "SER1"},
        {"127.0.0.3", "", "", ""},  // answered the search, not "*IDN?"
        {"127.0.0.4", "", "", ""},  // no instrument served under its name
    };
    EXPECT_EQ(found, expected);
    EXPECT_EQ(found[0].resource_name(), "TCPIP0::127.0.0.2::inst0::INSTR");
    // Every session the search opened, including those that failed, must be closed again.
    EXPECT_EQ(visa.open_session_count(), 0) << "every session closed";
}

// As the program asks: through the built-in layer's VXI-11 kind, over the core channel
// (the test meter's resource names its port, as it runs without a portmapper).
TEST(Vxi11Search, AsksAVxi11InstrumentWhoItIsOverItsCoreChannel) {
    SystemClock clock;
    // A full VXI-11 meter of card type 2; its identification is built by the server from the model
    // and serial given here.
    testing::Vxi11MeterServer server("DM-3058E", "SIM3002", 2, clock);
    UdpResponder responder("127.0.0.2", {valid()});
    visa::BuiltinVisa visa({server.resource_entry("TCPIP0::127.0.0.2::inst0::INSTR")}, clock);
    NetworkSearchOptions options;
    options.targets = {{"127.0.0.2", responder.port()}};
    options.window = milliseconds(200);

    const std::vector<NetworkInstrument> found = search_network(options, visa);

    const std::vector<NetworkInstrument> expected{
        {"127.0.0.2", "QUILLON SIMULATION,DM-3058E,SIM3002,1.02.0", "DM-3058E", "SIM3002"}};
    EXPECT_EQ(found, expected);
    ASSERT_EQ(server.messages().size(), 1u);
    // Compared by prefix because the message may carry a line end after the question.
    EXPECT_EQ(server.messages()[0].substr(0, 5), "*IDN?");
    // Waits up to 2 s for the search's link to the meter to be closed.
    EXPECT_TRUE(server.wait_for_no_connection(milliseconds(2000))) << "the link is closed";
}

// Silent instruments are asked side by side: the search takes about one timeout for
// all of them, not one each.
TEST(Vxi11Search, SilentRespondersAreAskedSideBySide) {
    constexpr int kHosts = 8;
    constexpr milliseconds kWindow{200};
    constexpr visa::ViUInt32 kTimeout = 300;
    std::vector<std::unique_ptr<LoopbackServer>> meters;
    std::vector<std::unique_ptr<UdpResponder>> responders;
    std::vector<visa::ResourceEntry> resources;
    NetworkSearchOptions options;
    // targets is optional; emplace makes it an empty list that the loop then fills.
    options.targets.emplace();
    for (int i = 0; i < kHosts; ++i) {
        const std::string address = "127.0.1." + std::to_string(i + 1);
        meters.push_back(meter(""));
        responders.push_back(
            std::make_unique<UdpResponder>(address, std::vector<UdpResponder::Step>{valid()}));
        options.targets->push_back({address, responders.back()->port()});
        resources.push_back(visa::ResourceEntry::socket_instrument(
            "TCPIP0::" + address + "::inst0::INSTR", "127.0.0.1", meters.back()->port()));
    }
    options.window = kWindow;
    options.identify_timeout_ms = kTimeout;
    VirtualClock clock;
    visa::BuiltinVisa visa(resources, clock);
    const Steady::time_point start = Steady::now();

    const std::vector<NetworkInstrument> found = search_network(options, visa);

    const auto took = std::chrono::duration_cast<milliseconds>(Steady::now() - start);
    EXPECT_EQ(found.size(), static_cast<std::size_t>(kHosts));
    // One after the other would take the window and eight timeouts (2.6 s).
    EXPECT_LT(took, kWindow + 4 * milliseconds(kTimeout));
}

// A new section is "[TCPIP0::host::inst0::INSTR]", "kind = vxi11" and "host = host". It is set off
// by a blank line except in an empty file, and written in the file's own line ends. A last line
// without an end gets one first. Names are compared ignoring letter case, an address asked twice
// is added once, and names already in the file are listed as present instead.
TEST(Vxi11Search, AResourceFileGetsASectionForEachNewAddressInItsOwnLineEnds) {
    const std::string dm = "TCPIP0::10.0.0.5::inst0::INSTR";
    const std::string tm = "TCPIP0::10.0.0.6::inst0::INSTR";
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> addresses;
        std::string expected;
        std::vector<std::string> added;
        std::vector<std::string> present;
    } cases[] = {
        {"an empty file",
         "",
         {"10.0.0.5"},
         "[TCPIP0::10.0.0.5::inst0::INSTR]\nkind = vxi11\nhost = 10.0.0.5\n",
         {dm},
         {}},
        {"a file whose last line has no line end",
         "[GPIB0::9::INSTR]\nkind = simulated ; the demo",
         {"10.0.0.5", "10.0.0.6"},
         "[GPIB0::9::INSTR]\nkind = simulated ; the demo\n\n"
         "[TCPIP0::10.0.0.5::inst0::INSTR]\nkind = vxi11\nhost = 10.0.0.5\n\n"
         "[TCPIP0::10.0.0.6::inst0::INSTR]\nkind = vxi11\nhost = 10.0.0.6\n",
         {dm, tm},
         {}},
        {"CR LF line ends",
         "; bench 7\r\n[GPIB0::9::INSTR]\r\nkind = simulated\r\n",
         {"10.0.0.6"},
         "; bench 7\r\n[GPIB0::9::INSTR]\r\nkind = simulated\r\n\r\n"
         "[TCPIP0::10.0.0.6::inst0::INSTR]\r\nkind = vxi11\r\nhost = 10.0.0.6\r\n",
         {tm},
         {}},
        {"a name present in other letter case, one asked twice",
         "[tcpip0::10.0.0.5::INST0::instr]\nkind = socket\naddress = 10.0.0.5:5025\n",
         {"10.0.0.5", "10.0.0.6", "10.0.0.6", "10.0.0.5"},
         "[tcpip0::10.0.0.5::INST0::instr]\nkind = socket\naddress = 10.0.0.5:5025\n\n"
         "[TCPIP0::10.0.0.6::inst0::INSTR]\nkind = vxi11\nhost = 10.0.0.6\n",
         {tm},
         {dm}},
        {"nothing new",
         "[TCPIP0::10.0.0.5::inst0::INSTR]\nkind = vxi11\nhost = 10.0.0.5\n",
         {"10.0.0.5"},
         "[TCPIP0::10.0.0.5::inst0::INSTR]\nkind = vxi11\nhost = 10.0.0.5\n",
         {},
         {dm}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResourceFileAddition result;
        EXPECT_EQ(with_vxi11_sections(c.text, c.addresses, &result), c.expected);
        EXPECT_EQ(result.added, c.added);
        EXPECT_EQ(result.present, c.present);
    }
}

std::string file_text(const QString& path) {
    // Read in binary, so CR bytes stay in the text that is compared.
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Vxi11Search, AddingToAResourceFileKeepsItsTextAndMakesAMissingOne) {
    QTemporaryDir folder;
    const QString existing = folder.filePath("resources.ini");
    std::ofstream(existing.toStdString(), std::ios::binary)
        << "[GPIB0::9::INSTR]\nkind = simulated\n";

    // The existing text is kept byte for byte and the section is appended after a blank line.
    ResourceFileAddition result = add_vxi11_sections(existing.toStdString(), {"10.0.0.5"});
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.added, std::vector<std::string>{"TCPIP0::10.0.0.5::inst0::INSTR"});
    EXPECT_EQ(file_text(existing),
              "[GPIB0::9::INSTR]\nkind = simulated\n\n"
              "[TCPIP0::10.0.0.5::inst0::INSTR]\nkind = vxi11\nhost = 10.0.0.5\n");

    // The usual place of a first resource file: the folder is made too.
    const QString fresh = folder.filePath("config/quillon/resources.ini");
    // Neither the file nor its folders exist yet; both are created.
    result = add_vxi11_sections(fresh.toStdString(), {"10.0.0.6"});
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(file_text(fresh),
              "[TCPIP0::10.0.0.6::inst0::INSTR]\nkind = vxi11\nhost = 10.0.0.6\n");
}

TEST(Vxi11Search, AFileThatIsNoResourceFileIsLeftAlone) {
    QTemporaryDir folder;
    const QString binary = folder.filePath("record.mdb");
    // Given its length, so the embedded zero byte and the bytes after it are kept.
    const std::string bytes("SQLite format 3\0\x01\x02", 18);
    std::ofstream(binary.toStdString(), std::ios::binary) << bytes;
    const QString latin1 = folder.filePath("latin1.ini");
    // Holds a lone 0xFC byte, which is not valid UTF-8.
    std::ofstream(latin1.toStdString(), std::ios::binary) << "; M\xfc"
                                                             "ller\n";
    const QString a_folder = folder.filePath("a-folder");
    ASSERT_TRUE(QDir().mkpath(a_folder));

    const struct {
        QString path;
        std::string bytes;
        std::string error;
    } cases[] = {
        {binary, bytes, "it is not a resource file (larger than 1 MiB, or not UTF-8 text)"},
        {latin1,
         "; M\xfc"
         "ller\n",
         "it is not a resource file (larger than 1 MiB, or not UTF-8 text)"},
        {a_folder, "", "it cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const ResourceFileAddition result = add_vxi11_sections(c.path.toStdString(), {"10.0.0.5"});
        // Only the start of the error is compared, since more text may follow it.
        EXPECT_EQ(result.error.substr(0, c.error.size()), c.error);
        EXPECT_TRUE(result.added.empty());
        // The folder case has no bytes to compare, so the unchanged-content check is skipped.
        if (!c.bytes.empty()) {
            EXPECT_EQ(file_text(c.path), c.bytes) << "unchanged";
        }
    }
}

}  // namespace
}  // namespace quillon
