#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "scan/channel_grid_rules.h"
#include "scan/settings_model.h"

namespace quillon {

// The settings grid's copy object: one copied cell of the "Function" column and the
// range in which copying and pasting are allowed. Flags use true/false.
struct MsFlexCopy {
    std::int16_t dev_list = 0;  // slot the cell was copied from
    bool enableCopy = false;    // a cell has been copied
    std::int16_t rowPosUplmt = 0;
    std::int16_t rowPosLwlmt = 0;
    std::int16_t colPosUplmt = 0;
    std::int16_t colPosLwlmt = 0;
    std::int16_t row = 0;  // grid row and column of the copied cell
    std::int16_t col = 0;
    QString value = QStringLiteral("0");  // text of the copied cell

    // Row and column inside the copy range, all limits inclusive.
    bool IsSelectCpyRange(int row_select, int col_select) const;
    // May funTxt be pasted into grid row row_index? Never into a row whose function box
    // is disabled; a text containing "4W" (case-sensitive) only up to rowPosUplmt / 2.
    bool chck4Wsafe(int row_index, const QString& funTxt, bool bEnable) const;
    // The diagnostic text "row = 2 col = 3 value = DCV".
    QString PrintMsgbo() const;
};

// The grid column the copy object works on ("Function").
inline constexpr int kFunctionColumn = 3;

// The copy object with the copy range of a slot (the settings window takes the range of
// the slot it shows): rows 1 to 20 when the slot has 20 channels, else 1 to 10; the
// "Function" column only.
MsFlexCopy make_grid_copy(int channel_count);

// The grid's current selection: Row/Col the current cell, RowSel/ColSel the other corner.
struct GridSelection {
    int row = 0;
    int row_sel = 0;
    int col = 0;
    int col_sel = 0;
};

// Message shown when copying or pasting fails.
inline const QString kGridCopyErrorMessage = QStringLiteral("複製時發生了錯誤!");

enum class GridCopyOutcome {
    Ignored,  // nothing done: the key goes on to the grid
    Done,     // done: the key is swallowed
    Error,    // failed part way: show kGridCopyErrorMessage (what was done stays)
};

// Ctrl+C: when the current cell is in the copy range, the copy object keeps the slot,
// the cell and its text and copying is on. A row beyond the slot's channels has no
// function to copy: Error.
GridCopyOutcome copy_grid_cell(MsFlexCopy& copy, int current_slot, const GridSelection& selection,
                               const QString& cell_text, int channel_count);

// What a paste did.
struct PasteResult {
    GridCopyOutcome outcome = GridCopyOutcome::Ignored;
    // Channels that took "DCI"/"ACI", in paste order: the window opens the shunt window
    // for each (shunt_edit_channel = the channel).
    std::vector<int> shunt_channels;
    int last_channel = -1;          // shunt_edit_channel after the paste (-1: unchanged)
    bool clear_select_all = false;  // a partner's "Enable" box was cleared
};

// Ctrl+V: only for the slot the cell came from, in the copied column (current cell and
// other corner), rows Row to RowSel (either direction) inside the row range, with a cell
// copied. Each row that passes chck4Wsafe against its function box's state at that
// moment takes the copied text through choose_function (so a 4-wire text locks partners
// that later rows then skip). A row beyond the slot's channels ends the paste: Error.
PasteResult paste_grid_cells(const MsFlexCopy& copy, int current_slot,
                             const GridSelection& selection, PendingSetup& pending,
                             GridBoxes& boxes, int card_type, int channel_count, bool loading);

}  // namespace quillon
