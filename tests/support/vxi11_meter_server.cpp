/*
 * Serves a simulated meter over the VXI-11 core channel on a loopback TCP port, for tests. The
 * constructor starts one accept thread. Each accepted socket gets a serve thread that reads RPC
 * records, lets answer() decode and dispatch the call, and writes back the reply record. mutex_
 * guards all server state, and changed_ wakes waiters whenever that state moves; meter_mutex_
 * alone guards the simulated meter, so a meter exchange never holds mutex_. A pipe wakes the
 * accept thread out of poll() for shutdown and outages, which are handed over by counting
 * requested and started outages.
 */
#include "support/vxi11_meter_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>

#include "instrument/vxi11.h"  // generated; brings <rpc/rpc.h>, which pmap_prot.h needs
#include "instrument/vxi11_device.h"
#include "support/loopback_socket.h"
#include "support/meter_reply.h"

#include <rpc/pmap_prot.h>

namespace quillon::testing {

namespace {

using std::chrono::milliseconds;

// The top bit of a record-marking header flags the last fragment; the low 31 bits are the
// fragment's length.
constexpr std::uint32_t kLastFragment = 0x80000000u;
// A call larger than this is no call of the program's client.
constexpr std::size_t kMaxRecord = std::size_t{16} << 20;
using namespace visa::vxi11;

// Loops because recv may return fewer bytes than asked. An interrupted call is retried, while a
// closed peer (0) or any other error gives false with the buffer partly filled.
bool receive_exactly(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// One whole RPC record (its fragments joined); false at the end of the connection.
bool receive_record(int fd, std::string* record) {
    // Cleared first so a record never carries bytes of the previous one; fragments are appended in
    // order, so answer() sees one string.
    record->clear();
    while (true) {
        std::uint32_t header = 0;
        if (!receive_exactly(fd, reinterpret_cast<char*>(&header), sizeof header)) {
            return false;
        }
        // Example: 0x80000010 is a last fragment of 16 bytes, while 0x00000010 is 16 bytes with
        // more fragments to follow.
        header = ntohl(header);
        const std::size_t size = header & ~kLastFragment;
        // The joined size is checked before resizing, so a header claiming a huge length ends the
        // connection instead of allocating for it.
        if (record->size() + size > kMaxRecord) {
            return false;
        }
        const std::size_t start = record->size();
        record->resize(start + size);
        if (!receive_exactly(fd, record->data() + start, size)) {
            return false;
        }
        // A zero-length fragment is accepted; only the last-fragment bit ends the record.
        if ((header & kLastFragment) != 0) {
            return true;
        }
    }
}

// The accepted reply to call `xid` as one record: `status`, and the result when it is
// SUCCESS.
std::string reply_record(u_int xid, accept_stat status, xdrproc_t encode = nullptr,
                         void* result = nullptr, std::size_t size_hint = 0) {
    // Sized for the reply header plus the caller's estimate of the result. A result larger than
    // the buffer makes xdr_replymsg fail, and the call throws rather than send a cut record.
    std::string body(size_hint + 512, '\0');
    XDR out;
    xdrmem_create(&out, body.data(), static_cast<u_int>(body.size()), XDR_ENCODE);
    rpc_msg reply{};
    reply.rm_xid = xid;
    reply.rm_direction = REPLY;
    reply.rm_reply.rp_stat = MSG_ACCEPTED;
    reply.acpted_rply.ar_verf = _null_auth;
    reply.acpted_rply.ar_stat = status;
    reply.acpted_rply.ar_results.where = static_cast<caddr_t>(result);
    reply.acpted_rply.ar_results.proc = encode;  // only a SUCCESS reply carries a result
    const bool encoded = xdr_replymsg(&out, &reply);
    // xdr_getpos gives the encoded length and must be read before xdr_destroy.
    const u_int size = encoded ? xdr_getpos(&out) : 0;
    xdr_destroy(&out);
    if (!encoded) {
        throw std::runtime_error("VXI-11 meter server: a reply does not fit its buffer");
    }
    // The whole reply goes out as one last fragment: a 28-byte body gets header 0x8000001C, in
    // network order.
    const std::uint32_t header = htonl(kLastFragment | size);
    return std::string(reinterpret_cast<const char*>(&header), sizeof header) +
           body.substr(0, size);
}

template <typename Result>
std::string success(u_int xid, bool_t (*encode)(XDR*, Result*), Result* result,
                    std::size_t size_hint = 0) {
    // The cast lets a typed XDR routine fill the untyped xdrproc_t slot that xdr_replymsg calls
    // for the result.
    return reply_record(xid, SUCCESS, reinterpret_cast<xdrproc_t>(encode), result, size_hint);
}

// Decodes a call's arguments from `in`; false when they are not what the procedure takes.
template <typename Arguments>
bool decode(XDR* in, bool_t (*read)(XDR*, Arguments*), Arguments* arguments) {
    return read(in, arguments) != 0;
}

template <typename Arguments>
void release(bool_t (*read)(XDR*, Arguments*), Arguments* arguments) {
    // Frees what the decoding routine allocated inside the arguments, such as a device name or
    // write data, so decode and release must use the same routine.
    xdr_free(reinterpret_cast<xdrproc_t>(read), reinterpret_cast<char*>(arguments));
}

}  // namespace

// Listens before the accept thread starts, so port_ is known and the port takes connections once
// the constructor returns; listening_ starts true for the same reason.
Vxi11MeterServer::Vxi11MeterServer(std::string model, std::string serial, int card, Clock& clock)
    : meter_(visa::SimulatedConfig{std::move(model), std::move(serial), card}, clock) {
    listen_fd_ = listen_on_loopback(&port_);
    if (listen_fd_ < 0) {
        throw std::runtime_error("VXI-11 meter server: no port to listen on");
    }
    // The read end is non-blocking so that accept_loop can drain it with reads that stop once it
    // is empty.
    if (::pipe2(wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(listen_fd_);
        throw std::runtime_error("VXI-11 meter server: pipe failed");
    }
    acceptor_ = std::thread([this] { accept_loop(); });
}

// stopping_ is set and every open socket is shut down under the lock. Blocked recv calls in serve
// threads then return, and any pause() ends early.
Vxi11MeterServer::~Vxi11MeterServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const int fd : open_fds_) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    changed_.notify_all();
    const char byte = 's';
    [[maybe_unused]] const ssize_t ignored = ::write(wake_fds_[1], &byte, 1);
    // The acceptor is joined before connections_ is walked, since only the acceptor adds to that
    // vector; once it has stopped, the list no longer grows.
    acceptor_.join();
    for (std::thread& connection : connections_) {
        connection.join();
    }
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
    }
    ::close(wake_fds_[0]);
    ::close(wake_fds_[1]);
}

