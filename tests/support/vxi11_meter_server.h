#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "instrument/builtin_visa.h"
#include "instrument/simulated_instrument.h"

namespace quillon {
class Clock;
}

namespace quillon::testing {

// A LAN meter on 127.0.0.1 that speaks the VXI-11 core channel (RPC over TCP, record
// marking) without a portmapper: the resource names the port. A message is the data of
// device_write calls up to one marked END; it goes to one SimulatedInstrument, whose
// whole reply (replacing one not read) waits on the link for device_read, which returns it in
// pieces of at most requestSize (reason REQCNT) until the last (reason END). A read with nothing
// waiting waits for its io_timeout and fails with error 15, as a device does. The same server
// answers a portmapper's GETPORT with its own port, so a test can point the portmapper
// lookup at it.
//
// Each connection is served in a thread of its own, its calls in order. Every member is
// safe to call from any thread; the clock is read by the server threads while the
// meter answers, so give a SystemClock.
class Vxi11MeterServer {
  public:
    // Procedure numbers of the core channel.
    static constexpr int kCreateLink = 10;
    static constexpr int kDeviceWrite = 11;
    static constexpr int kDeviceRead = 12;
    static constexpr int kDestroyLink = 23;

    // One call as it arrived, with the fields a test checks.
    struct Call {
        int procedure = 0;
        int connection = 0;  // counted from 1 in the order accepted
        long flags = 0;
        unsigned long lock_timeout = 0;
        unsigned long io_timeout = 0;
        unsigned long request_size = 0;  // device_read
        bool lock_device = false;        // create_link
        std::string device;              // create_link
        std::string data;                // device_write
    };

    Vxi11MeterServer(std::string model, std::string serial, int card, Clock& clock);
    ~Vxi11MeterServer();

    Vxi11MeterServer(const Vxi11MeterServer&) = delete;
    Vxi11MeterServer& operator=(const Vxi11MeterServer&) = delete;

    std::uint16_t port() const { return port_; }
    // This meter as a vxi11 resource of the built-in VISA layer, with its port.
    visa::ResourceEntry resource_entry(std::string name, std::string device = "inst0") const;

    // The device names create_link accepts (inst0 at first); any other gets error 3.
    void set_devices(std::set<std::string> devices);
    // The most data one device_write may carry, as create_link tells it.
    void set_max_recv_size(unsigned long size);
    // Every later call of `procedure` fails with `error` (0: succeeds again).
    void fail(int procedure, long error);
    // The nth device_read over the server's life (counted from 1) is answered `delay` late.
    void delay_read(int nth, std::chrono::milliseconds delay);
    // Calls are still received and listed but get no reply at all.
    void go_silent();
    // Closes every connection at once and stops listening, so connecting is refused,
    // for `duration` of real time; then listens again on the same port, serving the same
    // meter (a lost link, not a power cycle). Returns once the port refuses connections.
    void outage(std::chrono::milliseconds duration);
    // An outage that never ends.
    void kill();
    // Waits until the port takes connections (again); false on timeout.
    bool wait_for_listening(std::chrono::milliseconds timeout) const;

    std::vector<Call> calls() const;
    // The calls of one procedure, in order.
    std::vector<Call> calls_of(int procedure) const;
    // Every whole message the meter received, in order.
    std::vector<std::string> messages() const;
    int connections_accepted() const;
    // Waits until no connection is open any more; false on timeout.
    bool wait_for_no_connection(std::chrono::milliseconds timeout) const;

    template <typename Use>
    auto with_meter(Use&& use) {
        std::lock_guard lock(meter_mutex_);
        return use(meter_);
    }

  private:
    struct Link {
        std::string message;  // data of the message being written
        std::string output;   // the meter's reply not yet read
    };
    void accept_loop();
    void serve(int fd, int connection);
    // The reply record to one call record: empty when the call gets none, nullopt when
    // the connection is to be closed.
    std::optional<std::string> answer(const std::string& record, int connection,
                                      std::vector<long>* links);
    // What the meter answers to a whole message; false when it dropped the link.
    bool to_meter(const std::string& message, std::string* reply);
    // Waits for `duration` unless the server stops first; false when it stopped.
    bool pause(std::chrono::milliseconds duration);

    std::uint16_t port_ = 0;
    int listen_fd_ = -1;
    int wake_fds_[2] = {-1, -1};

    std::mutex meter_mutex_;
    visa::SimulatedInstrument meter_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    bool killed_ = false;  // from an outage's start until listening again
    bool listening_ = true;
    int outages_requested_ = 0;
    int outages_started_ = 0;
    std::chrono::steady_clock::time_point outage_end_{};
    bool silent_ = false;
    std::set<std::string> devices_{"inst0"};
    unsigned long max_recv_size_ = 4096;
    std::map<int, long> failures_;
    int delayed_read_ = 0;
    std::chrono::milliseconds read_delay_{0};
    int reads_ = 0;
    long next_link_ = 1;
    std::map<long, Link> links_;
    std::set<int> open_fds_;
    int accepted_ = 0;
    std::vector<Call> calls_;
    std::vector<std::string> messages_;
    std::vector<std::thread> connections_;

    std::thread acceptor_;
};

}  // namespace quillon::testing
