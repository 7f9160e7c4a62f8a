#pragma once

#include <cstdint>

namespace quillon {

// The record browser's page bounds: pages of 1000 scan numbers (1 to 1000, 1001 to
// 2000, ...) over a file of record_total rows, and which of "Previous", "Next" and
// "CSV" may be used. Showing a page is open_file (or next / previous) followed, once
// the file is tidied and counted, by fit_to_total or, for a file without rows, empty.
class RecordPager {
  public:
    static constexpr std::int64_t kPageRows = 1000;

    // "Open": the first page of a file whose size is not known yet.
    void open_file();
    // The file holds total rows: a file of more than 1000 rows gets its first page
    // once (page_last -1 becomes 1000, "Next" on); a smaller one is shown whole and
    // does not page.
    void fit_to_total(std::int64_t total);
    // The file has no rows: nothing to page or export.
    void empty();

    // "Next" and "Previous": the neighbouring page; the caller shows it afterwards.
    void next();
    void previous();

    std::int64_t page_first() const { return page_first_; }
    std::int64_t page_last() const { return page_last_; }
    std::int64_t record_total() const { return record_total_; }
    // Rows the page's grid holds below its titles (scan numbers first to last).
    std::int64_t page_rows() const;
    // Whether the page on show is the file's last (an export stops after it).
    bool at_last_page() const { return page_last_ >= record_total_; }

    bool next_enabled() const { return next_enabled_; }
    bool previous_enabled() const { return previous_enabled_; }
    bool csv_enabled() const { return csv_enabled_; }

  private:
    std::int64_t page_first_ = 1;
    std::int64_t page_last_ = -1;
    std::int64_t record_total_ = 0;
    bool next_enabled_ = false;
    bool previous_enabled_ = false;
    bool csv_enabled_ = false;
};

}  // namespace quillon
