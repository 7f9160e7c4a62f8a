/*
 * Tests for DataTableForm, the window built from the InstrumentTables and the per-slot
 * ScanRowTable array that the fixture fills. The fixture binds instruments slot by slot, appends
 * sample scans, and reads the views back through their models, scroll bars and header. The tests
 * cover the window's flags, one tab per bound instrument, column titles and widths, and whether
 * the view follows the newest scan or keeps a scrolled-up position as rows grow or the oldest ones
 * drop. They also cover the two-row merged heading and how it is painted.
 */
#include "windows/data_table_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <memory>

#include "support/qt_application.h"
#include "support/scan_row_samples.h"

namespace quillon {
namespace {

using testing::application;

// Channel count defaults to 10 to match the usual bound instrument.
ScanRow make_row(double number, int channels = 10) {
    return testing::sample_scan_row(number, channels);
}

class DataTableFormTest : public ::testing::Test {
  protected:
    void SetUp() override { application(); }

    // Binds the next slot to an instrument with this description and channel count.
    void bind(int channels, const QString& description) {
        // found_count gives the next free slot, so bind calls fill slots 0, 1, 2 in order; the
        // slot's table is not reset here.
        const int slot = instruments_.found_count++;
        instruments_.slot_table[slot].channel_count = static_cast<std::int16_t>(channels);
        instruments_.connect_scan_device << description;
    }

    // Appends scans first through last inclusive without turning the event loop; tests that need
    // the view to react call processEvents themselves.
    void fill(int slot, int first, int last) {
        ScanRowTable& table = value_grid_[slot];
        for (int n = first; n <= last; ++n) {
            table.append(make_row(n, table.channel_count()));
        }
    }

    // Constructs the window without showing it.
    std::unique_ptr<DataTableForm> load() {
        return std::make_unique<DataTableForm>(instruments_, value_grid_);
    }

    static QStringList titles(const QTableView* view) {
        QStringList list;
        for (int c = 0; c < view->model()->columnCount(); ++c) {
            list << view->model()->headerData(c, Qt::Horizontal).toString();
        }
        return list;
    }

    static QString cell(const QTableView* view, int row, int column) {
        return view->model()->index(row, column).data().toString();
    }

    // The scan number in the view's top visible row.
    static QString top_scan(const QTableView* view) { return cell(view, view->rowAt(0), 0); }

