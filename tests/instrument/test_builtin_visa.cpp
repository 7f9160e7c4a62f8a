/*
 * Exercises BuiltinVisa, the in-process VISA, in two stages. The first is reading a resource INI
 * file into served entries and problem lines: each section is parsed, checked and either kept or
 * left out with a message that names it, and the file as a whole is refused when it is too large
 * or is not UTF-8 text. The second is the VISA calls over the entries: open a default resource
 * manager, find by expression, open sessions, write and read, set the timeout, and close.
 * Simulated instruments belong to the BuiltinVisa rather than to a session, so they keep their
 * state across sessions and resource managers. A VirtualClock measures timeouts without real
 * waiting.
 */
#include "instrument/builtin_visa.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <array>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/ini_file.h"
#include "support/virtual_clock.h"

namespace quillon::visa {
namespace {

using std::chrono::milliseconds;

// Matches names that begin with USB or GPIB and end in INSTR. In the fixture it selects four of
// six entries, leaving out the TCPIP socket and ASRL1, and it also matches the lower-case usb0
// name.
constexpr const char* kDiscovery = "(USB|GPIB)?*INSTR";

// Wrappers that let the fixture list entries compactly.
ResourceEntry simulated_entry(std::string name, std::string model, std::string serial, int card) {
    return ResourceEntry::simulated_instrument(std::move(name), std::move(model), std::move(serial),
                                               card);
}

ResourceEntry socket_entry(std::string name, std::string host, std::uint16_t port) {
    return ResourceEntry::socket_instrument(std::move(name), std::move(host), port);
}

// Writes a message and reads the reply as text; the read status goes to *status.
std::string query(BuiltinVisa& visa, ViSession session, const std::string& message,
                  ViStatus* status) {
    // The whole message must go out in one write; the reply is then taken in one read of up to
    // 1024 bytes. On a timeout the received count is 0, so an empty string comes back.
    ViUInt32 written = 0;
    EXPECT_EQ(visa.viWrite(session, reinterpret_cast<const ViByte*>(message.data()),
                           static_cast<ViUInt32>(message.size()), &written),
              VI_SUCCESS);
    EXPECT_EQ(written, message.size());
    std::array<ViByte, 1024> buffer{};
    ViUInt32 received = 0;
    *status = visa.viRead(session, buffer.data(), buffer.size(), &received);
    return std::string(reinterpret_cast<const char*>(buffer.data()), received);
}

// Of ten sections, four are served and six are reported. The reported ones are: a repeated name
// (names compare without case), kind serial, a missing kind, card "three", an address without a
// port, and port 70000. "SOCKET" is accepted as a kind, a missing card reads as 0, and the text
// after ';' on the kind line does not reach the value.
TEST(ResourceFile, ParsesEverySectionInFileOrderAndNotesUnusableOnes) {
    const IniFile file = IniFile::parse(
        "[USB0::0x1AB1::0x0C94::SIM2001::INSTR]\n"
        "kind = simulated        ; simulated | socket\n"
        "model = TM-620A\nserial = SIM2001\ncard = 3\n"
        "[GPIB0::22::INSTR]\n"
        "kind = socket\naddress = 127.0.0.1:5025\n"
        "[GPIB0::23::INSTR]\n"
        "kind = SOCKET\naddress = [::1]:6000\n"
        "[GPIB0::5::INSTR]\n"
        "kind = simulated\nmodel = LX4400\n"                          // no card: 0
        "[usb0::0x1ab1::0x0c94::sim2001::instr]\nkind = simulated\n"  // repeated name
        "[ASRL1::INSTR]\nkind = serial\n"
        "[ASRL2::INSTR]\nmodel = M\n"
        "[GPIB0::6::INSTR]\nkind = simulated\ncard = three\n"
        "[GPIB0::7::INSTR]\nkind = socket\naddress = 127.0.0.1\n"
        "[GPIB0::8::INSTR]\nkind = socket\naddress = host:70000\n");

    const ResourceList list = parse_resources(file);
    ASSERT_EQ(list.entries.size(), 4u);
    EXPECT_EQ(list.entries[0].name, "USB0::0x1AB1::0x0C94::SIM2001::INSTR");
    EXPECT_EQ(list.entries[0].kind, ResourceEntry::Kind::Simulated);
    EXPECT_EQ(list.entries[0].simulated.model, "TM-620A");
    EXPECT_EQ(list.entries[0].simulated.serial, "SIM2001");
    EXPECT_EQ(list.entries[0].simulated.card, 3);
    EXPECT_EQ(list.entries[1].kind, ResourceEntry::Kind::Socket);
    EXPECT_EQ(list.entries[1].host, "127.0.0.1");
    EXPECT_EQ(list.entries[1].port, 5025);
    // The brackets around an IPv6 host are removed; only the address inside is kept as the host.
    EXPECT_EQ(list.entries[2].host, "::1");
    EXPECT_EQ(list.entries[2].port, 6000);
    EXPECT_EQ(list.entries[3].name, "GPIB0::5::INSTR");
    EXPECT_EQ(list.entries[3].simulated.card, 0);
    EXPECT_EQ(list.problems.size(), 6u);
}

// A vxi11 section names the host; the device is inst0 and the port comes from the
// portmapper unless the section says otherwise.
TEST(ResourceFile, Vxi11SectionsTakeHostDeviceAndPort) {
    // With no port the entry stores 0, which marks "ask the portmapper". The key "HOST" is
    // accepted, so key names compare without case.
    const ResourceList list = parse_resources(
        IniFile::parse("[TCPIP0::meter.lab::INSTR]\nkind = vxi11\nhost = meter.lab\n"
                       "[GPIB0::5::INSTR]\nkind = vxi11\nHOST = fe80::1\ndevice = gpib0,5\n"
                       "port = 1024\n"));
    EXPECT_TRUE(list.problems.empty());
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(list.entries[0].kind, ResourceEntry::Kind::Vxi11);
    EXPECT_EQ(list.entries[0].host, "meter.lab");
    EXPECT_EQ(list.entries[0].device, "inst0");
    EXPECT_EQ(list.entries[0].port, 0);
    EXPECT_EQ(list.entries[1].kind, ResourceEntry::Kind::Vxi11);
    EXPECT_EQ(list.entries[1].host, "fe80::1");
    EXPECT_EQ(list.entries[1].device, "gpib0,5");
    EXPECT_EQ(list.entries[1].port, 1024);
}

// One section, and what reading it gives: whether the resource is served and the
// problems reported for it, in order.
struct SectionCase {
    // The section text, whether it yields an entry, and the exact problem lines expected from it.
    std::string text;
    bool served;
    std::vector<std::string> problems;
};

TEST(ResourceFile, ReportsEveryProblemWithItsSection) {
    // 8 + 240 + 14 = 262 characters, seven over the limit; the problem line cuts the name to its
    // first 40 characters followed by "...". The second name has 6 + 242 + 7 = 255 characters,
    // exactly the limit, and is served.
    const std::string long_name = "TCPIP0::" + std::string(240, 'h') + "::5025::SOCKET";  // 262
    const std::string longest = "USB0::" + std::string(242, '1') + "::INSTR";             // 255
    // An unknown or repeated key only warns and the entry is still served; a bad or missing value
    // leaves it out. The resource name is not checked against the kind (a socket under an INSTR
    // name, a vxi11 entry under "TCPIP::"). "Kind = VXI11" shows that keys and kind values compare
    // without case.
    const std::vector<SectionCase> cases{
        {"[GPIB0::1::INSTR]\nkind = simulatd\n",
         false,
         {"[GPIB0::1::INSTR]: kind must be simulated, socket or vxi11, not \"simulatd\"; the "
          "resource "
          "is left out"}},
        {"[GPIB0::1::INSTR]\nmodel = TM-620A\n",
         false,
         {"[GPIB0::1::INSTR]: kind is missing (simulated, socket or vxi11); the resource is left "
          "out"}},
        {"[GPIB0::1::INSTR]\nkind = simulated\ncard = 3x\n",
         false,
         {"[GPIB0::1::INSTR]: card must be a card code 1 to 5 or 0 for none, not \"3x\"; the "
          "resource is left out"}},
        {"[GPIB0::1::INSTR]\nkind = simulated\ncard = 7\n",
         false,
         {"[GPIB0::1::INSTR]: card must be a card code 1 to 5 or 0 for none, not \"7\"; the "
          "resource is left out"}},
        {"[GPIB0::1::INSTR]\nkind = simulated\ncrad = 3\n",
         true,
         {"[GPIB0::1::INSTR]: key \"crad\" is not used by kind simulated"}},
        {"[GPIB0::1::INSTR]\nkind = simulated\ncard = 3\ncard = 2\n",
         true,
         {"[GPIB0::1::INSTR]: key \"card\" is given again; the first one counts"}},
        {"[GPIB0::1::INSTR]\nkind = simulated\nmodel = TM-620A,X\ncard = 1\n",
         false,
         {"[GPIB0::1::INSTR]: model must not contain a comma, not \"TM-620A,X\"; the resource "
          "is left out"}},
        {"[TCPIP0::h::5025::SOCKET]\nkind = socket\n",
         false,
         {"[TCPIP0::h::5025::SOCKET]: address is missing (host:port, or [IPv6 address]:port); "
          "the resource is left out"}},
        {"[TCPIP0::h::5025::SOCKET]\nkind = socket\naddress = 10.0.0.5:5025\nmodel = X\n",
         true,
         {"[TCPIP0::h::5025::SOCKET]: key \"model\" is not used by kind socket"}},
        {"[" + long_name + "]\nkind = socket\naddress = h:5025\n",
         false,
         {"[" + long_name.substr(0, 40) +
          "...]: the resource name has 262 characters; VISA allows at most 255; the resource "
          "is left out"}},
        {"[" + longest + "]\nkind = simulated\n", true, {}},
        {"[TCPIP0::10.0.0.5::inst0::INSTR]\nkind = socket\naddress = 10.0.0.5:5025\n", true, {}},
        {"[TCPIP0::10.0.0.5::INSTR]\nkind = vxi11\n",
         false,
         {"[TCPIP0::10.0.0.5::INSTR]: host is missing (a host name or IP address); the resource "
          "is left out"}},
        {"[TCPIP0::h::INSTR]\nkind = vxi11\nhost = my meter\n",
         false,
         {"[TCPIP0::h::INSTR]: host must be a host name or IP address, not \"my meter\"; the "
          "resource is left out"}},
        {"[TCPIP0::h::INSTR]\nkind = vxi11\nhost = h\nport = 0\n",
         false,
         {"[TCPIP0::h::INSTR]: port must be the core channel's TCP port from 1 to 65535, not "
          "\"0\"; leave it out to ask the host's portmapper; the resource is left out"}},
        {"[TCPIP0::h::INSTR]\nkind = vxi11\nhost = h\nport = 70000\n",
         false,
         {"[TCPIP0::h::INSTR]: port must be the core channel's TCP port from 1 to 65535, not "
          "\"70000\"; leave it out to ask the host's portmapper; the resource is left out"}},
        {"[TCPIP0::h::INSTR]\nkind = vxi11\nhost = h\ndevice = gpib0, 5\n",
         false,
         {"[TCPIP0::h::INSTR]: device must be a device name such as inst0 or gpib0,5, not "
          "\"gpib0, 5\"; the resource is left out"}},
        {"[TCPIP0::h::INSTR]\nkind = vxi11\nhost = h\naddress = h:5025\n",
         true,
         {"[TCPIP0::h::INSTR]: key \"address\" is not used by kind vxi11"}},
        {"[TCPIP0::h::5025::SOCKET]\nkind = socket\naddress = h:5025\nhost = h\n",
         true,
         {"[TCPIP0::h::5025::SOCKET]: key \"host\" is not used by kind socket"}},
        {"[TCPIP::10.0.0.5::gpib0,5::INSTR]\nKind = VXI11\nhost = 10.0.0.5\ndevice = gpib0,5\n"
         "port = 1024\n",
         true,
         {}},
        {"[GPIB0::1::INSTR]\nkind = simulated\nmodel = A\nserial = B\n", true, {}},
    };
    // Each case is parsed on its own, and the first 80 characters of the section identify it in
    // failure output.
    for (const SectionCase& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        const ResourceList list = parse_resources(IniFile::parse(c.text));
        EXPECT_EQ(list.entries.size(), c.served ? 1u : 0u);
        EXPECT_EQ(list.problems, c.problems);
    }
}

TEST(ResourceFile, SocketAddressNeedsHostAndPortAndBracketsAroundIpv6) {
    // A null host marks an address that must be refused with exactly one problem line; otherwise
    // the host and port must come out as listed.
    const struct {
        const char* address;
        const char* host;  // nullptr: refused
        std::uint16_t port;
    } cases[] = {
        {"127.0.0.1:5025", "127.0.0.1", 5025},
        {"meter-7.lab:1", "meter-7.lab", 1},
        {"[::1]:6000", "::1", 6000},
        {"[fe80::1%eth0]:5025", "fe80::1%eth0", 5025},
        {"fe80::1", nullptr, 0},  // not host "fe80:" and port 1
        {"fe80::1:5025", nullptr, 0},
        {"[::1]", nullptr, 0},
        {"[::1]5025", nullptr, 0},
        {"[]:5025", nullptr, 0},
        {":5025", nullptr, 0},
        {"host:", nullptr, 0},
        {"host", nullptr, 0},
        {"host:0", nullptr, 0},
        {"host:65536", nullptr, 0},
        {"host:+80", nullptr, 0},
        {"my host:80", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const ResourceList list = parse_resources(IniFile::parse(
            std::string("[TCPIP0::x::SOCKET]\nkind = socket\naddress = ") + c.address + "\n"));
        if (c.host == nullptr) {
            EXPECT_TRUE(list.entries.empty());
            ASSERT_EQ(list.problems.size(), 1u);
            EXPECT_EQ(list.problems[0], std::string("[TCPIP0::x::SOCKET]: address must be "
                                                    "host:port with a port from 1 to 65535, or "
                                                    "[IPv6 address]:port, not \"") +
                                            c.address + "\"; the resource is left out");
        } else {
            ASSERT_EQ(list.entries.size(), 1u);
            EXPECT_EQ(list.entries[0].host, c.host);
            EXPECT_EQ(list.entries[0].port, c.port);
            EXPECT_TRUE(list.problems.empty());
        }
    }
}

// A missing file and an empty path both give no resources and no problems. A find then fails with
// RSRC_NFOUND and still resets count and list from 99.
TEST(ResourceFile, NoFileMeansNoResources) {
    VirtualClock clock;
    QTemporaryDir folder;
    for (const std::string& path : {folder.filePath("missing.ini").toStdString(), std::string()}) {
        auto visa = BuiltinVisa::from_file(path, clock);
        EXPECT_TRUE(visa->resources().empty());
        ViSession rm = VI_NULL;
        ASSERT_EQ(visa->viOpenDefaultRM(&rm), VI_SUCCESS);
        ViFindList list = 99;
        ViUInt32 count = 99;
        char desc[VI_FIND_BUFLEN] = {};
        EXPECT_EQ(visa->viFindRsrc(rm, kDiscovery, &list, &count, desc), VI_ERROR_RSRC_NFOUND);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(list, VI_NULL);
        EXPECT_TRUE(visa->resource_problems().empty());
    }
    // A missing file is a problem only when the user named it; a folder never reads.
    const std::string missing = folder.filePath("missing.ini").toStdString();
    // The third argument marks a file the user named: only then is a missing file a problem. A
    // folder gives "cannot be read" even when it was not named.
    EXPECT_EQ(BuiltinVisa::from_file(missing, clock, true)->resource_problems(),
              std::vector<std::string>{"the file does not exist"});
    EXPECT_EQ(BuiltinVisa::from_file(folder.path().toStdString(), clock)->resource_problems(),
              std::vector<std::string>{"the file cannot be read"});
}

// What a resource file holds beyond the sections that parse: a file named by mistake (a
// program, a picture) must be told, not read as an empty list of resources.
struct FileCase {
    // The label gtest prints, the bytes written to the file, the problems expected, and how many
    // resources must be served.
    const char* what;
    std::string content;
    std::vector<std::string> problems;
    std::size_t served;
};

// gtest prints the parameter through this, so the label identifies the failing case.
std::ostream& operator<<(std::ostream& out, const FileCase& c) {
    return out << c.what;
}

// One valid simulated section; it is served whenever the file as a whole is accepted.
const std::string kSection = "[GPIB0::9::INSTR]\nkind = simulated\nmodel = RV-880\ncard = 5\n";
const std::string kNotText =
    "the file is not text (it holds NUL bytes or is not UTF-8); no resources are read from it. "
    "Set QUILLON_VISA_RESOURCES to your resource file (INI text), or save it as UTF-8";
const std::string kTooLarge =
    "the file is larger than 1 MiB, too large for a resource file; no resources are read from "
    "it. Set QUILLON_VISA_RESOURCES to your resource file (INI text)";

// kSection followed by a comment that brings the file to size bytes.
std::string padded_to(std::size_t size) {
    // The "; " before the padding and the newline after it take three bytes, hence the -3, so the
    // result has exactly size bytes. size must be at least kSection.size() + 3.
    return kSection + "; " + std::string(size - kSection.size() - 3, 'x') + "\n";
}

std::string binary(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // A fixed formula rather than random bytes, so each run writes the same file; byte 0 is
        // already NUL, which alone makes the content not text.
        bytes[i] = static_cast<char>((i * 37 + i / 251) % 256);
    }
    return bytes;
}

class ResourceFileContent : public ::testing::TestWithParam<FileCase> {};

// Content problems are reported the same whether the file was named or not, so both ways are
// checked.
TEST_P(ResourceFileContent, OnlyAShortTextIsRead) {
    VirtualClock clock;
    QTemporaryDir folder;
    const std::string path = folder.filePath("resources.ini").toStdString();
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before from_file opens it; binary mode writes the bytes unchanged.
    std::ofstream(path, std::ios::binary) << GetParam().content;
    for (const bool named : {false, true}) {
        const auto visa = BuiltinVisa::from_file(path, clock, named);
        EXPECT_EQ(visa->resource_problems(), GetParam().problems);
        EXPECT_EQ(visa->resources().size(), GetParam().served);
    }
}

using namespace std::string_literals;

// The 300 KB file is under the size limit, so it is refused by the text check. "\xe9" alone is not
// valid UTF-8, while "\xc3\xa9" is. The s suffix keeps the NUL inside the string; exactly 1 MiB
// passes and one byte more is refused, so the limit is inclusive.
INSTANTIATE_TEST_SUITE_P(
    Files, ResourceFileContent,
    ::testing::Values(FileCase{"300 KB of binary", binary(300 * 1024), {kNotText}, 0},
                      FileCase{"Latin-1 text", kSection + "serial = Caf\xe9\n", {kNotText}, 0},
                      FileCase{"a NUL in UTF-8 text", kSection + "serial = A\0B\n"s, {kNotText}, 0},
                      FileCase{"UTF-8 text", kSection + "serial = Caf\xc3\xa9\n", {}, 1},
                      FileCase{"exactly 1 MiB", padded_to(1 << 20), {}, 1},
                      FileCase{"one byte over 1 MiB", padded_to((1 << 20) + 1), {kTooLarge}, 0},
                      FileCase{"4 MiB", padded_to(4 << 20), {kTooLarge}, 0}));

// Control characters are written back as \r, \t and \xNN escapes, so the problem text cannot move
// a terminal's cursor or set its title. The \r before the newline is dropped from the kind value
// but kept inside the first section name. The third section name runs to the last ']' on its line.
TEST(ResourceFile, ControlCharactersOfTheFileAreEscapedInItsProblems) {
    const ResourceList list = parse_resources(
        IniFile::parse("[GPIB0::\r9::INSTR\x1b[2J]\nkind = sim\x1b[31mulated\r\n"
                       "[GPIB0::8::INSTR]\nkind = simulated\nmo\tdel = A\n"
                       "[" +
                       std::string(38, 'L') + "\x1b]0;title\x07]\nkind = socket\n"));
    // Only the second section is served; its stray key "mo\tdel" is a warning, not a refusal.
    EXPECT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.problems,
              (std::vector<std::string>{
                  "[GPIB0::\\r9::INSTR\\x1b[2J]: kind must be simulated, socket or vxi11, not "
                  "\"sim\\x1b[31mulated\"; the resource is left out",
                  "[GPIB0::8::INSTR]: key \"mo\\tdel\" is not used by kind simulated",
                  "[" + std::string(38, 'L') +
                      "\\x1b]0;title\\x07]: address is missing (host:port, or [IPv6 "
                      "address]:port); the resource is left out"}));
}

TEST(ResourceFile, ServesTheResourcesOfTheFile) {
    VirtualClock clock;
    QTemporaryDir folder;
    const std::string path = folder.filePath("resources.ini").toStdString();
    // One good simulated section and one socket section whose bare IPv6 address is refused.
    std::ofstream(path) << "[GPIB0::9::INSTR]\nkind = simulated\nmodel = RV-880\n"
                           "serial = SIM4003\ncard = 5\n"
                           "[GPIB0::7::INSTR]\nkind = socket\naddress = fe80::1\n";
    auto visa = BuiltinVisa::from_file(path, clock);
    ASSERT_EQ(visa->resources().size(), 1u);
    // The problems stay with the file's name for the start-up report.
    EXPECT_EQ(visa->resource_file(), path);
    ASSERT_EQ(visa->resource_problems().size(), 1u);
    // 19 is the length of "[GPIB0::9::INSTR]: ", the name prefix that every problem line of a
    // section carries.
    EXPECT_EQ(visa->resource_problems()[0].substr(0, 19), "[GPIB0::7::INSTR]: ");
    ViSession rm = VI_NULL;
    ViSession session = VI_NULL;
    ASSERT_EQ(visa->viOpenDefaultRM(&rm), VI_SUCCESS);
    ASSERT_EQ(visa->viOpen(rm, "GPIB0::9::INSTR", 0, 0, &session), VI_SUCCESS);
    ViStatus status = VI_SUCCESS;
    // The model and serial in the reply come from the file's section.
    EXPECT_EQ(query(*visa, session, "*IDN?", &status),
              "QUILLON SIMULATION,RV-880,SIM4003,1.02.0\n");
    EXPECT_EQ(status, VI_SUCCESS);
}

TEST(ResourceFile, TheDemoSetHasNoProblems) {
    VirtualClock clock;
    // The demo set shipped with the sources must parse without a single problem. It is passed as
    // named, so a missing file would fail the check too.
    const auto visa =
        BuiltinVisa::from_file(QT_TESTCASE_SOURCEDIR "/../data/demo-resources.ini", clock, true);
    EXPECT_EQ(visa->resources().size(), 4u);
    EXPECT_EQ(visa->resource_problems(), std::vector<std::string>{});
}

class BuiltinVisaTest : public ::testing::Test {
  protected:
    // Six entries: four match kDiscovery, plus one socket and one serial-port name, and one name
    // is entirely lower case. Each test starts with a resource manager already open.
    BuiltinVisaTest()
        : visa({simulated_entry("USB0::0x1AB1::0x0C94::SIM2001::INSTR", "TM-620A", "SIM2001", 3),
                socket_entry("TCPIP0::127.0.0.1::5025::SOCKET", "127.0.0.1", 5025),
                simulated_entry("GPIB0::9::INSTR", "RV-880", "SIM4003", 5),
                simulated_entry("ASRL1::INSTR", "LX4400", "SIM5004", 0),
                simulated_entry("usb0::0x2a8d::0x1301::sim3002::instr", "DM-3058E", "SIM3002", 2),
                simulated_entry("GPIB0::22::INSTR", "LX4400", "SIM5005", 0)},
               clock) {
        EXPECT_EQ(visa.viOpenDefaultRM(&rm), VI_SUCCESS);
        EXPECT_NE(rm, VI_NULL);
    }

