#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "instrument/builtin_visa.h"
#include "instrument/simulated_instrument.h"

namespace quillon {
class Clock;
}

namespace quillon::testing {

// A LAN meter on 127.0.0.1 whose link fails and comes back. Every line received (LF or
// CR LF ended) goes to one SimulatedInstrument, and what the meter answers goes back
// line by line, each reply ended by a line feed; a command or a query the meter does
// not answer sends nothing. The meter lives as long as the server, so an outage is a
// lost link, not a power cycle: channel setup and a running scan carry over to the
// next connection. Every connection talks to the same meter.
//
// The server runs in its own thread; every member is safe to call from any other
// thread. The clock is read by the server thread while the meter answers: give a
// SystemClock, or advance a VirtualClock only inside with_meter().
class SocketMeterServer {
  public:
    SocketMeterServer(std::string model, std::string serial, int card, Clock& clock);
    ~SocketMeterServer();

    SocketMeterServer(const SocketMeterServer&) = delete;
    SocketMeterServer& operator=(const SocketMeterServer&) = delete;

    // The port, the same for the server's whole life, outages included.
    std::uint16_t port() const { return port_; }
    // This meter as a socket resource of the built-in VISA layer.
    visa::ResourceEntry resource_entry(std::string name) const;

    // Closes every open connection at once and stops listening, so a connection
    // attempt is refused, for `duration` of real time (an outage already running is
    // lengthened when this one ends later); then listens again on the same port.
    // Returns once the links are closed and the port refuses connections.
    void outage(std::chrono::milliseconds duration);
    // Ends the outage now; listening resumes shortly (see wait_for_listening).
    void end_outage();
    bool listening() const;
    bool wait_for_listening(std::chrono::milliseconds timeout) const;

    // The meter keeps its connections but hears nothing: every line is still received
    // (and listed in received_lines) but neither reaches the meter nor gets an answer,
    // and a reply not yet sent is dropped.
    void go_silent();
    void answer_again();

    int connections_accepted() const;
    // Waits until at least `count` connections have been accepted; false on timeout.
    bool wait_for_connections(int count, std::chrono::milliseconds timeout) const;
    // Every line received over all connections, in order, without its line end.
    std::vector<std::string> received_lines() const;
    // Waits until `text` has been received as a whole line at least `occurrences` times
    // in all; false on timeout.
    bool wait_for_line(const std::string& text, std::chrono::milliseconds timeout,
                       int occurrences = 1) const;

    // Runs `use` on the meter while the server leaves it alone: to look at its state,
    // inject faults or set it up from its front panel. A meter with
    // faults().connection_dropped set closes the connection that speaks to it. The
    // server answers nothing meanwhile, so `use` must not wait for it.
    template <typename Use>
    auto with_meter(Use&& use) {
        std::lock_guard lock(meter_mutex_);
        return use(meter_);
    }

  private:
    struct Client {
        int fd = -1;
        std::string input;   // received bytes of a line not yet complete
        std::string output;  // reply bytes not yet sent
    };

    void serve();
    void wake();
    // Under mutex_: an outage was asked for and has not started yet.
    bool outage_pending() const;
    void stop_listening(std::vector<Client>& clients);
    void start_listening();
    void accept_clients(std::vector<Client>& clients);
    // Reads what arrived and answers every complete line; false when the link closed.
    bool receive(Client& client);
    // Sends what the socket takes now; false when the link is broken.
    bool flush(Client& client);
    // The meter's whole reply to one line; nullopt when the meter dropped the link.
    std::optional<std::string> meter_reply(const std::string& line);

    std::uint16_t port_ = 0;
    int listen_fd_ = -1;  // server thread only once running
    int wake_fds_[2] = {-1, -1};

    std::mutex meter_mutex_;
    visa::SimulatedInstrument meter_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    bool silent_ = false;
    bool listening_ = false;
    int outages_requested_ = 0;
    int outages_started_ = 0;
    std::chrono::steady_clock::time_point outage_end_{};
    int accepted_ = 0;
    std::vector<std::string> lines_;

    std::thread thread_;
};

}  // namespace quillon::testing
