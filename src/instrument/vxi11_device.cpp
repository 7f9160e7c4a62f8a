/*
 * Runs VISA reads and writes on an instrument over VXI-11, which is ONC RPC on TCP.
 * parse_vxi11_resource_name turns a name such as "TCPIP0::host::inst0::INSTR" into a Vxi11Address.
 * Vxi11Device::open asks the host's portmapper for the core channel port unless the address
 * carries one, connects, and creates a link, all under one connect deadline. write and read first
 * call ready, which remakes a link that settle dropped after a failed RPC, or refuses once the
 * connection is marked lost. Each RPC runs inside a BrokenPipeGuard, and the Link owns the RPC
 * client, which owns the socket.
 */
#include "instrument/vxi11_device.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "instrument/socket_device.h"
#include "instrument/vxi11.h"  // generated; brings <rpc/rpc.h>, which pmap_prot.h needs
#include "platform/ini_file.h"

#include <rpc/pmap_prot.h>

namespace quillon::visa {

namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using namespace vxi11;

// The most data one device_read asks for, and so the most its reply may bring: a
// reply claiming more is refused while it is decoded, before anything is allocated.
constexpr u_int kMaxReadRequest = 1u << 20;
// The link's maxRecvSize when a device gives none (VXI-11 devices take at least this).
constexpr u_long kMinRecvSize = 1024;
// poll() inside the RPC library counts in int milliseconds.
constexpr milliseconds kMaxRpcWait{INT_MAX};

// Clamps to time_point::max() when now + timeout would overflow, so a huge timeout means no
// deadline rather than one that wraps into the past.
SteadyClock::time_point deadline_after(milliseconds timeout) {
    const auto now = SteadyClock::now();
    const auto limit = SteadyClock::time_point::max() - now;
    return timeout >= limit ? SteadyClock::time_point::max() : now + timeout;
}

// Rounds up, so 0.4 ms left gives 1 ms rather than 0, and a deadline already passed gives 0, never
// a negative wait.
milliseconds left_until(SteadyClock::time_point deadline) {
    return std::max(milliseconds{0},
                    std::chrono::ceil<milliseconds>(deadline - SteadyClock::now()));
}

// Clamped to the range of a 32-bit unsigned count; for example, -5 becomes 0.
u_long as_rpc_milliseconds(milliseconds timeout) {
    return static_cast<u_long>(std::clamp<long long>(timeout.count(), 0, 0xFFFFFFFFll));
}

// SIGPIPE, which the RPC library's writes to a closed connection raise, is held back
// on this thread while the guard lives and a SIGPIPE raised meanwhile is taken away;
// the process's own handling of the signal is left alone.
class BrokenPipeGuard {
  public:
    // Notes whether SIGPIPE was pending before blocking it, so the destructor removes only a
    // signal raised while the guard lived.
    BrokenPipeGuard() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &saved_);
    }
    ~BrokenPipeGuard() {
        const int saved_errno = errno;
        sigset_t pending;
        sigpending(&pending);
        // A zero timeout takes the pending signal without waiting, and the loop retries only when
        // the wait was interrupted.
        if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
            const timespec now{0, 0};
            while (sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
        // The signal calls above may change errno, so the caller sees errno as it was before they
        // ran.
        errno = saved_errno;
    }
    BrokenPipeGuard(const BrokenPipeGuard&) = delete;
    BrokenPipeGuard& operator=(const BrokenPipeGuard&) = delete;

  private:
    sigset_t pipe_;
    sigset_t saved_;
    bool was_pending_ = false;
};

// Device_ReadResp with its data bounded by kMaxReadRequest.
bool_t xdr_read_reply(XDR* xdrs, Device_ReadResp* reply) {
    // Stands in for the generated decoder of device_read replies. xdr_bytes refuses a data length
    // above kMaxReadRequest before allocating, and xdr_free must be given this same function to
    // release data_val.
    return xdr_Device_ErrorCode(xdrs, &reply->error) && xdr_long(xdrs, &reply->reason) &&
           xdr_bytes(xdrs, &reply->data.data_val, &reply->data.data_len, kMaxReadRequest);
}

// An RPC client of `program` over the connected socket fd, which it owns from now on
// (closed with the client, or at once when no client can be made).
CLIENT* rpc_client(int fd, rpcprog_t program, rpcvers_t version) {
    // The library's writes must wait for room rather than fail; SO_SNDTIMEO bounds them.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    CLIENT* client = nullptr;
    // clnt_vc_create needs the peer's address; if getpeername fails, client stays null and fd is
    // closed below.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
        netbuf address{length, length, &peer};
        client = clnt_vc_create(fd, &address, program, version, 0, 0);
    }
    if (client == nullptr) {
        ::close(fd);
        return nullptr;
    }
    // Makes clnt_destroy close fd, which is how Link's destructor and core_channel_port close
    // their sockets.
    clnt_control(client, CLSET_FD_CLOSE, nullptr);
    return client;
}

