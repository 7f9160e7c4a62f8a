#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "instrument/usbtmc_io.h"

namespace quillon::testing {

// A USB instrument behind the usbtmc driver, as the driver's system calls show it, with
// the faults a real one has: replies later than the timeout, transfers shorter than the
// reply, a malformed reply header, calls cut short by signals and an unplugged cable.
// Replies queue up in the instrument until read or aborted, as on the real bus.
class ScriptedUsbtmc final : public visa::UsbtmcIo {
  public:
    // The instrument's whole reply to a message; an empty one sends nothing.
    using Responder = std::function<std::string(const std::string& message)>;

    explicit ScriptedUsbtmc(Responder respond = {}) : respond_(std::move(respond)) {}

    // The node this instrument answers at; any other is missing.
    std::string node = "/dev/usbtmc0";
    int open_error = 0;                   // errno of open, 0: it opens
    int access_error = 0;                 // errno of the access check, 0: allowed
    std::size_t transfer_size = 1 << 20;  // the most bytes the instrument sends in one transfer
    int late_replies = 0;                 // reads that time out although the reply is on its way
    int interrupts = 0;         // calls that a signal interrupts before the next goes through
    int header_faults = 0;      // reads the driver ends with 0 bytes (a reply header it refused)
    bool refuse_abort = false;  // the instrument refuses an abort of its reply
    std::size_t stall_after = std::string::npos;  // bytes of a reply sent before it stalls

    // A reply the instrument sends unasked.
    void send(std::string reply) { outbox_.push_back(std::move(reply)); }
    // The cable is pulled: every call fails with ENODEV.
    void unplug() { unplugged_ = true; }

    // What happened.
    std::vector<std::string> written;
    std::vector<unsigned long> requests;      // ioctl requests, in order
    std::vector<std::uint32_t> timeouts_set;  // the driver timeouts taken
    int opened = 0;
    int closed = 0;
    int calls_after_unplug = 0;
    std::size_t waiting_replies() const { return outbox_.size(); }

    int open(const char* path) override;
    int access(const char* path) override;
    ssize_t read(int fd, void* buffer, std::size_t size) override;
    ssize_t write(int fd, const void* buffer, std::size_t size) override;
    int ioctl(int fd, unsigned long request, void* argument) override;
    void close(int fd) override;

  private:
    // Whether a call fails before it reaches the instrument: -ENODEV, -EINTR or 0.
    int interrupted();

    Responder respond_;
    std::deque<std::string> outbox_;  // replies not yet read; the first one partly read
    std::size_t sent_ = 0;            // bytes of the first reply read
    bool last_end_ = false;           // the last transfer ended its reply
    bool unplugged_ = false;
};

}  // namespace quillon::testing
