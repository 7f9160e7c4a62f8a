/*
 * Tests USB instrument discovery against a fake sysfs tree and /dev folder in a temporary
 * directory. find_usbtmc_instruments names each usbtmc node from its device's vendor, product,
 * serial and interface, lists the nodes in node-number order, and collects one problem text per
 * thing the user must fix. ScriptedUsbtmc decides which node opens and with what error. The file
 * also tests parse_usb_resource_name reading resource names in their various spellings,
 * usb_resource_name writing them, and match_usbtmc_instrument picking a found instrument for an
 * address.
 */
#include "instrument/usbtmc_discovery.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cerrno>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/fake_sysfs.h"
#include "support/scripted_usbtmc.h"

namespace quillon::visa {
namespace {

using testing::FakeSysfs;
using testing::FakeUsbDevice;
using testing::ScriptedUsbtmc;

// A fake sysfs and /dev in a temporary folder; the node usbtmc0 may be opened.
class UsbTree {
  public:
    // dir_ is declared before sysfs_, so the temporary folder exists when sysfs_ takes its path.
    // The body then points the openable node at usbtmc0 under the dev folder.
    UsbTree() : sysfs_(dir_.filePath("sys").toStdString()) { io.node = dev_root() + "/usbtmc0"; }
    FakeSysfs& sysfs() { return sysfs_; }
    std::string dev_root() const { return dir_.filePath("dev").toStdString(); }
    UsbtmcFindings find() { return find_usbtmc_instruments({sysfs_.root(), dev_root()}, io); }

    ScriptedUsbtmc io;

