#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <string>

#include "instrument/visa_types.h"

namespace quillon {

constexpr int kSlotCount = 4;          // slots 0 to 3
constexpr int kSlotTableSize = 5;      // tables are sized for 5 slots
constexpr int kMaxChannels = 20;       // channels 0 to 19
constexpr int kChannelTableSize = 21;  // tables are sized for 21 channels
constexpr int kMaxFoundRows = 5;       // identified instruments that fit the discovery table
constexpr int kMaxListedRows = 4;      // rows the connect window lists
constexpr int kMaxSessions = 21;       // find positions 0 to 20
constexpr int kReplyCapacity = 1024;   // characters kept of a reply

// One row of the discovery table: an identified instrument with a supported card.
struct FoundInstrument {
    QString found_model;                   // second comma-separated field of "*IDN?"
    std::int16_t found_card_type = 0;      // card code 1 to 5
    std::int16_t found_banks = 0;          // 1 or 2 banks of 10 channels
    std::int16_t channel_count = 0;        // 10 or 20
    QString found_description;             // serial number and card description, as listed
    QString found_serial;                  // the reply to "cal:sec:serial?", trimmed
    std::int16_t found_session_index = 0;  // find position of the row's resource
};

// A slot bound to a discovery row.
struct InstrumentSlot {
    std::int16_t slot_found_index = 0;
    std::int16_t slot_card_type = 0;
    std::int16_t channel_count = 0;
    // Find position of the bound instrument's resource, to tell instruments with the
    // same description apart when they are found again; -1 when unbound.
    std::int16_t find_position = -1;
};

// The instrument link's program-wide tables: VISA handles, discovery table and slot
// table. Owned by ProgramState.
struct InstrumentTables {
    // VISA handles of the last discovery.
    visa::ViSession default_rm = visa::VI_NULL;
    visa::ViFindList find_list = visa::VI_NULL;
    std::int32_t find_count = 0;
    std::string rsrc_desc;
    std::array<visa::ViSession, kMaxSessions> instr_sessions{};
    // The resource name at each find position, to open a session again.
    std::array<std::string, kMaxSessions> resource_names{};

    // Discovery rows; found_count is the number of listed rows after discovery and
    // the number of bound slots after binding.
    std::array<FoundInstrument, kMaxFoundRows> found{};
    std::int16_t found_count = 0;

    // Slot table and the descriptions of the bound instruments in slot order
    // (the main window's hidden list).
    std::array<InstrumentSlot, kSlotTableSize> slot_table{};
    QStringList connect_scan_device;
};

}  // namespace quillon
