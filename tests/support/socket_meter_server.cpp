/*
 * Runs one simulated meter behind a loopback TCP port on its own thread. serve() polls a
 * self-pipe, the listener and each client, turns complete lines into meter replies through
 * receive() and sends them with flush(). Other threads change shared state under mutex_ and write
 * to the pipe so that poll returns at once. The server thread reports back through the same mutex
 * and changed_, which every wait method waits on. The meter has its own mutex, so with_meter() and
 * the server thread take turns at it.
 */
#include "support/socket_meter_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <stdexcept>

#include "support/loopback_socket.h"
#include "support/meter_reply.h"

namespace quillon::testing {

namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How soon listening is tried again when the port cannot be bound yet.
constexpr milliseconds kRebindRetry{20};

// Milliseconds left, rounded up so poll does not wake early, and clamped to 0..INT_MAX; a passed
// deadline gives 0.
int poll_timeout(SteadyClock::time_point deadline) {
    const auto left = std::chrono::ceil<milliseconds>(deadline - SteadyClock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

}  // namespace

SocketMeterServer::SocketMeterServer(std::string model, std::string serial, int card, Clock& clock)
    : meter_(visa::SimulatedConfig{std::move(model), std::move(serial), card}, clock) {
    // The port is bound before the thread starts, so port() is known at once.
    listen_fd_ = listen_on_loopback(&port_, SOCK_NONBLOCK);
    if (listen_fd_ < 0) {
        throw std::runtime_error("socket meter server: no port to listen on");
    }
    // Both ends are nonblocking, so wake() cannot block on a full pipe and serve()'s drain loop
    // stops once the pipe is empty.
    if (::pipe2(wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(listen_fd_);
        throw std::runtime_error("socket meter server: pipe failed");
    }
    listening_ = true;
    thread_ = std::thread([this] { serve(); });
}

SocketMeterServer::~SocketMeterServer() {
    {
        // stopping_ is set under the mutex before the wake, so serve() exits at the top of its
        // next pass and join returns.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    thread_.join();
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
    }
    ::close(wake_fds_[0]);
    ::close(wake_fds_[1]);
}

visa::ResourceEntry SocketMeterServer::resource_entry(std::string name) const {
    return visa::ResourceEntry::socket_instrument(std::move(name), "127.0.0.1", port_);
}

void SocketMeterServer::wake() {
    const char byte = 'w';
    [[maybe_unused]] const ssize_t ignored = ::write(wake_fds_[1], &byte, 1);
}

void SocketMeterServer::outage(milliseconds duration) {
    int ticket = 0;
    {
        std::lock_guard lock(mutex_);
        // max keeps a longer outage that is already running; each call takes the next ticket.
        outage_end_ = std::max(outage_end_, SteadyClock::now() + duration);
        ticket = ++outages_requested_;
    }
    wake();
    std::unique_lock lock(mutex_);
    // Returns once serve() has run stop_listening for this ticket or a later one. stopping_
    // releases the wait when the server is gone.
    changed_.wait(lock, [&] { return outages_started_ >= ticket || stopping_; });
}

void SocketMeterServer::end_outage() {
    {
        std::lock_guard lock(mutex_);
        outage_end_ = SteadyClock::now();
    }
    wake();
}

bool SocketMeterServer::listening() const {
    std::lock_guard lock(mutex_);
    return listening_;
}

bool SocketMeterServer::wait_for_listening(milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return listening_; });
}

void SocketMeterServer::go_silent() {
    {
        std::lock_guard lock(mutex_);
        silent_ = true;
    }
    wake();  // so a reply still waiting to be sent is dropped
}

void SocketMeterServer::answer_again() {
    std::lock_guard lock(mutex_);
    silent_ = false;
}

int SocketMeterServer::connections_accepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

bool SocketMeterServer::wait_for_connections(int count, milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return accepted_ >= count; });
}

std::vector<std::string> SocketMeterServer::received_lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool SocketMeterServer::wait_for_line(const std::string& text, milliseconds timeout,
                                      int occurrences) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        return std::count(lines_.begin(), lines_.end(), text) >= occurrences;
    });
}

bool SocketMeterServer::outage_pending() const {
    return outages_requested_ > outages_started_;
}

void SocketMeterServer::stop_listening(std::vector<Client>& clients) {
    for (const Client& client : clients) {
        ::close(client.fd);
    }
    clients.clear();
    // Connections still waiting in the backlog are reset with the listener.
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
    }
    {
        std::lock_guard lock(mutex_);
        listening_ = false;
        // Counters only grow. Catching up to every request here means several outages asked for
        // before one pass all start together.
        outages_started_ = outages_requested_;
    }
    changed_.notify_all();
}

void SocketMeterServer::start_listening() {
    // A copy of the port is passed, so port_, which other threads read without the mutex, is not
    // written here.
    std::uint16_t port = port_;
    listen_fd_ = listen_on_loopback(&port, SOCK_NONBLOCK);
    if (listen_fd_ < 0) {
        return;  // tried again shortly
    }
    {
        std::lock_guard lock(mutex_);
        listening_ = true;
    }
    changed_.notify_all();
}

