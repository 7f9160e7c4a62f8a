// USB meters end to end through the real system calls: umockdev's preload library shows
// this program a testbed's sysfs and /dev, and its ioctl emulation answers the usbtmc
// node's read, write and ioctl calls (with the kernel header's request numbers) as a
// meter behind the driver would. Run it under umockdev-wrapper (ctest does).
#include <sys/ioctl.h>

// Its request numbers are made with the macros of <sys/ioctl.h>.
#include <linux/usb/tmc.h>

#include <gtest/gtest.h>
#include <umockdev.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "instrument/builtin_visa.h"
#include "instrument/discovery.h"
#include "instrument/instrument_tables.h"
#include "instrument/transport.h"
#include "instrument/visa_selection.h"
#include "platform/clock.h"
#include "support/usb_meter.h"

namespace quillon::visa {
namespace {

// The resource name discovery should build from the testbed meter's idVendor 1ab1, idProduct 0c94
// and serial attributes, with the IDs as upper-case hex.
constexpr const char* kMeterName = "USB0::0x1AB1::0x0C94::DM3R1234::INSTR";

// The meter: answers discovery's questions; a reply may be held back past the timeout
// until the driver aborts it. The handler's signals come on umockdev's own thread.
class UsbMeter {
  public:
    // Handlers receive this object as user data and run on umockdev's thread, so all state they
    // share with the test thread sits under mutex_.
    explicit UsbMeter(UMockdevIoctlBase* handler) {
        g_signal_connect(handler, "handle-write", G_CALLBACK(&UsbMeter::on_write), this);
        g_signal_connect(handler, "handle-read", G_CALLBACK(&UsbMeter::on_read), this);
        g_signal_connect(handler, "handle-ioctl", G_CALLBACK(&UsbMeter::on_ioctl), this);
    }

    // The next read fails with ETIMEDOUT even if a reply is queued; that reply stays queued until
    // ABORT_BULK_IN or CLEAR empties the queue.
    void hold_next_reply() {
        const std::lock_guard<std::mutex> held(mutex_);
        hold_next_ = true;
    }
    // Returns a copy taken under the lock, so the test thread never reads a vector the handler
    // thread is appending to.
    std::vector<unsigned long> requests() const {
        const std::lock_guard<std::mutex> held(mutex_);
        return requests_;
    }
    std::vector<std::uint32_t> timeouts() const {
        const std::lock_guard<std::mutex> held(mutex_);
        return timeouts_;
    }

  private:
    // Each write is taken as one whole message, and the full length is reported written.
    static gboolean on_write(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        auto* meter = static_cast<UsbMeter*>(self);
        UMockdevIoctlData* data = umockdev_ioctl_client_get_arg(client);
        const std::string message(reinterpret_cast<const char*>(data->data),
                                  static_cast<std::size_t>(data->data_len));
        {
            const std::lock_guard<std::mutex> held(meter->mutex_);
            // An empty reply means the command has no answer, so nothing is queued and a later
            // read times out.
            if (std::string reply = testing::usb_meter_reply(message); !reply.empty()) {
                meter->outbox_.push_back(std::move(reply));
            }
        }
        umockdev_ioctl_client_complete(client, data->data_len, 0);
        return TRUE;
    }

    // Serves the front reply in pieces of at most the caller's buffer size: a 40-byte reply read
    // with 16-byte buffers returns 16, 16, then 8 bytes, and only the third read sets last_end_.
    static gboolean on_read(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        auto* meter = static_cast<UsbMeter*>(self);
        UMockdevIoctlData* data = umockdev_ioctl_client_get_arg(client);
        const std::lock_guard<std::mutex> held(meter->mutex_);
        // Clearing the flag here means only one read is held back; the read after it sees the
        // queue as it then stands.
        if (meter->outbox_.empty() || meter->hold_next_) {
            meter->hold_next_ = false;
            umockdev_ioctl_client_complete(client, -1, ETIMEDOUT);
            return TRUE;
        }
        std::string& reply = meter->outbox_.front();
        const std::size_t n = std::min(reply.size(), static_cast<std::size_t>(data->data_len));
        std::memcpy(data->data, reply.data(), n);
        reply.erase(0, n);
        // MSG_IN_ATTR reports this flag, so it must reflect the most recent read, not the queue.
        meter->last_end_ = reply.empty();
        if (reply.empty()) {
            meter->outbox_.pop_front();
        }
        umockdev_ioctl_client_complete(client, static_cast<glong>(n), 0);
        return TRUE;
    }

