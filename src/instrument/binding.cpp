/*
 * Binds the instruments that discovery listed to slots and keeps that binding across a later
 * discovery. bind_ticked_rows fills slot_table, connect_scan_device and found_count from the
 * ticked rows. rows_of_bound_instruments then finds each bound slot's instrument in a new listing
 * by description and find position. ticks_for_bound_instruments turns that match into check-box
 * ticks, and rebind_same_instruments writes it back into the slots.
 */
#include "instrument/binding.h"

#include <algorithm>
#include <cmath>

#include "platform/number_text.h"

namespace quillon {

namespace {

// Every row loop runs over this clamped count, so a negative count lists nothing and no loop reads
// past RowTicks.
int listed(int listed_rows) {
    return std::clamp(listed_rows, 0, kMaxListedRows);
}

}  // namespace

int bind_ticked_rows(InstrumentTables& tables, int listed_rows, const RowTicks& ticked) {
    // Emptied first because each append here lands at the index of the slot being bound.
    tables.connect_scan_device.clear();
    int slot = 0;
    for (int row = 0; row < listed(listed_rows); ++row) {
        if (!ticked[row]) {
            continue;
        }
        const FoundInstrument& found = tables.found[row];
        InstrumentSlot& bound = tables.slot_table[slot];
        bound.slot_found_index = static_cast<std::int16_t>(row);
        bound.slot_card_type = found.found_card_type;
        tables.connect_scan_device.append(found.found_description);
        // Takes the last four characters of the description and the number they begin with, so
        // "…20ch" gives "20ch" and 20 channels.
        bound.channel_count = static_cast<std::int16_t>(
            std::lround(leading_number(found.found_description.right(4))));
        bound.find_position = found.found_session_index;
        ++slot;
    }
    tables.found_count = static_cast<std::int16_t>(slot);
    // Slots beyond the bound ones keep nothing that could reach an instrument.
    for (int unbound = slot; unbound < kSlotTableSize; ++unbound) {
        tables.slot_table[unbound] = InstrumentSlot{};
    }
    return slot;
}

namespace {

// The listed row that carries each bound slot's instrument, -1 for one not listed.
// First every slot whose instrument is listed at its old find position, then the others
// on the first row of their description that no slot holds: two instruments with one
// description never end up on one row.
std::array<int, kSlotTableSize> rows_of_bound_instruments(const InstrumentTables& tables,
                                                          int listed_rows) {
    // Capped at kSlotCount although the table holds kSlotTableSize entries.
    const int bound =
        std::min<int>(static_cast<int>(tables.connect_scan_device.size()), kSlotCount);
    std::array<int, kSlotTableSize> rows{};
    rows.fill(-1);
    std::array<bool, kMaxFoundRows> taken{};
    auto same = [&](int slot, int row) {
        return tables.found[row].found_description == tables.connect_scan_device[slot];
    };
    // Example: slots 0 and 1 share a description at find positions 4 and 7, and the new listing
    // has it at rows 2 (position 7) and 5 (position 9). This pass gives slot 1 row 2, and the next
    // pass gives slot 0 row 5.
    for (int slot = 0; slot < bound; ++slot) {
        for (int row = 0; row < listed(listed_rows); ++row) {
            if (!taken[row] && same(slot, row) &&
                tables.found[row].found_session_index == tables.slot_table[slot].find_position) {
                rows[slot] = row;
                taken[row] = true;
                break;
            }
        }
    }
    for (int slot = 0; slot < bound; ++slot) {
        // The loop stops once rows[slot] is set, so each slot takes at most one row.
        for (int row = 0; rows[slot] < 0 && row < listed(listed_rows); ++row) {
            if (!taken[row] && same(slot, row)) {
                rows[slot] = row;
                taken[row] = true;
            }
        }
    }
    return rows;
}

}  // namespace

RowTicks ticks_for_bound_instruments(const InstrumentTables& tables, int listed_rows) {
    RowTicks ticks{};
    for (const int row : rows_of_bound_instruments(tables, listed_rows)) {
        if (row >= 0 && row < kMaxListedRows) {
            ticks[row] = true;
        }
    }
    return ticks;
}

bool rebind_same_instruments(InstrumentTables& tables, int listed_rows) {
    const int bound =
        std::min<int>(static_cast<int>(tables.connect_scan_device.size()), kSlotCount);
    const std::array<int, kSlotTableSize> rows = rows_of_bound_instruments(tables, listed_rows);
    // All slots are checked before any is written, so a failure leaves the tables as they were.
    for (int slot = 0; slot < bound; ++slot) {
        if (rows[slot] < 0) {
            return false;
        }
    }
    for (int slot = 0; slot < bound; ++slot) {
        InstrumentSlot& entry = tables.slot_table[slot];
        entry.slot_found_index = static_cast<std::int16_t>(rows[slot]);
        entry.slot_card_type = tables.found[rows[slot]].found_card_type;
        entry.find_position = tables.found[rows[slot]].found_session_index;
    }
    tables.found_count = static_cast<std::int16_t>(bound);
    return true;
}

}  // namespace quillon