visa::ResourceEntry Vxi11MeterServer::resource_entry(std::string name, std::string device) const {
    return visa::ResourceEntry::vxi11_instrument(std::move(name), "127.0.0.1", std::move(device),
                                                 port_);
}

void Vxi11MeterServer::set_devices(std::set<std::string> devices) {
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
}

void Vxi11MeterServer::set_max_recv_size(unsigned long size) {
    std::lock_guard lock(mutex_);
    max_recv_size_ = size;
}

// An error of 0 stays in the map and makes the procedure succeed again, because answer() uses the
// stored value as the reply's error.
void Vxi11MeterServer::fail(int procedure, long error) {
    std::lock_guard lock(mutex_);
    failures_[procedure] = error;
}

// Only one read is delayed at a time; a later call replaces both the number and the delay.
void Vxi11MeterServer::delay_read(int nth, milliseconds delay) {
    std::lock_guard lock(mutex_);
    delayed_read_ = nth;
    read_delay_ = delay;
}

void Vxi11MeterServer::go_silent() {
    std::lock_guard lock(mutex_);
    silent_ = true;
}

// Each call takes a ticket, pokes the accept thread through the pipe, and waits until that thread
// has closed the listener for this ticket (or the server stops), so connecting fails once this
// returns. Overlapping outages end at the latest requested end: 100 ms requested while 300 ms
// remain keeps the 300 ms.
void Vxi11MeterServer::outage(milliseconds duration) {
    int ticket = 0;
    {
        std::lock_guard lock(mutex_);
        killed_ = true;
        outage_end_ = std::max(outage_end_, std::chrono::steady_clock::now() + duration);
        ticket = ++outages_requested_;
        for (const int fd : open_fds_) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    changed_.notify_all();
    const char byte = 'o';
    [[maybe_unused]] const ssize_t ignored = ::write(wake_fds_[1], &byte, 1);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return outages_started_ >= ticket || stopping_; });
}

void Vxi11MeterServer::kill() {
    // A year-long outage; until it ends, the accept thread wakes at most every 60 s to check it.
    outage(std::chrono::hours(24 * 365));
}

