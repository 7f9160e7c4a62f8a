#include "records/record_naming.h"

#include <algorithm>

#include "records/record_database.h"

namespace quillon {

QStringList record_name_choices() {
    QStringList choices;
    for (int n = 1; n <= 10; ++n) {
        choices << QStringLiteral("Record%1").arg(n);
    }
    choices << QStringLiteral("NONE");
    return choices;
}

RecordChoice choose_record_name(const QString& text, int slot,
                                const std::array<QString, kSlotTableSize>& db_name,
                                int bound_count) {
    if (text.contains(QLatin1String("Record"))) {
        const int bound = std::clamp(bound_count, 0, kSlotTableSize);
        for (int other = 0; other < bound; ++other) {
            if (other != slot && db_name[other] == text) {
                return RecordChoice::Refused;
            }
        }
        return is_allowed_record_name(text) ? RecordChoice::Store : RecordChoice::Refused;
    }
    if (text.contains(QLatin1String("NONE")) || text.contains(QLatin1String("database"))) {
        return RecordChoice::NoStoring;
    }
    return RecordChoice::FallBack;
}

}  // namespace quillon
