#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "instrument/instrument_device.h"
#include "instrument/usbtmc_io.h"

namespace quillon::visa {

// A USB instrument through the Linux kernel's usbtmc driver (/dev/usbtmcN). One write is
// one message (the driver marks its end). A read takes the driver's transfers until one
// carries the END mark (VI_SUCCESS) or the buffer is full (VI_SUCCESS_MAX_CNT: the next
// read goes on with the same reply). A transfer that does not come within the timeout
// gives VI_ERROR_TMO with whatever arrived, and the driver then aborts the reply, so a
// late reply is never taken for the next query's answer. An unplugged instrument gives
// VI_ERROR_CONN_LOST, then and on every later call.
class UsbtmcDevice final : public InstrumentDevice {
  public:
    // The driver takes no timeout below 100 ms.
    static constexpr std::chrono::milliseconds kMinTimeout{100};

    // Opens the node; nullptr with *status set when it cannot be opened (missing,
    // permission denied, gone).
    static std::unique_ptr<UsbtmcDevice> open(UsbtmcIo& io, const std::string& node,
                                              ViStatus* status);
    ~UsbtmcDevice() override;

    UsbtmcDevice(const UsbtmcDevice&) = delete;
    UsbtmcDevice& operator=(const UsbtmcDevice&) = delete;

    ViStatus write(std::string_view message) override;
    ViStatus read(ViByte* buffer, ViUInt32 count, ViUInt32* ret_count,
                  std::chrono::milliseconds timeout) override;
    void set_timeout(std::chrono::milliseconds timeout) override;

    // The status an errno of the node gives.
    static ViStatus status_of(int error);

  private:
    UsbtmcDevice(UsbtmcIo& io, int fd) : io_(io), fd_(fd) {}

    // Fails with the status of the error, marking the link lost on ENODEV.
    ViStatus fail(int error);
    // The driver's timeout, set only when it changed.
    ViStatus apply_timeout(std::chrono::milliseconds timeout);
    // Ends the reply the instrument may still send after a timeout.
    void abort_reply();
    // An ioctl retried after a signal; 0 or -errno.
    int control(unsigned long request, void* argument);

    UsbtmcIo& io_;
    int fd_ = -1;
    bool lost_ = false;
    std::uint32_t driver_timeout_ms_ = 0;  // 0: not set yet (the driver starts at 5 s)
};

}  // namespace quillon::visa