    // Every request is logged before the switch, so rejected and unknown requests also appear in
    // requests().
    static gboolean on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        auto* meter = static_cast<UsbMeter*>(self);
        const unsigned long request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* argument = umockdev_ioctl_client_get_arg(client);
        const std::lock_guard<std::mutex> held(meter->mutex_);
        meter->requests_.push_back(request);
        GError* error = nullptr;
        switch (request) {
            case USBTMC_IOCTL_SET_TIMEOUT: {
                // The argument is a pointer; resolving it maps four bytes of the caller's memory.
                UMockdevIoctlData* value =
                    umockdev_ioctl_data_resolve(argument, 0, sizeof(std::uint32_t), &error);
                std::uint32_t timeout = 0;
                std::memcpy(&timeout, value->data, sizeof timeout);
                // A rejected value is not added to timeouts_, so timeouts() lists only values the
                // driver would have accepted.
                if (timeout < 100) {  // as the driver
                    umockdev_ioctl_client_complete(client, -1, EINVAL);
                    return TRUE;
                }
                meter->timeouts_.push_back(timeout);
                break;
            }
            case USBTMC_IOCTL_MSG_IN_ATTR: {
                UMockdevIoctlData* value = umockdev_ioctl_data_resolve(argument, 0, 1, &error);
                // One byte in the caller's memory: 1 when the last read ended a message, otherwise
                // 0.
                value->data[0] = meter->last_end_ ? 1 : 0;
                break;
            }
            // Dropping queued replies keeps a reply that was held past its timeout from answering
            // the next query.
            case USBTMC_IOCTL_ABORT_BULK_IN:
            case USBTMC_IOCTL_CLEAR:
                meter->outbox_.clear();
                break;
            default:
                umockdev_ioctl_client_complete(client, -1, ENOTTY);
                return TRUE;
        }
        g_clear_error(&error);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }

    // Mutable so the const getters can lock it.
    mutable std::mutex mutex_;
    // The front entry may already be partly read; it is removed only once empty.
    std::deque<std::string> outbox_;
    bool hold_next_ = false;
    bool last_end_ = false;
    std::vector<unsigned long> requests_;
    std::vector<std::uint32_t> timeouts_;
};

// The meter on USB port 1-1 as the kernel shows it with usbtmc bound, node /dev/usbtmc0.
constexpr const char* kMeterDevices =
    "P: /devices/pci0000:00/usb1/1-1\n"
    "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n"
    "A: idVendor=1ab1\nA: idProduct=0c94\nA: serial=DM3R1234\n\n"
    "P: /devices/pci0000:00/usb1/1-1/1-1:1.0\n"
    "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n"
    "A: bInterfaceNumber=00\nA: bInterfaceClass=fe\nA: bInterfaceSubClass=03\n\n"
    "P: /devices/pci0000:00/usb1/1-1/1-1:1.0/usbmisc/usbtmc0\n"
    "N: usbtmc0=00\n"
    "E: SUBSYSTEM=usbmisc\nE: DEVNAME=/dev/usbtmc0\n"
    "A: dev=180:176\nL: device=../..\n";

// Each test gets a fresh testbed holding the meter, with the meter answering /dev/usbtmc0.
class UsbtmcUmockdev : public ::testing::Test {
  protected:
    // The meter's signals are connected before the handler is attached to the node, so no call
    // reaches the handler before it can answer.
    void SetUp() override {
        // Without the preload library the testbed would not stand in for /sys and /dev.
        const char* preload = std::getenv("LD_PRELOAD");
        ASSERT_TRUE(preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr)
            << "run this program under umockdev-wrapper (LD_PRELOAD=libumockdev-preload.so.0)";
        testbed_ = umockdev_testbed_new();
        add(kMeterDevices);
        handler_ = umockdev_ioctl_base_new();
        meter_ = std::make_unique<UsbMeter>(handler_);
        GError* error = nullptr;
        ASSERT_TRUE(umockdev_testbed_attach_ioctl(testbed_, "/dev/usbtmc0", handler_, &error))
            << (error ? error->message : "");
    }

    // Either pointer may still be null if an assertion in SetUp returned early.
    void TearDown() override {
        if (testbed_ != nullptr) {
            g_object_unref(testbed_);
        }
        if (handler_ != nullptr) {
            g_object_unref(handler_);
        }
    }

    // A failed ASSERT here returns only from this helper; the calling test keeps running.
    void add(const char* devices) {
        GError* error = nullptr;
        ASSERT_TRUE(umockdev_testbed_add_from_string(testbed_, devices, &error))
            << (error ? error->message : "");
    }

    // The product's layer: the system's sysfs and /dev, which umockdev stands in for.
    std::unique_ptr<BuiltinVisa> make_visa() {
        // No configured resource entries, so every instrument found comes from the system's usbtmc
        // source.
        return std::make_unique<BuiltinVisa>(std::vector<ResourceEntry>{}, clock_,
                                             UsbtmcSource::system());
    }

