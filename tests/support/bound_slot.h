#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "instrument/builtin_visa.h"
#include "instrument/card_info.h"
#include "instrument/instrument_tables.h"
#include "instrument/transport.h"
#include "scan/settings_model.h"
#include "support/logging_visa.h"
#include "support/virtual_clock.h"

namespace quillon::testing {

// Binds `slot` to the resource `name` of `visa` the way binding leaves the tables:
// session at find position `slot`, discovery row `slot` naming `model`, card and
// channel count in the slot table. Slots are bound in order, from 0.
inline void bind_slot(InstrumentTables& tables, visa::VisaLibrary& visa, int slot,
                      const std::string& name, const QString& model, int card) {
    if (tables.default_rm == visa::VI_NULL) {
        visa.viOpenDefaultRM(&tables.default_rm);
    }
    visa.viOpen(tables.default_rm, name.c_str(), 0, 0, &tables.instr_sessions[slot]);
    visa.viSetAttribute(tables.instr_sessions[slot], visa::VI_ATTR_TMO_VALUE, 300);
    tables.find_count = slot + 1;
    FoundInstrument& row = tables.found[slot];
    row.found_model = model;
    row.found_card_type = static_cast<std::int16_t>(card);
    row.channel_count = static_cast<std::int16_t>(card_info(card).channel_count);
    row.found_session_index = static_cast<std::int16_t>(slot);
    tables.found_count = static_cast<std::int16_t>(slot + 1);
    InstrumentSlot& bound = tables.slot_table[slot];
    bound.slot_found_index = static_cast<std::int16_t>(slot);
    bound.slot_card_type = row.found_card_type;
    bound.channel_count = row.channel_count;
    bound.find_position = static_cast<std::int16_t>(slot);
}

inline void bind_slot0(InstrumentTables& tables, visa::VisaLibrary& visa, const std::string& name,
                       const QString& model, int card) {
    bind_slot(tables, visa, 0, name, model, card);
}

// Slot 0 bound to one simulated meter the way binding leaves the tables (session at
// find position 0, discovery row 0, card and channel count in the slot table), with
// every message to it logged. Time is virtual.
class BoundSlot {
  public:
    BoundSlot(const std::string& model, int card)
        : name_("USB0::0x1AB1::" + model + "::INSTR"),
          builtin_(std::vector<visa::ResourceEntry>{visa::ResourceEntry::simulated_instrument(
                       name_, model, "SN1", card)},
                   clock_),
          logging_(builtin_, clock_),
          transport_(instruments_, logging_, clock_) {
        bind_slot0(instruments_, logging_, name_, QString::fromStdString(model), card);
    }

    visa::SimulatedInstrument& instrument() { return *builtin_.simulated(name_); }
    // Sets the meter up as its front panel would, without the program.
    void configure(const std::vector<std::string>& commands) {
        for (const std::string& command : commands) {
            instrument().write(command);
        }
    }
    // What the program sent since the last clear_log, in order.
    std::vector<std::string> sent() {
        std::vector<std::string> all = logging_.messages(name_);
        return {all.begin() + static_cast<std::ptrdiff_t>(log_start_), all.end()};
    }
    void clear_log() { log_start_ = logging_.messages(name_).size(); }

    VirtualClock& clock() { return clock_; }
    Transport& transport() { return transport_; }
    InstrumentTables& instruments() { return instruments_; }
    ScanTables& scan() { return scan_; }
    int channel_count() const { return instruments_.slot_table[0].channel_count; }

  private:
    std::string name_;
    VirtualClock clock_;
    visa::BuiltinVisa builtin_;
    LoggingVisa logging_;
    InstrumentTables instruments_;
    ScanTables scan_;
    Transport transport_;
    std::size_t log_start_ = 0;
};

}  // namespace quillon::testing