bool Vxi11MeterServer::wait_for_listening(milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // True at once when the port is already listening.
    return changed_.wait_for(lock, timeout, [this] { return listening_; });
}

std::vector<Vxi11MeterServer::Call> Vxi11MeterServer::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<Vxi11MeterServer::Call> Vxi11MeterServer::calls_of(int procedure) const {
    std::vector<Call> found;
    // Filters a copy taken under the lock, so the filtering itself runs without mutex_.
    for (const Call& call : calls()) {
        if (call.procedure == procedure) {
            found.push_back(call);
        }
    }
    return found;
}

std::vector<std::string> Vxi11MeterServer::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

int Vxi11MeterServer::connections_accepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

bool Vxi11MeterServer::wait_for_no_connection(milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return open_fds_.empty(); });
}

bool Vxi11MeterServer::pause(milliseconds duration) {
    std::unique_lock lock(mutex_);
    // Returns false as soon as the server stops or an outage starts, so delayed and timed-out
    // reads end when their connection is cut.
    return !changed_.wait_for(lock, duration, [this] { return stopping_ || killed_; });
}

void Vxi11MeterServer::accept_loop() {
    // How soon listening is tried again when the port cannot be bound yet.
    constexpr milliseconds kRebindRetry{20};
    while (true) {
        // -1 makes poll wait indefinitely while listening; only a wake byte or a connection ends
        // that wait.
        int timeout = -1;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
            // Closing the listener here, on the thread that polls it, keeps poll from ever
            // watching a closed descriptor.
            if (outages_requested_ > outages_started_) {
                // Connections still waiting in the backlog are reset with the listener.
                if (listen_fd_ >= 0) {
                    ::close(listen_fd_);
                    listen_fd_ = -1;
                }
                listening_ = false;
                // Marks every requested outage as started at once, which releases all outage()
                // callers holding tickets up to this count.
                outages_started_ = outages_requested_;
                changed_.notify_all();
            }
            const auto now = std::chrono::steady_clock::now();
            if (listen_fd_ < 0 && now >= outage_end_) {
                // Rebinds to the port the resources already name; if binding fails, the loop
                // retries after the sleep computed below.
                std::uint16_t port = port_;
                listen_fd_ = listen_on_loopback(&port);
                if (listen_fd_ >= 0) {
                    killed_ = false;
                    listening_ = true;
                    changed_.notify_all();
                }
            }
            if (listen_fd_ < 0) {
                // While not listening, poll sleeps until the outage ends, for at least 20 ms and
                // at most 60 s: 5 ms left gives 20 ms, and 90 s left gives 60 s.
                const auto left = std::chrono::ceil<milliseconds>(outage_end_ - now);
                timeout = static_cast<int>(
                    std::clamp<long long>(left.count(), kRebindRetry.count(), 60000));
            }
        }
        std::array<pollfd, 2> watched{pollfd{wake_fds_[0], POLLIN, 0},
                                      pollfd{listen_fd_, POLLIN, 0}};
        // Without a listener, only the pipe is watched.
        const nfds_t count = listen_fd_ >= 0 ? 2 : 1;
        if (::poll(watched.data(), count, timeout) < 0 && errno != EINTR) {
            return;
        }
        char drained[64];
        // Drains every wake byte, since a stop and several outages may each have written one.
        while (::read(wake_fds_[0], drained, sizeof drained) > 0) {
        }
        if (count < 2 || (watched[1].revents & POLLIN) == 0) {
            continue;
        }
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        std::lock_guard lock(mutex_);
        // Checked again under the lock because an outage or stop may have begun since poll
        // returned; such a connection is closed unserved.
        if (stopping_ || killed_) {
            ::close(fd);
            continue;
        }
        open_fds_.insert(fd);
        // Connection numbers start at 1 and follow accept order.
        const int connection = ++accepted_;
        connections_.emplace_back([this, fd, connection] { serve(fd, connection); });
        changed_.notify_all();
    }
}

// Runs one connection's calls in order until the peer closes, a record is short or oversized, or
// answer() asks to close.
void Vxi11MeterServer::serve(int fd, int connection) {
    std::vector<long> links;
    std::string record;
    while (receive_record(fd, &record)) {
        const std::optional<std::string> reply = answer(record, connection, &links);
        if (!reply) {
            break;
        }
        send_all(fd, *reply);
    }
    std::lock_guard lock(mutex_);
    // A connection's links end with it, as on a device.
    for (const long link : links) {
        links_.erase(link);
    }
    // Closed under the lock, so kill() never shuts down a number reused meanwhile.
    open_fds_.erase(fd);
    ::close(fd);
    changed_.notify_all();
}

