/*
 * Tests the built-in VISA layer's USB path, using a temporary directory that holds a fake sysfs
 * tree and a scripted usbtmc device. Each test adds devices to the tree and then builds a layer
 * with make_visa. It then drives the layer through find, open, query and close calls and checks
 * what the scripted device recorded: opens, writes, timeouts and closes. The fixture keeps the
 * directory, clock, device and tree alive for the whole test. The layer reads the tree only when a
 * find or an open runs, so devices added after the layer is built are still seen.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <array>
#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "instrument/builtin_visa.h"
#include "instrument/discovery.h"
#include "instrument/instrument_tables.h"
#include "instrument/transport.h"
#include "instrument/visa_selection.h"
#include "support/fake_sysfs.h"
#include "support/scripted_usbtmc.h"
#include "support/usb_meter.h"
#include "support/virtual_clock.h"

namespace quillon::visa {
namespace {

using testing::FakeSysfs;
using testing::FakeUsbDevice;
using testing::ScriptedUsbtmc;

// The name the default device from add_usbtmc({}, 0, 0) is listed under, as the first test checks;
// every name in UsbOpenName is another spelling of it.
constexpr const char* kRigolName = "USB0::0x1AB1::0x0C94::DM3R1234::INSTR";

// The built-in layer over a simulated meter of its file and a fake sysfs tree whose
// usbtmc0 is a scripted USB meter.
class BuiltinVisaUsb : public ::testing::Test {
  protected:
    // dir is declared before sysfs, so the temporary directory exists when the tree is rooted in
    // its "sys" folder. The scripted device's node goes under the "dev" folder that make_visa
    // hands to the layer.
    BuiltinVisaUsb() : io(testing::usb_meter_reply), sysfs(dir.filePath("sys").toStdString()) {
        io.node = dev_root() + "/usbtmc0";
    }

    std::string dev_root() const { return dir.filePath("dev").toStdString(); }

    // A fresh layer with one simulated meter ahead of the USB source. The source holds a pointer
    // to io, so the layer must not outlive the fixture.
    std::unique_ptr<BuiltinVisa> make_visa() {
        std::vector<ResourceEntry> resources{ResourceEntry::simulated_instrument(
            "USB0::0x1AB1::0x0C94::SIM2001::INSTR", "TM-620A", "SIM2001", 3)};
        return std::make_unique<BuiltinVisa>(
            std::move(resources), clock, UsbtmcSource{UsbtmcPaths{sysfs.root(), dev_root()}, &io});
    }

    // A session on the named resource, through a resource manager of its own.
    static ViSession open_session(BuiltinVisa& visa, const char* name) {
        ViSession rm = VI_NULL;
        EXPECT_EQ(visa.viOpenDefaultRM(&rm), VI_SUCCESS);
        ViSession session = VI_NULL;
        EXPECT_EQ(visa.viOpen(rm, name, 0, 0, &session), VI_SUCCESS);
        return session;
    }

    // Collects every description a find yields: viFindRsrc gives the first one and the count, and
    // viFindNext supplies the remaining count - 1. A failing find, such as one that matches
    // nothing, returns an empty list without a list to close.
    std::vector<std::string> find_all(BuiltinVisa& visa, ViSession rm) {
        std::array<char, VI_FIND_BUFLEN> desc{};
        ViFindList list = VI_NULL;
        ViUInt32 count = 0;
        std::vector<std::string> found;
        if (visa.viFindRsrc(rm, kFindExpression, &list, &count, desc.data()) != VI_SUCCESS) {
            return found;
        }
        found.emplace_back(desc.data());
        for (ViUInt32 i = 1; i < count; ++i) {
            EXPECT_EQ(visa.viFindNext(list, desc.data()), VI_SUCCESS);
            found.emplace_back(desc.data());
        }
        EXPECT_EQ(visa.viClose(list), VI_SUCCESS);
        return found;
    }

    QTemporaryDir dir;
    VirtualClock clock;
    ScriptedUsbtmc io;
    FakeSysfs sysfs;
};

TEST_F(BuiltinVisaUsb, FindListsTheFileAndThenTheUsbInstruments) {
    sysfs.add_usbtmc({}, 0, 0);
    auto visa = make_visa();
    ViSession rm = VI_NULL;
    ASSERT_EQ(visa->viOpenDefaultRM(&rm), VI_SUCCESS);
    EXPECT_EQ(find_all(*visa, rm),
              (std::vector<std::string>{"USB0::0x1AB1::0x0C94::SIM2001::INSTR", kRigolName}));
    // Asking found nothing from the instrument: discovery does that, after viOpen.
    EXPECT_EQ(io.opened, 0);
}

// The first find sees only the simulated meter; the device added afterwards shows up because each
// find reads the tree again.
TEST_F(BuiltinVisaUsb, AnInstrumentPluggedInLaterIsFoundByTheNextFind) {
    auto visa = make_visa();
    ViSession rm = VI_NULL;
    ASSERT_EQ(visa->viOpenDefaultRM(&rm), VI_SUCCESS);
    EXPECT_EQ(find_all(*visa, rm).size(), 1u);
    sysfs.add_usbtmc({}, 0, 0);
    EXPECT_EQ(find_all(*visa, rm).size(), 2u);
}

class UsbOpenName : public BuiltinVisaUsb, public ::testing::WithParamInterface<const char*> {};

TEST_P(UsbOpenName, OpensTheInstrumentWhateverWayItsNumbersAreWritten) {
    sysfs.add_usbtmc({}, 0, 0);
    auto visa = make_visa();
    const ViSession session = open_session(*visa, GetParam());
    ViStatus status = VI_ERROR_IO;
    EXPECT_EQ(testing::visa_query(*visa, session, "*IDN?", &status),
              "RIGOL TECHNOLOGIES,DM3058E,DM3R1234,00.01.14\n");
    EXPECT_EQ(status, VI_SUCCESS);
    // The query goes to the device exactly as written, with no line feed appended.
    EXPECT_EQ(io.written, std::vector<std::string>{"*IDN?"});
    EXPECT_EQ(visa->viClose(session), VI_SUCCESS);
    EXPECT_EQ(io.closed, 1);
}

// All five spell the same device: lower case, vendor and product in decimal (6833 = 0x1AB1, 3220 =
// 0x0C94), an explicit interface 0, and the serial number in lower case.
INSTANTIATE_TEST_SUITE_P(Names, UsbOpenName,
                         ::testing::Values("USB0::0x1AB1::0x0C94::DM3R1234::INSTR",
                                           "usb0::0x1ab1::0x0c94::DM3R1234::instr",
                                           "USB::6833::3220::DM3R1234::INSTR",
                                           "USB0::0x1AB1::0x0C94::DM3R1234::0::INSTR",
                                           "USB0::0x1AB1::0x0C94::dm3r1234::INSTR"));

TEST_F(BuiltinVisaUsb, NamesOfNoPluggedInstrumentAreNotFound) {
    sysfs.add_usbtmc({}, 0, 0);
    auto visa = make_visa();
    ViSession rm = VI_NULL;
    ASSERT_EQ(visa->viOpenDefaultRM(&rm), VI_SUCCESS);
    // Each name differs from the plugged meter in one part only: the serial number, interface 1,
    // or board USB1.
    for (const char* name :
         {"USB0::0x1AB1::0x0C94::DM3R9999::INSTR", "USB0::0x1AB1::0x0C94::DM3R1234::1::INSTR",
          "USB1::0x1AB1::0x0C94::DM3R1234::INSTR"}) {
        // A non-null start value, so the check below proves that a failing viOpen writes VI_NULL
        // back.
        ViSession session = 77;
        EXPECT_EQ(visa->viOpen(rm, name, 0, 0, &session), VI_ERROR_RSRC_NFOUND) << name;
        EXPECT_EQ(session, VI_NULL);
    }
    EXPECT_EQ(io.opened, 0);
}

TEST_F(BuiltinVisaUsb, DiscoveryListsAUsbMeterBesideTheSimulatedOne) {
    sysfs.add_usbtmc({}, 0, 0);
    auto visa = make_visa();
    InstrumentTables tables;
    Transport transport(tables, *visa, clock);
    discover_instruments(tables, transport);
    ASSERT_EQ(tables.found_count, 2);
    EXPECT_EQ(tables.found[1].found_model, QStringLiteral("DM3058E"));
    EXPECT_EQ(tables.found[1].found_serial, QStringLiteral("DM3R1234"));
    EXPECT_EQ(tables.found[1].found_card_type, 3);
    // Identification at 100 ms, then the traffic timeout.
    EXPECT_EQ(io.timeouts_set, (std::vector<std::uint32_t>{2000, 100, 30000}));
    close_discovery_handles(tables, *visa);
    EXPECT_EQ(visa->open_session_count(), 0);
    EXPECT_EQ(io.closed, 1);
}

TEST_F(BuiltinVisaUsb, AnUnpluggedMeterIsALostConnection) {
    sysfs.add_usbtmc({}, 0, 0);
    auto visa = make_visa();
    const ViSession session = open_session(*visa, kRigolName);
    // After the unplug, both a query and a bare read report VI_ERROR_CONN_LOST, but closing the
    // session still succeeds.
    io.unplug();
    ViStatus status = VI_SUCCESS;
    EXPECT_EQ(testing::visa_query(*visa, session, "*IDN?", &status), "");
    EXPECT_EQ(status, VI_ERROR_CONN_LOST);
    std::array<ViByte, 64> buffer{};
    ViUInt32 received = 0;
    EXPECT_EQ(visa->viRead(session, buffer.data(), buffer.size(), &received), VI_ERROR_CONN_LOST);
    EXPECT_EQ(visa->viClose(session), VI_SUCCESS);
}

TEST_F(BuiltinVisaUsb, EachProblemIsToldOnce) {
    // A device with no serial number is named by its bus path "1-1" in the serial's place.
    sysfs.add_usbtmc({"1-1", "1ab1", "0c94", std::nullopt}, 0, 0);
    auto visa = make_visa();
    ViSession rm = VI_NULL;
    ASSERT_EQ(visa->viOpenDefaultRM(&rm), VI_SUCCESS);
    EXPECT_EQ(device_problem_report(*visa), "");  // nothing looked for yet
    find_all(*visa, rm);
    const std::string first = device_problem_report(*visa);
    EXPECT_NE(first.find("USB0::0x1AB1::0x0C94::1-1::INSTR"), std::string::npos) << first;
    EXPECT_NE(first.find("no serial number"), std::string::npos) << first;
    find_all(*visa, rm);
    // The same find over the same tree reports nothing new.
    EXPECT_EQ(device_problem_report(*visa), "");
    // A new problem is told, the old one not again.
    sysfs.add_unserved({"1-2", "0957", "1a07", "MY12"}, 0, std::nullopt);
    find_all(*visa, rm);
    const std::string second = device_problem_report(*visa);
    EXPECT_NE(second.find("modprobe usbtmc"), std::string::npos) << second;
    EXPECT_EQ(second.find("no serial number"), std::string::npos) << second;
}

TEST_F(BuiltinVisaUsb, ALayerWithoutUsbLooksAtNoSysfs) {
    sysfs.add_usbtmc({}, 0, 0);
    // A layer with no USB source: the device sitting in the tree is neither listed nor openable.
    BuiltinVisa visa({}, clock);
    ViSession rm = VI_NULL;
    ASSERT_EQ(visa.viOpenDefaultRM(&rm), VI_SUCCESS);
    EXPECT_TRUE(find_all(visa, rm).empty());
    ViSession session = VI_NULL;
    EXPECT_EQ(visa.viOpen(rm, kRigolName, 0, 0, &session), VI_ERROR_RSRC_NFOUND);
}

}  // namespace
}  // namespace quillon::visa
