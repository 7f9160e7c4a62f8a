/*
 * Presents one card slot's pending channel setup as a table with one row per channel and a fixed
 * set of columns. Cells read from the PendingSetup that pending_ points to and from the
 * per-channel box state in boxes_. show_slot has to run first: until it receives a non-null setup
 * the grid has no rows, and the edit methods return early. Edits arrive through setData, which
 * validates them and routes them to choose_function, choose_type, set_division and the other
 * setters. Those setters leave the rules to the quillon free functions of the same names, then
 * report changed rows through rows_changed and emit function_chosen, shunt_window_requested or
 * select_all_cleared. While loading_ is set, enable, type, division and offset edits are refused.
 */
#include "windows/channel_grid_model.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>

#include "instrument/card_info.h"
#include "scan/decimal_text.h"

namespace quillon {

// Paste works on the function column through kFunctionColumn; the assertion makes a reordering of
// the grid's columns fail at build time instead of pasting into the wrong column.
static_assert(ChannelGridModel::FunctionColumn == kFunctionColumn,
              "the copy object works on the grid's function column");

namespace {

// The prefix entry meaning "no unit prefix"; a division cell with this prefix shows its number
// alone.
const QString kNoPrefix = QStringLiteral("(none)");

// Serves horizontal headers, tooltips and accessible names alike; an unknown column gives an empty
// string.
QString header_text(int column) {
    switch (column) {
        case ChannelGridModel::EnableColumn:
            return QStringLiteral("Enable");
        case ChannelGridModel::ChannelColumn:
            return QStringLiteral("Channel");
        case ChannelGridModel::ColorColumn:
            return QStringLiteral("Color");
        case ChannelGridModel::FunctionColumn:
            return QStringLiteral("Function");
        case ChannelGridModel::TypeColumn:
            return QStringLiteral("TEMP Type / TCO Type");
        case ChannelGridModel::DivisionColumn:
            return QStringLiteral("Division");
        case ChannelGridModel::OffsetColumn:
            return QStringLiteral("Offset");
        default:
            return {};
    }
}

}  // namespace

ChannelGridModel::ChannelGridModel(QObject* parent) : QAbstractTableModel(parent) {}

void ChannelGridModel::show_slot(PendingSetup* pending, SlotFacts facts) {
    // A full reset rather than dataChanged, because the row count can change from one slot to the
    // next.
    beginResetModel();
    pending_ = pending;
    // The former slot's shunt array is dropped; the type cells show no shunt values until
    // show_shunts is called again.
    shunts_ = nullptr;
    facts_ = facts;
    // A reported count of -1 becomes 0, and one above kMaxChannels becomes kMaxChannels; without a
    // pending setup the grid has no rows at all.
    facts_.channel_count =
        pending == nullptr ? 0 : std::clamp(facts.channel_count, 0, kMaxChannels);
    // Box state starts from defaults; apply_readback and the type methods fill it afterwards.
    boxes_ = GridBoxes{};
    for (int c = 0; c < kChannelTableSize; ++c) {
        // Enable is offered only on channels within the count that are not relay channels; entries
        // past the count stay false, so data and flags never offer a check box there.
        enable_offered_[c] = c < facts_.channel_count && !is_relay_channel(facts_.card_type, c);
    }
    endResetModel();
}

void ChannelGridModel::show_shunts(const std::array<ChannelSetting, kChannelTableSize>* applied) {
    // The array is not owned here; data reads it for as long as it is set.
    shunts_ = applied;
    // With no channels, last is -1 and rows_changed does nothing.
    rows_changed(0, facts_.channel_count - 1);
}

void ChannelGridModel::shunt_changed(int channel) {
    if (valid_channel(channel)) {
        rows_changed(channel, channel);
    }
}

bool ChannelGridModel::shows_shunt(int channel) const {
    // Only channels whose function text counts as a current function show shunt values in the type
    // cell instead of a transducer type.
    return valid_channel(channel) && is_current_function(boxes_[channel].function_text);
}

QVariant ChannelGridModel::shunt_data(int channel, int role) const {
    const QString channel_name = QStringLiteral("CH %1").arg(channel + 1);
    // The accessible name is given even before show_shunts, so the cell is named while it has no
    // values.
    if (role == Qt::AccessibleTextRole) {
        return QStringLiteral("Shunt ") + channel_name;
    }
    if (shunts_ == nullptr) {
        return {};
    }
    const ChannelSetting& setting = (*shunts_)[channel];
    if (role == Qt::DisplayRole) {
        return shunt_cell_text(setting.shunt_ohms, setting.current_offset);
    }
    if (role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole) {
        return QStringLiteral(
                   "Shunt of %1: R = %2 ohm, current offset I = %3 A. Press Enter or "
                   "click to change them.")
            .arg(channel_name, decimal_text(setting.shunt_ohms),
                 decimal_text(setting.current_offset));
    }
    return {};
}

void ChannelGridModel::apply_readback(
    const SetupReadback& readback, const std::array<ChannelSetting, kChannelTableSize>& applied) {
    // Only channels that are both shown and read back are touched; unreached channels keep their
    // state.
    const int count = std::min(facts_.channel_count, readback.channel_count);
    for (int c = 0; c < count; ++c) {
        const ChannelReadback& channel = readback.channels[c];
        if (!channel.reached) {
            continue;
        }
        // The readback decides whether Enable is offered, overriding what show_slot chose.
        enable_offered_[c] = channel.enable_visible;
        if (channel.boxes_set) {
            boxes_[c].function_text = channel.function_text;
            boxes_[c].function_enabled = channel.function_enabled;
        } else {
            // A current channel keeps its boxes; its cell shows the applied function.
            boxes_[c].function_text = applied[c].channel_function;
        }
    }
    rows_changed(0, facts_.channel_count - 1);
}

void ChannelGridModel::preselect_types(
    const std::array<ChannelSetting, kChannelTableSize>& applied) {
    for (int c = 0; c < facts_.channel_count; ++c) {
        // The qualified call reaches the free function, not this member of the same name.
        quillon::preselect_types(boxes_[c], applied[c].temp_type_index, facts_.dialect);
    }
    rows_changed(0, facts_.channel_count - 1);
}

void ChannelGridModel::show_applied_types(
    const std::array<ChannelSetting, kChannelTableSize>& applied) {
    for (int c = 0; c < facts_.channel_count; ++c) {
        boxes_[c].type_cell = applied[c].temp_type;
    }
    rows_changed(0, facts_.channel_count - 1);
}

void ChannelGridModel::show_channel_types() {
    if (pending_ == nullptr) {
        return;
    }
    quillon::show_channel_types(*pending_, boxes_, facts_.channel_count, facts_.dialect);
    rows_changed(0, facts_.channel_count - 1);
}

bool ChannelGridModel::valid_channel(int channel) const {
    return pending_ != nullptr && channel >= 0 && channel < facts_.channel_count;
}

bool ChannelGridModel::enable_offered(int channel) const {
    return valid_channel(channel) && enable_offered_[channel];
}

void ChannelGridModel::rows_changed(int first, int last) {
    // Nothing is signalled with no slot shown or an empty range; otherwise one signal covers every
    // column of the rows.
    if (pending_ == nullptr || last < first) {
        return;
    }
    emit dataChanged(index(first, 0), index(last, ColumnCount - 1));
}

void ChannelGridModel::choose_function(int channel, const QString& text) {
    if (!valid_channel(channel)) {
        return;
    }
    // loading_ is passed on so the free function can apply its own rule while a setup loads.
    const FunctionChoice choice = quillon::choose_function(
        *pending_, boxes_, facts_.card_type, facts_.channel_count, channel, text, loading_);
    after_function_choice(channel, choice);
}

void ChannelGridModel::after_function_choice(int channel, const FunctionChoice& choice) {
    // The former or the new partner changes with the channel.
    rows_changed(0, facts_.channel_count - 1);
    emit function_chosen(channel);
    // A function that needs shunt values asks for the shunt window right after it is chosen.
    if (choice.open_shunt_window) {
        emit shunt_window_requested(channel);
    }
    if (choice.clear_select_all) {
        emit select_all_cleared();
    }
}

QStringList ChannelGridModel::function_choices(int channel) const {
    // The list depends on card type, dialect, channel and channel count, so neighbouring channels
    // can offer different lists.
    return channel_function_list(facts_.card_type, facts_.dialect, channel, facts_.channel_count);
}

QStringList ChannelGridModel::type_choices(int channel) const {
    // The list follows the channel's current function text, so changing the function changes what
    // the type drop-down offers.
    return transducer_types(boxes_[channel].function_text, facts_.dialect);
}

QString ChannelGridModel::selected_type(int channel) const {
    const QString& function = boxes_[channel].function_text;
    if (function == u"RTD" || function == u"TRTD" || function == u"FRTD") {
        return boxes_[channel].rtd_text;
    }
    if (function == u"TCOUPL") {
        return boxes_[channel].thermocouple_text;
    }
    if (function == u"THER" || function == u"FTH") {
        return boxes_[channel].thermistor_text;
    }
    // A function outside these families has no type; the empty text leaves the editor's drop-down
    // with nothing selected.
    return {};
}

void ChannelGridModel::choose_type(int channel, const QString& text) {
    // Text outside the function's current list is ignored, which also drops a choice made under an
    // earlier function.
    if (!valid_channel(channel) || loading_ || !type_choices(channel).contains(text)) {
        return;
    }
    // The drop-down that belongs to the function takes the choice.
    ChannelBoxes& boxes = boxes_[channel];
    const QString& function = boxes.function_text;
    // Mirrors selected_type: anything but TCOUPL, THER and FTH lands in rtd_text, since the text
    // already belongs to this function's list.
    if (function == u"TCOUPL") {
        boxes.thermocouple_text = text;
    } else if (function == u"THER" || function == u"FTH") {
        boxes.thermistor_text = text;
    } else {
        boxes.rtd_text = text;
    }
    quillon::choose_type(*pending_, boxes_, channel, text);
    rows_changed(channel, channel);
}

void ChannelGridModel::set_division(int channel, const QString& text, const QString& prefix) {
    if (!valid_channel(channel) || loading_) {
        return;
    }
    // The text is stored as typed; nothing here parses it.
    pending_->channels[channel].division_text = text;
    pending_->channels[channel].division_prefix = prefix;
    rows_changed(channel, channel);
}

void ChannelGridModel::set_offset(int channel, const QString& text) {
    if (!valid_channel(channel) || loading_) {
        return;
    }
    pending_->channels[channel].offset_text = text;
    rows_changed(channel, channel);
}

void ChannelGridModel::set_color(int channel, ColorValue color) {
    if (!valid_channel(channel)) {
        return;
    }
    // Unlike the other edits, a colour change is taken even while loading.
    pending_->channels[channel].color = color;
    rows_changed(channel, channel);
}

void ChannelGridModel::set_channel_enabled(int channel, bool ticked) {
    if (!valid_channel(channel) || loading_) {
        return;
    }
    // The free function reports whether the Select All box must be cleared.
    const bool clear_select_all =
        quillon::set_channel_enabled(*pending_, boxes_, facts_.card_type, channel, ticked);
    rows_changed(channel, channel);
    if (clear_select_all) {
        emit select_all_cleared();
    }
}

void ChannelGridModel::set_all_enabled(bool ticked) {
    if (pending_ == nullptr || loading_) {
        return;
    }
    // Select All itself is what changed, so clearing the boxes does not clear it again.
    for (int c = 0; c < facts_.channel_count; ++c) {
        quillon::set_channel_enabled(*pending_, boxes_, facts_.card_type, c, ticked);
    }
    rows_changed(0, facts_.channel_count - 1);
}

// Refreshes every row after the paste; each channel in shunt_channels gets function_chosen and a
// shunt window request, the last pasted channel gets function_chosen once more, and Select All is
// cleared when the result asks for it.
PasteResult ChannelGridModel::paste(const MsFlexCopy& copy, int current_slot,
                                    const GridSelection& selection) {
    if (pending_ == nullptr) {
        return {};
    }
    PasteResult result = paste_grid_cells(copy, current_slot, selection, *pending_, boxes_,
                                          facts_.card_type, facts_.channel_count, loading_);
    rows_changed(0, facts_.channel_count - 1);
    for (const int channel : result.shunt_channels) {
        emit function_chosen(channel);
        emit shunt_window_requested(channel);
    }
    if (result.last_channel >= 0) {
        emit function_chosen(result.last_channel);
    }
    if (result.clear_select_all) {
        emit select_all_cleared();
    }
    return result;
}

// ---- QAbstractTableModel ---------------------------------------------------------------

int ChannelGridModel::rowCount(const QModelIndex& parent) const {
    // A flat table: any valid parent has no children.
    return parent.isValid() || pending_ == nullptr ? 0 : facts_.channel_count;
}

int ChannelGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ChannelGridModel::data(const QModelIndex& index, int role) const {
    // checkIndex also turns away an index left over from a slot with more rows than the current
    // one.
    if (!index.isValid() || !checkIndex(index) || pending_ == nullptr) {
        return {};
    }
    const int c = index.row();
    const int column = index.column();
    const PendingChannel& channel = pending_->channels[c];
    const ChannelBoxes& boxes = boxes_[c];
    const QString channel_name = QStringLiteral("CH %1").arg(c + 1);

    if (role == Qt::TextAlignmentRole) {
        // Every cell is centred, answered before any other role.
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    }
    // Display, tooltip and accessible roles of a shunt channel's type cell come from shunt_data,
    // while EditRole and ChoicesRole still give the transducer type, so an opened type editor
    // keeps working.
    if (column == TypeColumn && shows_shunt(c) && role != Qt::EditRole && role != ChoicesRole) {
        return shunt_data(c, role);
    }
    if (role == Qt::AccessibleTextRole) {
        return header_text(column) + QChar(u' ') + channel_name;
    }
    switch (column) {
        case EnableColumn:
            if (role == Qt::CheckStateRole && enable_offered_[c]) {
                // Any non-zero enabled counts as ticked; a channel without Enable offered returns
                // nothing, so the view draws no check box.
                return channel.enabled != 0 ? Qt::Checked : Qt::Unchecked;
            }
            break;
        case ChannelColumn:
            if (role == Qt::DisplayRole) {
                return channel_name;
            }
            break;
        case ColorColumn:
            // EditRole gives the colour as well, so a colour editor reads what setData later
            // accepts; the tooltip is QColor's "#rrggbb" name.
            if (role == Qt::BackgroundRole || role == Qt::EditRole) {
                return to_qcolor(channel.color);
            }
            if (role == Qt::ToolTipRole) {
                return to_qcolor(channel.color).name();
            }
            break;
        case FunctionColumn:
            if (role == Qt::DisplayRole || role == Qt::EditRole) {
                return boxes.function_text;
            }
            if (role == ChoicesRole) {
                return function_choices(c);
            }
            if (role == Qt::ForegroundRole && !boxes.function_enabled) {
                // A disabled function is drawn in the palette's disabled text colour.
                return QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
            }
            break;
        case TypeColumn:
            if (role == Qt::DisplayRole) {
                // The shown text is type_cell, while EditRole gives the remembered drop-down
                // choice, so the two can differ.
                return boxes.type_cell;
            }
            if (role == Qt::EditRole) {
                return selected_type(c);
            }
            if (role == ChoicesRole) {
                return type_choices(c);
            }
            break;
        case DivisionColumn:
            if (role == Qt::DisplayRole) {
                // Number "5" with prefix P shows as "5 P"; with the no-prefix entry it shows as
                // "5".
                return channel.division_prefix == kNoPrefix
                           ? channel.division_text
                           : channel.division_text + QChar(u' ') + channel.division_prefix;
            }
            if (role == Qt::EditRole) {
                return channel.division_text;
            }
            if (role == PrefixRole) {
                return channel.division_prefix;
            }
            if (role == ChoicesRole) {
                return division_prefixes();
            }
            break;
        case OffsetColumn:
            if (role == Qt::DisplayRole || role == Qt::EditRole) {
                return channel.offset_text;
            }
            break;
        default:
            break;
    }
    return {};
}

QVariant ChannelGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::ToolTipRole)) {
        return header_text(section);
    }
    if (orientation == Qt::Vertical && role == Qt::DisplayRole) {
        // Rows are numbered from 1, matching "CH n".
        return section + 1;
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ChannelGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || !checkIndex(index) || pending_ == nullptr) {
        return Qt::NoItemFlags;
    }
    // Every valid cell is enabled and selectable; whether it is editable depends on its column.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const int c = index.row();
    switch (index.column()) {
        case EnableColumn:
            if (enable_offered_[c]) {
                flags |= Qt::ItemIsUserCheckable;
            }
            break;
        case FunctionColumn:
            // A function cell is editable only when its box is enabled and its list is not empty,
            // so the delegate never opens an empty function drop-down.
            if (boxes_[c].function_enabled && !function_choices(c).isEmpty()) {
                flags |= Qt::ItemIsEditable;
            }
            break;
        case TypeColumn:
            if (!type_choices(c).isEmpty()) {
                flags |= Qt::ItemIsEditable;
            }
            break;
        case DivisionColumn:
        case OffsetColumn:
            // Always marked editable; setData still refuses these while loading.
            flags |= Qt::ItemIsEditable;
            break;
        default:
            break;
    }
    return flags;
}

