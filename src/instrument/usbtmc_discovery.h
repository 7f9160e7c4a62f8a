#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::visa {

class UsbtmcIo;

// Where the kernel shows USB devices and their nodes: /sys and /dev on a real system.
struct UsbtmcPaths {
    std::string sysfs_root = "/sys";
    std::string dev_root = "/dev";
};

// What a USB resource name says: "USB0::0x1AB1::0x0C94::DM3R1234::INSTR", with
// "::N::INSTR" for an interface other than 0.
struct UsbAddress {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::string serial;
    int interface = 0;
};

// One USB instrument the usbtmc driver serves.
struct UsbtmcInstrument {
    std::string name;  // its VISA resource name
    std::string node;  // its device node, <dev root>/usbtmcN
    UsbAddress address;
};

// The instruments found, in node number order, and one line per problem found.
struct UsbtmcFindings {
    std::vector<UsbtmcInstrument> instruments;
    std::vector<std::string> problems;
};

// Finds the USB instruments of the usbtmc driver from sysfs alone, asking nothing of
// them: each <sysfs>/class/usbmisc/usbtmcN names its interface (`device`), whose USB
// device holds the vendor and product numbers and the serial number. An instrument
// without a serial number (or with one no resource name can carry) is named after its
// USB port instead, e.g. "1-1.4", which stays the same while it stays on that port.
// Problems: a node that is missing or that the user may not open (checked through
// `io`), a name taken from the port, and a USBTMC interface (class fe, subclass 03)
// that the usbtmc driver does not serve.
UsbtmcFindings find_usbtmc_instruments(const UsbtmcPaths& paths, UsbtmcIo& io);

// The resource name of an address: upper-case hexadecimal numbers of four digits.
std::string usb_resource_name(const UsbAddress& address);

// A USB INSTR resource name of board 0 ("USB" or "USB0", any case), its numbers in
// hexadecimal ("0x1ab1") or decimal ("6833"), with or without the interface number.
std::optional<UsbAddress> parse_usb_resource_name(std::string_view name);

// The instrument a name means: same numbers and interface, the serial number compared
// without regard to case as VISA compares resource names, an exact match preferred.
const UsbtmcInstrument* match_usbtmc_instrument(const std::vector<UsbtmcInstrument>& found,
                                                const UsbAddress& address);

}  // namespace quillon::visa
