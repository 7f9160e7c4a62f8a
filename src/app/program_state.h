#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <array>

#include "instrument/instrument_tables.h"
#include "scan/settings_model.h"

namespace quillon {

// Every program-wide table, in one object that the application owns and hands to
// whatever needs it; a test builds a fresh one.
struct ProgramState {
    InstrumentTables instruments;
    ScanTables scan;
    ChannelPalette channel_palette{};

    // Per slot: record name under which a run stores its scans ("0" = no storing)
    // and the number of scans stored in the current run.
    std::array<QString, kSlotTableSize> db_name{};
    std::array<double, kSlotTableSize> scan_number{};

    // Start-up defaults of every slot and channel: no record saving, scan defaults,
    // palette colours, no readings.
    void apply_startup_defaults(const QDateTime& now, const QLocale& locale);
};

}  // namespace quillon
