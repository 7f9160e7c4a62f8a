#pragma once

#include <chrono>
#include <string_view>

#include "instrument/visa_types.h"

namespace quillon::visa {

// One open connection to one instrument behind the built-in VISA layer: a
// simulated instrument or a connection the layer opened for a resource. A write is one complete
// message (the end of message that USB and GPIB mark in their own way); a read returns at the end
// of a reply line, at `count` bytes (VI_SUCCESS_MAX_CNT, the rest stays for the next read) or when
// `timeout` passes (VI_ERROR_TMO with whatever arrived).
class InstrumentDevice {
  public:
    virtual ~InstrumentDevice() = default;
    virtual ViStatus write(std::string_view message) = 0;
    virtual ViStatus read(ViByte* buffer, ViUInt32 count, ViUInt32* ret_count,
                          std::chrono::milliseconds timeout) = 0;
    // The session's I/O timeout changed (VI_ATTR_TMO_VALUE); it is also the one passed
    // to read. Devices whose writes can block or whose link takes its own timeout keep it.
    virtual void set_timeout(std::chrono::milliseconds /*timeout*/) {}
};

}  // namespace quillon::visa
