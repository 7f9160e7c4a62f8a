#pragma once

#include <QString>
#include <array>

#include "instrument/instrument_tables.h"
#include "scan/settings_model.h"

namespace quillon {

// What the settings window's channel grid keeps beside the pending copy, per channel:
// the state of its function drop-down, the text of its type cell and the entry each of
// its three type drop-downs has selected. The grid's model holds one per channel.
struct ChannelBoxes {
    QString function_text;                       // what the function drop-down shows
    bool function_enabled = true;                // false while the channel is a 4-wire partner
    QString type_cell = QStringLiteral("None");  // "TEMP Type / TCO Type" column
    QString rtd_text;                            // selected entry of the RTD drop-down
    QString thermocouple_text;                   // ... of the thermocouple drop-down
    QString thermistor_text;                     // ... of the thermistor drop-down
};
using GridBoxes = std::array<ChannelBoxes, kChannelTableSize>;

// The three type drop-downs of a channel preselected from temp_type_index: each takes
// the entry at that position of its list; a list too short for it keeps its selection.
void preselect_types(ChannelBoxes& boxes, int temp_type_index, Dialect dialect);

// What choosing a function did beyond the chosen channel.
struct FunctionChoice {
    bool open_shunt_window = false;  // "DCI"/"ACI" chosen while not loading
    int locked_partner = -1;         // partner made "NONE", pair-locked and not enabled
    bool clear_select_all = false;   // the partner's "Enable" box was cleared
};

// "Function chosen" for channel `channel` (from its drop-down or a paste): frees the
// former partner (a first-pair channel enables the drop-down of channel + partner_offset,
// any other channel its own), sets the type cell to "None", takes the RTD, thermocouple
// or thermistor drop-down's selected type for "RTD"/"TRTD"/"FRTD", "TCOUPL" and
// "THER"/"FTH" (choose_type; not while loading), and for "4W", "FRTD", "TRTD" and "FTH"
// locks the partner channel + partner_offset when it lies on the card: pair_locked 1,
// function "NONE", drop-down disabled showing "NONE", not enabled, type cell "None".
// Finally the channel's pending function and drop-down take `text`. pair_locked of a
// freed partner stays until compute_pair_locks runs (when a slot is shown). Only a
// channel below partner_offset has a partner: on the relay card a 4-wire text pasted on
// channels 6-10 locks no relay.
FunctionChoice choose_function(PendingSetup& pending, GridBoxes& boxes, int card_type,
                               int channel_count, int channel, const QString& text, bool loading);

// The type cell of a current channel ("DCI"/"ACI") shows its shunt instead of a
// transducer type: "R = 0.1 Ω, I = 0.002 A", the numbers as decimal_text.
QString shunt_cell_text(double ohms, double offset);

// "Type chosen" (one of the three type drop-downs of `channel`; the caller ignores it
// while loading): the pending temp_type and the type cell take `text`.
void choose_type(PendingSetup& pending, GridBoxes& boxes, int channel, const QString& text);

// "Enable" box of `channel` ticked or cleared by the operator (the caller ignores it
// while loading). Ticked: pending function = the drop-down's text, enabled 1. Cleared:
// pending function "NONE" (on the relay card the drop-down's text, so a relay keeps
// "NC"/"NO"), enabled 0. Returns true when the Select All box is to be cleared (without
// clearing the other channels): whenever a box was cleared. Channels 20 and above are
// ignored.
bool set_channel_enabled(PendingSetup& pending, const GridBoxes& boxes, int card_type, int channel,
                         bool ticked);

// show_channel_types: each channel's pending type put into the type drop-down of its
// list (classify_temp_type) and into its type cell; a type of no list goes into the
// type cell only.
void show_channel_types(const PendingSetup& pending, GridBoxes& boxes, int channel_count,
                        Dialect dialect);

}  // namespace quillon
