#include "windows/data_table_form.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QScopedValueRollback>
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

// Keeps a table on its newest scan while the operator leaves it at the bottom: the
// window opens on the newest scan and follows the run, also on a tab not shown. One who
// scrolls away keeps the same scans in sight, also while the oldest rows drop off the
// top, until scrolling back to the bottom.
class NewestRowFollower final : public QObject {
  public:
    NewestRowFollower(QTableView* view, ScanRowTable* table) : QObject(view), view_(view) {
        QScrollBar* bar = view->verticalScrollBar();
        // Where the operator, the keyboard or a shrinking range takes the view decides.
        connect(bar, &QScrollBar::valueChanged, this, [this] {
            if (!adjusting_) {
                following_ = at_bottom();
            }
        });
        // New rows or a resized view move the bottom; a following view goes with it.
        // The range is laid out after the rows arrive, also for a hidden view. A view
        // that shows every row has nothing to scroll away from.
        connect(bar, &QScrollBar::rangeChanged, this, [this](int minimum, int maximum) {
            if (minimum == maximum) {
                following_ = true;
            }
            if (following_) {
                scroll_to_bottom();
            }
        });
        // A new run is followed from its first scan.
        connect(table, &QAbstractItemModel::modelReset, this, [this] { following_ = true; });
        connect(table, &ScanRowTable::rowsShifted, this, [this](int rows) {
            if (!following_) {
                scroll_up(rows);
            }
        });
        view->window()->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Opening the window (not a restore by the window system) shows the newest scan.
        if (watched == view_->window() && event->type() == QEvent::Show && !event->spontaneous()) {
            following_ = true;
            scroll_to_bottom();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool at_bottom() const {
        const QScrollBar* bar = view_->verticalScrollBar();
        return bar->value() >= bar->maximum();
    }

    void scroll_to_bottom() {
        const QScopedValueRollback<bool> guard(adjusting_, true);
        view_->scrollToBottom();
    }

    void scroll_up(int rows) {
        const QScopedValueRollback<bool> guard(adjusting_, true);
        QScrollBar* bar = view_->verticalScrollBar();
        const int step = view_->verticalScrollMode() == QAbstractItemView::ScrollPerItem
                             ? rows
                             : rows * view_->verticalHeader()->defaultSectionSize();
        bar->setValue(std::max(bar->minimum(), bar->value() - step));
    }

    QTableView* view_;
    bool following_ = true;
    bool adjusting_ = false;
};

// The widest text a pattern stands for in a font: '#' is any digit, '~' a sign.
QString widest_text(const QFontMetrics& metrics, QStringView pattern) {
    auto widest_of = [&metrics](QStringView candidates) {
        QChar widest = candidates.front();
        for (const QChar c : candidates) {
            if (metrics.horizontalAdvance(c) > metrics.horizontalAdvance(widest)) {
                widest = c;
            }
        }
        return widest;
    };
    const QChar digit = widest_of(u"0123456789");
    const QChar sign = widest_of(u"+-");
    QString text;
    for (const QChar c : pattern) {
        text += c == u'#' ? digit : c == u'~' ? sign : c;
    }
    return text;
}

// Room for a text in a cell of the view: the text, the style's margin either side of
// it, the grid line and a pixel for rounding.
int fitting_width(const QTableView* view, QStringView pattern, int least) {
    const QFontMetrics metrics = view->fontMetrics();
    const int text_margin =
        view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const int needed = metrics.horizontalAdvance(widest_text(metrics, pattern)) + 2 * text_margin +
                       (view->showGrid() ? 1 : 0) + 1;
    return std::max(least, needed);
}

// Time texts (year/month/day hours:minutes:seconds:milliseconds) and readings as the
// instruments send them (sign, mantissa, exponent; an overload is "+9.900000E+37").
constexpr QStringView kWidestTime = u"####/##/## ##:##:##:###";
constexpr QStringView kWidestReading = u"~#.######E~##";

void lay_out_columns(QTableView* view) {
    const int columns = view->model()->columnCount();
    if (columns > ScanRowTable::kTimeColumn) {
        view->setColumnWidth(ScanRowTable::kTimeColumn,
                             fitting_width(view, kWidestTime, kTimeColumnWidth));
    }
    const int channel_width = fitting_width(view, kWidestReading, kChannelColumnWidth);
    for (int column = ScanRowTable::kFirstChannelColumn; column < columns; ++column) {
        view->setColumnWidth(column, channel_width);
    }
}

// Lays the columns out again when the view's font changes.
class FontWatcher final : public QObject {
  public:
    explicit FontWatcher(QTableView* view) : QObject(view), view_(view) {
        view->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == view_ && event->type() == QEvent::FontChange) {
            lay_out_columns(view_);
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QTableView* view_;
};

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
    new FontWatcher(view);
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
        // Named for assistive tools by its tab's caption, the instrument it shows.
        view->setAccessibleName(caption.isEmpty() ? QStringLiteral("Slot %1").arg(slot) : caption);
        view->setAccessibleDescription(QStringLiteral("Scans of the current run"));
        tabs_->addTab(view, caption);
        tabs_->setTabVisible(slot, slot < bound);
    }
    tabs_->setCurrentIndex(0);
}

}  // namespace quillon
