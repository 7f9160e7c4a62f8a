/*
 * Builds one slot's statistics table. lay_out turns the plan's measuring channels into rows
 * holding caption, unit and an empty reading. show_scan copies each row's newest reading from a
 * scan of the same slot. text then reads count, extremes, mean, deviation and overload/blank
 * tallies from the shared RunStatistics each time a cell is asked for. Because the figures are
 * never cached in the rows, RunStatistics has to be fed before show_scan emits dataChanged, or
 * views repaint stale figures.
 */
#include "windows/channel_statistics_model.h"

#include <algorithm>
#include <utility>

#include "platform/number_text.h"

namespace quillon {

// Trims the name with trim_blanks and then compares it exactly, case included, against the table;
// any name not listed gives an empty unit. For example, " DCI " becomes "DCI" and yields "A",
// while a temperature function yields "".
QString function_unit(const QString& function) {
    static const std::pair<const char*, const char*> kUnits[] = {
        {"DCV", "V"}, {"ACV", "V"},   {"DCI", "A"}, {"ACI", "A"},    {"2W", "Ω"},
        {"4W", "Ω"},  {"FREQ", "Hz"}, {"PER", "s"}, {"PERIOD", "s"},
    };
    const QString name = trim_blanks(function);
    for (const auto& [from, unit] : kUnits) {
        if (name == QLatin1String(from)) {
            return QString::fromUtf8(unit);
        }
    }
    return {};
}

QString figure_text(double value, const QString& unit) {
    // E notation with six digits after the point: 0.0123 gives "1.230000E-02", and with unit "V"
    // the result is "1.230000E-02 V".
    const QString number = QString::number(value, 'E', 6);
    return unit.isEmpty() ? number : number + u' ' + unit;
}

ChannelStatisticsModel::ChannelStatisticsModel(const RunStatistics& figures, int slot,
                                               QObject* parent)
    : QAbstractTableModel(parent), figures_(figures), slot_(slot) {}

void ChannelStatisticsModel::lay_out(
    const ChannelTableLayout& layout, const ChannelPlan& plan,
    const std::array<ChannelSetting, kChannelTableSize>& channels) {
    // The reset brackets the whole rebuild so attached views drop their old rows; a plan with no
    // measuring channel leaves the table with no rows.
    beginResetModel();
    rows_.clear();
    // The bound is the smallest of the three counts, so layout.cells is never indexed past its
    // end: a plan of 20 channels over 16 cells lays out at most channels 0 to 15.
    const int count =
        std::min({plan.channel_count, kMaxChannels, static_cast<int>(layout.cells.size())});
    for (int c = 0; c < count; ++c) {
        if (plan.measuring[c]) {
            rows_.push_back({c, layout.cells[static_cast<std::size_t>(c)].caption,
                             function_unit(channels[c].channel_function), QString()});
        }
    }
    endResetModel();
}

void ChannelStatisticsModel::show_scan(const Scan& scan) {
    // Scans of other slots are ignored. An empty table is skipped too, which also keeps rowCount()
    // - 1 from becoming -1 in the dataChanged range below.
    if (scan.slot != slot_ || rows_.empty()) {
        return;
    }
    for (Row& row : rows_) {
        row.reading = scan.readings[row.channel];
    }
    // Covers the Reading column through the last column, because a new scan changes both the
    // reading and every figure read from RunStatistics; the caption column never changes here.
    emit dataChanged(index(0, ReadingColumn), index(rowCount() - 1, ColumnCount - 1),
                     {Qt::DisplayRole});
}

int ChannelStatisticsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ChannelStatisticsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString ChannelStatisticsModel::text(const Row& row, int column) const {
    const ChannelStatistics& figures = figures_.channel(slot_, row.channel);
    // Minimum, maximum and mean stay blank until at least one reading is counted. The deviation is
    // blank whenever standard_deviation gives no value, while Count and Over / Blank always show
    // numbers, "0" and "0 / 0" at first.
    const bool any = figures.count() > 0;
    switch (column) {
        case ChannelColumn:
            return row.caption;
        case ReadingColumn:
            return row.reading;
        case CountColumn:
            return QString::number(figures.count());
        case MinimumColumn:
            return any ? figure_text(figures.minimum(), row.unit) : QString();
        case MaximumColumn:
            return any ? figure_text(figures.maximum(), row.unit) : QString();
        case MeanColumn:
            return any ? figure_text(figures.mean(), row.unit) : QString();
        case DeviationColumn: {
            const std::optional<double> deviation = figures.standard_deviation();
            return deviation ? figure_text(*deviation, row.unit) : QString();
        }
        case OverBlankColumn:
            return QStringLiteral("%1 / %2").arg(figures.overloads()).arg(figures.blanks());
        default:
            return {};
    }
}

QVariant ChannelStatisticsModel::data(const QModelIndex& index, int role) const {
    // Rows past the table and columns past the last give no data, so a stale index from a view
    // reads nothing.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            return text(rows_[static_cast<std::size_t>(index.row())], index.column());
        case Qt::TextAlignmentRole:
            // The caption reads left-aligned and every numeric column right-aligned, all centred
            // vertically.
            return static_cast<int>(
                (index.column() == ChannelColumn ? Qt::AlignLeft : Qt::AlignRight) |
                Qt::AlignVCenter);
        default:
            return {};
    }
}

QVariant ChannelStatisticsModel::headerData(int section, Qt::Orientation orientation,
                                            int role) const {
    static const char* const kHeadings[ColumnCount] = {
        "Channel", "Reading", "Count", "Min", "Max", "Mean", "Std Dev (n-1)", "Over / Blank",
    };
    // Vertical headers, roles other than display and out-of-range sections fall back to the base
    // class; the horizontal display text comes from kHeadings, indexed in Column order.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= ColumnCount) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return QString::fromLatin1(kHeadings[section]);
}

}  // namespace quillon
