/*
 * Implements the raw-SCPI TCP instrument. open_tcp_connection resolves the host and tries each
 * address with a non-blocking connect under one shared deadline, and SocketDevice then owns the
 * socket. Received bytes collect in pending_: write empties it and the kernel's queue before
 * sending, and read carves a line or count bytes out of it, calling receive for more until its
 * deadline. lost_ is sticky: once end of stream or an error sets it, writes fail and reads only
 * hand out what is buffered. Waits go through poll against a fixed deadline, so retries after
 * interruptions never stretch a timeout.
 */
#include "instrument/socket_device.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace quillon::visa {

namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Rounds the time left up, so 0.3 ms left polls for 1 ms instead of 0 and a busy loop; a passed
// deadline gives 0, and a far one is capped at INT_MAX ms.
int poll_timeout(SteadyClock::time_point deadline) {
    const auto left = std::chrono::ceil<milliseconds>(deadline - SteadyClock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// Waits until fd is ready for events or the deadline passes; the revents, 0 on timeout.
short wait_for(int fd, short events, SteadyClock::time_point deadline) {
    while (true) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, poll_timeout(deadline));
        if (ready > 0) {
            return entry.revents;
        }
        if (ready == 0) {
            return 0;
        }
        // An interrupted poll retries with the time still left; any other failure reads as
        // POLLERR, which callers treat as a broken link.
        if (errno != EINTR) {
            return POLLERR;
        }
    }
}

SteadyClock::time_point deadline_after(milliseconds timeout) {
    // Far-off timeouts (VI_TMO_INFINITE is about 49 days) must not overflow the clock.
    const auto now = SteadyClock::now();
    // now + timeout would overflow when timeout reaches max - now, so that case saturates to
    // time_point::max().
    const auto limit = SteadyClock::time_point::max() - now;
    return timeout >= limit ? SteadyClock::time_point::max() : now + timeout;
}

// Opens a non-blocking connection to one address; the socket, or -1.
int connect_one(const addrinfo& address, SteadyClock::time_point deadline) {
    // Non-blocking from the start, so connect returns EINPROGRESS at once instead of blocking past
    // the deadline.
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            address.ai_protocol);
    if (fd < 0) {
        return -1;
    }
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        // A timeout (revents 0) gives up; POLLERR or POLLHUP go on to SO_ERROR, which holds the
        // connect's actual result.
        if (errno != EINPROGRESS ||
            !(wait_for(fd, POLLOUT, deadline) & (POLLOUT | POLLERR | POLLHUP))) {
            ::close(fd);
            return -1;
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            ::close(fd);
            return -1;
        }
    }
    // Messages are short commands that must leave at once.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

}  // namespace

int open_tcp_connection(const std::string& host, std::uint16_t port, milliseconds timeout,
                        ViStatus* status) {
    const auto deadline = deadline_after(timeout);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The service is always the port's decimal text, so no service-name lookup is needed.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses) != 0) {
        *status = VI_ERROR_RSRC_NFOUND;
        return -1;
    }
    int fd = -1;
    // Addresses are tried in order under one deadline, so an address that never answers can use up
    // the time meant for the rest; the loop stops at the first socket.
    for (const addrinfo* address = addresses; address && fd < 0; address = address->ai_next) {
        fd = connect_one(*address, deadline);
    }
    ::freeaddrinfo(addresses);
    *status = fd < 0 ? VI_ERROR_RSRC_NFOUND : VI_SUCCESS;
    return fd;
}

std::unique_ptr<SocketDevice> SocketDevice::connect(const std::string& host, std::uint16_t port,
                                                    milliseconds connect_timeout,
                                                    ViStatus* status) {
    const int fd = open_tcp_connection(host, port, connect_timeout, status);
    if (fd < 0) {
        return nullptr;
    }
    return std::unique_ptr<SocketDevice>(new SocketDevice(fd));
}

SocketDevice::~SocketDevice() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Clearing pending_ also drops the rest of a reply that read left behind with VI_SUCCESS_MAX_CNT.
void SocketDevice::discard_input() {
    pending_.clear();
    char chunk[4096];
    std::size_t dropped = 0;
    while (dropped < kMaxDiscard) {
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            dropped += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // n == 0 is end of stream; EAGAIN only means nothing more has arrived, which ends the
        // discard normally.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            lost_ = true;  // end of stream or a broken connection
        }
        return;
    }
}

