#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "instrument/instrument_device.h"

namespace quillon::visa {

// Codes of the VXI-11 core channel (vxi11.x) that the client and its test server use.
namespace vxi11 {
// Device_Flags
inline constexpr long kFlagWaitLock = 1;
inline constexpr long kFlagEnd = 8;
// Reasons a device_read ended
inline constexpr long kReasonRequestCount = 1;
inline constexpr long kReasonCharacter = 2;
inline constexpr long kReasonEnd = 4;
// Device_ErrorCode
inline constexpr long kErrorSyntax = 1;
inline constexpr long kErrorNotAccessible = 3;
inline constexpr long kErrorInvalidLink = 4;
inline constexpr long kErrorLocked = 11;
inline constexpr long kErrorIoTimeout = 15;
inline constexpr long kErrorIo = 17;
inline constexpr long kErrorAbort = 23;
}  // namespace vxi11

// Where a LAN instrument's VXI-11 device is.
struct Vxi11Address {
    static constexpr std::uint16_t kPortmapperPort = 111;

    std::string host;
    std::string device = "inst0";  // "inst0", or "gpib0,5" behind a LAN-to-GPIB gateway
    std::uint16_t port = 0;        // the core channel's TCP port; 0: ask the host's portmapper
    std::uint16_t portmapper_port = kPortmapperPort;
};

// The address a VISA name "TCPIP[board]::host[::device]::INSTR" gives (any case, the
// device "inst0" when not named, an IPv6 host in brackets); nothing for any other name.
std::optional<Vxi11Address> parse_vxi11_resource_name(std::string_view name);

// An instrument reached over the VXI-11 core channel (RPC over TCP). A write is one
// device_write marked END (split where the link takes less at once, END on the last
// piece); a read asks device_read until the device marks the end of its message, or
// until `count` bytes came (VI_SUCCESS_MAX_CNT: the rest stays on the device for the
// next read). The session's timeout is each call's I/O timeout; the RPC itself waits
// that long plus kRpcMargin. When no RPC reply came in time the link and its
// connection are made anew before the next exchange, so a late reply never answers a
// later call. The device's own timeout (error 15) and an RPC that got no reply are
// VI_ERROR_TMO, a connection that closed, broke or cannot be made again
// VI_ERROR_CONN_LOST (for good), any other failure VI_ERROR_IO.
class Vxi11Device final : public InstrumentDevice {
  public:
    static constexpr std::chrono::milliseconds kRpcMargin{1000};
    // How long closing waits for destroy_link.
    static constexpr std::chrono::milliseconds kCloseTimeout{500};

    // Connects (asking the portmapper first when no port is given) and creates the
    // link within about connect_timeout. nullptr with *status: VI_ERROR_RSRC_NFOUND when
    // the host, its core channel or the device cannot be reached or is not known there,
    // VI_ERROR_IO when the device refused the link for another reason.
    static std::unique_ptr<Vxi11Device> open(Vxi11Address address,
                                             std::chrono::milliseconds connect_timeout,
                                             std::chrono::milliseconds timeout, ViStatus* status);
    ~Vxi11Device() override;

    Vxi11Device(const Vxi11Device&) = delete;
    Vxi11Device& operator=(const Vxi11Device&) = delete;

    ViStatus write(std::string_view message) override;
    ViStatus read(ViByte* buffer, ViUInt32 count, ViUInt32* ret_count,
                  std::chrono::milliseconds timeout) override;
    void set_timeout(std::chrono::milliseconds timeout) override { timeout_ = timeout; }

  private:
    struct Link;

    Vxi11Device(Vxi11Address address, std::chrono::milliseconds connect_timeout,
                std::chrono::milliseconds timeout);
    // A new connection and link; nullptr with *status set when it cannot be made.
    std::unique_ptr<Link> make_link(ViStatus* status) const;
    // The link for the next exchange, made again if the last one was given up;
    // VI_SUCCESS or why there is none.
    ViStatus ready();
    // The outcome of one RPC on the current link, giving the link up when it failed.
    ViStatus settle(int rpc_status);

    Vxi11Address address_;
    std::chrono::milliseconds connect_timeout_;
    std::chrono::milliseconds timeout_;
    std::unique_ptr<Link> link_;  // nullptr: made again before the next exchange
    bool lost_ = false;
};

}  // namespace quillon::visa
