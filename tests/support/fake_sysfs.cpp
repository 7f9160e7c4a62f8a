/*
 * Builds, under root, the folders, attribute files and relative symlinks that a sysfs tree shows
 * for USB devices. add_interface writes the device folder under a fixed usb1 path, the interface
 * folder with its number, class and subclass, and its link in bus/usb/devices. The three public
 * adders call it with class fe/03 or 03/01. add_usbtmc then links the usbtmc driver and a node in
 * class/usbmisc, and add_unserved links only an optional driver.
 */
#include "support/fake_sysfs.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace quillon::testing {

namespace fs = std::filesystem;

namespace {

void write_attribute(const fs::path& file, const std::string& value) {
    // Each value ends in a line feed, as the files the kernel writes do.
    std::ofstream(file) << value << '\n';
}

std::string two_hex_digits(int value) {
    char text[4];
    // Only the low byte is printed, as two lowercase digits: 1 gives "01" and 10 gives "0a".
    std::snprintf(text, sizeof text, "%02x", value & 0xff);
    return text;
}

}  // namespace

std::string FakeSysfs::add_interface(const FakeUsbDevice& device, int interface,
                                     const std::string& type, const std::string& subclass) {
    const fs::path device_dir =
        fs::path(root_) / "devices/pci0000:00/0000:00:14.0/usb1" / device.port;
    // create_directories accepts an existing folder, so a device can take several interfaces. Its
    // attribute files are rewritten on each call.
    fs::create_directories(device_dir);
    write_attribute(device_dir / "idVendor", device.vendor);
    write_attribute(device_dir / "idProduct", device.product);
    if (device.serial) {
        write_attribute(device_dir / "serial", *device.serial);
    }
    // Configuration 1 is fixed, so port "1-1" with interface 2 gives "1-1:1.2".
    const std::string name = device.port + ":1." + std::to_string(interface);
    const fs::path interface_dir = device_dir / name;
    fs::create_directories(interface_dir);
    write_attribute(interface_dir / "bInterfaceNumber", two_hex_digits(interface));
    write_attribute(interface_dir / "bInterfaceClass", type);
    write_attribute(interface_dir / "bInterfaceSubClass", subclass);
    const fs::path bus = fs::path(root_) / "bus/usb/devices";
    fs::create_directories(bus);
    // create_symlink throws when the link exists, so the same interface cannot be added twice.
    fs::create_symlink(fs::relative(interface_dir, bus), bus / name);
    return interface_dir.string();
}

void FakeSysfs::add_usbtmc(const FakeUsbDevice& device, int interface, int node) {
    const fs::path interface_dir = add_interface(device, interface, "fe", "03");
    const fs::path drivers = fs::path(root_) / "bus/usb/drivers/usbtmc";
    fs::create_directories(drivers);
    fs::create_symlink(fs::relative(drivers, interface_dir), interface_dir / "driver");
    const std::string node_name = "usbtmc" + std::to_string(node);
    const fs::path node_dir = interface_dir / "usbmisc" / node_name;
    fs::create_directories(node_dir);
    // The minor number grows with the node, so node 0 gives "180:176".
    write_attribute(node_dir / "dev", "180:" + std::to_string(176 + node));
    // The node links back to its interface, and class/usbmisc links to the node, so discovery can
    // walk from either end.
    fs::create_symlink(fs::relative(interface_dir, node_dir), node_dir / "device");
    const fs::path usbmisc = fs::path(root_) / "class/usbmisc";
    fs::create_directories(usbmisc);
    fs::create_symlink(fs::relative(node_dir, usbmisc), usbmisc / node_name);
}

void FakeSysfs::add_unserved(const FakeUsbDevice& device, int interface,
                             const std::optional<std::string>& driver) {
    const fs::path interface_dir = add_interface(device, interface, "fe", "03");
    if (driver) {
        const fs::path drivers = fs::path(root_) / "bus/usb/drivers" / *driver;
        fs::create_directories(drivers);
        fs::create_symlink(fs::relative(drivers, interface_dir), interface_dir / "driver");
    }
}

void FakeSysfs::add_other_interface(const FakeUsbDevice& device, int interface) {
    add_interface(device, interface, "03", "01");
}

}  // namespace quillon::testing
