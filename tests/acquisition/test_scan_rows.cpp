#include "acquisition/scan_rows.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStringList>

#include "support/qt_application.h"
#include "support/scan_row_samples.h"

namespace quillon {
namespace {

constexpr int kCapacity = ScanRowTable::kCapacity;

ScanRow make_row(double number, int channels = 10) {
    return testing::sample_scan_row(number, channels);
}

void fill(ScanRowTable& table, int first, int last, int channels = 10) {
    for (int n = first; n <= last; ++n) {
        table.append(make_row(n, channels));
    }
}

QString cell(const ScanRowTable& table, int row, int column) {
    return table.data(table.index(row, column)).toString();
}

// Every kept row, oldest first, numbered consecutively from first and holding its own
// scan's readings in the model's cells.
void expect_rows(const ScanRowTable& table, int first, int count) {
    ASSERT_EQ(table.size(), count);
    ASSERT_EQ(table.rowCount(), count);
    for (int i = 0; i < count; ++i) {
        const int number = first + i;
        ASSERT_EQ(table.at(i).scan_number, number) << "row " << i;
        ASSERT_EQ(cell(table, i, 0), QString::number(number)) << "row " << i;
        ASSERT_EQ(cell(table, i, 3), QStringLiteral("%1.1").arg(number)) << "row " << i;
    }
}

TEST(ScanRowTable, RowsShowScanNumberTimeAndReadings) {
    ScanRowTable table;
    table.reset(10);
    ScanRow row = make_row(7);
    row.readings[9] = " ";
    table.append(row);

    ASSERT_EQ(table.columnCount(), 12);
    EXPECT_EQ(cell(table, 0, 0), "7");
    EXPECT_EQ(cell(table, 0, 1), "2024/5/6 12:00:7");
    EXPECT_EQ(cell(table, 0, 2), "7.0");
    EXPECT_EQ(cell(table, 0, 10), "7.8");
    EXPECT_EQ(cell(table, 0, 11), " ");
    // Only the display text: no other role and nothing outside the table.
    EXPECT_FALSE(table.data(table.index(0, 0), Qt::EditRole).isValid());
    EXPECT_FALSE(table.data(table.index(1, 0)).isValid());
    EXPECT_FALSE(table.data(table.index(0, 12)).isValid());
    EXPECT_FALSE(table.flags(table.index(0, 2)).testFlag(Qt::ItemIsEditable));
}

TEST(ScanRowTable, KeepsTheNewestScansOnceFull) {
    ScanRowTable table;
    table.reset(10);
    fill(table, 1, kCapacity);
    expect_rows(table, 1, kCapacity);

    // The 10002nd scan drops the oldest: the first row now holds scan 2, then 3.
    table.append(make_row(kCapacity + 1));
    expect_rows(table, 2, kCapacity);
    table.append(make_row(kCapacity + 2));
    expect_rows(table, 3, kCapacity);

    // Round the ring more than once: the order stays oldest first throughout.
    fill(table, kCapacity + 3, 2 * kCapacity + 500);
    expect_rows(table, kCapacity + 501, kCapacity);
}

// At capacity the row count stays and views are told that every row moved up by one,
// so a view neither rereads the table nor reworks its row layout.
TEST(ScanRowTable, AppendAtCapacityShiftsEveryRowUpByOne) {
    ScanRowTable table;
    table.reset(10);
    fill(table, 1, kCapacity);

    QSignalSpy removed(&table, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&table, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&table, &QAbstractItemModel::modelReset);
    QSignalSpy shifted(&table, &ScanRowTable::rowsShifted);
    QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
    table.append(make_row(kCapacity + 1));

    EXPECT_EQ(removed.count() + inserted.count() + reset.count(), 0);
    ASSERT_EQ(shifted.count(), 1);
    EXPECT_EQ(shifted.at(0).at(0).toInt(), 1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), table.index(0, 0));
    EXPECT_EQ(changed.at(0).at(1).toModelIndex(), table.index(kCapacity - 1, 11));
}

TEST(ScanRowTable, FindsKeptScansByNumber) {
    ScanRowTable table;
    table.reset(10);
    EXPECT_EQ(table.find_scan(1), nullptr);

    fill(table, 1, 100);
    struct Case {
        double number;
        bool kept;
    };
    for (const Case& c : {Case{1, true}, Case{57, true}, Case{100, true}, Case{0, false},
                          Case{101, false}, Case{-3, false}, Case{2.5, false}}) {
        const ScanRow* row = table.find_scan(c.number);
        ASSERT_EQ(row != nullptr, c.kept) << c.number;
        if (row != nullptr) {
            EXPECT_EQ(row->scan_number, c.number);
            EXPECT_EQ(row->readings[1], QStringLiteral("%1.1").arg(c.number));
        }
    }

    // After the ring wraps, the dropped scans are gone and the rest are still found.
    fill(table, 101, kCapacity + 250);
    for (const Case& c :
         {Case{250, false}, Case{251, true}, Case{kCapacity, true}, Case{kCapacity + 1, true},
          Case{kCapacity + 250, true}, Case{kCapacity + 251, false}}) {
        const ScanRow* row = table.find_scan(c.number);
        ASSERT_EQ(row != nullptr, c.kept) << c.number;
        if (row != nullptr) {
            EXPECT_EQ(row->scan_number, c.number);
            EXPECT_EQ(row->readings[1], QStringLiteral("%1.1").arg(c.number));
        }
    }
}

TEST(ScanRowTable, FindsScansOfANumberingWithGaps) {
    ScanRowTable table;
    table.reset(10);
    for (const double number : {1.0, 3.0, 4.0, 9.0}) {
        table.append(make_row(number));
    }
    ASSERT_NE(table.find_scan(9), nullptr);
    EXPECT_EQ(table.find_scan(9)->scan_number, 9);
    EXPECT_EQ(table.find_scan(4)->scan_number, 4);
    EXPECT_EQ(table.find_scan(2), nullptr);

    // A new run numbers from 1 again without gaps.
    table.reset(10);
    fill(table, 1, 5);
    ASSERT_NE(table.find_scan(5), nullptr);
    EXPECT_EQ(table.find_scan(5)->scan_number, 5);
}

TEST(ScanRowTable, ResetEmptiesTheTableForTheNewChannelCount) {
    ScanRowTable table;
    table.reset(10);
    fill(table, 1, kCapacity + 3);

    QSignalSpy reset(&table, &QAbstractItemModel::modelReset);
    table.reset(20);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.rowCount(), 0);
    EXPECT_EQ(table.columnCount(), 22);
    EXPECT_EQ(table.find_scan(kCapacity), nullptr);

