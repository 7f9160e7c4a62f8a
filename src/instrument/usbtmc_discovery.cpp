/*
 * Builds the list of USB instruments served by the usbtmc driver by reading sysfs text files, and
 * converts between a UsbAddress and its VISA resource name in both directions.
 * find_usbtmc_instruments walks the usbmisc class entries in node number order and hands each to
 * read_instrument. It also records each entry's canonical interface path, so that find_unserved
 * afterwards reports only the USBTMC interfaces that have no node. Problems are collected as
 * readable sentences next to the instruments, and an instrument with a problem is usually still
 * listed. parse_usb_resource_name and match_usbtmc_instrument turn a name the user gives back into
 * one of the found instruments.
 */
#include "instrument/usbtmc_discovery.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "instrument/usbtmc_io.h"
#include "platform/ini_file.h"
#include "platform/visible_text.h"

namespace quillon::visa {

namespace fs = std::filesystem;

namespace {

// A sysfs attribute: one short line of text, without its line end. Empty when missing.
std::string attribute(const fs::path& file) {
    // Only the first line is read. A missing or unreadable file leaves the stream failed and the
    // line empty, which callers treat as absent. The loop drops a trailing carriage return or
    // spaces, so "1ab1 " compares as "1ab1".
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

// Parses sysfs numbers, which carry no 0x prefix, so "0c94" gives 3220. Empty text, any trailing
// character, or a value above high gives nothing, so a limit of 0xFF rejects "100".
std::optional<unsigned> hexadecimal(const std::string& text, unsigned high) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value, 16);
    if (text.empty() || error != std::errc() || rest != end || value > high) {
        return std::nullopt;
    }
    return value;
}

// A number of a resource name: "0x1AB1" / "0x1ab1" in hexadecimal, "6833" in decimal.
std::optional<unsigned> name_number(std::string_view text, unsigned high) {
    int base = 10;
    // The prefix is taken only when digits follow it, so "0x" alone stays decimal and fails on the
    // x. "0x1ab1" becomes "1ab1" in base 16, which is 6833.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc() || rest != end || value > high) {
        return std::nullopt;
    }
    return value;
}

// A serial number a resource name can carry: printable ASCII without blanks or colons,
// so that it is one field of the name.
bool nameable(const std::string& serial) {
    // Colons are refused because parse_usb_resource_name splits names on "::". An empty serial is
    // refused too, since that parser rejects an empty serial field.
    return !serial.empty() && std::all_of(serial.begin(), serial.end(),
                                          [](char c) { return c > ' ' && c < 0x7f && c != ':'; });
}

std::string hex4(unsigned value) {
    char text[8];
    // Masking to 16 bits keeps the text at six characters plus the terminator, within the
    // eight-byte buffer: 6833 becomes "0x1AB1".
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFFu);
    return text;
}

// "usbtmc12" -> 12, for the order of the nodes; other names are not the driver's.
std::optional<unsigned> node_number(const std::string& name) {
    constexpr std::string_view prefix = "usbtmc";
    // A bare "usbtmc", or any name with another start, yields nothing, and find_usbtmc_instruments
    // then ignores that entry.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    return name_number(std::string_view(name).substr(prefix.size()), 0xFFFFFFFFu);
}

// Vendor and product of a USB device folder, for messages: "0x1AB1:0x0C94".
std::string ids_text(const fs::path& device) {
    const auto vendor = hexadecimal(attribute(device / "idVendor"), 0xFFFF);
    const auto product = hexadecimal(attribute(device / "idProduct"), 0xFFFF);
    if (!vendor || !product) {
        return "of unknown make";
    }
    return hex4(*vendor) + ":" + hex4(*product);
}

