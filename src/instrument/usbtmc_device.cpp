#include "instrument/usbtmc_device.h"

#include <sys/ioctl.h>

// Its request numbers are made with the macros of <sys/ioctl.h>.
#include <linux/usb/tmc.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace quillon::visa {

namespace {

// USBTMC_IOCTL_MSG_IN_ATTR: the bmTransferAttributes of the last transfer read, whose
// bit 0 is the END of the message.
constexpr std::uint8_t kTransferEnd = 0x01;

// Calls `call` again while a signal interrupts it.
template <typename Call>
auto restarting(Call call) {
    for (;;) {
        const auto result = call();
        if (result != -EINTR) {
            return result;
        }
    }
}

}  // namespace

int SystemUsbtmcIo::open(const char* path) {
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    return fd < 0 ? -errno : fd;
}

int SystemUsbtmcIo::access(const char* path) {
    return ::access(path, R_OK | W_OK) < 0 ? -errno : 0;
}

ssize_t SystemUsbtmcIo::read(int fd, void* buffer, std::size_t size) {
    const ssize_t n = ::read(fd, buffer, size);
    return n < 0 ? -errno : n;
}

ssize_t SystemUsbtmcIo::write(int fd, const void* buffer, std::size_t size) {
    const ssize_t n = ::write(fd, buffer, size);
    return n < 0 ? -errno : n;
}

int SystemUsbtmcIo::ioctl(int fd, unsigned long request, void* argument) {
    const int result = ::ioctl(fd, request, argument);
    return result < 0 ? -errno : result;
}

void SystemUsbtmcIo::close(int fd) {
    // Linux frees the descriptor even when close reports an error: never retried.
    (void)::close(fd);
}

UsbtmcIo& system_usbtmc_io() {
    static SystemUsbtmcIo io;
    return io;
}

std::unique_ptr<UsbtmcDevice> UsbtmcDevice::open(UsbtmcIo& io, const std::string& node,
                                                 ViStatus* status) {
    const int fd = restarting([&] { return io.open(node.c_str()); });
    if (fd < 0) {
        // Whatever keeps the node from opening, the resource cannot be reached through it.
        *status = VI_ERROR_RSRC_NFOUND;
        return nullptr;
    }
    *status = VI_SUCCESS;
    return std::unique_ptr<UsbtmcDevice>(new UsbtmcDevice(io, fd));
}

UsbtmcDevice::~UsbtmcDevice() {
    io_.close(fd_);
}

ViStatus UsbtmcDevice::status_of(int error) {
    switch (error) {
        case ETIMEDOUT:
            return VI_ERROR_TMO;
        case ENODEV:
        case ESHUTDOWN:
            return VI_ERROR_CONN_LOST;
        default:
            return VI_ERROR_IO;
    }
}

ViStatus UsbtmcDevice::fail(int error) {
    const ViStatus result = status_of(error);
    if (result == VI_ERROR_CONN_LOST) {
        lost_ = true;
    }
    return result;
}

int UsbtmcDevice::control(unsigned long request, void* argument) {
    return restarting([&] { return io_.ioctl(fd_, request, argument); });
}

ViStatus UsbtmcDevice::apply_timeout(std::chrono::milliseconds timeout) {
    const auto clamped = std::clamp<std::chrono::milliseconds::rep>(
        timeout.count(), kMinTimeout.count(), std::numeric_limits<std::uint32_t>::max());
    std::uint32_t milliseconds = static_cast<std::uint32_t>(clamped);
    if (milliseconds == driver_timeout_ms_) {
        return VI_SUCCESS;
    }
    if (const int result = control(USBTMC_IOCTL_SET_TIMEOUT, &milliseconds); result < 0) {
        return fail(-result);
    }
    driver_timeout_ms_ = milliseconds;
    return VI_SUCCESS;
}

void UsbtmcDevice::set_timeout(std::chrono::milliseconds timeout) {
    if (!lost_) {
        (void)apply_timeout(timeout);
    }
}

void UsbtmcDevice::abort_reply() {
    int result = control(USBTMC_IOCTL_ABORT_BULK_IN, nullptr);
    if (result < 0 && result != -ENODEV) {
        // An instrument that refuses the abort is cleared whole.
        result = control(USBTMC_IOCTL_CLEAR, nullptr);
    }
    if (result == -ENODEV) {
        lost_ = true;
    }
}

ViStatus UsbtmcDevice::write(std::string_view message) {
    if (lost_) {
        return VI_ERROR_CONN_LOST;
    }
    if (message.empty()) {
        return VI_SUCCESS;
    }
    const ssize_t written =
        restarting([&] { return io_.write(fd_, message.data(), message.size()); });
    if (written < 0) {
        if (written == -ETIMEDOUT) {
            // The instrument took part of the message: the rest is dropped.
            (void)control(USBTMC_IOCTL_ABORT_BULK_OUT, nullptr);
        }
        return fail(static_cast<int>(-written));
    }
    // The driver sends a message whole or fails; anything else is no message at all.
    return static_cast<std::size_t>(written) == message.size() ? VI_SUCCESS : VI_ERROR_IO;
}

ViStatus UsbtmcDevice::read(ViByte* buffer, ViUInt32 count, ViUInt32* ret_count,
                            std::chrono::milliseconds timeout) {
    *ret_count = 0;
    if (lost_) {
        return VI_ERROR_CONN_LOST;
    }
    if (count == 0) {
        return VI_SUCCESS_MAX_CNT;
    }
    if (const ViStatus set = apply_timeout(timeout); set != VI_SUCCESS) {
        return set;
    }
    std::size_t got = 0;
    for (;;) {
        const std::size_t room = count - got;
        const ssize_t n = restarting([&] { return io_.read(fd_, buffer + got, room); });
        if (n < 0) {
            if (n == -ETIMEDOUT) {
                abort_reply();
            }
            return fail(static_cast<int>(-n));
        }
        if (n == 0) {
            // The driver's answer to a reply whose header it could not take.
            return VI_ERROR_IO;
        }
        got += std::min(static_cast<std::size_t>(n), room);
        *ret_count = static_cast<ViUInt32>(got);
        std::uint8_t attributes = 0;
        if (const int result = control(USBTMC_IOCTL_MSG_IN_ATTR, &attributes); result < 0) {
            return fail(-result);
        }
        if ((attributes & kTransferEnd) != 0) {
            return VI_SUCCESS;
        }
        if (got == count) {
            return VI_SUCCESS_MAX_CNT;
        }
    }
}

}  // namespace quillon::visa