void SocketMeterServer::accept_clients(std::vector<Client>& clients) {
    while (true) {
        // Accepts until nothing is waiting: accept4 then fails and ends the loop, as any other
        // error does.
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        // Replies are short lines that must leave at once, as the client's commands do.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        clients.push_back({fd, {}, {}});
        {
            std::lock_guard lock(mutex_);
            ++accepted_;
        }
        changed_.notify_all();
    }
}

std::optional<std::string> SocketMeterServer::meter_reply(const std::string& line) {
    // Holding meter_mutex_ keeps with_meter() out while the meter answers.
    std::lock_guard lock(meter_mutex_);
    return whole_reply(meter_, line);
}

bool SocketMeterServer::receive(Client& client) {
    bool open = true;
    char chunk[4096];
    while (true) {
        const ssize_t n = ::recv(client.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            client.input.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Only EAGAIN or EWOULDBLOCK leaves the link open. A 0 (peer closed) or any other error
        // closes it, after the lines already buffered are handled below.
        open = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        break;
    }
    // Lines that arrived before the end of the stream were still heard.
    std::size_t end = 0;
    while ((end = client.input.find('\n')) != std::string::npos) {
        std::string line = client.input.substr(0, end);
        client.input.erase(0, end + 1);
        // A CR LF ending loses the CR, so "*IDN?\r\n" is listed as "*IDN?".
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        bool silent = false;
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
            silent = silent_;
        }
        changed_.notify_all();
        // While silent, or after the peer closed, lines are only recorded and the meter never sees
        // them.
        if (silent || !open) {
            continue;
        }
        const std::optional<std::string> reply = meter_reply(line);
        if (!reply) {
            // The meter dropped the link: serve() closes the connection, and lines still buffered
            // are discarded.
            return false;
        }
        client.output += *reply;
    }
    return open;
}

bool SocketMeterServer::flush(Client& client) {
    while (!client.output.empty()) {
        const ssize_t n = ::send(client.fd, client.output.data(), client.output.size(),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            client.output.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A full socket buffer keeps the link and the rest of the output for the next POLLOUT; 0
        // or any other error breaks it.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

void SocketMeterServer::serve() {
    std::vector<Client> clients;
    while (true) {
        bool outage_requested = false;
        bool silent = false;
        SteadyClock::time_point outage_end;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                break;
            }
            // A snapshot; a change made after it is seen on the pass its wake triggers.
            outage_requested = outage_pending();
            silent = silent_;
            outage_end = outage_end_;
        }
        if (outage_requested) {
            stop_listening(clients);
        }
        // This covers both an ended outage and a failed bind. start_listening leaves listen_fd_
        // negative on failure, so the bind is tried again here.
        if (listen_fd_ < 0 && SteadyClock::now() >= outage_end) {
            start_listening();
        }
        // Silence drops unsent replies on every pass, so nothing queued before go_silent() leaves.
        if (silent) {
            for (Client& client : clients) {
                client.output.clear();
            }
        }

        // Index 0 is the pipe and 1..clients.size() are the clients in order; the listener, when
        // watched, is last. The loops below rely on this layout.
        std::vector<pollfd> watched{{wake_fds_[0], POLLIN, 0}};
        for (const Client& client : clients) {
            const short events = client.output.empty() ? POLLIN : POLLIN | POLLOUT;
            watched.push_back({client.fd, events, 0});
        }
        const bool listener_watched = listen_fd_ >= 0;
        if (listener_watched) {
            watched.push_back({listen_fd_, POLLIN, 0});
        }
        // Down: wake at the end of the outage, or to bind again when that failed.
        int timeout = -1;
        if (!listener_watched) {
            // With 50 ms of the outage left, poll sleeps 50 ms; past the end with the bind still
            // failing, it retries every 20 ms.
            timeout = SteadyClock::now() < outage_end ? poll_timeout(outage_end)
                                                      : static_cast<int>(kRebindRetry.count());
        }
        if (::poll(watched.data(), watched.size(), timeout) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // The pipe is drained fully so it does not stay readable and spin poll.
        if (watched[0].revents != 0) {
            char drained[64];
            while (::read(wake_fds_[0], drained, sizeof drained) > 0) {
            }
        }
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client& client = clients[i];
            bool open = true;
            if (watched[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) {
                open = receive(client);
            }
            if (open) {
                open = flush(client);
            }
            if (!open) {
                ::close(client.fd);
                client.fd = -1;
            }
        }
        // Closed clients are removed only after the loop, so the indices into watched stay
        // matched.
        std::erase_if(clients, [](const Client& client) { return client.fd < 0; });
        // Clients are accepted after the client loop, so new ones are first polled on the next
        // pass.
        if (listener_watched && (watched.back().revents & POLLIN)) {
            accept_clients(clients);
        }
    }
    for (const Client& client : clients) {
        ::close(client.fd);
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;  // also when poll failed: nobody waits for an outage for ever
    }
    changed_.notify_all();
}

}  // namespace quillon::testing