bool ChannelGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || !checkIndex(index) || pending_ == nullptr) {
        return false;
    }
    const int c = index.row();
    switch (index.column()) {
        case EnableColumn:
            if (role != Qt::CheckStateRole || !enable_offered_[c] || loading_) {
                return false;
            }
            // Anything but Checked, PartiallyChecked included, unticks the channel.
            set_channel_enabled(c, value.value<Qt::CheckState>() == Qt::Checked);
            return true;
        case ColorColumn:
            // Accepts both roles under which data gives the colour.
            if ((role != Qt::EditRole && role != Qt::BackgroundRole) ||
                !value.canConvert<QColor>()) {
                return false;
            }
            set_color(c, from_qcolor(value.value<QColor>()));
            return true;
        case FunctionColumn:
            // Only a choice from the channel's list counts as an edit.
            if (role != Qt::EditRole || !boxes_[c].function_enabled ||
                !function_choices(c).contains(value.toString())) {
                return false;
            }
            choose_function(c, value.toString());
            return true;
        case TypeColumn:
            if (role != Qt::EditRole || loading_ || !type_choices(c).contains(value.toString())) {
                return false;
            }
            choose_type(c, value.toString());
            return true;
        case DivisionColumn: {
            if (loading_) {
                return false;
            }
            const PendingChannel& channel = pending_->channels[c];
            // The delegate sends a two-item list; a plain string under EditRole changes only the
            // number, and PrefixRole changes only the prefix.
            if (role == Qt::EditRole && value.typeId() == QMetaType::QStringList) {
                // Number and prefix together, as the editor gives them.
                const QStringList parts = value.toStringList();
                // A list such as {"5"}, or one whose prefix is not offered, is refused and changes
                // nothing.
                if (parts.size() != 2 || !division_prefixes().contains(parts.at(1))) {
                    return false;
                }
                set_division(c, parts.at(0), parts.at(1));
                return true;
            }
            if (role == Qt::EditRole) {
                set_division(c, value.toString(), channel.division_prefix);
                return true;
            }
            if (role == PrefixRole && division_prefixes().contains(value.toString())) {
                set_division(c, channel.division_text, value.toString());
                return true;
            }
            return false;
        }
        case OffsetColumn:
            if (role != Qt::EditRole || loading_) {
                return false;
            }
            // The offset is stored as typed text, like the division number.
            set_offset(c, value.toString());
            return true;
        default:
            return false;
    }
}

}  // namespace quillon
