#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <vector>

#include "acquisition/channel_statistics.h"
#include "scan/channel_readback.h"
#include "scan/settings_model.h"

namespace quillon {

// The unit a channel's readings come in, from its function ("DCV" gives "V"); empty
// where the meter's setting decides (temperatures) or the function has none.
QString function_unit(const QString& function);

// A figure as the statistics table shows it: scientific like the readings, with the
// channel's unit after a blank when it has one.
QString figure_text(double value, const QString& unit);

// The statistics table of one slot's channel tab: one row per channel that takes a
// reading, with its caption, its newest reading and the run's figures of it, which
// it reads from the window's RunStatistics (fed before the table is told of a scan).
class ChannelStatisticsModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column {
        ChannelColumn,
        ReadingColumn,
        CountColumn,
        MinimumColumn,
        MaximumColumn,
        MeanColumn,
        DeviationColumn,
        OverBlankColumn,
        ColumnCount
    };

    // Figures must outlive the model.
    ChannelStatisticsModel(const RunStatistics& figures, int slot, QObject* parent = nullptr);

    // The slot's channel table was laid out: the measuring channels of the plan, each
    // with its caption and the unit of its function, no reading yet.
    void lay_out(const ChannelTableLayout& layout, const ChannelPlan& plan,
                 const std::array<ChannelSetting, kChannelTableSize>& channels);
    // A scan of this slot: newest readings and figures. Scans of other slots are not
    // this table's.
    void show_scan(const Scan& scan);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  private:
    struct Row {
        int channel = 0;
        QString caption;
        QString unit;
        QString reading;
    };
    QString text(const Row& row, int column) const;

    const RunStatistics& figures_;
    int slot_;
    std::vector<Row> rows_;
};

}  // namespace quillon
