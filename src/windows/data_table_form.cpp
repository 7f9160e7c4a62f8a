#include "windows/data_table_form.h"

#include <QAbstractItemModel>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace quillon {

namespace {

constexpr int kTabCount = kSlotCount;
constexpr int kCaptionLength = 10;
constexpr QSize kWindowSize(800, 480);

// Keeps a table on its newest row while the operator leaves it at the bottom; one who
// has scrolled up keeps the same scans in sight while the oldest rows drop off the top.
class NewestRowFollower final : public QObject {
  public:
    NewestRowFollower(QTableView* view, ScanRowTable* table) : QObject(view), view_(view) {
        connect(table, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this] { follow_ = at_bottom(); });
        connect(table, &QAbstractItemModel::rowsInserted, this, [this] {
            if (follow_) {
                view_->scrollToBottom();
            }
        });
        connect(table, &ScanRowTable::rowsShifted, this, [this](int rows) {
            if (!at_bottom()) {
                scroll_up(rows);
            }
        });
    }

  private:
    bool at_bottom() const {
        const QScrollBar* bar = view_->verticalScrollBar();
        return bar->value() >= bar->maximum();
    }

    void scroll_up(int rows) {
        QScrollBar* bar = view_->verticalScrollBar();
        const int step = view_->verticalScrollMode() == QAbstractItemView::ScrollPerItem
                             ? rows
                             : rows * view_->verticalHeader()->defaultSectionSize();
        bar->setValue(std::max(bar->minimum(), bar->value() - step));
    }

    QTableView* view_;
    bool follow_ = true;
};

// Room for a text in a cell of the view: the text and the cell's margins.
int fitting_width(const QTableView* view, const QString& sample, int least) {
    constexpr int kCellMargins = 12;
    return std::max(least, view->fontMetrics().horizontalAdvance(sample) + kCellMargins);
}

void lay_out_columns(QTableView* view) {
    const int columns = view->model()->columnCount();
    if (columns > ScanRowTable::kTimeColumn) {
        view->setColumnWidth(
            ScanRowTable::kTimeColumn,
            fitting_width(view, QStringLiteral("0000/00/00 00:00:00:000"), kTimeColumnWidth));
    }
    const int channel_width =
        fitting_width(view, QStringLiteral("-0.000000E+00"), kChannelColumnWidth);
    for (int column = ScanRowTable::kFirstChannelColumn; column < columns; ++column) {
        view->setColumnWidth(column, channel_width);
    }
}

QTableView* make_grid(QWidget* parent, int slot, ScanRowTable& table) {
    auto* view = new QTableView(parent);
    view->setObjectName(QStringLiteral("MSFlexGrid1_%1").arg(slot));
    auto* header = new ScanTableHeader(view);
    view->setHorizontalHeader(header);
    view->setModel(&table);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    lay_out_columns(view);
    // A new run empties the table and may change its channel count: lay it out again
    // after the header has rebuilt its sections.
    QObject::connect(&table, &QAbstractItemModel::modelReset, view,
                     [view] { lay_out_columns(view); });
    new NewestRowFollower(view, &table);
    return view;
}

}  // namespace

ScanTableHeader::ScanTableHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(false);
    setSectionsMovable(false);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignCenter);
    // A resize moves the centre of the merged heading over the resized column and
    // every other column of its group, not only the area right of the resize.
    connect(this, &QHeaderView::sectionResized, viewport(), qOverload<>(&QWidget::update));
}

ScanTableHeader::Band ScanTableHeader::band(int logical_index) const {
    const int last_column = std::max(count() - 1, 0);
    if (logical_index < ScanRowTable::kFirstChannelColumn) {
        return {QStringLiteral("Scan"), 0,
                std::min(ScanRowTable::kFirstChannelColumn - 1, last_column)};
    }
    return {QStringLiteral("Channel"), ScanRowTable::kFirstChannelColumn, last_column};
}

QRect ScanTableHeader::band_rect(int logical_index) const {
    const Band spanned = band(logical_index);
    const int left = sectionViewportPosition(spanned.first);
    const int right = sectionViewportPosition(spanned.last) + sectionSize(spanned.last);
    return {left, 0, right - left, viewport()->height() / 2};
}

QSize ScanTableHeader::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    size.setHeight(2 * size.height());
    return size;
}

void ScanTableHeader::paintSection(QPainter* painter, const QRect& rect, int logical_index) const {
    const int band_height = rect.height() / 2;
    QHeaderView::paintSection(painter, rect.adjusted(0, band_height, 0, 0), logical_index);

    // This column's share of the merged heading: the whole heading drawn, clipped to
    // the column, so the pieces join into one cell with one centred title.
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = band_rect(logical_index);
    option.rect.moveTop(rect.top());
    option.rect.setHeight(band_height);
    option.section = logical_index;
    option.text = band(logical_index).title;
    option.textAlignment = Qt::AlignCenter;
    option.position = QStyleOptionHeader::OnlyOneSection;
    option.selectedPosition = QStyleOptionHeader::NotAdjacent;
    option.sortIndicator = QStyleOptionHeader::None;
    option.orientation = Qt::Horizontal;
    if (isEnabled()) {
        option.state |= QStyle::State_Enabled;
    }
    painter->save();
    painter->setClipRect(QRect(rect.left(), rect.top(), rect.width(), band_height),
                         Qt::IntersectClip);
    style()->drawControl(QStyle::CE_Header, &option, painter, this);
    painter->restore();
}

DataTableForm::DataTableForm(const InstrumentTables& instruments,
                             std::array<ScanRowTable, kSlotTableSize>& value_grid, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("DATA_Table"));
    setWindowTitle(QStringLiteral("DATA TABLE"));
    resize(kWindowSize);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("SSTab1"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);

    const int bound = std::clamp<int>(instruments.found_count, 0, kTabCount);
    for (int slot = 0; slot < kTabCount; ++slot) {
        ScanRowTable& table = value_grid[static_cast<std::size_t>(slot)];
        const int channels = instruments.slot_table[static_cast<std::size_t>(slot)].channel_count;
        if (slot < bound && table.empty() && table.channel_count() != channels) {
            table.reset(channels);
        }
        QTableView* view = make_grid(tabs_, slot, table);
        grids_[static_cast<std::size_t>(slot)] = view;
        const QString caption = slot < instruments.connect_scan_device.size()
                                    ? instruments.connect_scan_device.at(slot).left(kCaptionLength)
                                    : QString();
        tabs_->addTab(view, caption);
        tabs_->setTabVisible(slot, slot < bound);
    }
    tabs_->setCurrentIndex(0);
}

}  // namespace quillon
