#include "acquisition/scan_rows.h"

#include "platform/number_text.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillon {

ScanRowTable::ScanRowTable(QObject* parent) : QAbstractTableModel(parent) {}

void ScanRowTable::reset(int channel_count) {
    beginResetModel();
    rows_.clear();  // keeps the reserved storage for the next run
    first_ = 0;
    size_ = 0;
    appended_ = 0;
    consecutive_ = true;
    channel_count_ = std::clamp(channel_count, 0, kMaxChannels);
    endResetModel();
}

int ScanRowTable::storage_index(int i) const {
    const int index = first_ + i;
    return index < kCapacity ? index : index - kCapacity;
}

void ScanRowTable::append(ScanRow row) {
    if (size_ > 0 && row.scan_number != at(size_ - 1).scan_number + 1) {
        consecutive_ = false;
    }
    appended_ += 1;
    if (size_ < kCapacity) {
        // Until the ring first fills, first_ is 0 and storage grows at its end.
        if (rows_.capacity() < static_cast<std::size_t>(kCapacity)) {
            rows_.reserve(kCapacity);
        }
        beginInsertRows(QModelIndex(), size_, size_);
        rows_.push_back(std::move(row));
        ++size_;
        endInsertRows();
        return;
    }

    // Full: the new scan takes the oldest scan's storage and every row moves up by
    // one. Views learn it as a change of every row's content, not as a removal and an
    // insertion: an item view's row header does work in proportion to the row count for
    // each removed or inserted row, while a content change only repaints what is shown.
    rows_[first_] = std::move(row);
    first_ = storage_index(1);
    emit rowsShifted(1);
    emit dataChanged(index(0, 0), index(size_ - 1, columnCount() - 1), {Qt::DisplayRole});
}

const ScanRow& ScanRowTable::at(int i) const {
    Q_ASSERT(i >= 0 && i < size_);
    return rows_[storage_index(i)];
}

const ScanRow* ScanRowTable::find_scan(double scan_number) const {
    if (size_ == 0) {
        return nullptr;
    }
    // Scans of a run are numbered consecutively, so the number gives the row at once;
    // a table appended with gaps in its numbering is searched instead.
    if (!consecutive_) {
        for (int i = 0; i < size_; ++i) {
            if (at(i).scan_number == scan_number) {
                return &at(i);
            }
        }
        return nullptr;
    }
    const double offset = scan_number - at(0).scan_number;
    if (offset >= 0 && offset < size_ && offset == std::trunc(offset)) {
        return &at(static_cast<int>(offset));
    }
    return nullptr;
}

int ScanRowTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : size_;
}

int ScanRowTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kFirstChannelColumn + channel_count_;
}

QVariant ScanRowTable::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) {
        return {};
    }
    const ScanRow& row = at(index.row());
    switch (index.column()) {
        case kScanColumn:
            return whole_number_text(row.scan_number);
        case kTimeColumn:
            return row.time_text;
        default:
            return row.readings[static_cast<std::size_t>(index.column() - kFirstChannelColumn)];
    }
}

QVariant ScanRowTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= columnCount()) {
        return {};
    }
    switch (section) {
        case kScanColumn:
            return QStringLiteral("Scan Cycle");
        case kTimeColumn:
            return QStringLiteral("Time");
        default:
            return QStringLiteral("CH %1").arg(section - kFirstChannelColumn + 1);
    }
}

Qt::ItemFlags ScanRowTable::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace quillon
