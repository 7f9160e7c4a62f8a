#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillon::testing {

// A TCP server on 127.0.0.1 (an ephemeral port) that stands in for a LAN instrument.
// It runs in its own thread, records every byte it receives and answers each received
// line (without its line feed) with the actions the script returns.
class LoopbackServer {
  public:
    struct Action {
        enum class Kind { Send, Delay, Close };
        Kind kind;
        std::string bytes;
        std::chrono::milliseconds delay{0};

        static Action send(std::string bytes) { return {Kind::Send, std::move(bytes), {}}; }
        static Action wait(std::chrono::milliseconds delay) { return {Kind::Delay, {}, delay}; }
        // Closes this connection; later actions and lines are dropped.
        static Action close() { return {Kind::Close, {}, {}}; }
    };
    using Script = std::function<std::vector<Action>(const std::string& line)>;

    explicit LoopbackServer(Script script = {});
    ~LoopbackServer();

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }
    void set_script(Script script);
    // Actions run as soon as a connection is accepted.
    void set_on_connect(std::function<std::vector<Action>()> on_connect);

    // Every byte received so far, over all connections.
    std::string received() const;
    // Waits until at least `bytes` bytes have been received; false on timeout.
    bool wait_for_received(std::size_t bytes, std::chrono::milliseconds timeout) const;
    // Waits until at least `bytes` bytes have been sent, over all connections (on the
    // loopback interface they are then waiting at the client); false on timeout.
    bool wait_for_sent(std::size_t bytes, std::chrono::milliseconds timeout) const;
    int connections_accepted() const;
    // Waits until no connection is open any more; false on timeout.
    bool wait_for_no_connection(std::chrono::milliseconds timeout) const;

    // A local port with nothing listening on it: connecting is refused.
    static std::uint16_t refused_port();

  private:
    struct Client {
        int fd;
        std::string pending;
    };

    void serve();
    // Runs actions on a client; false when the client was closed.
    bool perform(Client& client, const std::vector<Action>& actions);

    int listen_fd_ = -1;
    int wake_fds_[2] = {-1, -1};
    std::uint16_t port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Script script_;
    std::function<std::vector<Action>()> on_connect_;
    std::string received_;
    std::size_t sent_ = 0;
    int accepted_ = 0;
    int open_ = 0;

    std::thread thread_;
};

}  // namespace quillon::testing
