#pragma once

#include <optional>
#include <string>

namespace quillon::testing {

// A USB device as sysfs shows it, for FakeSysfs.
struct FakeUsbDevice {
    std::string port = "1-1";                        // its sysfs name: bus and port path
    std::string vendor = "1ab1";                     // idVendor as the kernel writes it
    std::string product = "0c94";                    // idProduct
    std::optional<std::string> serial = "DM3R1234";  // no file when absent
};

// The parts of a sysfs tree that USB instrument discovery reads, built under a folder
// (a QTemporaryDir's): devices with their interfaces, the interfaces listed in
// bus/usb/devices, and usbtmc nodes in class/usbmisc, linked as the kernel links them.
class FakeSysfs {
  public:
    explicit FakeSysfs(std::string root) : root_(std::move(root)) {}
    const std::string& root() const { return root_; }

    // A USBTMC interface (class fe, subclass 03) served by the usbtmc driver as node
    // "usbtmc<node>".
    void add_usbtmc(const FakeUsbDevice& device, int interface, int node);
    // A USBTMC interface no usbtmc node serves; `driver` is the driver bound to it, if any.
    void add_unserved(const FakeUsbDevice& device, int interface,
                      const std::optional<std::string>& driver);
    // An interface of another class (a keyboard's, say).
    void add_other_interface(const FakeUsbDevice& device, int interface);

  private:
    // The interface's folder, made with the device's and the bus link; returns its path.
    std::string add_interface(const FakeUsbDevice& device, int interface, const std::string& type,
                              const std::string& subclass);

    std::string root_;
};

}  // namespace quillon::testing
