#pragma once

#include <QString>

#include "acquisition/scan_rows.h"

namespace quillon::testing {

// A scan whose readings name their scan and channel ("7.3" = scan 7, channel index 3),
// so a row moved to the wrong place or a channel read from the wrong column shows.
inline ScanRow sample_scan_row(double number, int channels = 10) {
    ScanRow row;
    row.scan_number = number;
    row.time_text = QStringLiteral("2024/5/6 12:00:%1").arg(number);
    for (int c = 0; c < kMaxChannels; ++c) {
        row.readings[c] = c < channels ? QStringLiteral("%1.%2").arg(number).arg(c) : " ";
    }
    return row;
}

}  // namespace quillon::testing
