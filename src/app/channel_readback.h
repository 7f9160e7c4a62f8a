#pragma once

#include <QLocale>
#include <QString>
#include <array>
#include <functional>
#include <vector>

#include "app/program_state.h"

namespace quillon {

class Transport;

// Asks the slot's instrument which function each scanner channel has and writes the
// answers into channel_function. Current channels ("DCI"/"ACI") keep their function,
// relay channels of the 10 + 10 relay card take "NC"/"NO" from the relay states, and
// the second pair of a 4-wire channel becomes "NONE". On a failed query it calls
// stop_run and ends, leaving the channels not yet read as they were; the caller sees
// the failure in visa_status. A slot without channels is left alone.
void meter_scan_func(ProgramState& state, Transport& transport, int slot,
                     const std::function<void()>& stop_run);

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
ChannelTableLayout channel_table_layout(const ProgramState& state, int slot);

// Channels of the slot that take a reading in one scan: not "NONE", not a relay.
double count_measuring_channels(const ProgramState& state, int slot);

// The scan-control summary row of a bound slot: description, scan type, count
// ("Default" until stopped), interval, start ("Immediately") and stop ("user") when not
// enabled; times as the locale's short date and its time of day with seconds.
std::array<QString, 6> summary_row(const ProgramState& state, int slot, const QLocale& locale);

}  // namespace quillon
