#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "instrument/instrument_device.h"

namespace quillon {
class Clock;
}

namespace quillon::visa {

// What a simulated instrument is, as its resource-file section describes it.
struct SimulatedConfig {
    std::string model;   // model field of the identification reply
    std::string serial;  // serial number reply
    int card = 0;        // card code that "rout:state?" reports (0 = no card)
};

// Faults a test can inject. Queries are counted from 1 over the instrument's life.
struct SimulatedFaults {
    int silent_from_query = 0;    // this query and every later one get no reply (0 = never)
    int garbage_reply_query = 0;  // this query gets a garbage reply instead of its own
    int long_reply_query = 0;     // this query's reply is stretched beyond 1024 bytes
    bool connection_dropped = false;  // every write and read fails: the link is gone
};

// An in-process bench multimeter with a scanner card, answering the program's SCPI
// commands as a real one does. Time comes from the Clock, so on a VirtualClock hours
// of scanning take milliseconds.
class SimulatedInstrument final : public InstrumentDevice {
public:
    SimulatedInstrument(SimulatedConfig config, Clock& clock);
    ~SimulatedInstrument() override;

    ViStatus write(std::string_view message) override;
    ViStatus read(ViByte* buffer, ViUInt32 count, ViUInt32* ret_count,
                  std::chrono::milliseconds timeout) override;

    const SimulatedConfig& config() const;
    SimulatedFaults& faults();
    int query_count() const;
    // Every message received, in order, without its trailing line feed.
    const std::vector<std::string>& received() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillon::visa
