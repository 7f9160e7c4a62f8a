#pragma once

#include <QLocale>
#include <QString>
#include <array>
#include <vector>

#include "instrument/instrument_tables.h"
#include "instrument/visa_types.h"
#include "scan/settings_model.h"

namespace quillon {

class Transport;

// Asks the slot's instrument which function each scanner channel has and writes the
// answers into channel_function. Current channels ("DCI"/"ACI") keep their function,
// relay channels of the 10 + 10 relay card take "NC"/"NO" from the relay states, and
// the second pair of a 4-wire channel becomes "NONE". On a failed query it calls
// ends, leaving the channels not yet read as they were, and returns the failed
// status; the caller decides what the failure means. A slot without channels is left
// alone.
visa::ViStatus meter_scan_func(ScanTables& scan, const InstrumentTables& instruments,
                               Transport& transport, int slot);

// A relay channel's function from the reply to "rout:clos?" (one character per channel,
// channel N at position 2N - 1): "NC" when its character reads as a number other than 0,
// "NO" when it is 0 or missing.
QString relay_function(const QString& relay_states, int channel);

// Where channel c sits in its slot's channel table: column c mod 10, caption in row 0
// (channels 1-10) or 2 (channels 11-20), value in the row below the caption.
int channel_caption_row(int channel);
int channel_column(int channel);

// What the slot's channel table shows: per channel its caption "CH n(FUNC)" and the
// colour of its value cell; 2 rows for 10 channels, 4 for 20.
struct ChannelTableCell {
    int row = 0;  // caption row; the value sits in the row below
    int column = 0;
    QString caption;
    ColorValue value_color = 0;
};
struct ChannelTableLayout {
    int rows = 2;
    std::vector<ChannelTableCell> cells;
};
ChannelTableLayout channel_table_layout(const ScanTables& scan, const InstrumentTables& instruments,
                                        int slot);

// Which channels of a slot take a reading, in channel order: those whose function does
// not contain "NONE" and that are not relays (channels 11-20 of the relay card).
struct ChannelPlan {
    int channel_count = 0;
    std::array<bool, kMaxChannels> measuring{};
};

// The plan of a bound slot from its channel functions and card; a slot outside the
// table or without a card gives an empty plan.
ChannelPlan make_channel_plan(const ScanTables& scan, const InstrumentTables& instruments,
                              int slot);

// Channels of the slot that take a reading in one scan: not "NONE", not a relay.
double count_measuring_channels(const ScanTables& scan, const InstrumentTables& instruments,
                                int slot);

// The scan-control summary row of a bound slot: description, scan type, count
// ("Default" until stopped), interval, start ("Immediately" when not enabled) and when
// the run ends: "After 100 scans" or "After 25 readings" for a count, the stop time,
// both joined by "or", or "user" when only Stop ends it; times as the locale's short
// date and its time of day with seconds.
std::array<QString, 6> summary_row(const ScanTables& scan, const InstrumentTables& instruments,
                                   int slot, const QLocale& locale);

}  // namespace quillon