  private:
    QTemporaryDir dir_;
    FakeSysfs sysfs_;
};

std::vector<std::string> names(const UsbtmcFindings& findings) {
    std::vector<std::string> result;
    for (const UsbtmcInstrument& instrument : findings.instruments) {
        result.push_back(instrument.name);
    }
    return result;
}

// A default FakeUsbDevice yields vendor 0x1AB1, product 0x0C94 and serial DM3R1234, as the first
// cases show.
struct NameCase {
    const char* what;
    FakeUsbDevice device;
    int interface;
    std::string name;
    std::vector<std::string> problem_words;  // each in the one problem; none: no problem
};

std::ostream& operator<<(std::ostream& out, const NameCase& c) {
    return out << c.what;
}

class UsbtmcNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(UsbtmcNames, NodesAreNamedFromTheirUsbDevice) {
    UsbTree tree;
    tree.sysfs().add_usbtmc(GetParam().device, GetParam().interface, 0);
    const UsbtmcFindings findings = tree.find();
    ASSERT_EQ(findings.instruments.size(), 1u);
    EXPECT_EQ(findings.instruments[0].name, GetParam().name);
    EXPECT_EQ(findings.instruments[0].node, tree.dev_root() + "/usbtmc0");
    const std::vector<std::string>& words = GetParam().problem_words;
    // A case expects either no problem or exactly one.
    ASSERT_EQ(findings.problems.size(), words.empty() ? 0u : 1u);
    for (const std::string& word : words) {
        EXPECT_NE(findings.problems[0].find(word), std::string::npos)
            << word << " not in: " << findings.problems[0];
    }
}

// Interface 0 is left out of the name, while other interfaces are appended in decimal, even though
// sysfs writes 10 as "0a". Short lower-case ids are padded to four upper-case digits. A missing
// serial, or one with a blank or "::" that would break the name, is replaced by the port path. The
// problem then quotes the serial and names the port.
INSTANTIATE_TEST_SUITE_P(
    Devices, UsbtmcNames,
    ::testing::Values(
        NameCase{"interface 0", {}, 0, "USB0::0x1AB1::0x0C94::DM3R1234::INSTR", {}},
        NameCase{"interface 2", {}, 2, "USB0::0x1AB1::0x0C94::DM3R1234::2::INSTR", {}},
        NameCase{"interface 10 (hex 0a in sysfs)",
                 {},
                 10,
                 "USB0::0x1AB1::0x0C94::DM3R1234::10::INSTR",
                 {}},
        NameCase{"upper-case hex, four digits",
                 {"3-2", "957", "607", "MY5Xabc"},
                 0,
                 "USB0::0x0957::0x0607::MY5Xabc::INSTR",
                 {}},
        NameCase{"no serial number",
                 {"1-1.4", "f4ec", "ee3a", std::nullopt},
                 0,
                 "USB0::0xF4EC::0xEE3A::1-1.4::INSTR",
                 {"USB0::0xF4EC::0xEE3A::1-1.4::INSTR", "no serial number", "port 1-1.4"}},
        NameCase{"serial number with a blank",
                 {"2-1", "1ab1", "0c94", "DM3 R12"},
                 0,
                 "USB0::0x1AB1::0x0C94::2-1::INSTR",
                 {"\"DM3 R12\"", "port 2-1"}},
        NameCase{"serial number with colons",
                 {"2-1", "1ab1", "0c94", "A::B"},
                 0,
                 "USB0::0x1AB1::0x0C94::2-1::INSTR",
                 {"\"A::B\"", "port 2-1"}}));

TEST(UsbtmcDiscovery, NothingWhereSysfsHasNoUsb) {
    UsbTree tree;
    const UsbtmcFindings findings = tree.find();
    EXPECT_TRUE(findings.instruments.empty());
    EXPECT_TRUE(findings.problems.empty());
}

// Nodes are added as 10, 2 and 9 and come back numerically, so usbtmc10 is last. Only usbtmc2 can
// be opened, yet all three are listed. The interface without usbtmc adds no name.
TEST(UsbtmcDiscovery, NodesComeInNumberOrder) {
    UsbTree tree;
    tree.sysfs().add_usbtmc({"1-3", "1ab1", "0c94", "C"}, 0, 10);
    tree.sysfs().add_usbtmc({"1-1", "1ab1", "0c94", "A"}, 0, 2);
    tree.sysfs().add_usbtmc({"1-2", "1ab1", "0c94", "B"}, 0, 9);
    tree.sysfs().add_other_interface({"1-4", "046d", "c31c", std::nullopt}, 0);
    tree.io.node = tree.dev_root() + "/usbtmc2";
    const UsbtmcFindings findings = tree.find();
    EXPECT_EQ(names(findings), (std::vector<std::string>{"USB0::0x1AB1::0x0C94::A::INSTR",
                                                         "USB0::0x1AB1::0x0C94::B::INSTR",
                                                         "USB0::0x1AB1::0x0C94::C::INSTR"}));
    ASSERT_EQ(findings.instruments.size(), 3u);
    EXPECT_EQ(findings.instruments[2].node, tree.dev_root() + "/usbtmc10");
}

struct ProblemCase {
    const char* what;
    int access_error;  // of usbtmc0
    // Only used when unserved is set; nullopt means no driver holds the interface.
    std::optional<std::string> unserved_driver;
    bool unserved = false;
    std::vector<std::string> words;
};

std::ostream& operator<<(std::ostream& out, const ProblemCase& c) {
    return out << c.what;
}

class UsbtmcProblems : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(UsbtmcProblems, EachProblemSaysWhatToDo) {
    UsbTree tree;
    if (GetParam().unserved) {
        tree.sysfs().add_unserved({"1-2", "0957", "1a07", "MY12"}, 0, GetParam().unserved_driver);
    } else {
        tree.sysfs().add_usbtmc({}, 0, 0);
        tree.io.access_error = GetParam().access_error;
    }
    const UsbtmcFindings findings = tree.find();
    // A node that cannot be opened is still listed, with its problem, while an unserved interface
    // gives no instrument.
    EXPECT_EQ(findings.instruments.size(), GetParam().unserved ? 0u : 1u);
    ASSERT_EQ(findings.problems.size(), 1u);
    for (const std::string& word : GetParam().words) {
        EXPECT_NE(findings.problems[0].find(word), std::string::npos)
            << word << " not in: " << findings.problems[0];
    }
}

// The problem text names what to do: a udev rule for EACCES, plugging in again when there is no
// node, modprobe and modules-load.d when no driver is loaded, and the other driver's quoted name
// with the library variable when another driver holds the interface.
INSTANTIATE_TEST_SUITE_P(
    Problems, UsbtmcProblems,
    ::testing::Values(ProblemCase{"node the user may not open",
                                  EACCES,
                                  std::nullopt,
                                  false,
                                  {"USB0::0x1AB1::0x0C94::DM3R1234::INSTR", "/dev/usbtmc0",
                                   "udev rule", "README", "log out and in"}},
                      ProblemCase{"node that udev did not make",
                                  ENOENT,
                                  std::nullopt,
                                  false,
                                  {"USB0::0x1AB1::0x0C94::DM3R1234::INSTR", "/dev/usbtmc0",
                                   "no device node", "plug it in again"}},
                      ProblemCase{"driver not loaded",
                                  0,
                                  std::nullopt,
                                  true,
                                  {"0x0957:0x1A07", "MY12", "port 1-2", "sudo modprobe usbtmc",
                                   "/etc/modules-load.d"}},
                      ProblemCase{"another driver took the interface",
                                  0,
                                  std::string("ni_usbtmc"),
                                  true,
                                  {"0x0957:0x1A07", "\"ni_usbtmc\"", "QUILLON_VISA_LIBRARY"}}));

// Interface 1 without usbtmc is not reported, because interface 0 of the same device is served.
TEST(UsbtmcDiscovery, AServedInterfaceIsNotReportedAsUnserved) {
    UsbTree tree;
    tree.sysfs().add_usbtmc({}, 0, 0);
    tree.sysfs().add_other_interface({}, 1);
    EXPECT_TRUE(tree.find().problems.empty());
}

TEST(UsbtmcDiscovery, ProblemsShowSerialNumbersWithoutControlCharacters) {
    UsbTree tree;
    tree.sysfs().add_usbtmc({"1-1", "1ab1", "0c94", "X\x1b[2JY"}, 0, 0);
    const UsbtmcFindings findings = tree.find();
    ASSERT_EQ(findings.problems.size(), 1u);
    // The control byte is written out as the text "\x1b" instead of being put into the problem
    // raw.
    EXPECT_EQ(findings.problems[0].find('\x1b'), std::string::npos);
    EXPECT_NE(findings.problems[0].find("\\x1b[2J"), std::string::npos);
}

struct ParseCase {
    const char* name;
    std::optional<UsbAddress> address;
};

std::ostream& operator<<(std::ostream& out, const ParseCase& c) {
    return out << c.name;
}

class UsbNames : public ::testing::TestWithParam<ParseCase> {};

TEST_P(UsbNames, AreReadWhateverWayTheNumbersAreWritten) {
    const std::optional<UsbAddress> got = parse_usb_resource_name(GetParam().name);
    ASSERT_EQ(got.has_value(), GetParam().address.has_value());
    if (got) {
        EXPECT_EQ(got->vendor, GetParam().address->vendor);
        EXPECT_EQ(got->product, GetParam().address->product);
        EXPECT_EQ(got->serial, GetParam().address->serial);
        EXPECT_EQ(got->interface, GetParam().address->interface);
    }
}

// Every accepting case in the first group below parses to this address.
const UsbAddress kRigol{0x1AB1, 0x0C94, "DM3R1234", 0};

// Accepted: the prefix and INSTR in any case, board 0 or none, ids in hex with 0x or 0X or in
// decimal (6833 is 0x1AB1, 3220 is 0x0C94), and interface 0 written or left out; the serial keeps
// its case. Refused: board 1, an empty serial, an id above 16 bits, a negative or bare 0x id,
// interface 256, a RAW suffix, an extra field, and other interface types.
INSTANTIATE_TEST_SUITE_P(
    Names, UsbNames,
    ::testing::Values(ParseCase{"USB0::0x1AB1::0x0C94::DM3R1234::INSTR", kRigol},
                      ParseCase{"usb0::0x1ab1::0x0c94::DM3R1234::instr", kRigol},
                      ParseCase{"USB::6833::3220::DM3R1234::INSTR", kRigol},
                      ParseCase{"USB0::0X1AB1::3220::DM3R1234::0::INSTR", kRigol},
                      ParseCase{"USB0::0x1AB1::0x0C94::DM3R1234::0x0::INSTR", kRigol},
                      ParseCase{"USB0::0x1AB1::0x0C94::dm3r1234::2::INSTR",
                                UsbAddress{0x1AB1, 0x0C94, "dm3r1234", 2}},
                      ParseCase{"USB1::0x1AB1::0x0C94::DM3R1234::INSTR", std::nullopt},
                      ParseCase{"USB0::0x1AB1::0x0C94::::INSTR", std::nullopt},
                      ParseCase{"USB0::0x10000::0x0C94::DM3R1234::INSTR", std::nullopt},
                      ParseCase{"USB0::0x1AB1::-1::DM3R1234::INSTR", std::nullopt},
                      ParseCase{"USB0::0x::0x0C94::DM3R1234::INSTR", std::nullopt},
                      ParseCase{"USB0::0x1AB1::0x0C94::DM3R1234::256::INSTR", std::nullopt},
                      ParseCase{"USB0::0x1AB1::0x0C94::DM3R1234::RAW", std::nullopt},
                      ParseCase{"USB0::0x1AB1::0x0C94::DM3R1234::1::2::INSTR", std::nullopt},
                      ParseCase{"TCPIP0::192.168.1.20::inst0::INSTR", std::nullopt},
                      ParseCase{"GPIB0::22::INSTR", std::nullopt}));

TEST(UsbNames, AreWrittenWithFourUpperCaseHexDigits) {
    EXPECT_EQ(usb_resource_name({0x957, 0x607, "MY5X", 0}), "USB0::0x0957::0x0607::MY5X::INSTR");
    // Interface 0 is omitted, while interface 3 is written before INSTR.
    EXPECT_EQ(usb_resource_name({0xF4EC, 0xEE3A, "s", 3}), "USB0::0xF4EC::0xEE3A::s::3::INSTR");
}

// Vendor, product and interface must be equal. An exact serial wins, and otherwise the first
// case-insensitive match in list order is taken. So "ABC" gets "a", while "XYZ" fails because of
// its product and interface 2 finds nothing.
TEST(UsbNames, MatchOnNumbersAndInterfaceWithTheSerialPreferredExactly) {
    const std::vector<UsbtmcInstrument> found{{"a", "/dev/usbtmc0", {0x1AB1, 0x0C94, "AbC", 0}},
                                              {"b", "/dev/usbtmc1", {0x1AB1, 0x0C94, "abc", 0}},
                                              {"c", "/dev/usbtmc2", {0x1AB1, 0x0C94, "abc", 1}},
                                              {"d", "/dev/usbtmc3", {0x1AB1, 0x0C95, "XYZ", 0}}};
    auto matched = [&](UsbAddress address) {
        const UsbtmcInstrument* instrument = match_usbtmc_instrument(found, address);
        return instrument == nullptr ? std::string("none") : instrument->name;
    };
    EXPECT_EQ(matched({0x1AB1, 0x0C94, "abc", 0}), "b");
    EXPECT_EQ(matched({0x1AB1, 0x0C94, "AbC", 0}), "a");
    EXPECT_EQ(matched({0x1AB1, 0x0C94, "ABC", 0}), "a");  // the first of the loose matches
    EXPECT_EQ(matched({0x1AB1, 0x0C94, "abc", 1}), "c");
    EXPECT_EQ(matched({0x1AB1, 0x0C95, "xyz", 0}), "d");
    EXPECT_EQ(matched({0x1AB1, 0x0C94, "XYZ", 0}), "none");
    EXPECT_EQ(matched({0x1AB1, 0x0C94, "abc", 2}), "none");
}

}  // namespace
}  // namespace quillon::visa