    // The new run starts at the top again, also after the old one had wrapped.
    fill(table, 1, 3, 20);
    expect_rows(table, 1, 3);
    EXPECT_EQ(cell(table, 2, 21), "3.19");

    for (const auto& [asked, kept] : {std::pair{-1, 0}, std::pair{0, 0}, std::pair{25, 20}}) {
        table.reset(asked);
        EXPECT_EQ(table.channel_count(), kept) << asked;
        EXPECT_EQ(table.columnCount(), kept + 2) << asked;
    }
}

TEST(ScanRowTable, HeadersNameScanTimeAndEveryChannel) {
    for (const int channels : {10, 20}) {
        ScanRowTable table;
        table.reset(channels);
        QStringList expected = {"Scan Cycle", "Time"};
        for (int n = 1; n <= channels; ++n) {
            expected << QStringLiteral("CH %1").arg(n);
        }
        QStringList titles;
        for (int section = 0; section < table.columnCount(); ++section) {
            titles << table.headerData(section, Qt::Horizontal).toString();
        }
        EXPECT_EQ(titles, expected) << channels;
        EXPECT_FALSE(table.headerData(channels + 2, Qt::Horizontal).isValid());
        EXPECT_FALSE(table.headerData(0, Qt::Vertical).isValid());
    }
}

// Qt's model checker, attached through a run that fills the table, wraps it and starts
// again, reports nothing.
TEST(ScanRowTable, PassesTheModelCheckerThroughAWrap) {
    testing::application();
    static QStringList complaints;
    complaints.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext& context, const QString& message) {
            if (QLatin1String(context.category) == QLatin1String("qt.modeltest")) {
                complaints << message;
            }
        });

    // The checker walks the whole table after every change, so it joins just before the
    // table fills.
    ScanRowTable table;
    table.reset(10);
    fill(table, 1, kCapacity - 3);
    {
        QAbstractItemModelTester tester(&table,
                                        QAbstractItemModelTester::FailureReportingMode::Warning);
        fill(table, kCapacity - 2, kCapacity + 4);
        ASSERT_EQ(table.at(0).scan_number, 5);
        table.reset(20);
        fill(table, 1, 3, 20);
    }
    qInstallMessageHandler(previous);

    EXPECT_TRUE(complaints.isEmpty()) << complaints.join('\n').toStdString();
    expect_rows(table, 1, 3);
}

}  // namespace
}  // namespace quillon