// Every call from now on waits at most `wait` for its reply, and as long to be sent.
timeval limit_calls(CLIENT* client, int fd, milliseconds wait) {
    // Capped at INT_MAX ms, then split into seconds and microseconds; for example, 2500 ms becomes
    // 2 s and 500000 µs. It is returned because clnt_call takes the limit explicitly.
    wait = std::min(wait, kMaxRpcWait);
    timeval limit{static_cast<time_t>(wait.count() / 1000),
                  static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
    clnt_control(client, CLSET_TIMEOUT, reinterpret_cast<char*>(&limit));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    return limit;
}

// The core channel's port as the host's portmapper tells it; 0 when it cannot.
std::uint16_t core_channel_port(const Vxi11Address& address, SteadyClock::time_point deadline) {
    // Makes one portmapper connection for one GETPORT query within the caller's deadline, and
    // destroys the client, closing its socket, before returning.
    ViStatus status = VI_SUCCESS;
    const int fd =
        open_tcp_connection(address.host, address.portmapper_port, left_until(deadline), &status);
    if (fd < 0) {
        return 0;
    }
    CLIENT* client = rpc_client(fd, PMAPPROG, PMAPVERS);
    if (client == nullptr) {
        return 0;
    }
    const timeval limit = limit_calls(client, fd, left_until(deadline));
    pmap query{DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, 0};
    u_long port = 0;
    clnt_stat outcome = RPC_SUCCESS;
    {
        const BrokenPipeGuard guard;
        outcome =
            clnt_call(client, PMAPPROC_GETPORT, reinterpret_cast<xdrproc_t>(xdr_pmap),
                      reinterpret_cast<caddr_t>(&query), reinterpret_cast<xdrproc_t>(xdr_u_long),
                      reinterpret_cast<caddr_t>(&port), limit);
        clnt_destroy(client);
    }
    // A portmapper answer of 0 means the program is not registered, and it comes out as 0 just as
    // a failed call or a port above 65535 does; make_link treats 0 as not found.
    return outcome == RPC_SUCCESS && port <= 0xFFFF ? static_cast<std::uint16_t>(port) : 0;
}

// Device error 0 is success, the device's I/O timeout becomes VI_ERROR_TMO, and any other code
// becomes VI_ERROR_IO.
ViStatus device_status(Device_ErrorCode error) {
    if (error == 0) {
        return VI_SUCCESS;
    }
    return error == kErrorIoTimeout ? VI_ERROR_TMO : VI_ERROR_IO;
}

// Refuses empty text, spaces, control characters and DEL; bytes from 0x80 upward pass.
bool printable_name(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) > ' ' && c != 0x7F;
    });
}

}  // namespace

std::optional<Vxi11Address> parse_vxi11_resource_name(std::string_view name) {
    // The parts between "::", where an IPv6 address in brackets is one part.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    bool bracket = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '[') {
            bracket = true;
        } else if (name[i] == ']') {
            bracket = false;
        } else if (!bracket && name.substr(i, 2) == "::") {
            parts.push_back(name.substr(start, i - start));
            start = ++i + 1;
        }
    }
    parts.push_back(name.substr(start));
    // Three parts have no device name; a fourth part gives the device name between host and INSTR.
    if (parts.size() != 3 && parts.size() != 4) {
        return std::nullopt;
    }
    const std::string_view interface = parts.front();
    // Whatever follows "TCPIP" must be empty or all digits, so "TCPIP" and "TCPIP12" pass but
    // "TCPIPx" fails.
    const std::string_view board = interface.substr(std::min<std::size_t>(5, interface.size()));
    if (!equal_ignoring_case(interface.substr(0, 5), "TCPIP") ||
        !std::all_of(board.begin(), board.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        !equal_ignoring_case(parts.back(), "INSTR")) {
        return std::nullopt;
    }
    std::string_view host = parts[1];
    // Brackets are stripped only when they are at both ends; one left anywhere in the host fails
    // the check below.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    Vxi11Address address;
    address.host = std::string(host);
    if (parts.size() == 4) {
        address.device = std::string(parts[2]);
    }
    if (!printable_name(address.host) || address.host.find_first_of("[]") != std::string::npos ||
        !printable_name(address.device)) {
        return std::nullopt;
    }
    return address;
}

struct Vxi11Device::Link {
    CLIENT* client = nullptr;
    int fd = -1;
    Device_Link id = 0;
    u_long max_recv_size = kMinRecvSize;

    Link(CLIENT* rpc, int socket) : client(rpc), fd(socket) {}
    ~Link() { clnt_destroy(client); }  // closes fd
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // The RPC wait exceeds the I/O timeout sent to the device by kRpcMargin.
    timeval limit(milliseconds io_timeout) const {
        return limit_calls(client, fd, io_timeout + kRpcMargin);
    }
};

