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
    int silent_from_query = 0;        // this query and every later one get no reply (0 = never)
    int garbage_reply_query = 0;      // this query gets a garbage reply instead of its own
    int long_reply_query = 0;         // this query's reply is stretched beyond 1024 bytes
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

    // The instrument's state as its front panel would show it, for tests.
    // Channels are numbered from 1; relays of card 5 are channels 11 to 20.
    int channel_count() const;
    // The function as "rout:scan:func?" reports it ("\"VOLT\"", "\"TEMP\"", ...); a
    // 4-wire partner reports its owner's. Empty for a channel that does not exist.
    std::string channel_function(int channel) const;
    // "RTD", "TRTD", "FRTD", "FTH" or "THER"; the owner's for a 4-wire partner.
    std::string transducer(int channel) const;
    bool relay_closed(int channel) const;
    // Channel timer in seconds ("ROUTe:SCAN:TIMER").
    double scan_timer() const;
    // Readings one scan start takes ("rout:scan:count"); 0 = one pass over the scan list.
    int scan_count() const;
    // The channels a scan started now would walk, in order.
    std::vector<int> scan_list() const;
    // Readings the current scan has taken by now ("rout:scan:state?").
    int readings_taken() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillon::visa
