#pragma once

#include <QString>
#include <QStringList>
#include <array>

#include "instrument/instrument_tables.h"

namespace quillon {

// The choices every slot's box of the "Data Save" window lists: "Record1" to
// "Record10", then "NONE" (no storing).
QStringList record_name_choices();
// What a box shows for a slot that stores nothing.
inline const QString kNoRecordPlaceholder = QStringLiteral("Please choice a database");
// The message for a text that cannot be a slot's record name.
inline const QString kOtherRecordMessage = QStringLiteral("Please select other Record.");

// What a text typed or picked in the box of a slot makes of the slot's record name.
enum class RecordChoice {
    Store,      // the text is the slot's record name
    NoStoring,  // "NONE" or the placeholder: the slot stores nothing ("0")
    Refused,    // kOtherRecordMessage; the slot keeps its name
    FallBack,   // kOtherRecordMessage; the box falls back to its first choice, "Record1"
};

// A text that contains "Record" is a record name unless another bound slot (0 to
// bound_count - 1) has it already, which would make two slots append to one file, or
// it is no plain file name (is_allowed_record_name). A text with "NONE" or "database"
// switches storing off; any other text falls back. Comparisons are case-sensitive.
RecordChoice choose_record_name(const QString& text, int slot,
                                const std::array<QString, kSlotTableSize>& db_name,
                                int bound_count);

}  // namespace quillon