    // Opens through the fixture's resource manager and records a failure with the name; on failure
    // the returned session is VI_NULL.
    ViSession open(const char* name) {
        ViSession session = VI_NULL;
        EXPECT_EQ(visa.viOpen(rm, name, 0, 0, &session), VI_SUCCESS) << name;
        EXPECT_NE(session, VI_NULL);
        return session;
    }

    VirtualClock clock;
    BuiltinVisa visa;
    ViSession rm = VI_NULL;
};

TEST_F(BuiltinVisaTest, FindListsMatchesInFileOrder) {
    ViFindList list = VI_NULL;
    ViUInt32 count = 0;
    char desc[VI_FIND_BUFLEN] = {};
    // desc receives the first match straight away, so the loop calls viFindNext only count - 1
    // times.
    ASSERT_EQ(visa.viFindRsrc(rm, kDiscovery, &list, &count, desc), VI_SUCCESS);
    EXPECT_NE(list, VI_NULL);
    ASSERT_EQ(count, 4u);

    std::vector<std::string> found{desc};
    for (ViUInt32 i = 1; i < count; ++i) {
        EXPECT_EQ(visa.viFindNext(list, desc), VI_SUCCESS);
        found.emplace_back(desc);
    }
    EXPECT_EQ(found, (std::vector<std::string>{
                         "USB0::0x1AB1::0x0C94::SIM2001::INSTR", "GPIB0::9::INSTR",
                         "usb0::0x2a8d::0x1301::sim3002::instr", "GPIB0::22::INSTR"}));
    // Past the last match, and a second find starts from the beginning again.
    EXPECT_EQ(visa.viFindNext(list, desc), VI_ERROR_RSRC_NFOUND);
    ViFindList second = VI_NULL;
    // A second find is a new, separate list, so the first list's position does not affect it;
    // "GPIB?*" matches GPIB0::9 and GPIB0::22.
    ASSERT_EQ(visa.viFindRsrc(rm, "GPIB?*", &second, &count, desc), VI_SUCCESS);
    EXPECT_NE(second, list);
    EXPECT_EQ(count, 2u);
    EXPECT_STREQ(desc, "GPIB0::9::INSTR");
}

// A failed find still sets count to 0 and list to VI_NULL, overwriting the 77s. An unbalanced
// parenthesis and a null expression are expression errors, while an unknown manager or list handle
// is an object error.
TEST_F(BuiltinVisaTest, FindFailures) {
    ViFindList list = 77;
    ViUInt32 count = 77;
    char desc[VI_FIND_BUFLEN] = "untouched";
    EXPECT_EQ(visa.viFindRsrc(rm, "VXI?*INSTR", &list, &count, desc), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(list, VI_NULL);
    EXPECT_EQ(visa.viFindRsrc(rm, "(USB|GPIB?*INSTR", &list, &count, desc), VI_ERROR_INV_EXPR);
    EXPECT_EQ(visa.viFindRsrc(rm, nullptr, &list, &count, desc), VI_ERROR_INV_EXPR);
    EXPECT_EQ(visa.viFindRsrc(rm + 1000, kDiscovery, &list, &count, desc), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(visa.viFindNext(12345, desc), VI_ERROR_INV_OBJECT);
}

TEST_F(BuiltinVisaTest, SessionsTalkToTheirInstrumentWithTheirOwnTimeout) {
    const ViSession meter = open("USB0::0x1AB1::0x0C94::SIM2001::INSTR");
    // A session per open; the two handles differ and the count of open sessions follows them.
    const ViSession relays = open("gpib0::9::instr");  // names compare without case
    EXPECT_NE(meter, relays);
    EXPECT_EQ(visa.open_session_count(), 2);

    ViStatus status = VI_SUCCESS;
    // The message is answered with or without a trailing newline, and commands match without case:
    // RV-880 with card 5 replies "5".
    EXPECT_EQ(query(visa, meter, "*IDN?\n", &status),
              "QUILLON SIMULATION,TM-620A,SIM2001,1.02.0\n");
    EXPECT_EQ(status, VI_SUCCESS);
    EXPECT_EQ(query(visa, relays, "rout:state?", &status), "5\n");

    // A query the instrument does not know gets no reply: the read waits the session's
    // timeout, 2000 ms by default, then the one set for the session.
    auto before = clock.elapsed();
    EXPECT_EQ(query(visa, meter, "nonsense?", &status), "");
    EXPECT_EQ(status, VI_ERROR_TMO);
    EXPECT_EQ(clock.elapsed() - before, milliseconds(2000));

    EXPECT_EQ(visa.viSetAttribute(meter, VI_ATTR_TMO_VALUE, 100), VI_SUCCESS);
    before = clock.elapsed();
    EXPECT_EQ(query(visa, meter, "nonsense?", &status), "");
    EXPECT_EQ(status, VI_ERROR_TMO);
    EXPECT_EQ(clock.elapsed() - before, milliseconds(100));

    before = clock.elapsed();
    query(visa, relays, "nonsense?", &status);
    EXPECT_EQ(clock.elapsed() - before, milliseconds(2000));  // the other session's own

    // An attribute other than the timeout is not supported. A timeout of 1 << 40 is out of range
    // for the attribute. A resource manager handle does not take the timeout, while a handle never
    // opened is an object error.
    EXPECT_EQ(visa.viSetAttribute(meter, 0x3FFF0015, 1), VI_ERROR_NSUP_ATTR);
    EXPECT_EQ(visa.viSetAttribute(meter, VI_ATTR_TMO_VALUE, ViAttrState{1} << 40),
              VI_ERROR_NSUP_ATTR_STATE);
    EXPECT_EQ(visa.viSetAttribute(rm, VI_ATTR_TMO_VALUE, 100), VI_ERROR_NSUP_ATTR);
    EXPECT_EQ(visa.viSetAttribute(4242, VI_ATTR_TMO_VALUE, 100), VI_ERROR_INV_OBJECT);
}

// The reply is 42 bytes, so 16-byte reads return 16, 16 and 10. VI_SUCCESS_MAX_CNT marks a read
// that filled the buffer while more remained, and VI_SUCCESS marks the read that took the last
// byte.
TEST_F(BuiltinVisaTest, LongRepliesComeInPiecesOfTheReadCount) {
    const ViSession meter = open("USB0::0x1AB1::0x0C94::SIM2001::INSTR");
    ViUInt32 written = 0;
    ASSERT_EQ(visa.viWrite(meter, reinterpret_cast<const ViByte*>("*IDN?"), 5, &written),
              VI_SUCCESS);
    std::array<ViByte, 16> buffer{};
    ViUInt32 received = 0;
    EXPECT_EQ(visa.viRead(meter, buffer.data(), 16, &received), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(received, 16u);
    std::string reply(reinterpret_cast<const char*>(buffer.data()), received);
    EXPECT_EQ(visa.viRead(meter, buffer.data(), 16, &received), VI_SUCCESS_MAX_CNT);
    reply.append(reinterpret_cast<const char*>(buffer.data()), received);
    EXPECT_EQ(visa.viRead(meter, buffer.data(), 16, &received), VI_SUCCESS);
    reply.append(reinterpret_cast<const char*>(buffer.data()), received);
    EXPECT_EQ(reply, "QUILLON SIMULATION,TM-620A,SIM2001,1.02.0\n");
}

// An unknown name resets the session to VI_NULL from 55. A null name and a 256-character name (15
// + 241) are invalid names, one over the 255 accepted in the file. A failed write or read also
// sets the count to 0.
TEST_F(BuiltinVisaTest, UnknownResourcesAndSessionsAreErrors) {
    ViSession session = 55;
    EXPECT_EQ(visa.viOpen(rm, "GPIB0::1::INSTR", 0, 0, &session), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(session, VI_NULL);
    EXPECT_EQ(visa.viOpen(rm + 1000, "GPIB0::9::INSTR", 0, 0, &session), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(visa.viOpen(rm, nullptr, 0, 0, &session), VI_ERROR_INV_RSRC_NAME);
    const std::string too_long = "GPIB0::9::INSTR" + std::string(241, ' ');  // 256 characters
    EXPECT_EQ(visa.viOpen(rm, too_long.c_str(), 0, 0, &session), VI_ERROR_INV_RSRC_NAME);

    ViUInt32 count = 99;
    ViByte buffer[8] = {};
    EXPECT_EQ(visa.viWrite(VI_NULL, reinterpret_cast<const ViByte*>("x"), 1, &count),
              VI_ERROR_INV_OBJECT);
    EXPECT_EQ(count, 0u);
    count = 99;
    EXPECT_EQ(visa.viRead(4242, buffer, sizeof buffer, &count), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(visa.viWrite(rm, reinterpret_cast<const ViByte*>("x"), 1, &count),
              VI_ERROR_INV_OBJECT);  // a resource manager is not an instrument session
    // None of the failed opens left a session behind.
    EXPECT_EQ(visa.open_session_count(), 0);
}

// Closing a resource manager ends the find lists and sessions opened through it, but a session
// opened through another manager stays usable; the count drops from 3 to 1.
TEST_F(BuiltinVisaTest, ClosingTheResourceManagerClosesWhatWasOpenedThroughIt) {
    ViSession other_rm = VI_NULL;
    ASSERT_EQ(visa.viOpenDefaultRM(&other_rm), VI_SUCCESS);
    EXPECT_NE(other_rm, rm);
    ViFindList list = VI_NULL;
    ViUInt32 count = 0;
    char desc[VI_FIND_BUFLEN] = {};
    ASSERT_EQ(visa.viFindRsrc(rm, kDiscovery, &list, &count, desc), VI_SUCCESS);
    const ViSession first = open("GPIB0::9::INSTR");
    const ViSession second = open("GPIB0::22::INSTR");
    ViSession kept = VI_NULL;
    ASSERT_EQ(visa.viOpen(other_rm, "GPIB0::9::INSTR", 0, 0, &kept), VI_SUCCESS);
    EXPECT_EQ(visa.open_session_count(), 3);

    EXPECT_EQ(visa.viClose(rm), VI_SUCCESS);
    EXPECT_EQ(visa.open_session_count(), 1);
    EXPECT_EQ(visa.viFindNext(list, desc), VI_ERROR_INV_OBJECT);
    ViUInt32 written = 0;
    EXPECT_EQ(visa.viWrite(first, reinterpret_cast<const ViByte*>("*IDN?"), 5, &written),
              VI_ERROR_INV_OBJECT);
    EXPECT_EQ(visa.viWrite(kept, reinterpret_cast<const ViByte*>("*IDN?"), 5, &written),
              VI_SUCCESS);

    // Closing again, or closing what went with it, is an error without harm; closing
    // a handle that was never opened (0) is only a warning.
    EXPECT_EQ(visa.viClose(rm), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(visa.viClose(second), VI_ERROR_INV_OBJECT);
    // Closing VI_NULL returns a positive status, a warning rather than an error.
    EXPECT_GT(visa.viClose(VI_NULL), VI_SUCCESS);
    EXPECT_EQ(visa.viClose(kept), VI_SUCCESS);
    EXPECT_EQ(visa.open_session_count(), 0);
    EXPECT_EQ(visa.viClose(other_rm), VI_SUCCESS);
}

// Two sessions to one instrument are independent: closing the find list or the first session
// leaves the second answering.
TEST_F(BuiltinVisaTest, ClosingOneSessionOrFindListLeavesTheRest) {
    ViFindList list = VI_NULL;
    ViUInt32 count = 0;
    char desc[VI_FIND_BUFLEN] = {};
    ASSERT_EQ(visa.viFindRsrc(rm, kDiscovery, &list, &count, desc), VI_SUCCESS);
    const ViSession first = open("GPIB0::9::INSTR");
    const ViSession second = open("GPIB0::9::INSTR");  // two sessions, one instrument
    EXPECT_EQ(visa.viClose(list), VI_SUCCESS);
    EXPECT_EQ(visa.viFindNext(list, desc), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(visa.viClose(first), VI_SUCCESS);
    EXPECT_EQ(visa.open_session_count(), 1);
    ViStatus status = VI_SUCCESS;
    EXPECT_EQ(query(visa, second, "rout:state?", &status), "5\n");
}

// The simulated object is looked up by name without case and exists before any session is open.
// With silent_from_query = 2, the first query is answered and the second times out. query_count
// and received count both, even across closing the resource manager.
TEST_F(BuiltinVisaTest, SimulatedInstrumentLivesAcrossSessionsAndDiscoveries) {
    const std::string name = "USB0::0x1AB1::0x0C94::SIM2001::INSTR";
    // Created before any discovery, so faults can be set up front.
    SimulatedInstrument* meter = visa.simulated(name);
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->config().serial, "SIM2001");
    meter->faults().silent_from_query = 2;

    ViSession session = open(name.c_str());
    ViStatus status = VI_SUCCESS;
    EXPECT_EQ(query(visa, session, "rout:state?", &status), "3\n");
    EXPECT_EQ(visa.viClose(session), VI_SUCCESS);
    EXPECT_EQ(visa.viClose(rm), VI_SUCCESS);

    // A new discovery reaches the same instrument, which remembers its queries.
    ASSERT_EQ(visa.viOpenDefaultRM(&rm), VI_SUCCESS);
    session = open(name.c_str());
    EXPECT_EQ(visa.simulated("usb0::0x1ab1::0x0c94::sim2001::instr"), meter);
    EXPECT_EQ(query(visa, session, "rout:state?", &status), "");
    EXPECT_EQ(status, VI_ERROR_TMO);
    EXPECT_EQ(meter->query_count(), 2);
    EXPECT_EQ(meter->received(), (std::vector<std::string>{"rout:state?", "rout:state?"}));

    // Socket entries and unknown names have no simulated instrument.
    EXPECT_EQ(visa.simulated("TCPIP0::127.0.0.1::5025::SOCKET"), nullptr);
    EXPECT_EQ(visa.simulated("GPIB0::1::INSTR"), nullptr);
}

// With the connection dropped, both write and read return a negative status, and each resets its
// count from 99 to 0.
TEST_F(BuiltinVisaTest, DroppedConnectionIsAnErrorStatus) {
    const ViSession session = open("GPIB0::9::INSTR");
    visa.simulated("GPIB0::9::INSTR")->faults().connection_dropped = true;
    ViUInt32 written = 99;
    EXPECT_LT(visa.viWrite(session, reinterpret_cast<const ViByte*>("*IDN?"), 5, &written),
              VI_SUCCESS);
    EXPECT_EQ(written, 0u);
    ViByte buffer[64];
    ViUInt32 received = 99;
    EXPECT_LT(visa.viRead(session, buffer, sizeof buffer, &received), VI_SUCCESS);
    EXPECT_EQ(received, 0u);
}

}  // namespace
}  // namespace quillon::visa
