#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "instrument/instrument_device.h"

namespace quillon::visa {

// A TCP connection to host:port made within `timeout`, non-blocking, close-on-exec and
// without Nagle's delay; -1 with *status VI_ERROR_RSRC_NFOUND when the host cannot be
// resolved, refuses the connection or does not answer in time.
int open_tcp_connection(const std::string& host, std::uint16_t port,
                        std::chrono::milliseconds timeout, ViStatus* status);

// An instrument that speaks raw SCPI over TCP. A write first drops every reply byte not
// read yet (as a device clear would), then sends the message followed by a line feed
// unless it already ends with one. A read returns at the first line feed (included; a
// carriage return right before it is part of the line end and not returned), at `count`
// bytes (VI_SUCCESS_MAX_CNT, the rest stays buffered until the next write) or when the
// timeout passes (VI_ERROR_TMO with whatever arrived). A closed or broken connection
// gives VI_ERROR_CONN_LOST. Waits use the real time, bounded by the timeouts.
class SocketDevice final : public InstrumentDevice {
  public:
    // Connects within connect_timeout; nullptr with *status set when the host cannot be
    // resolved, refuses the connection or does not answer in time.
    static std::unique_ptr<SocketDevice> connect(const std::string& host, std::uint16_t port,
                                                 std::chrono::milliseconds connect_timeout,
                                                 ViStatus* status);
    ~SocketDevice() override;

    SocketDevice(const SocketDevice&) = delete;
    SocketDevice& operator=(const SocketDevice&) = delete;

    ViStatus write(std::string_view message) override;
    ViStatus read(ViByte* buffer, ViUInt32 count, ViUInt32* ret_count,
                  std::chrono::milliseconds timeout) override;

    // A write may wait this long for room in the send buffer.
    void set_timeout(std::chrono::milliseconds timeout) override { write_timeout_ = timeout; }

  private:
    // An instrument that streams without end must not hold a write up for ever.
    static constexpr std::size_t kMaxDiscard = 1 << 20;

    explicit SocketDevice(int fd) : fd_(fd) {}

    // Drops the buffered bytes and whatever has already arrived, without waiting.
    void discard_input();

    // Waits until the deadline for received bytes and appends them to pending_; false
    // when nothing arrived. Marks the connection lost on end of stream or error.
    bool receive(std::chrono::steady_clock::time_point deadline);
    ViStatus take(ViByte* buffer, std::size_t size, ViUInt32* ret_count, ViStatus status);

    int fd_ = -1;
    std::string pending_;  // received bytes not yet read
    bool lost_ = false;
    std::chrono::milliseconds write_timeout_{2000};
};

}  // namespace quillon::visa