    SystemClock clock_;
    UMockdevTestbed* testbed_ = nullptr;
    UMockdevIoctlBase* handler_ = nullptr;
    std::unique_ptr<UsbMeter> meter_;
};

// Discovery walks the testbed's sysfs, opens the node and identifies the meter by real reads,
// writes and ioctls.
TEST_F(UsbtmcUmockdev, DiscoveryFindsAndIdentifiesTheMeterThroughItsNode) {
    auto visa = make_visa();
    InstrumentTables tables;
    Transport transport(tables, *visa, clock_);
    discover_instruments(tables, transport);
    EXPECT_EQ(tables.resource_names[0], kMeterName);
    ASSERT_EQ(tables.found_count, 1);
    EXPECT_EQ(tables.found[0].found_model, QStringLiteral("DM3058E"));
    EXPECT_EQ(tables.found[0].found_serial, QStringLiteral("DM3R1234"));
    EXPECT_EQ(tables.found[0].found_card_type, 3);
    // The open's default, discovery's 100 ms, then the traffic timeout.
    EXPECT_EQ(meter_->timeouts(), (std::vector<std::uint32_t>{2000, 100, 30000}));
    const std::vector<unsigned long> requests = meter_->requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), USBTMC_IOCTL_MSG_IN_ATTR), 3);
    close_discovery_handles(tables, *visa);
    // An empty report means nothing was flagged for an interface whose driver is bound.
    EXPECT_EQ(device_problem_report(*visa), "");
}

// A reply held past the timeout must be aborted so it cannot be read as the answer to the next
// query.
TEST_F(UsbtmcUmockdev, ALateReplyIsAbortedAndTheNextQueryGetsItsOwnAnswer) {
    auto visa = make_visa();
    ViSession rm = VI_NULL;
    ASSERT_EQ(visa->viOpenDefaultRM(&rm), VI_SUCCESS);
    ViSession session = VI_NULL;
    // The same meter in decimal and lower case: 0x1AB1 is 6833 and 0x0C94 is 3220.
    ASSERT_EQ(visa->viOpen(rm, "usb0::6833::3220::DM3R1234::instr", 0, 0, &session), VI_SUCCESS);
    // Zero is below the driver's 100 ms minimum, and the meter rejects such values with EINVAL, so
    // the recorded timeout of 100 must come from the layer.
    ASSERT_EQ(visa->viSetAttribute(session, VI_ATTR_TMO_VALUE, 0), VI_SUCCESS);
    EXPECT_EQ(meter_->timeouts().back(), 100u);  // the driver takes no less
    meter_->hold_next_reply();
    ViStatus status = VI_SUCCESS;
    EXPECT_EQ(testing::visa_query(*visa, session, "*IDN?", &status), "");
    EXPECT_EQ(status, VI_ERROR_TMO);
    // The layer must abort the pending bulk-in after the timeout, which empties the meter's queue.
    EXPECT_EQ(meter_->requests().back(), USBTMC_IOCTL_ABORT_BULK_IN);
    // "3\n" is this query's own answer, not the held "*IDN?" reply.
    EXPECT_EQ(testing::visa_query(*visa, session, "rout:state?\n", &status), "3\n");
    EXPECT_EQ(status, VI_SUCCESS);
    EXPECT_EQ(visa->viClose(rm), VI_SUCCESS);
}

// The 1-2 device has a USBTMC-class interface (fe/03) but no usbmisc node, as when usbtmc is not
// bound.
TEST_F(UsbtmcUmockdev, AnInterfaceWithoutTheDriverIsReportedWithWhatToDo) {
    add("P: /devices/pci0000:00/usb1/1-2\n"
        "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n"
        "A: idVendor=0957\nA: idProduct=1a07\nA: serial=MY12\n\n"
        "P: /devices/pci0000:00/usb1/1-2/1-2:1.0\n"
        "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n"
        "A: bInterfaceNumber=00\nA: bInterfaceClass=fe\nA: bInterfaceSubClass=03\n");
    auto visa = make_visa();
    ViSession rm = VI_NULL;
    ASSERT_EQ(visa->viOpenDefaultRM(&rm), VI_SUCCESS);
    std::array<char, VI_FIND_BUFLEN> desc{};
    ViFindList list = VI_NULL;
    ViUInt32 count = 0;
    // Only the bound meter is listed; the unbound interface has no node to open.
    ASSERT_EQ(visa->viFindRsrc(rm, kFindExpression, &list, &count, desc.data()), VI_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(desc.data(), kMeterName);
    const std::string report = device_problem_report(*visa);
    // The report names the unbound interface's vendor and product in upper-case hex, gives the
    // modprobe command and leaves out the working meter.
    EXPECT_NE(report.find("0x0957:0x1A07"), std::string::npos) << report;
    EXPECT_NE(report.find("sudo modprobe usbtmc"), std::string::npos) << report;
    EXPECT_EQ(report.find("DM3R1234"), std::string::npos) << report;
    EXPECT_EQ(visa->viClose(rm), VI_SUCCESS);
}

}  // namespace
}  // namespace quillon::visa
