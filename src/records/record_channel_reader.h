#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "records/record_database.h"

namespace quillon {

// One channel of a record file read for the record plot: the file tidied and counted
// first (as a run's open does), then the channel's texts over a range of scan numbers,
// a page of rows per query.
class RecordChannelReader {
  public:
    // Opens the file, deletes its rows without a number and renumbers the rest 1, 2,
    // 3 ... in row order (the file changes); returns the number of rows.
    DbResult<std::int64_t> open_and_tidy(const QString& path);

    // The texts of channel (0 = Ch1 … 19 = Ch20) for scans first to last: element k
    // is scan first + k, nothing where the file holds no row of that number, a null
    // text where the field is NULL. Rows whose number lies outside the range, or that
    // repeat a number, are left out.
    DbResult<std::vector<std::optional<QString>>> channel_texts(int channel, std::int64_t first,
                                                                std::int64_t last);

    void close() { (void)db_.close(); }

  private:
    RecordDatabase db_;
};

// The number of rows of a record file, as it is (nothing tidied).
DbResult<std::int64_t> count_record_rows(const QString& path);

// The text of channel (0 … 19) in the row numbered number; nothing when there is no
// such row. The file is opened and closed again.
DbResult<std::optional<QString>> stored_channel_text(const QString& path, int channel,
                                                     std::int64_t number);

}  // namespace quillon