// Reads one usbtmc node's interface and device; nothing when sysfs lacks what names it.
std::optional<UsbtmcInstrument> read_instrument(const fs::path& class_entry,
                                                const UsbtmcPaths& paths, UsbtmcIo& io,
                                                std::vector<std::string>* problems) {
    std::error_code error;
    // The class entry's device link resolves to the real interface folder, and its parent is the
    // USB device folder that holds idVendor, idProduct and serial. A broken link skips the node
    // without adding a problem line.
    const fs::path interface = fs::canonical(class_entry / "device", error);
    if (error) {
        return std::nullopt;
    }
    const fs::path device = interface.parent_path();
    const auto vendor = hexadecimal(attribute(device / "idVendor"), 0xFFFF);
    const auto product = hexadecimal(attribute(device / "idProduct"), 0xFFFF);
    const auto number = hexadecimal(attribute(interface / "bInterfaceNumber"), 0xFF);
    if (!vendor || !product || !number) {
        return std::nullopt;
    }
    UsbtmcInstrument found;
    found.node = paths.dev_root + "/" + class_entry.filename().string();
    found.address.vendor = static_cast<std::uint16_t>(*vendor);
    found.address.product = static_cast<std::uint16_t>(*product);
    found.address.interface = static_cast<int>(*number);
    const std::string serial = attribute(device / "serial");
    const std::string port = device.filename().string();
    // Without a usable serial, the port folder name (such as "1-1.4") fills the serial field, so
    // the resource name still has one.
    found.address.serial = nameable(serial) ? serial : port;
    found.name = usb_resource_name(found.address);

    const std::string who = "The USB instrument " + found.name + " (" + found.node + ")";
    if (!nameable(serial)) {
        const std::string why = serial.empty() ? "reports no serial number"
                                               : "has a serial number that a VISA resource "
                                                 "name cannot hold (\"" +
                                                     serial + "\")";
        problems->push_back(visible_text(
            who + " " + why + ": it is named after its USB port " + port +
            " instead. Keep it on that port, or its name changes; two such instruments are "
            "told apart only by their ports."));
    }
    // Only a missing node and a refused permission are reported. Success and any other error add
    // no line, and the instrument is returned in every case.
    const int access = io.access(found.node.c_str());
    if (access == -ENOENT) {
        problems->push_back(visible_text(
            who + " has no device node: udev did not create " + found.node +
            ". Check that udev is running, then unplug the instrument, plug it in again and "
            "press Refresh List."));
    } else if (access == -EACCES || access == -EPERM) {
        problems->push_back(visible_text(
            who + " cannot be used: you may not read and write " + found.node +
            ". Install the udev rule for usbtmc and join its group as the README's section "
            "\"USB meters\" shows, log out and in again, then unplug and plug in the "
            "instrument."));
    }
    return found;
}

// USBTMC interfaces the usbtmc driver does not serve (not loaded, or another driver took
// them): one problem each.
void find_unserved(const UsbtmcPaths& paths, const std::set<fs::path>& served,
                   std::vector<std::string>* problems) {
    std::error_code error;
    std::vector<fs::path> interfaces;
    // A directory that cannot be read, or an error while iterating, ends the loop quietly with
    // whatever was gathered so far.
    for (fs::directory_iterator it(paths.sysfs_root + "/bus/usb/devices", error), end;
         !error && it != end; it.increment(error)) {
        // Interfaces are named "bus-port:config.interface".
        if (it->path().filename().string().find(':') != std::string::npos) {
            interfaces.push_back(it->path());
        }
    }
    // Sorting gives the problem lines a fixed order, whatever order the directory listing returns.
    std::sort(interfaces.begin(), interfaces.end());
    for (const fs::path& entry : interfaces) {
        std::error_code ignored;
        // Entries are made canonical so they compare equal to the paths that
        // find_usbtmc_instruments stored from each node's device link.
        const fs::path interface = fs::canonical(entry, ignored);
        if (ignored || served.contains(interface) ||
            attribute(interface / "bInterfaceClass") != "fe" ||
            attribute(interface / "bInterfaceSubClass") != "03") {
            continue;
        }
        const fs::path device = interface.parent_path();
        const std::string serial = attribute(device / "serial");
        const std::string who = "The USB instrument " + ids_text(device) +
                                (serial.empty() ? "" : " with serial number " + serial) +
                                " at USB port " + device.filename().string();
        // A missing driver link reads as an empty name, meaning no driver is bound. Any name other
        // than usbtmc means another driver holds the interface.
        const fs::path driver = fs::read_symlink(interface / "driver", ignored);
        const std::string driver_name = ignored ? std::string() : driver.filename().string();
        if (driver_name.empty()) {
            problems->push_back(visible_text(
                who +
                " is not served by the kernel's usbtmc driver. Load it with \"sudo modprobe "
                "usbtmc\" (to load it at every start, add the line usbtmc to "
                "/etc/modules-load.d/usbtmc.conf), unplug the instrument, plug it in again "
                "and press Refresh List."));
        } else if (driver_name != "usbtmc") {
            problems->push_back(visible_text(
                who + " is held by the driver \"" + driver_name +
                "\" instead of the kernel's usbtmc driver. Remove or blacklist that driver "
                "(a vendor's VISA installs one) or use that vendor's VISA library "
                "(QUILLON_VISA_LIBRARY), then unplug the instrument and plug it in again."));
        }
    }
}

}  // namespace

