/*
 * Keeps the record browser's page bounds and button states as counters and touches no file. Pages
 * step by kPageRows, and the last page is trimmed to record_total_: a file of 2500 rows pages 1 to
 * 1000, 1001 to 2000, then 2001 to 2500.
 */
#include "records/record_paging.h"

#include <algorithm>

namespace quillon {

void RecordPager::open_file() {
    page_first_ = 1;
    page_last_ = -1;
    // The first page has nothing before it, whatever page of another file was shown.
    previous_enabled_ = false;
}

void RecordPager::fit_to_total(std::int64_t total) {
    record_total_ = total;
    if (total > kPageRows) {
        // Only the -1 left by open_file is replaced, so a refit after next or previous keeps the
        // page on show.
        if (page_last_ == -1) {
            page_last_ = kPageRows;
            next_enabled_ = true;
        }
    } else {
        page_last_ = total;
        next_enabled_ = false;
        previous_enabled_ = false;
    }
    csv_enabled_ = true;
}

void RecordPager::empty() {
    record_total_ = 0;
    csv_enabled_ = false;
    next_enabled_ = false;
    previous_enabled_ = false;
}

void RecordPager::next() {
    page_first_ = page_last_ + 1;
    previous_enabled_ = page_first_ != 1;
    // Strict: with 2000 rows, the step from the first page lands on 2000 through the else branch
    // and turns Next off.
    if (page_last_ + kPageRows < record_total_) {
        page_last_ += kPageRows;
        next_enabled_ = true;
    } else {
        page_last_ = record_total_;
        next_enabled_ = false;
    }
}

void RecordPager::previous() {
    page_last_ = page_first_ - 1;
    next_enabled_ = page_last_ != record_total_;
    if (page_first_ - kPageRows <= 1) {
        page_first_ = 1;
        previous_enabled_ = false;
    } else {
        page_first_ -= kPageRows;
        previous_enabled_ = true;
    }
}

std::int64_t RecordPager::page_rows() const {
    // Clamped at zero, so the -1 before fit_to_total gives no rows instead of -1.
    return std::max<std::int64_t>(page_last_ - page_first_ + 1, 0);
}

}  // namespace quillon
