/*
 * Copies one cell of the channel grid's Function column and pastes it into a range of rows.
 * make_grid_copy sets the copyable rows from the card's channel count. copy_grid_cell records the
 * slot, cell and text. paste_grid_cells acts only on that slot and column, replaying
 * choose_function on each row that passes the 4-wire check. Rows are 1-based, so a row's channel
 * is row - 1.
 */
#include "scan/grid_copy.h"

namespace quillon {

bool MsFlexCopy::IsSelectCpyRange(int row_select, int col_select) const {
    return colPosLwlmt <= col_select && col_select <= colPosUplmt && rowPosLwlmt <= row_select &&
           row_select <= rowPosUplmt;
}

bool MsFlexCopy::chck4Wsafe(int row_index, const QString& funTxt, bool bEnable) const {
    if (!bEnable) {
        return false;
    }
    // With rowPosUplmt 20, row 10 passes (10 >= 10), while row 11 refuses any text containing
    // "4W".
    return rowPosUplmt / 2.0 >= row_index || !funTxt.contains(u"4W");
}

QString MsFlexCopy::PrintMsgbo() const {
    return QStringLiteral("row = %1 col = %2 value = %3").arg(row).arg(col).arg(value);
}

MsFlexCopy make_grid_copy(int channel_count) {
    MsFlexCopy copy;
    copy.rowPosLwlmt = 1;
    // Any count other than 20 gets 10 rows, and only the Function column is copyable.
    copy.rowPosUplmt = channel_count == 20 ? 20 : 10;
    copy.colPosLwlmt = kFunctionColumn;
    copy.colPosUplmt = kFunctionColumn;
    return copy;
}

GridCopyOutcome copy_grid_cell(MsFlexCopy& copy, int current_slot, const GridSelection& selection,
                               const QString& cell_text, int channel_count) {
    if (!copy.IsSelectCpyRange(selection.row, selection.col)) {
        return GridCopyOutcome::Ignored;
    }
    // A row inside the range but past the slot's channels is an error and leaves the copy
    // unchanged.
    if (selection.row > channel_count) {
        return GridCopyOutcome::Error;
    }
    copy.dev_list = static_cast<std::int16_t>(current_slot);
    copy.col = static_cast<std::int16_t>(selection.col);
    copy.row = static_cast<std::int16_t>(selection.row);
    copy.value = cell_text;
    copy.enableCopy = true;
    return GridCopyOutcome::Done;
}

PasteResult paste_grid_cells(const MsFlexCopy& copy, int current_slot,
                             const GridSelection& selection, PendingSetup& pending,
                             GridBoxes& boxes, int card_type, int channel_count, bool loading) {
    PasteResult result;
    auto in_rows = [&](int row) { return copy.rowPosLwlmt <= row && row <= copy.rowPosUplmt; };
    // Both ends of the selection must lie in the copied column, within the row range, on the slot
    // the copy came from.
    if (copy.dev_list != current_slot || !copy.enableCopy || selection.col != copy.col ||
        selection.col_sel != copy.col || !in_rows(selection.row) || !in_rows(selection.row_sel)) {
        return result;
    }
    // Walks toward row_sel in either direction with both ends included: rows 5 to 3 paste 5, 4 and
    // 3.
    const int step = selection.row_sel < selection.row ? -1 : 1;
    for (int row = selection.row;; row += step) {
        const int channel = row - 1;
        // Rows already pasted stay changed when a later row fails.
        if (channel >= channel_count || channel >= kMaxChannels) {
            // A range wider than the slot: it has no such channel.
            result.outcome = GridCopyOutcome::Error;
            return result;
        }
        // A disabled drop-down (a locked 4-wire partner) is skipped, not an error.
        if (copy.chck4Wsafe(row, copy.value, boxes[channel].function_enabled)) {
            boxes[channel].function_text = copy.value;
            const FunctionChoice choice = choose_function(pending, boxes, card_type, channel_count,
                                                          channel, copy.value, loading);
            if (choice.open_shunt_window) {
                result.shunt_channels.push_back(channel);
            }
            result.clear_select_all = result.clear_select_all || choice.clear_select_all;
            result.last_channel = channel;
        }
        if (row == selection.row_sel) {
            break;
        }
    }
    result.outcome = GridCopyOutcome::Done;
    return result;
}

}  // namespace quillon