Vxi11Device::Vxi11Device(Vxi11Address address, milliseconds connect_timeout, milliseconds timeout)
    : address_(std::move(address)), connect_timeout_(connect_timeout), timeout_(timeout) {}

// Asks the device to destroy the link within kCloseTimeout and ignores the result; link_ is
// destroyed after this body, closing the client and its socket.
Vxi11Device::~Vxi11Device() {
    if (link_) {
        Device_Link id = link_->id;
        Device_Error reply{};
        limit_calls(link_->client, link_->fd, kCloseTimeout);
        const BrokenPipeGuard guard;
        destroy_link_1(&id, &reply, link_->client);
    }
}

std::unique_ptr<Vxi11Device> Vxi11Device::open(Vxi11Address address, milliseconds connect_timeout,
                                               milliseconds timeout, ViStatus* status) {
    std::unique_ptr<Vxi11Device> device(
        new Vxi11Device(std::move(address), connect_timeout, timeout));
    // Unlike a later reconnect in ready, a failure here reports make_link's own status.
    device->link_ = device->make_link(status);
    if (!device->link_) {
        return nullptr;
    }
    return device;
}

std::unique_ptr<Vxi11Device::Link> Vxi11Device::make_link(ViStatus* status) const {
    *status = VI_ERROR_RSRC_NFOUND;
    // One deadline covers the port query, the connection and create_link, so together they take at
    // most connect_timeout_ (plus kRpcMargin for the RPC wait).
    const auto deadline = deadline_after(connect_timeout_);
    const std::uint16_t port =
        address_.port != 0 ? address_.port : core_channel_port(address_, deadline);
    if (port == 0) {
        return nullptr;
    }
    ViStatus connected = VI_SUCCESS;
    const int fd = open_tcp_connection(address_.host, port, left_until(deadline), &connected);
    if (fd < 0) {
        return nullptr;
    }
    CLIENT* client = rpc_client(fd, DEVICE_CORE, DEVICE_CORE_VERSION);
    if (client == nullptr) {
        return nullptr;
    }
    auto link = std::make_unique<Link>(client, fd);
    limit_calls(client, fd, left_until(deadline) + kRpcMargin);
    // No lock: the link must never wait for one another program holds.
    std::string device = address_.device;
    // The request asks for no lock and passes the process id. The device name is copied because
    // the request takes a non-const char*.
    Create_LinkParms request{static_cast<long>(::getpid()), FALSE, 0, device.data()};
    Create_LinkResp reply{};
    clnt_stat outcome = RPC_SUCCESS;
    {
        const BrokenPipeGuard guard;
        outcome = create_link_1(&request, &reply, client);
    }
    if (outcome != RPC_SUCCESS) {
        return nullptr;
    }
    if (reply.error != 0) {
        // A device that is not accessible or a syntax error means the named device is unknown (not
        // found); any other error is an I/O failure.
        const bool unknown = reply.error == kErrorNotAccessible || reply.error == kErrorSyntax;
        *status = unknown ? VI_ERROR_RSRC_NFOUND : VI_ERROR_IO;
        return nullptr;
    }
    link->id = reply.lid;
    // A reported maxRecvSize of 0 or below 1024 is raised to kMinRecvSize, so write always sends
    // non-empty pieces.
    link->max_recv_size = std::max(reply.maxRecvSize, kMinRecvSize);
    *status = VI_SUCCESS;
    return link;
}

// Once lost_ is set, every later call fails at once. A link that settle dropped is remade here,
// and failing to remake it marks the device lost.
ViStatus Vxi11Device::ready() {
    if (lost_) {
        return VI_ERROR_CONN_LOST;
    }
    if (!link_) {
        ViStatus status = VI_SUCCESS;
        link_ = make_link(&status);
        if (!link_) {
            lost_ = true;
            return VI_ERROR_CONN_LOST;
        }
    }
    return VI_SUCCESS;
}

// The error detail must be read before link_.reset() destroys the client. A reply timeout, or a
// send blocked past SO_SNDTIMEO (EAGAIN), is a timeout. Any other send or receive failure loses
// the connection for good. Other RPC errors give VI_ERROR_IO, and ready remakes the link on the
// next call.
ViStatus Vxi11Device::settle(int rpc_status) {
    const auto outcome = static_cast<clnt_stat>(rpc_status);
    if (outcome == RPC_SUCCESS) {
        return VI_SUCCESS;
    }
    rpc_err error{};
    clnt_geterr(link_->client, &error);
    // Whatever the link was doing, its late reply must not answer the next call.
    link_.reset();
    const bool send_timed_out =
        outcome == RPC_CANTSEND && (error.re_errno == EAGAIN || error.re_errno == EWOULDBLOCK);
    if (outcome == RPC_TIMEDOUT || send_timed_out) {
        return VI_ERROR_TMO;
    }
    if (outcome == RPC_CANTSEND || outcome == RPC_CANTRECV) {
        lost_ = true;
        return VI_ERROR_CONN_LOST;
    }
    return VI_ERROR_IO;
}