ViStatus SocketDevice::write(std::string_view message) {
    // A reply nobody read (a late one, a doubled one, the rest of a long one) must not
    // be taken for the answer to this message.
    if (!lost_) {
        // discard_input can itself set lost_, which is why lost_ is checked again after it.
        discard_input();
    }
    if (lost_) {
        return VI_ERROR_CONN_LOST;
    }
    std::string framed(message);
    if (framed.empty() || framed.back() != '\n') {
        framed += '\n';
    }
    const auto deadline = deadline_after(write_timeout_);
    std::size_t sent = 0;
    while (sent < framed.size()) {
        // MSG_NOSIGNAL keeps a peer that closed from raising SIGPIPE; a partial send just advances
        // sent.
        const ssize_t n =
            ::send(fd_, framed.data() + sent, framed.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            lost_ = true;
            return VI_ERROR_CONN_LOST;
        }
        // The deadline covers the whole message, so several slow partial sends together can still
        // time out.
        const short revents = wait_for(fd_, POLLOUT, deadline);
        if (revents == 0) {
            return VI_ERROR_TMO;
        }
        // Readiness without POLLOUT means POLLERR or POLLHUP, so the link is gone.
        if (!(revents & POLLOUT)) {
            lost_ = true;
            return VI_ERROR_CONN_LOST;
        }
    }
    return VI_SUCCESS;
}

bool SocketDevice::receive(SteadyClock::time_point deadline) {
    while (true) {
        const short revents = wait_for(fd_, POLLIN, deadline);
        if (revents == 0) {
            return false;
        }
        char chunk[4096];
        // Readiness can be stale; EAGAIN loops back to poll with the time left. One chunk is
        // returned at once so read can look for a line end.
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            pending_.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        lost_ = true;  // end of stream or a broken connection
        return false;
    }
}

// size must not exceed pending_.size() or the caller's buffer; read keeps both.
ViStatus SocketDevice::take(ViByte* buffer, std::size_t size, ViUInt32* ret_count,
                            ViStatus status) {
    if (size > 0) {
        std::memcpy(buffer, pending_.data(), size);
        pending_.erase(0, size);
    }
    *ret_count = static_cast<ViUInt32>(size);
    return status;
}

ViStatus SocketDevice::read(ViByte* buffer, ViUInt32 count, ViUInt32* ret_count,
                            milliseconds timeout) {
    *ret_count = 0;
    const auto deadline = deadline_after(timeout);
    while (true) {
        // With pending_ "1.5\r\n" and count 10, line_end is 4 and text 3; the CR is erased and
        // "1.5\n" (4 bytes) is taken. With count 3, text 3 does not fit, so the line is not
        // returned here.
        const std::size_t line_end = pending_.find('\n');
        if (line_end != std::string::npos) {
            // A carriage return right before the line feed belongs to the line end.
            const bool crlf = line_end > 0 && pending_[line_end - 1] == '\r';
            const std::size_t text = crlf ? line_end - 1 : line_end;
            if (text < count) {
                if (crlf) {
                    pending_.erase(text, 1);
                }
                return take(buffer, text + 1, ret_count, VI_SUCCESS);
            }
        }
        // A carriage return as the last byte that fits may still become a line end.
        const bool open_cr = pending_.size() == count && count > 0 && pending_.back() == '\r';
        // With count 4 and pending_ "abc\r", the CR may be followed by a line feed, so read waits
        // for more unless the link is lost.
        if (pending_.size() >= count && !(open_cr && !lost_)) {
            return take(buffer, count, ret_count, VI_SUCCESS_MAX_CNT);
        }
        if (lost_) {
            // What arrived before the connection ended still belongs to the caller.
            return take(buffer, pending_.size(), ret_count, VI_ERROR_CONN_LOST);
        }
        // false without lost_ means the deadline passed; if receive set lost_, the loop runs once
        // more so a line already buffered still comes back whole.
        if (!receive(deadline) && !lost_) {
            if (pending_.size() >= count) {
                return take(buffer, count, ret_count, VI_SUCCESS_MAX_CNT);
            }
            return take(buffer, pending_.size(), ret_count, VI_ERROR_TMO);
        }
    }
}

}  // namespace quillon::visa
