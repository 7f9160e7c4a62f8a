#pragma once

#include <QStringList>
#include <array>

#include "instrument/instrument_tables.h"

namespace quillon {

// Which of the listed rows the operator has ticked (row k = check box k).
using RowTicks = std::array<bool, kMaxListedRows>;

// Binds the ticked rows among the listed ones to slots 0, 1, ... in row order:
// each slot gets its row, card type and channel count (from the end of the row's
// description, "10ch" or "20ch"), the bound descriptions go to connect_scan_device
// in slot order, and found_count becomes the number of bound slots, which is returned.
// listed_rows: the rows discovery listed (found_count before binding).
int bind_ticked_rows(InstrumentTables& tables, int listed_rows, const RowTicks& ticked);

// The rows that carry the bound instruments, one row per bound slot (matched as
// rebind_same_instruments matches them): an instrument bound now is ticked again when
// it is found again, and a look-alike that was not bound is not.
RowTicks ticks_for_bound_instruments(const InstrumentTables& tables, int listed_rows);

// Keeps the binding as it was across a new discovery: each bound slot is pointed at
// the listed row that carries its description. False, and nothing changed, when a
// bound instrument is no longer listed.
bool rebind_same_instruments(InstrumentTables& tables, int listed_rows);

}  // namespace quillon
