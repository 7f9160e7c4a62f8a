/*
 * Offers the record names a slot can be given and judges one typed for a slot. A text containing
 * "Record" is accepted for storing when no other listed slot already has that exact name and it
 * passes is_allowed_record_name; a text containing "NONE" or "database" stores nothing; anything
 * else is refused. Every refusal message shows the typed text and instrument names through shown.
 */
#include "records/record_naming.h"

#include <algorithm>

#include "platform/visible_text.h"
#include "records/record_database.h"

namespace quillon {

namespace {

// Typed text and instrument replies in a message, unable to act on the screen.
QString shown(const QString& text) {
    // Goes through std::string because visible_text works on one, then back to QString.
    return QString::fromStdString(visible_text(text.toStdString()));
}

}  // namespace

QStringList record_name_choices() {
    QStringList choices;
    // Record1 to Record10, then NONE.
    for (int n = 1; n <= 10; ++n) {
        choices << QStringLiteral("Record%1").arg(n);
    }
    choices << QStringLiteral("NONE");
    return choices;
}

RecordNameCheck choose_record_name(const QString& text, int slot,
                                   const std::array<QString, kSlotTableSize>& db_name,
                                   const QStringList& devices) {
    // value() gives an empty name for a slot beyond the device list.
    const QString instrument = shown(devices.value(slot));
    const auto refused = [](const QString& message) {
        return RecordNameCheck{RecordChoice::Refused, message};
    };
    // Tested first and case-sensitively, so "NONE Record" is a record name and "record1" is not.
    if (text.contains(QLatin1String("Record"))) {
        // Only slots that have a device are compared, capped at the table size: with 3 devices,
        // slots 0 to 2.
        const int bound = std::clamp(static_cast<int>(devices.size()), 0, kSlotTableSize);
        for (int other = 0; other < bound; ++other) {
            // An exact, case-sensitive match; the slot's own current name never counts against it.
            if (other != slot && db_name[other] == text) {
                return refused(
                    QStringLiteral("\"%1\" is already the record name of %2, and two instruments "
                                   "cannot store into one record file. Choose another record "
                                   "name for %3, or NONE to store nothing.")
                        .arg(shown(text), shown(devices.value(other)), instrument));
            }
        }
        if (!is_allowed_record_name(text)) {
            return refused(
                QStringLiteral(
                    "\"%1\" cannot be the record name of %2: a record name becomes a file name "
                    "in the record folder, so it may not start with a dot, hold \"..\", a slash, "
                    "a backslash, control or text-direction characters or any of < > : \" | ? *, "
                    "begin or end with a blank, or be longer than %3 bytes. Choose another "
                    "record name, or NONE to store nothing.")
                    // One pass, so a "%1" typed into the name stays as it is.
                    .arg(shown(text), instrument, QString::number(kMaxRecordNameBytes)));
        }
        return {RecordChoice::Store, QString()};
    }
    // Reached only by a text without "Record".
    if (text.contains(QLatin1String("NONE")) || text.contains(QLatin1String("database"))) {
        return {RecordChoice::NoStoring, QString()};
    }
    return refused(QStringLiteral("\"%1\" is not a record name: a record name contains "
                                  "\"Record\", as Record1 to Record10 do. Choose or type one "
                                  "for %2, or NONE to store nothing.")
                       .arg(shown(text), instrument));
}

}  // namespace quillon
