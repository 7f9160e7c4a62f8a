/*
 * Plays a usbtmc character device. Write records each message and queues the responder's reply;
 * read hands the reply out in transfers; ioctl answers the timeout, end-attribute, abort and clear
 * requests. Every call but access and close first passes through interrupted(), so an unplug or a
 * queued signal fails it before it has any effect. Failures return negative errno values.
 */
#include "support/scripted_usbtmc.h"

#include <sys/ioctl.h>

// Its request numbers are made with the macros of <sys/ioctl.h>.
#include <linux/usb/tmc.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quillon::testing {

namespace {
// Descriptors start here, so the n-th open returns 40 + n; close only counts.
constexpr int kFirstFd = 40;
}

int ScriptedUsbtmc::interrupted() {
    if (unplugged_) {
        ++calls_after_unplug;
        return -ENODEV;
    }
    if (interrupts > 0) {
        --interrupts;
        return -EINTR;
    }
    return 0;
}

int ScriptedUsbtmc::open(const char* path) {
    if (path != node) {
        return -ENOENT;
    }
    if (open_error != 0) {
        return -open_error;
    }
    if (const int fault = interrupted(); fault != 0) {
        return fault;
    }
    return kFirstFd + opened++;
}

int ScriptedUsbtmc::access(const char* path) {
    return path != node ? -ENOENT : -access_error;
}

ssize_t ScriptedUsbtmc::read(int /*fd*/, void* buffer, std::size_t size) {
    if (const int fault = interrupted(); fault != 0) {
        return fault;
    }
    // A header fault ends the read with 0 bytes and leaves the reply where it was.
    if (header_faults > 0) {
        --header_faults;
        return 0;
    }
    // A late reply costs one timed-out read, even with the outbox empty. A stalled reply times out
    // on every later read until it is aborted or cleared, because sent_ never passes stall_after.
    if (late_replies > 0 || outbox_.empty() || sent_ >= stall_after) {
        late_replies = std::max(0, late_replies - 1);
        return -ETIMEDOUT;
    }
    const std::string& reply = outbox_.front();
    const std::size_t n =
        std::min({size, transfer_size, reply.size() - sent_, stall_after - sent_});
    std::memcpy(buffer, reply.data() + sent_, n);
    sent_ += n;
    // MSG_IN_ATTR reports whether the last transfer ended its reply. With transfer_size 4 and a
    // 10-byte reply, reads of 4 and 4 leave it false; the read of 2 sets it and pops the reply.
    last_end_ = sent_ == reply.size();
    if (last_end_) {
        outbox_.pop_front();
        sent_ = 0;
    }
    return static_cast<ssize_t>(n);
}

ssize_t ScriptedUsbtmc::write(int /*fd*/, const void* buffer, std::size_t size) {
    if (const int fault = interrupted(); fault != 0) {
        return fault;
    }
    written.emplace_back(static_cast<const char*>(buffer), size);
    if (respond_) {
        if (std::string reply = respond_(written.back()); !reply.empty()) {
            outbox_.push_back(std::move(reply));
        }
    }
    return static_cast<ssize_t>(size);
}

int ScriptedUsbtmc::ioctl(int /*fd*/, unsigned long request, void* argument) {
    requests.push_back(request);
    if (const int fault = interrupted(); fault != 0) {
        return fault;
    }
    switch (request) {
        case USBTMC_IOCTL_SET_TIMEOUT: {
            std::uint32_t timeout = 0;
            std::memcpy(&timeout, argument, sizeof timeout);
            // As the driver: less than 100 ms is refused.
            if (timeout < 100) {
                return -EINVAL;
            }
            timeouts_set.push_back(timeout);
            return 0;
        }
        case USBTMC_IOCTL_MSG_IN_ATTR: {
            const std::uint8_t attributes = last_end_ ? 1 : 0;
            std::memcpy(argument, &attributes, sizeof attributes);
            return 0;
        }
        case USBTMC_IOCTL_ABORT_BULK_IN:
            if (refuse_abort) {
                return -EPERM;
            }
            outbox_.clear();
            sent_ = 0;
            return 0;
        case USBTMC_IOCTL_CLEAR:
            outbox_.clear();
            sent_ = 0;
            return 0;
        case USBTMC_IOCTL_ABORT_BULK_OUT:
            return 0;
        default:
            return -ENOTTY;
    }
}

void ScriptedUsbtmc::close(int /*fd*/) {
    ++closed;
}

}  // namespace quillon::testing
