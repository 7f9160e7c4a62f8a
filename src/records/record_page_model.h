#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "records/record_database.h"

namespace quillon {

// The record browser's grid: one page of a record file, a row per scan number from the
// page's first to its last, with the columns "Scan Cycle" (NUM), "Time" and "CH 1" to
// "CH 20". A scan number without a row in the file shows as an empty row; a field
// that holds nothing shows as an empty cell. A cell shows at most kCellChars characters
// of its field, then an ellipsis: a reading is short, and a field of megabytes (a file
// from elsewhere) would take the grid minutes to lay out.
class RecordPageModel final : public QAbstractTableModel {
    Q_OBJECT

  public:
    static constexpr int kColumnCount = kRecordFieldCount;
    static constexpr int kCellChars = 64;
    // Rows for set_page are read cut to this many characters: one more than a cell
    // shows tells a longer field.
    static constexpr int kReadChars = kCellChars + 1;
    using Fields = std::array<QString, kRecordFieldCount>;

    explicit RecordPageModel(QObject* parent = nullptr);

    // A page filled as its rows are read: scan numbers first .. first + count - 1, each
    // from the row that carries its number (rows with other numbers are left out); a field
    // longer than kCellChars shows its start and "…". The texts of all cells are kept in
    // one buffer.
    class Page {
      public:
        Page(std::int64_t first, std::int64_t count);
        // A row read with its fields cut to kReadChars characters.
        void place(const CutRow& row);

      private:
        friend class RecordPageModel;
        // A cell's text in text_; size -1 for a scan number without a row.
        struct Span {
            std::int32_t start = 0;
            std::int32_t size = -1;
        };
        std::int64_t first_;
        QString text_;
        std::vector<Span> cells_;  // kColumnCount per row
    };

    // Shows the page.
    void set_page(Page&& page);
    // No rows.
    void clear();

    std::int64_t first_number() const { return page_.first_; }
    // The text a cell shows, valid until the next page: null for a scan number without a
    // row, empty for a field that holds nothing.
    QStringView cell(int row, int column) const;
    // The texts the cells of a row show.
    Fields fields(int row) const;
    // The column titles: "Scan Cycle", "Time", "CH 1" ... "CH 20".
    static const Fields& titles();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    Page page_{1, 0};
};

}  // namespace quillon
