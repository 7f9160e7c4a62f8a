#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <vector>

#include "instrument/instrument_tables.h"

namespace quillon {

// One stored scan of a slot: its number, time text and the reading text of every
// channel (" " where the channel got no reading).
struct ScanRow {
    double scan_number = 0;
    QString time_text;
    std::array<QString, kMaxChannels> readings;
};

// The newest scans of one slot's run (at most kCapacity): the rows the data table
// window shows and the trend graph's hover readout looks up. A ring buffer, so an
// append costs the same at 10001 rows as at 10; as a table model it has one row per
// scan (oldest first) and the columns "Scan Cycle", "Time" and one per channel.
// Views over it follow every append at the same cost at any size: below capacity as an
// inserted last row; at capacity every row moves up by one (the oldest scan leaves the
// top, the new one takes the last row), announced by rowsShifted and a dataChanged over
// the whole table, with the row count unchanged.
class ScanRowTable final : public QAbstractTableModel {
    Q_OBJECT

  public:
    static constexpr int kCapacity = 10001;
    static constexpr int kScanColumn = 0;
    static constexpr int kTimeColumn = 1;
    static constexpr int kFirstChannelColumn = 2;

    explicit ScanRowTable(QObject* parent = nullptr);

    // Empties the table for a new run of a slot with channel_count channels (clamped
    // to 0..kMaxChannels).
    void reset(int channel_count);
    // Adds a scan at the end; at capacity the oldest scan goes.
    void append(ScanRow row);

    int size() const { return size_; }
    // Scans appended since the last reset, the ones no longer kept included: how many
    // scans the slot's run has taken, while the rows carry the scans' own numbers.
    double appended() const { return appended_; }
    bool empty() const { return size_ == 0; }
    int channel_count() const { return channel_count_; }
    // Row i, 0 = the oldest kept scan; i must be below size().
    const ScanRow& at(int i) const;
    // The kept scan with this number, or nullptr when it is not (or no longer) kept.
    const ScanRow* find_scan(double scan_number) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Horizontal: "Scan Cycle", "Time", "CH 1", ...; vertical: none.
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  signals:
    // At capacity: the rows moved up by this many positions (row i now holds what row
    // i + rows held), followed by dataChanged over the whole table.
    void rowsShifted(int rows);

  private:
    int storage_index(int i) const;

    std::vector<ScanRow> rows_;  // ring storage, reserved to kCapacity on first use
    int first_ = 0;              // index of the oldest row in rows_
    int size_ = 0;
    double appended_ = 0;
    int channel_count_ = 0;
    bool consecutive_ = true;  // every kept scan numbered one above the one before
};

}  // namespace quillon
