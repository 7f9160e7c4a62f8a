#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <array>

#include "acquisition/scan_rows.h"
#include "instrument/instrument_tables.h"
#include "scan/settings_model.h"

namespace quillon {

// Every program-wide table, in one object that the application owns and hands to
// whatever needs it; a test builds a fresh one.
struct ProgramState {
    ProgramState() = default;
    ProgramState(const ProgramState&) = delete;
    ProgramState& operator=(const ProgramState&) = delete;

    InstrumentTables instruments;
    ScanTables scan;
    ChannelPalette channel_palette{};

    // Per slot: record name under which a run stores its scans ("0" = no storing)
    // and the number of scans stored in the current run.
    std::array<QString, kSlotTableSize> db_name{};
    std::array<double, kSlotTableSize> scan_number{};
    // Per slot: channels that take a reading in one scan (set with the channel table).
    std::array<double, kSlotTableSize> channels_per_scan{};
    // Per slot: 1 while the slot may not start a scan (start time ahead, interval
    // running, stop time passed).
    std::array<int, kSlotTableSize> scan_hold{};
    // Per slot: the run's scan rows, newest last (the data table shows them).
    std::array<ScanRowTable, kSlotTableSize> value_grid;

    // Start-up defaults of every slot and channel: no record saving, scan defaults,
    // palette colours, no readings.
    void apply_startup_defaults(const QDateTime& now, const QLocale& locale);

    // Defaults every binding writes for all four slots, bound or not: the record names
    // "Record1" to "Record4" (or "0", no saving, when record_saving is false), scan
    // defaults, scan number 0 and each channel's scaling and shunt values. Channel
    // functions and colours stay.
    void apply_binding_defaults(bool record_saving, const QDateTime& now, const QLocale& locale);
    // The settings and per-slot figures of other (not the scan rows): a worker thread
    // works on such a copy, and the window's tables take its results back the same way.
    void copy_settings_from(const ProgramState& other);
};

}  // namespace quillon
