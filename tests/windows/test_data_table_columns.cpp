// The data table's columns hold the widest texts a run puts into them, in full, in the
// window's font.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTableView>
#include <memory>

#include "support/cell_text.h"
#include "support/qt_application.h"
#include "windows/data_table_form.h"

namespace quillon {
namespace {

// Readings as meters send them (sign, mantissa, exponent), the overload mark among them.
const QStringList kReadings = {"+2.554118E+01", "-9.900000E+37", "+9.900000E+37",
                               "+8.888888E+88", "-0.000001E-08", "+4.444444E-44"};
// Times come in three shapes: zero-padded with milliseconds, and a short one without padding or
// milliseconds; rows take them in turn by n % 3.
const QStringList kTimes = {"2026/12/28 23:58:58:888", "2026/01/05 09:00:00:000",
                            "2024/5/6 12:00:27"};

// Runs once per font family in the parameter list below.
class DataTableColumnsTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        testing::application();
        // One bound instrument of 20 channels, so the table has 22 columns: scan, time and one per
        // channel.
        instruments_.found_count = 1;
        instruments_.slot_table[0].channel_count = 20;
        instruments_.connect_scan_device << QStringLiteral("SN00000001 -- 20ch");
        // The table is reset to the channel count before any row is appended.
        value_grid_[0].reset(20);
        for (int n = 0; n < kReadings.size(); ++n) {
            ScanRow row;
            row.scan_number = n + 1;
            row.time_text = kTimes[n % kTimes.size()];
            for (int c = 0; c < 20; ++c) {
                // Rotating by (n + c) puts each of the six readings once in every column over the
                // six rows; for column 5, rows 0 to 5 take readings 5, 0, 1, 2, 3, 4.
                row.readings[c] = kReadings[(n + c) % kReadings.size()];
            }
            value_grid_[0].append(row);
        }
    }

    // Checks channel columns 2 to 21 against each reading and column 1 against each time, both by
    // measured text and by the view's own size hint.
    static void expect_texts_fit(const QTableView* view) {
        for (int column = 2; column < 22; ++column) {
            EXPECT_GE(view->columnWidth(column), 100) << "at least 1500 twips";
            for (const QString& reading : kReadings) {
                EXPECT_TRUE(testing::shown_in_full(*view, column, reading))
                    << column << " " << reading.toStdString() << " in "
                    << view->columnWidth(column);
            }
            // What the item view itself needs to show every row of the column unelided.
            EXPECT_GE(view->columnWidth(column),
                      static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(column))
                << column;
        }
        EXPECT_GE(view->columnWidth(1), 133) << "at least 2000 twips";
        for (const QString& time : kTimes) {
            EXPECT_TRUE(testing::shown_in_full(*view, 1, time)) << time.toStdString();
        }
        EXPECT_GE(view->columnWidth(1),
                  static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(1));
    }

    InstrumentTables instruments_;
    std::array<ScanRowTable, kSlotTableSize> value_grid_;
};

TEST_P(DataTableColumnsTest, ReadingsAndTimesShowInFullInTheWindowsFont) {
    // Same family for every check, at 13 points so it differs from the default size.
    QFont font = QApplication::font();
    font.setFamily(QString::fromLatin1(GetParam()));
    font.setPointSize(13);

    // Loaded with the font already chosen, and given it after loading.
    {
        // The application font is set before the form exists and is restored only after the form
        // is shown, so the grid must keep the 13-point font it was built with.
        const QFont before = QApplication::font();
        QApplication::setFont(font);
        auto form = std::make_unique<DataTableForm>(instruments_, value_grid_);
        form->show();
        QApplication::processEvents();
        QApplication::setFont(before);
        SCOPED_TRACE("font at loading");
        ASSERT_EQ(form->grid(0)->font().pointSize(), 13);
        expect_texts_fit(form->grid(0));
    }
    auto form = std::make_unique<DataTableForm>(instruments_, value_grid_);
    form->show();
    QApplication::processEvents();
    // Here the form is built in the default font and given the new one afterwards, so the columns
    // must be laid out again when the font changes.
    form->setFont(font);
    QApplication::processEvents();
    SCOPED_TRACE("font set on the window");
    ASSERT_EQ(form->grid(0)->font().pointSize(), 13);
    expect_texts_fit(form->grid(0));

    // A new run lays the columns out for the same font.
    value_grid_[0].reset(20);
    // The new run's one row has empty readings, yet the columns must still fit the widest
    // readings, so their widths cannot come only from the rows present.
    value_grid_[0].append(ScanRow{1, kTimes[0], {}});
    expect_texts_fit(form->grid(0));
}

INSTANTIATE_TEST_SUITE_P(Fonts, DataTableColumnsTest,
                         ::testing::Values("DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Test names may not contain spaces; "DejaVu Sans Mono" becomes
                             // "DejaVuSansMono".
                             QString name = QString::fromLatin1(info.param);
                             return name.remove(QChar(u' ')).toStdString();
                         });

}  // namespace
}  // namespace quillon