    InstrumentTables instruments_;
    std::array<ScanRowTable, kSlotTableSize> value_grid_;
};

TEST_F(DataTableFormTest, IsATopmostModelessWindowNamedDataTable) {
    bind(10, "SN12345678 10 Channel Scanner");
    auto form = load();
    EXPECT_EQ(form->objectName(), "DATA_Table");
    EXPECT_EQ(form->windowTitle(), "DATA TABLE");
    EXPECT_TRUE(form->isWindow());
    EXPECT_EQ(form->windowType(), Qt::Window);
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(form->windowModality(), Qt::NonModal);
    EXPECT_FALSE(form->isVisible()) << "loading does not show the window";
    EXPECT_EQ(form->tabs()->objectName(), "SSTab1");
}

// Four tabs exist even with one instrument bound; only the bound slot's tab is visible.
TEST_F(DataTableFormTest, OneBoundTenChannelInstrumentGivesOneTabOfTwelveColumns) {
    bind(10, "SN12345678 10 Channel Scanner");
    auto form = load();
    QTabWidget* tabs = form->tabs();
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_TRUE(tabs->isTabVisible(0));
    for (int slot = 1; slot < 4; ++slot) {
        EXPECT_FALSE(tabs->isTabVisible(slot)) << slot;
    }
    // The caption is the first ten characters of the description.
    EXPECT_EQ(tabs->tabText(0), "SN12345678");
    EXPECT_EQ(tabs->currentIndex(), 0);

    QTableView* view = form->grid(0);
    EXPECT_EQ(view->objectName(), "MSFlexGrid1_0");
    EXPECT_EQ(tabs->widget(0), view);
    // The view shows the slot's ScanRowTable directly as its model.
    EXPECT_EQ(view->model(), &value_grid_[0]);
    // Twelve columns are scan, time and ten channels, present before the table is ever reset.
    EXPECT_EQ(view->model()->columnCount(), 12) << "laid out before any run";
    EXPECT_EQ(view->model()->rowCount(), 0);
    EXPECT_TRUE(view->verticalHeader()->isHidden());
    // Time and channel columns have floors of 133 and 100 pixels and must also fit sample text in
    // the view's font.
    EXPECT_GE(view->columnWidth(1), 133);
    EXPECT_GE(view->columnWidth(1),
              view->fontMetrics().horizontalAdvance(QStringLiteral("2026/03/14 09:30:00:000")));
    for (int column = 2; column < 12; ++column) {
        EXPECT_GE(view->columnWidth(column), 100) << column;
        EXPECT_GE(view->columnWidth(column),
                  view->fontMetrics().horizontalAdvance(QStringLiteral("+1.234567E+00")))
            << column;
        EXPECT_EQ(view->horizontalHeader()->sectionResizeMode(column), QHeaderView::Interactive);
    }
}

TEST_F(DataTableFormTest, ShowsATabPerBoundInstrumentCaptionedWithTheStartOfItsDescription) {
    const QStringList descriptions = {"SN00000001 10 Channel", "SN2", "SN00000003 20 Channel",
                                      "0123456789abcdef"};
    // Each pass starts from empty tables and binds 0 to 4 instruments; "SN2" is shorter than ten
    // characters and stays whole, and "0123456789abcdef" becomes "0123456789".
    for (int bound = 0; bound <= 4; ++bound) {
        instruments_ = InstrumentTables{};
        for (int slot = 0; slot < bound; ++slot) {
            bind(slot % 2 == 0 ? 10 : 20, descriptions[slot]);
        }
        auto form = load();
        for (int slot = 0; slot < 4; ++slot) {
            EXPECT_EQ(form->tabs()->isTabVisible(slot), slot < bound) << bound << " " << slot;
            if (slot < bound) {
                EXPECT_EQ(form->tabs()->tabText(slot), descriptions[slot].left(10));
                // Even slots have 10 channels (12 columns) and odd slots have 20 (22 columns).
                EXPECT_EQ(form->grid(slot)->model()->columnCount(), slot % 2 == 0 ? 12 : 22);
            }
        }
        EXPECT_EQ(form->tabs()->currentIndex(), 0) << bound;
    }
}

TEST_F(DataTableFormTest, TwentyChannelInstrumentTitlesEveryChannel) {
    bind(20, "SN87654321 20 Channel Scanner");
    auto form = load();
    QStringList expected = {"Scan Cycle", "Time"};
    for (int n = 1; n <= 20; ++n) {
        expected << QStringLiteral("CH %1").arg(n);
    }
    EXPECT_EQ(titles(form->grid(0)), expected);
}

TEST_F(DataTableFormTest, ANewRunLaysTheTableOutAgain) {
    bind(10, "SN12345678");
    auto form = load();
    QTableView* view = form->grid(0);
    // After the reset below, this widened column must return to the common channel width.
    view->setColumnWidth(3, 250);  // the operator widened a column in the last run

    const int channel_width = view->columnWidth(2);
    // Resetting to 20 channels relays the header out to 22 columns, all channel columns equal.
    value_grid_[0].reset(20);
    ASSERT_EQ(view->horizontalHeader()->count(), 22);
    EXPECT_GE(view->columnWidth(1), 133);
    for (int column = 2; column < 22; ++column) {
        EXPECT_EQ(view->columnWidth(column), channel_width) << column;
    }
}

TEST_F(DataTableFormTest, OpenedMidRunShowsTheScansSoFarAndGrows) {
    bind(10, "SN12345678");
    value_grid_[0].reset(10);
    fill(0, 1, 25);

    auto form = load();
    QTableView* view = form->grid(0);
    ASSERT_EQ(view->model()->rowCount(), 25);
    EXPECT_EQ(cell(view, 0, 0), "1");
    // Values come from sample_scan_row for scan 25 in its last channel column.
    EXPECT_EQ(cell(view, 24, 11), "25.9");

    fill(0, 26, 27);
    ASSERT_EQ(view->model()->rowCount(), 27);
    EXPECT_EQ(cell(view, 26, 0), "27");
    EXPECT_EQ(cell(view, 26, 1), "2024/5/6 12:00:27");

    // Unloaded and loaded again, the window shows every row kept, none twice.
    form.reset();
    fill(0, 28, 30);
    form = load();
    EXPECT_EQ(form->grid(0)->model()->rowCount(), 30);
    EXPECT_EQ(cell(form->grid(0), 29, 0), "30");
}

TEST_F(DataTableFormTest, FollowsTheNewestRowUntilTheOperatorScrollsUp) {
    bind(10, "SN12345678");
    value_grid_[0].reset(10);
    auto form = load();
    form->show();
    QTableView* view = form->grid(0);
    QScrollBar* bar = view->verticalScrollBar();

    // With the view at the bottom, new rows keep the scroll bar at its maximum and the last scan
    // in the bottom row.
    fill(0, 1, 200);
    QApplication::processEvents();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(cell(view, view->rowAt(view->viewport()->height() - 1), 0), "200");

    // Any position short of the maximum counts as scrolled up: new rows must not move the bar or
    // the top row.
    bar->setValue(40);
    const QString top = top_scan(view);
    fill(0, 201, 210);
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), 40);
    EXPECT_EQ(top_scan(view), top);

    // Returning to the maximum resumes following.
    bar->setValue(bar->maximum());
    fill(0, 211, 211);
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(cell(view, view->rowAt(view->viewport()->height() - 1), 0), "211");
}

