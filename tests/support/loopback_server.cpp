#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "support/loopback_socket.h"

namespace quillon::testing {

namespace {

// Binds a TCP socket to loopback port 0 so the kernel picks a free port, then reads that port
// back; the caller owns the returned descriptor. It throws instead of returning -1, so the
// constructor never goes on with a half-made socket.
int bind_local(std::uint16_t* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("socket failed");
    }
    // SO_REUSEADDR lets a port that an earlier test left in TIME_WAIT be bound again.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // getsockname must come after bind, because the port stays 0 until bind has assigned one.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    *port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

// Binding, listen and the pipe all finish before the thread starts, so serve never sees an unset
// descriptor. If listen or pipe2 fails, the listening socket is closed before throwing.
LoopbackServer::LoopbackServer(Script script) : script_(std::move(script)) {
    listen_fd_ = bind_local(&port_);
    if (::listen(listen_fd_, 8) != 0 || ::pipe2(wake_fds_, O_CLOEXEC) != 0) {
        ::close(listen_fd_);
        throw std::runtime_error("listen failed");
    }
    // The thread captures this, so every member it reads must outlive it; the destructor joins it
    // before closing anything.
    thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
    // Any byte in the pipe makes poll report watched[0], which ends serve. The write's result is
    // ignored because only the pipe's readiness matters.
    const char stop = 's';
    [[maybe_unused]] const ssize_t ignored = ::write(wake_fds_[1], &stop, 1);
    // Joining before the closes keeps serve from polling a descriptor that has already been
    // closed.
    thread_.join();
    ::close(listen_fd_);
    ::close(wake_fds_[0]);
    ::close(wake_fds_[1]);
}

// The port was just handed out by the kernel, but nothing ever listened on it, so a connect made
// right after this returns is refused.
std::uint16_t LoopbackServer::refused_port() {
    std::uint16_t port = 0;
    ::close(bind_local(&port));  // bound but never listening, then released
    return port;
}

// Takes effect at the next received chunk, because serve copies script_ under the lock once per
// recv.
void LoopbackServer::set_script(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

// serve copies the callback at each accept, so a change affects only connections accepted later.
void LoopbackServer::set_on_connect(std::function<std::vector<Action>()> on_connect) {
    std::lock_guard lock(mutex_);
    on_connect_ = std::move(on_connect);
}

std::string LoopbackServer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

// wait_for checks the predicate before the first wait and after each notify. A request for 0
// bytes, or for bytes that have already arrived, returns true at once.
bool LoopbackServer::wait_for_received(std::size_t bytes, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return received_.size() >= bytes; });
}

bool LoopbackServer::wait_for_sent(std::size_t bytes, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return sent_ >= bytes; });
}

int LoopbackServer::connections_accepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

bool LoopbackServer::wait_for_no_connection(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // open_ becomes zero only once serve has erased every client it closed or saw close.
    return changed_.wait_for(lock, timeout, [&] { return open_ == 0; });
}

// Runs on the server thread only. A Send adds to sent_ just the bytes that send_all got through. A
// Close stops the list at once and marks the client with fd -1, so serve skips it and later erases
// it.
bool LoopbackServer::perform(Client& client, const std::vector<Action>& actions) {
    for (const Action& action : actions) {
        switch (action.kind) {
            case Action::Kind::Send: {
                const std::size_t sent = send_all(client.fd, action.bytes);
                {
                    std::lock_guard lock(mutex_);
                    // Because sent_ grows only by what actually left, wait_for_sent stays false
                    // when a peer went away in the middle of a send.
                    sent_ += sent;
                }
                changed_.notify_all();
                break;
            }
            case Action::Kind::Delay:
                // The delay blocks the whole server thread, so other clients and a stop request
                // wait until it ends.
                std::this_thread::sleep_for(action.delay);
                break;
            case Action::Kind::Close:
                ::close(client.fd);
                client.fd = -1;
                return false;
        }
    }
    return true;
}

// Client descriptors are owned by the local vector, so only this thread ever touches them.
void LoopbackServer::serve() {
    std::vector<Client> clients;
    while (true) {
        // The list is rebuilt on each pass because clients come and go. Entries 0 and 1 are fixed,
        // so client i sits at watched[i + 2].
        std::vector<pollfd> watched{{wake_fds_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        for (const Client& client : clients) {
            watched.push_back({client.fd, POLLIN, 0});
        }
        // The timeout is infinite, so only the wake pipe, a connection or data ends the wait.
        // EINTR retries the poll, and any other error ends the thread.
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // Stop is checked first, and any event on the pipe counts, hang-up included.
        if (watched[0].revents != 0) {
            break;
        }
        if (watched[1].revents & POLLIN) {
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                std::function<std::vector<Action>()> on_connect;
                {
                    std::lock_guard lock(mutex_);
                    ++accepted_;
                    ++open_;
                    // The callback is copied under the lock and called outside it. Its actions may
                    // therefore sleep without blocking the test thread's queries.
                    on_connect = on_connect_;
                }
                // The new client was added after watched was built, so it is not polled until the
                // next pass; the i + 2 bound below skips it until then.
                clients.push_back({fd, {}});
                if (on_connect) {
                    perform(clients.back(), on_connect());
                }
            }
        }
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client& client = clients[i];
            // Any revents, including hang-up or error, leads to recv. A result of 0 or -1 there
            // closes the client.
            if (client.fd < 0 || i + 2 >= watched.size() || watched[i + 2].revents == 0) {
                continue;
            }
            char chunk[4096];
            const ssize_t n = ::recv(client.fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                ::close(client.fd);
                client.fd = -1;
                continue;
            }
            // The script is copied under the lock for each chunk, so set_script can run on the
            // test thread while lines are being handled.
            Script script;
            {
                std::lock_guard lock(mutex_);
                received_.append(chunk, static_cast<std::size_t>(n));
                script = script_;
            }
            changed_.notify_all();
            // pending holds a partial line until its line feed arrives. For example, the chunks
            // "MEAS" and "?\nID" give one line, "MEAS?", and leave "ID" pending.
            client.pending.append(chunk, static_cast<std::size_t>(n));
            std::size_t end;
            // The loop stops after any action that closed the client, which drops the lines still
            // pending.
            while (client.fd >= 0 && (end = client.pending.find('\n')) != std::string::npos) {
                const std::string line = client.pending.substr(0, end);
                client.pending.erase(0, end + 1);
                if (script) {
                    perform(client, script(line));
                }
            }
        }
        // Forget closed clients.
        const auto before = clients.size();
        // Erasing only after the loop keeps client indices aligned with watched during it.
        std::erase_if(clients, [](const Client& client) { return client.fd < 0; });
        if (clients.size() != before) {
            {
                std::lock_guard lock(mutex_);
                // open_ is set from the size rather than decremented, so it always equals the
                // number of clients still held.
                open_ = static_cast<int>(clients.size());
            }
            changed_.notify_all();
        }
    }
    // Each client left here still has an open descriptor, because closed ones were erased at the
    // end of the previous pass.
    for (const Client& client : clients) {
        ::close(client.fd);
    }
}

}  // namespace quillon::testing
