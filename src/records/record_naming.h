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

// What a text typed or picked in the box of a slot makes of the slot's record name.
enum class RecordChoice {
    Store,      // the text is the slot's record name
    NoStoring,  // "NONE" or the placeholder: the slot stores nothing ("0")
    Refused,    // the slot keeps the choice it had
};

struct RecordNameCheck {
    RecordChoice choice = RecordChoice::Refused;
    // For Refused: the text, the instrument, why, and what to choose instead.
    QString message;
};

// devices: the descriptions of the bound instruments in slot order. A text that
// contains "Record" is a record name unless another bound slot has it already, which
// would make two instruments append to one file, or it is no plain file name
// (is_allowed_record_name). A text with "NONE" or "database" switches storing off; any
// other text is refused. Comparisons are case-sensitive.
RecordNameCheck choose_record_name(const QString& text, int slot,
                                   const std::array<QString, kSlotTableSize>& db_name,
                                   const QStringList& devices);

}  // namespace quillon