ViStatus Vxi11Device::write(std::string_view message) {
    if (const ViStatus status = ready(); status != VI_SUCCESS) {
        return status;
    }
    std::size_t offset = 0;
    do {
        // Pieces are at most max_recv_size. For example, 2500 bytes with 1024 go as 1024, 1024 and
        // 452, and only the piece reaching the end carries kFlagEnd. If the device takes 600 of
        // the first piece, the next starts at 600. An empty message is still sent once, with END.
        const std::size_t piece =
            std::min<std::size_t>(message.size() - offset, link_->max_recv_size);
        const bool last = offset + piece == message.size();
        Device_WriteParms request{};
        request.lid = link_->id;
        request.io_timeout = as_rpc_milliseconds(timeout_);
        request.lock_timeout = 0;
        request.flags = last ? kFlagEnd : 0;
        request.data.data_len = static_cast<u_int>(piece);
        // The RPC only encodes this data and never writes through it.
        request.data.data_val = const_cast<char*>(message.data() + offset);
        Device_WriteResp reply{};
        link_->limit(timeout_);
        clnt_stat outcome = RPC_SUCCESS;
        {
            const BrokenPipeGuard guard;
            outcome = device_write_1(&request, &reply, link_->client);
        }
        if (const ViStatus status = settle(outcome); status != VI_SUCCESS) {
            return status;
        }
        if (reply.error != 0) {
            return device_status(reply.error);
        }
        // A device that takes nothing of a piece would be asked for ever.
        if (reply.size > piece || (reply.size == 0 && piece > 0)) {
            return VI_ERROR_IO;
        }
        offset += reply.size;
    } while (offset < message.size());
    return VI_SUCCESS;
}

ViStatus Vxi11Device::read(ViByte* buffer, ViUInt32 count, ViUInt32* ret_count,
                           milliseconds timeout) {
    *ret_count = 0;
    if (const ViStatus status = ready(); status != VI_SUCCESS) {
        return status;
    }
    // A zero-byte read makes no call and reports that the count was reached.
    if (count == 0) {
        return VI_SUCCESS_MAX_CNT;
    }
    const auto deadline = deadline_after(timeout);
    while (true) {
        // Each request asks for what is left of count, up to kMaxReadRequest; xdr_read_reply
        // refuses replies larger than that.
        const u_int wanted = std::min<u_int>(count - *ret_count, kMaxReadRequest);
        const milliseconds left = left_until(deadline);
        Device_ReadParms request{};
        request.lid = link_->id;
        request.requestSize = wanted;
        // The device is given only what remains of the whole read's deadline, so each later
        // request waits less.
        request.io_timeout = as_rpc_milliseconds(left);
        request.lock_timeout = 0;
        request.flags = 0;
        Device_ReadResp reply{};
        const timeval limit = link_->limit(left);
        clnt_stat outcome = RPC_SUCCESS;
        {
            const BrokenPipeGuard guard;
            outcome = clnt_call(
                link_->client, device_read, reinterpret_cast<xdrproc_t>(xdr_Device_ReadParms),
                reinterpret_cast<caddr_t>(&request), reinterpret_cast<xdrproc_t>(xdr_read_reply),
                reinterpret_cast<caddr_t>(&reply), limit);
        }
        if (const ViStatus status = settle(outcome); status != VI_SUCCESS) {
            return status;
        }
        // Copies at most what was asked for; a reply claiming more then fails as VI_ERROR_IO.
        const u_int received = std::min(reply.data.data_len, wanted);
        if (received > 0) {
            std::memcpy(buffer + *ret_count, reply.data.data_val, received);
        }
        *ret_count += received;
        const bool overrun = reply.data.data_len > wanted;
        const Device_ErrorCode error = reply.error;
        const long reason = reply.reason;
        // The reply's data is freed before any return, so the fields needed afterwards are copied
        // out first.
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_read_reply), &reply);
        if (overrun) {
            return VI_ERROR_IO;
        }
        if (error != 0) {
            return device_status(error);
        }
        // END or the termination character ends the read with success, even when count was also
        // reached.
        if ((reason & (kReasonEnd | kReasonCharacter)) != 0) {
            return VI_SUCCESS;
        }
        if (*ret_count == count) {
            return VI_SUCCESS_MAX_CNT;
        }
        // A reply with no reason, count not reached and time left leads to another request for the
        // rest.
        if (SteadyClock::now() >= deadline) {
            return VI_ERROR_TMO;
        }
    }
}

}  // namespace quillon::visa