bool Vxi11MeterServer::to_meter(const std::string& message, std::string* reply) {
    // Holds only meter_mutex_, never mutex_, so this exchange and with_meter are serialised
    // without blocking the rest of the server.
    std::lock_guard lock(meter_mutex_);
    std::optional<std::string> whole = whole_reply(meter_, message);
    // A nullopt from whole_reply makes answer() close the connection.
    if (!whole) {
        return false;
    }
    reply->append(*whole);
    return true;
}

std::optional<std::string> Vxi11MeterServer::answer(const std::string& record, int connection,
                                                    std::vector<long>* links) {
    XDR in;
    xdrmem_create(&in, const_cast<char*>(record.data()), static_cast<u_int>(record.size()),
                  XDR_DECODE);
    rpc_msg call{};
    // The credential and verifier bodies decode into these local buffers, which hold
    // MAX_AUTH_BYTES, the most either may carry.
    std::array<char, MAX_AUTH_BYTES> credentials{};
    std::array<char, MAX_AUTH_BYTES> verifier{};
    call.rm_call.cb_cred.oa_base = credentials.data();
    call.rm_call.cb_verf.oa_base = verifier.data();
    if (!xdr_callmsg(&in, &call) || call.rm_direction != CALL) {
        return std::nullopt;  // not an RPC call: a client out of step
    }
    const u_int xid = call.rm_xid;
    const rpcprog_t program = call.rm_call.cb_prog;
    const rpcproc_t procedure = call.rm_call.cb_proc;

    // For portmapper GETPORT, the port is reported only for the core program over TCP; any other
    // program or protocol gets 0.
    if (program == PMAPPROG && procedure == PMAPPROC_GETPORT) {
        pmap query{};
        if (!decode(&in, xdr_pmap, &query)) {
            return reply_record(xid, GARBAGE_ARGS);
        }
        u_long port = query.pm_prog == DEVICE_CORE && query.pm_prot == IPPROTO_TCP ? port_ : 0;
        return success(xid, xdr_u_long, &port);
    }
    // Only the core program at its one version is served; anything else gets PROG_UNAVAIL before
    // any call is recorded.
    if (program != DEVICE_CORE || call.rm_call.cb_vers != DEVICE_CORE_VERSION) {
        return reply_record(xid, PROG_UNAVAIL);
    }

    Call seen;
    seen.procedure = static_cast<int>(procedure);
    seen.connection = connection;
    // Held through decoding and recording so that calls_ keeps arrival order across connections.
    std::unique_lock lock(mutex_);
    const auto failure = failures_.find(seen.procedure);
    const long error = failure == failures_.end() ? 0 : failure->second;
    switch (procedure) {
        case kCreateLink: {
            Create_LinkParms request{};
            if (!decode(&in, xdr_Create_LinkParms, &request)) {
                return reply_record(xid, GARBAGE_ARGS);
            }
            // Calls are recorded before the silent check, so a silent server still lists every
            // call.
            seen.lock_device = request.lockDevice != 0;
            seen.lock_timeout = request.lock_timeout;
            seen.device = request.device;
            release(xdr_Create_LinkParms, &request);
            calls_.push_back(seen);
            if (silent_) {
                return std::string();
            }
            Create_LinkResp reply{};
            reply.error = error;
            // An injected error takes precedence; only without one is the device name checked
            // against devices_.
            if (error == 0 && !devices_.contains(seen.device)) {
                reply.error = kErrorNotAccessible;
            }
            if (reply.error == 0) {
                // Link ids start at 1 and are never reused. The id also goes into this
                // connection's list, so serve() removes it when the connection ends.
                reply.lid = next_link_++;
                links_[reply.lid] = Link{};
                links->push_back(reply.lid);
                reply.maxRecvSize = max_recv_size_;
            }
            return success(xid, xdr_Create_LinkResp, &reply);
        }
        case kDeviceWrite: {
            Device_WriteParms request{};
            if (!decode(&in, xdr_Device_WriteParms, &request)) {
                return reply_record(xid, GARBAGE_ARGS);
            }
            seen.flags = request.flags;
            seen.lock_timeout = request.lock_timeout;
            seen.io_timeout = request.io_timeout;
            seen.data.assign(request.data.data_val, request.data.data_len);
            const long id = request.lid;
            release(xdr_Device_WriteParms, &request);
            calls_.push_back(seen);
            if (silent_) {
                return std::string();
            }
            Device_WriteResp reply{};
            const auto link = links_.find(id);
            // An unknown link wins over an injected error.
            reply.error = link == links_.end() ? kErrorInvalidLink : error;
            if (reply.error != 0) {
                return success(xid, xdr_Device_WriteResp, &reply);
            }
            // The whole chunk is reported as written even before END; chunks only pile up on the
            // link until a write carries the END flag.
            reply.size = seen.data.size();
            link->second.message += seen.data;
            if ((seen.flags & kFlagEnd) != 0) {
                // The message is moved out and the link's buffer emptied, so the next write starts
                // a fresh message.
                const std::string message = std::move(link->second.message);
                link->second.message.clear();
                messages_.push_back(message);
                // Unlocked while the meter answers so other connections and test queries are not
                // held up; a destroy_link on this link may run meanwhile.
                lock.unlock();
                std::string output;
                if (!to_meter(message, &output)) {
                    return std::nullopt;  // the meter dropped its link
                }
                lock.lock();
                // A new message drops a reply nobody read, as a 488.2 device does.
                if (const auto still = links_.find(id); still != links_.end()) {
                    // The link is looked up again because it may have been destroyed while
                    // unlocked, in which case the reply is dropped.
                    still->second.output = std::move(output);
                }
            }
            return success(xid, xdr_Device_WriteResp, &reply);
        }
        case kDeviceRead: {
            Device_ReadParms request{};
            if (!decode(&in, xdr_Device_ReadParms, &request)) {
                return reply_record(xid, GARBAGE_ARGS);
            }
            seen.flags = request.flags;
            seen.lock_timeout = request.lock_timeout;
            seen.io_timeout = request.io_timeout;
            seen.request_size = request.requestSize;
            calls_.push_back(seen);
            // Counted over all connections and before the silent check, so delay_read(n) picks the
            // nth read received even while silent.
            const bool delayed = ++reads_ == delayed_read_;
            if (silent_) {
                return std::string();
            }
            lock.unlock();
            // A delayed read cut short by a stop or an outage gets no reply.
            if (delayed && !pause(read_delay_)) {
                return std::string();
            }
            lock.lock();
            Device_ReadResp reply{};
            std::string data;
            auto link = links_.find(request.lid);
            reply.error = link == links_.end() ? kErrorInvalidLink : error;
            if (reply.error == 0 && link->second.output.empty()) {
                // Nothing to read: the device waits its I/O timeout in vain.
                lock.unlock();
                // pause ends early on a stop or an outage, so this wait may be shorter than
                // io_timeout.
                pause(milliseconds(request.io_timeout));
                lock.lock();
                // Looked up again after the wait, though the reply carries the I/O timeout error
                // whatever happened to the link.
                link = links_.find(request.lid);
                reply.error = kErrorIoTimeout;
            }
            if (reply.error == 0) {
                std::string& output = link->second.output;
                // Example: with "3\n" waiting and requestSize 1, the first read returns "3" with
                // REQCNT and the next returns "\n" with END.
                data = output.substr(0, request.requestSize);
                output.erase(0, data.size());
                reply.reason = output.empty() ? kReasonEnd : kReasonRequestCount;
            }
            reply.data.data_len = static_cast<u_int>(data.size());
            // Points into the local data string, which lives until success() has encoded the
            // reply; the size hint grows the buffer by the data's length.
            reply.data.data_val = data.data();
            return success(xid, xdr_Device_ReadResp, &reply, data.size());
        }
        case kDestroyLink: {
            Device_Link id = 0;
            if (!decode(&in, xdr_Device_Link, &id)) {
                return reply_record(xid, GARBAGE_ARGS);
            }
            calls_.push_back(seen);
            if (silent_) {
                return std::string();
            }
            Device_Error reply{};
            // An unknown id gives the invalid-link error even when a failure is injected; the id
            // leaves this connection's list either way.
            reply.error = links_.erase(id) > 0 ? error : kErrorInvalidLink;
            std::erase(*links, id);
            return success(xid, xdr_Device_Error, &reply);
        }
        default:
            // Any procedure other than the four handled above gets PROC_UNAVAIL.
            return reply_record(xid, PROC_UNAVAIL);
    }
}

}  // namespace quillon::testing
