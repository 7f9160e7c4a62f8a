/*
 * Keeps the settings window's channel grid and the pending setup in step as the operator picks
 * functions, types and Enable boxes. choose_function is the central step. It frees the former
 * 4-wire partner and routes temperature functions through choose_type. It then locks the new
 * partner and calls set_channel_enabled on it, which tells the caller to clear Select All. The
 * loading flag skips the steps that would overwrite a setup being loaded.
 */
#include "scan/channel_grid_rules.h"

#include <QStringList>

#include "instrument/card_info.h"
#include "scan/decimal_text.h"

namespace quillon {

namespace {

// Guards every index into the kChannelTableSize arrays, so a negative or oversized channel changes
// nothing.
bool in_table(int channel) {
    return channel >= 0 && channel < kChannelTableSize;
}

// The card's own offset when it has one, else half its channels: a 20-channel card without one
// pairs channel 0 with 10.
int partner_offset_of(int card_type, int channel_count) {
    const int offset = card_info(card_type).partner_offset;
    return offset > 0 ? offset : channel_count / 2;
}

// A negative index or one past the list's end keeps the current selection.
void select_if_there(QString& selected, const QStringList& list, int index) {
    if (index >= 0 && index < list.size()) {
        selected = list.at(index);
    }
}

}  // namespace

void preselect_types(ChannelBoxes& boxes, int temp_type_index, Dialect dialect) {
    select_if_there(boxes.rtd_text, rtd_types(), temp_type_index);
    select_if_there(boxes.thermocouple_text, thermocouple_types(dialect), temp_type_index);
    select_if_there(boxes.thermistor_text, thermistor_types(), temp_type_index);
}

FunctionChoice choose_function(PendingSetup& pending, GridBoxes& boxes, int card_type,
                               int channel_count, int channel, const QString& text, bool loading) {
    FunctionChoice choice;
    if (!in_table(channel)) {
        return choice;
    }
    const int offset = partner_offset_of(card_type, channel_count);
    // A first-pair channel re-enables its partner's drop-down, any other channel its own. With
    // offset 10, channel 3 frees 13 and channel 13 frees 13.
    const int freed = channel < offset ? channel + offset : channel;
    if (in_table(freed)) {
        boxes[freed].function_enabled = true;
    }
    ChannelBoxes& own = boxes[channel];
    // The cell is reset first, so a non-temperature function leaves it at "None".
    own.type_cell = QStringLiteral("None");

    // While loading, the loaded temp_type stays, not the drop-down's current selection.
    auto take_type = [&](const QString& type) {
        if (!loading) {
            choose_type(pending, boxes, channel, type);
        }
    };
    if (text == u"RTD" || text == u"TRTD" || text == u"FRTD") {
        take_type(own.rtd_text);
    } else if (text == u"TCOUPL") {
        take_type(own.thermocouple_text);
    } else if (text == u"THER" || text == u"FTH") {
        take_type(own.thermistor_text);
    } else if (is_current_function(text)) {
        choice.open_shunt_window = !loading;
    }

    const bool four_wire = is_four_wire_function(text);
    const int partner = channel + offset;
    // Only a first-pair channel locks, and only a partner that lies on the card.
    if (four_wire && channel < offset && partner < channel_count && in_table(partner)) {
        PendingChannel& locked = pending.channels[partner];
        ChannelBoxes& partner_boxes = boxes[partner];
        locked.pair_locked = 1;
        locked.function = QStringLiteral("NONE");
        partner_boxes.function_text = QStringLiteral("NONE");
        partner_boxes.function_enabled = false;
        // Clearing the partner's "Enable" box runs its handler, which clears Select All.
        if (!loading) {
            // The partner's drop-down already shows "NONE", so its pending function stays "NONE"
            // on any card. The call always returns true here.
            choice.clear_select_all =
                set_channel_enabled(pending, boxes, card_type, partner, false);
        }
        // enabled is also set outside the call, so it is 0 while loading, when the call is
        // skipped.
        locked.enabled = 0;
        partner_boxes.type_cell = QStringLiteral("None");
        choice.locked_partner = partner;
    }

    pending.channels[channel].function = text;
    own.function_text = text;
    return choice;
}

// decimal_text keeps "." whatever the locale: 0.1 and 0.002 give "R = 0.1 Ω, I = 0.002 A".
QString shunt_cell_text(double ohms, double offset) {
    return QStringLiteral("R = %1 \u03A9, I = %2 A").arg(decimal_text(ohms), decimal_text(offset));
}

void choose_type(PendingSetup& pending, GridBoxes& boxes, int channel, const QString& text) {
    if (!in_table(channel)) {
        return;
    }
    pending.channels[channel].temp_type = text;
    boxes[channel].type_cell = text;
}

bool set_channel_enabled(PendingSetup& pending, const GridBoxes& boxes, int card_type, int channel,
                         bool ticked) {
    // A channel outside 0 to kMaxChannels - 1 changes nothing and asks for no Select All change.
    if (channel < 0 || channel >= kMaxChannels) {
        return false;
    }
    PendingChannel& pending_channel = pending.channels[channel];
    // The drop-down kept its function while cleared, so ticking brings it back.
    if (ticked) {
        pending_channel.function = boxes[channel].function_text;
        pending_channel.enabled = 1;
        return false;
    }
    // The drop-down keeps its function, so ticking the box again brings it back.
    pending_channel.function =
        card_type == kRelayCardType ? boxes[channel].function_text : QStringLiteral("NONE");
    pending_channel.enabled = 0;
    return true;
}

void show_channel_types(const PendingSetup& pending, GridBoxes& boxes, int channel_count,
                        Dialect dialect) {
    for (int c = 0; c < channel_count && c < kMaxChannels; ++c) {
        const QString& type = pending.channels[c].temp_type;
        ChannelBoxes& channel = boxes[c];
        // Results 0, 1 and 2 pick the RTD, thermocouple and thermistor drop-down. Any other result
        // sets only the type cell.
        switch (classify_temp_type(dialect, type)) {
            case 0:
                channel.rtd_text = type;
                break;
            case 1:
                channel.thermocouple_text = type;
                break;
            case 2:
                channel.thermistor_text = type;
                break;
            default:
                break;
        }
        channel.type_cell = type;
    }
}

}  // namespace quillon