std::string usb_resource_name(const UsbAddress& address) {
    std::string name =
        "USB0::" + hex4(address.vendor) + "::" + hex4(address.product) + "::" + address.serial;
    // Interface 0 is left out of the name. Vendor 0x1AB1, product 0x0C94, serial DM3R1234 and
    // interface 1 give "USB0::0x1AB1::0x0C94::DM3R1234::1::INSTR".
    if (address.interface != 0) {
        name += "::" + std::to_string(address.interface);
    }
    return name + "::INSTR";
}

std::optional<UsbAddress> parse_usb_resource_name(std::string_view name) {
    std::vector<std::string_view> fields;
    // The string is split on every "::". The last piece runs to the end because npos minus start
    // still reaches past the end in substr, so "USB0::1::2::S::INSTR" gives five fields.
    for (std::size_t start = 0;;) {
        const std::size_t separator = name.find("::", start);
        fields.push_back(name.substr(start, separator - start));
        if (separator == std::string_view::npos) {
            break;
        }
        start = separator + 2;
    }
    if (fields.size() != 5 && fields.size() != 6) {
        return std::nullopt;
    }
    if (!equal_ignoring_case(fields.front(), "USB") &&
        !equal_ignoring_case(fields.front(), "USB0")) {
        return std::nullopt;
    }
    if (!equal_ignoring_case(fields.back(), "INSTR") || fields[3].empty()) {
        return std::nullopt;
    }
    const auto vendor = name_number(fields[1], 0xFFFF);
    const auto product = name_number(fields[2], 0xFFFF);
    // With five fields the interface is an engaged optional holding 0, so the check below fails
    // only on a bad number, not on interface 0.
    const auto interface = fields.size() == 6 ? name_number(fields[4], 0xFF) : 0u;
    if (!vendor || !product || !interface) {
        return std::nullopt;
    }
    return UsbAddress{static_cast<std::uint16_t>(*vendor), static_cast<std::uint16_t>(*product),
                      std::string(fields[3]), static_cast<int>(*interface)};
}

const UsbtmcInstrument* match_usbtmc_instrument(const std::vector<UsbtmcInstrument>& found,
                                                const UsbAddress& address) {
    // The first case-insensitive serial match is kept only as a fallback. An exact match anywhere
    // in the list still wins, so two instruments whose serials differ only in case are told apart.
    const UsbtmcInstrument* loose = nullptr;
    for (const UsbtmcInstrument& instrument : found) {
        const UsbAddress& own = instrument.address;
        if (own.vendor != address.vendor || own.product != address.product ||
            own.interface != address.interface) {
            continue;
        }
        if (own.serial == address.serial) {
            return &instrument;
        }
        if (loose == nullptr && equal_ignoring_case(own.serial, address.serial)) {
            loose = &instrument;
        }
    }
    return loose;
}

UsbtmcFindings find_usbtmc_instruments(const UsbtmcPaths& paths, UsbtmcIo& io) {
    UsbtmcFindings findings;
    std::vector<std::pair<unsigned, fs::path>> nodes;
    std::error_code error;
    for (fs::directory_iterator it(paths.sysfs_root + "/class/usbmisc", error), end;
         !error && it != end; it.increment(error)) {
        if (const auto number = node_number(it->path().filename().string())) {
            nodes.emplace_back(*number, it->path());
        }
    }
    // Sorting by the parsed number puts usbtmc2 before usbtmc10, which a sort by name would
    // reverse.
    std::sort(nodes.begin(), nodes.end());
    std::set<fs::path> served;
    for (const auto& [number, entry] : nodes) {
        if (auto found = read_instrument(entry, paths, io, &findings.problems)) {
            findings.instruments.push_back(std::move(*found));
        }
        std::error_code ignored;
        // The path is recorded even when read_instrument found nothing, so an interface that has a
        // node but unreadable attributes is not also reported as unserved.
        served.insert(fs::canonical(entry / "device", ignored));
    }
    find_unserved(paths, served, &findings.problems);
    return findings;
}

}  // namespace quillon::visa
