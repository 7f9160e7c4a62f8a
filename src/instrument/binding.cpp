#include "instrument/binding.h"

#include <algorithm>
#include <cmath>

#include "scan/settings_model.h"

namespace quillon {

namespace {

int listed(int listed_rows) {
    return std::clamp(listed_rows, 0, kMaxListedRows);
}

}  // namespace

int bind_ticked_rows(InstrumentTables& tables, int listed_rows, const RowTicks& ticked) {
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
        bound.channel_count = static_cast<std::int16_t>(
            std::lround(leading_number(found.found_description.right(4))));
        ++slot;
    }
    tables.found_count = static_cast<std::int16_t>(slot);
    return slot;
}

RowTicks ticks_for_bound_instruments(const InstrumentTables& tables, int listed_rows) {
    RowTicks ticks{};
    for (int row = 0; row < listed(listed_rows); ++row) {
        ticks[row] = tables.connect_scan_device.contains(tables.found[row].found_description);
    }
    return ticks;
}

bool rebind_same_instruments(InstrumentTables& tables, int listed_rows) {
    std::array<int, kSlotTableSize> rows{};
    const int bound = static_cast<int>(tables.connect_scan_device.size());
    for (int slot = 0; slot < bound; ++slot) {
        rows[slot] = -1;
        for (int row = 0; row < listed(listed_rows); ++row) {
            if (tables.found[row].found_description == tables.connect_scan_device[slot]) {
                rows[slot] = row;
                break;
            }
        }
        if (rows[slot] < 0) {
            return false;
        }
    }
    for (int slot = 0; slot < bound; ++slot) {
        tables.slot_table[slot].slot_found_index = static_cast<std::int16_t>(rows[slot]);
        tables.slot_table[slot].slot_card_type = tables.found[rows[slot]].found_card_type;
    }
    tables.found_count = static_cast<std::int16_t>(bound);
    return true;
}

}  // namespace quillon