TEST_F(DataTableFormTest, FullTableKeepsTheScansInSightWhileTheOldestDrop) {
    bind(10, "SN12345678");
    value_grid_[0].reset(10);
    fill(0, 1, ScanRowTable::kCapacity);
    auto form = load();
    form->show();
    QTableView* view = form->grid(0);
    QApplication::processEvents();

    view->verticalScrollBar()->setValue(500);
    const QString top = top_scan(view);
    // The table is full, so three new scans drop scans 1 to 3; the view must shift its position so
    // that the same scan stays at the top.
    fill(0, ScanRowTable::kCapacity + 1, ScanRowTable::kCapacity + 3);
    QApplication::processEvents();
    EXPECT_EQ(top_scan(view), top);
    EXPECT_EQ(cell(view, 0, 0), "4") << "the first row now holds scan 4";

    // Back at the bottom, the view shows each new scan as it replaces the oldest.
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(bar->maximum());
    fill(0, ScanRowTable::kCapacity + 4, ScanRowTable::kCapacity + 5);
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(cell(view, view->rowAt(view->viewport()->height() - 1), 0),
              QString::number(ScanRowTable::kCapacity + 5));
}

TEST_F(DataTableFormTest, MergedHeadingsSpanScanAndChannelColumnsAndFollowResizes) {
    bind(10, "SN12345678");
    auto form = load();
    form->show();
    QApplication::processEvents();
    auto* header = qobject_cast<ScanTableHeader*>(form->grid(0)->horizontalHeader());
    ASSERT_NE(header, nullptr);

    for (const int column : {0, 1}) {
        // Columns 0 and 1 share the band titled "Scan", and columns 2 to 11 share "Channel".
        const ScanTableHeader::Band band = header->band(column);
        EXPECT_EQ(band.title, "Scan");
        EXPECT_EQ(band.first, 0);
        EXPECT_EQ(band.last, 1);
    }
    for (const int column : {2, 7, 11}) {
        const ScanTableHeader::Band band = header->band(column);
        EXPECT_EQ(band.title, "Channel");
        EXPECT_EQ(band.first, 2);
        EXPECT_EQ(band.last, 11);
    }

    // Two rows of headings: the merged one above the column titles.
    QHeaderView plain(Qt::Horizontal);
    plain.setModel(header->model());
    // The header is two plain rows tall: merged bands above the column titles.
    EXPECT_EQ(header->sizeHint().height(), 2 * plain.sizeHint().height());
    EXPECT_EQ(header->height(), header->sizeHint().height());

    const int channel = header->sectionSize(2);
    const int time = header->sectionSize(1);
    const QRect channels = header->band_rect(5);
    EXPECT_EQ(channels.left(), header->sectionViewportPosition(2));
    // A band's rectangle spans the sum of its sections, for example ten equal channel sections.
    EXPECT_EQ(channels.width(), 10 * channel);
    EXPECT_EQ(header->band_rect(0).width(), header->sectionSize(0) + time);

    header->resizeSection(4, 180);
    // Widening section 4 to 180 widens the Channel band to 9 * channel + 180, while the Scan band
    // keeps its width.
    EXPECT_EQ(header->band_rect(2).width(), 9 * channel + 180);
    EXPECT_EQ(header->band_rect(0).width(), header->sectionSize(0) + time);

    // Painted: the upper row is one cell per group with its title centred on the group,
    // not on a column, and without the line between columns that the lower row has.
    const QImage image = header->viewport()->grab().toImage();
    // Sample heights inside the upper band row and the lower title row.
    const int upper = image.height() / 4;
    const int lower = 3 * image.height() / 4;
    // Counts dark pixels (grey below 128) in a 17-pixel-wide strip around centre, from top to
    // bottom inclusive.
    const auto ink = [&image](int centre, int top, int bottom) {
        int count = 0;
        for (int y = top; y <= bottom; ++y) {
            for (int x = centre - 8; x <= centre + 8; ++x) {
                count += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
            }
        }
        return count;
    };
    const QRect scan_band = header->band_rect(0);
    const int band_top = scan_band.top() + 2;
    const int band_bottom = scan_band.bottom() - 2;
    // The band title is centred on the group: ink at the band's centre, none above column 0's
    // centre in the upper row, but some below it where column 0's own title is.
    EXPECT_GT(ink(scan_band.center().x(), band_top, band_bottom), 0);
    EXPECT_EQ(
        ink(header->sectionViewportPosition(0) + header->sectionSize(0) / 2, band_top, band_bottom),
        0);
    EXPECT_GT(ink(header->sectionViewportPosition(0) + header->sectionSize(0) / 2,
                  scan_band.bottom() + 2, image.height() - 3),
              0)
        << "the lower row titles column 0";
    // At the boundary between columns 2 and 3, the upper row matches the band's inside on both
    // sides, while the lower row differs there because of the line between columns.
    const int channel_split = header->sectionViewportPosition(3);
    const QRgb channel_band_inside = image.pixel(channel_split + 6, upper);
    EXPECT_EQ(image.pixel(channel_split - 1, upper), channel_band_inside);
    EXPECT_EQ(image.pixel(channel_split, upper), channel_band_inside);
    EXPECT_NE(image.pixel(channel_split - 1, lower), image.pixel(channel_split + 6, lower));
}

}  // namespace
}  // namespace quillon
