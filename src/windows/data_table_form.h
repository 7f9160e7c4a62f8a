#pragma once

#include <QHeaderView>
#include <QRect>
#include <QString>
#include <QWidget>
#include <array>

#include "acquisition/scan_rows.h"
#include "instrument/instrument_tables.h"

class QTabWidget;
class QTableView;

namespace quillon {

// Least column widths of a slot's scan table, in pixels (2000 and 1500 twips); a column
// is made wider when the view's font needs more room for a full time text or reading.
constexpr int kTimeColumnWidth = 133;
constexpr int kChannelColumnWidth = 100;

// The column header of a scan table: the model's titles ("Scan Cycle", "Time",
// "CH n") in its lower half and, above them, one merged heading per group of columns:
// "Scan" over the scan number and time, "Channel" over the channel columns. The
// merged headings follow column resizes and horizontal scrolling.
class ScanTableHeader final : public QHeaderView {
    Q_OBJECT

  public:
    explicit ScanTableHeader(QWidget* parent = nullptr);

    // The merged heading over a column: its title and the first and last column it
    // spans.
    struct Band {
        QString title;
        int first = 0;
        int last = 0;
    };
    Band band(int logical_index) const;
    // Where the merged heading over a column is drawn, in viewport coordinates.
    QRect band_rect(int logical_index) const;

    QSize sizeHint() const override;

  protected:
    void paintSection(QPainter* painter, const QRect& rect, int logical_index) const override;
};

// The window "DATA TABLE": one tab per bound instrument, each a table of the scans
// taken in the current run (scan number, time, one column per channel). The tables are
// views of the slots' scan rows, so the window shows the run's rows up to now when it
// opens and grows with the run whether it is open or not. Modeless, above every other
// window.
class DataTableForm final : public QWidget {
    Q_OBJECT

  public:
    // Builds the window for the bound instruments in instruments (found_count,
    // connect_scan_device, slot channel counts) over the slots' scan rows. A bound
    // slot whose table is still empty is laid out for its instrument's channel count.
    DataTableForm(const InstrumentTables& instruments,
                  std::array<ScanRowTable, kSlotTableSize>& value_grid, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    // The table of slot s (0 to 3).
    QTableView* grid(int slot) const { return grids_.at(static_cast<std::size_t>(slot)); }

  private:
    QTabWidget* tabs_ = nullptr;
    std::array<QTableView*, kSlotCount> grids_{};
};

}  // namespace quillon
