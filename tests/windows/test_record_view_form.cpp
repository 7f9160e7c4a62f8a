// "Record View": listing record files (by name, with size and time), opening them (also
// by double click) and paging them in columns that show whole texts, deleting them
// (refused while in use) and exporting the whole record with progress and Cancel; and
// the whole way from "Data Save" through a run of two
// instruments to the browser, as the operator goes it.

#include "windows/record_view_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>

#include "acquisition/program_state.h"
#include "records/record_database.h"
#include "records/record_files.h"
#include "records/record_fixture.h"
#include "support/event_wait.h"
#include "support/fixed_folder.h"
#include "support/main_form_harness.h"
#include "support/qt_application.h"
#include "support/scripted_dialogs.h"
#include "windows/data_table_form.h"
#include "windows/db_set_form.h"
#include "windows/main_form.h"

namespace quillon {
namespace {

using testing::add_rows;
using testing::application;
using Nums = std::vector<std::optional<std::string>>;

// What the window says when the file at path, asked to be deleted, stays.
QString in_use(const QString& path) {
    return QStringLiteral(
               "The record file %1 was not deleted: a run or another program is using it. "
               "Stop the run (or close the program that has it open), then delete it again.")
        .arg(path);
}
QString delete_failed(const QString& path) {
    return QStringLiteral(
               "The record file %1 could not be deleted: it is no longer there, is not a "
               "file, or its folder may not be changed. Check that it is still in %2 and that "
               "you may change that folder, then try again.")
        .arg(path, QFileInfo(path).absolutePath());
}

Nums numbered(int count) {
    Nums nums;
    for (int n = 1; n <= count; ++n) {
        nums.emplace_back(std::to_string(n));
    }
    return nums;
}

// The names the list shows, in its order.
QStringList listed(const Record_View_Form& window) {
    QStringList names;
    for (int row = 0; row < window.list()->topLevelItemCount(); ++row) {
        names << window.list()->topLevelItem(row)->text(0);
    }
    return names;
}

QTreeWidgetItem* listed_item(Record_View_Form& window, const QString& name) {
    const QList<QTreeWidgetItem*> found = window.list()->findItems(name, Qt::MatchExactly, 0);
    EXPECT_EQ(found.size(), 1) << name.toStdString();
    return found.value(0);
}

// Selects a list entry as a click on it does.
void select(Record_View_Form& window, const QString& name) {
    QTreeWidgetItem* item = listed_item(window, name);
    ASSERT_NE(item, nullptr);
    window.list()->setCurrentItem(item);
}

void click(Record_View_Form& window, const char* caption) {
    auto* button = window.findChild<QPushButton*>(QString::fromLatin1(caption));
    ASSERT_NE(button, nullptr) << caption;
    button->click();
}

bool button_enabled(const Record_View_Form& window, const char* caption) {
    auto* button = window.findChild<QPushButton*>(QString::fromLatin1(caption));
    EXPECT_NE(button, nullptr) << caption;
    return button != nullptr && button->isEnabled();
}

QString cell(const Record_View_Form& window, int row, int column) {
    return window.grid()->model()->index(row, column).data().toString();
}

class RecordViewFormTest : public ::testing::Test {
  protected:
    void SetUp() override {
        application();
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("db")));
    }

    QString db_folder() const { return dir_.filePath(QStringLiteral("db")); }
    QString file(const QString& name) const { return QDir(db_folder()).filePath(name); }

    void make(const QString& name, const Nums& nums) {
        ASSERT_TRUE(RecordDatabase::create(file(name)));
        add_rows(file(name), nums);
    }

    Record_View_Form& load() {
        window_ = std::make_unique<Record_View_Form>(db_folder(), dialogs_);
        window_->show();
        return *window_;
    }

    QTemporaryDir dir_;
    testing::ScriptedDialogs dialogs_;
    std::unique_ptr<Record_View_Form> window_;
};

TEST_F(RecordViewFormTest, LoadingListsTheRecordFilesAndLaysOutTheGrid) {
    make(QStringLiteral("Record1.mdb"), numbered(2));
    make(QStringLiteral("test.mdb"), numbered(2));
    make(QStringLiteral("Record5.MDB"), numbered(2));
    QFile(file(QStringLiteral("notes.txt"))).open(QIODevice::WriteOnly);
    Record_View_Form& window = load();

    EXPECT_EQ(window.windowTitle(), QStringLiteral("Record View"));
    EXPECT_EQ(listed(window), (QStringList{"Record1.mdb", "test.mdb"}));
    for (const char* caption : {"Fresh", "Open", "Deleted", "Exit"}) {
        EXPECT_TRUE(button_enabled(window, caption)) << caption;
    }
    for (const char* caption : {"CSV", "Add to CSV", "Previous", "Next"}) {
        EXPECT_FALSE(button_enabled(window, caption)) << caption;
    }
    for (auto* button : window.findChildren<QPushButton*>()) {
        EXPECT_EQ(button->accessibleName(), button->text());
        EXPECT_NE(button->focusPolicy(), Qt::NoFocus);
    }
    QTableView* grid = window.grid();
    ASSERT_EQ(grid->model()->columnCount(), 22);
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), "Scan Cycle");
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), "Time");
    EXPECT_EQ(grid->model()->headerData(21, Qt::Horizontal).toString(), "CH 20");
    auto* header = qobject_cast<ScanTableHeader*>(grid->horizontalHeader());
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->band(1).title, "Scan");
    EXPECT_EQ(header->band(2).title, "Channel");
    EXPECT_EQ(grid->columnWidth(1), kTimeColumnWidth);
    EXPECT_EQ(grid->columnWidth(21), kChannelColumnWidth);

    // Fresh finds what was added since.
    make(QStringLiteral("Record2.mdb"), {});
    click(window, "Fresh");
    EXPECT_EQ(listed(window), (QStringList{"Record1.mdb", "Record2.mdb", "test.mdb"}));
}

// Files in name order, numbers by value, each with its size and time of change; a double
// click opens one, and the window says which file and which scans it shows.
TEST_F(RecordViewFormTest, FilesAreListedByNameWithSizeAndTimeAndADoubleClickOpensOne) {
    for (const char* name : {"Record10.mdb", "test.mdb", "Record2.mdb", "Record1.mdb"}) {
        make(QString::fromLatin1(name), numbered(3));
    }
    const QDateTime when(QDate(2026, 3, 7), QTime(14, 5, 9));
    {
        QFile touched(file(QStringLiteral("Record2.mdb")));
        ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
        ASSERT_TRUE(touched.setFileTime(when, QFileDevice::FileModificationTime));
    }
    Record_View_Form& window = load();

    EXPECT_EQ(listed(window),
              (QStringList{"Record1.mdb", "Record2.mdb", "Record10.mdb", "test.mdb"}));
    QTreeWidgetItem* record2 = listed_item(window, QStringLiteral("Record2.mdb"));
    ASSERT_NE(record2, nullptr);
    const qint64 size = QFileInfo(file(QStringLiteral("Record2.mdb"))).size();
    ASSERT_GT(size, 0);
    EXPECT_EQ(record2->text(1), QLocale().formattedDataSize(size));
    EXPECT_EQ(record2->text(2), QStringLiteral("2026-03-07 14:05:09"));
    EXPECT_EQ(window.list()->headerItem()->text(1), QStringLiteral("Size"));
    EXPECT_EQ(window.shown_label()->text(), QStringLiteral("No record file is open."));

    window.list()->scrollToItem(record2);
    const QRect where = window.list()->visualItemRect(record2);
    ASSERT_TRUE(where.isValid());
    // A real double click: press, release, then the second press and its release.
    QTest::mouseClick(window.list()->viewport(), Qt::LeftButton, {}, where.center());
    QTest::mouseDClick(window.list()->viewport(), Qt::LeftButton, {}, where.center());

    EXPECT_TRUE(dialogs_.texts().empty());
    EXPECT_EQ(window.browser().open_record_path(), file(QStringLiteral("Record2.mdb")));
    EXPECT_EQ(window.grid()->model()->rowCount(), 3);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Record View - Record2.mdb"));
    EXPECT_EQ(window.shown_label()->text(),
              QStringLiteral("Record2.mdb: 3 scans, showing scans 1 to 3"));
}

// Opening a record shows each channel's figures over all its scans, not just the page:
// channels 1 and 2 of 1001 scans, the rest never measured. By hand: 1 .. 1001 have mean
// 501 and sample sd sqrt(1001 * 1002 / 12) = 289.1081113; channel 2 is one overload and
// 1000 times 0.5.
TEST_F(RecordViewFormTest, OpeningShowsTheFiguresOfEachChannelOverTheWholeRecord) {
    ASSERT_TRUE(RecordDatabase::create(file(QStringLiteral("Record1.mdb"))));
    {
        testing::RawDb db(file(QStringLiteral("Record1.mdb")));
        ASSERT_EQ(db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                          "WHERE i < 1001) INSERT INTO DATA (NUM, Time, Ch1, Ch2, Ch3) SELECT "
                          "i, 't', printf('+%d.000000E+00', i), CASE i WHEN 7 THEN "
                          "'+9.900000E+37' ELSE '5.0E-01' END, ' ' FROM n"),
                  "");
    }
    Record_View_Form& window = load();
    select(window, QStringLiteral("Record1.mdb"));
    click(window, "Open");
    ASSERT_EQ(window.grid()->model()->rowCount(), 1000) << "the page is the first 1000";
    ASSERT_TRUE(testing::run_events_until([&] { return !window.statistics_pending(); }));

    const QTableWidget* figures = window.statistics();
    ASSERT_EQ(figures->rowCount(), 2) << "channels that took no reading are left out";
    const auto row = [figures](int r) {
        QStringList cells;
        for (int c = 0; c < figures->columnCount(); ++c) {
            cells << figures->item(r, c)->text();
        }
        return cells;
    };
    EXPECT_EQ(figures->horizontalHeaderItem(5)->text(), QStringLiteral("Std. deviation (n-1)"));
    EXPECT_EQ(row(0), (QStringList{"CH 1", "1001", "1", "1001", "501", "289.1081113", "0", "0"}));
    EXPECT_EQ(row(1), (QStringList{"CH 2", "1000", "0.5", "0.5", "0.5", "0", "1", "0"}));
    EXPECT_EQ(window.tabs()->tabText(1), QStringLiteral("Statistics"));
}

// Waits until no more than still_held pool threads are working (what ended has posted
// its end by then), and handles what they posted to the window's thread.
void deliver_finished_work(int still_held = 0) {
    ASSERT_TRUE(testing::run_events_until(
        [&] { return QThreadPool::globalInstance()->activeThreadCount() <= still_held; }));
    QCoreApplication::processEvents();
}

// Figures worked out by a stand-in that answers late, when the test lets it: each
// request is held until the test releases it (by its number, from 0, so they may end in
// any order), and says on which thread and for which file it ran.
class HeldStatistics {
  public:
    static constexpr std::size_t kMostRequests = 4;

    HeldStatistics() {
        for (auto& gate : gates_) {
            gate = std::make_unique<std::binary_semaphore>(0);
        }
    }

    struct Request {
        QString path;
        QThread* thread = nullptr;
        std::stop_token stop;
    };

    Record_View_Form::StatisticsWork work() {
        return [this](const QString& path, std::stop_token stop) -> DbResult<RecordStatistics> {
            std::size_t index = 0;
            {
                const std::lock_guard lock(mutex_);
                index = requests_.size();
                requests_.push_back({path, QThread::currentThread(), stop});
            }
            started_.release();
            gates_.at(index)->acquire();
            RecordStatistics figures;
            // The file's name in its row count, so a test sees whose figures are shown.
            figures.rows = path.endsWith(QStringLiteral("Record1.mdb")) ? 111 : 222;
            figures.channels[0].add_number(1);
            ++finished_;
            return figures;
        };
    }
    // Waits until the next request has started on its thread.
    bool started() { return started_.try_acquire_for(std::chrono::seconds(30)); }
    void release(std::size_t index) { gates_.at(index)->release(); }
    bool finished(int count) {
        return testing::run_events_until([&] { return finished_.load() >= count; });
    }
    Request request(std::size_t index) {
        const std::lock_guard lock(mutex_);
        return requests_.at(index);
    }

  private:
    std::mutex mutex_;
    std::vector<Request> requests_;
    std::counting_semaphore<> started_{0};
    std::array<std::unique_ptr<std::binary_semaphore>, kMostRequests> gates_;
    std::atomic<int> finished_{0};
};

// "Open" on the file name, the figures' work held until released.
void open_held(Record_View_Form& window, HeldStatistics& held, const QString& name) {
    select(window, name);
    click(window, "Open");
    ASSERT_TRUE(held.started()) << name.toStdString();
}

// The figures are worked out away from the window's thread, which meanwhile says so and
// goes on serving the operator.
TEST_F(RecordViewFormTest, FiguresAreWorkedOutOffTheWindowThreadWhileTheTabSaysSo) {
    make(QStringLiteral("Record1.mdb"), numbered(3));
    Record_View_Form& window = load();
    HeldStatistics held;
    window.set_statistics_work(held.work());
    ASSERT_NO_FATAL_FAILURE(open_held(window, held, QStringLiteral("Record1.mdb")));

    const HeldStatistics::Request request = held.request(0);
    EXPECT_EQ(request.path, file(QStringLiteral("Record1.mdb")));
    EXPECT_NE(request.thread, window.thread());
    EXPECT_NE(request.thread, QThread::currentThread());
    EXPECT_TRUE(window.statistics_pending());
    EXPECT_EQ(window.statistics_label()->text(),
              QStringLiteral("Working out the figures of Record1.mdb over all its scans..."));
    auto* busy = window.findChild<QWidget*>(QStringLiteral("Statistics_Busy"));
    ASSERT_NE(busy, nullptr);
    EXPECT_FALSE(busy->isHidden());
    EXPECT_EQ(window.statistics()->rowCount(), 0);
    // The page is on show and the window's events go on while the figures are held.
    EXPECT_EQ(window.grid()->model()->rowCount(), 3);
    bool served = false;
    QTimer::singleShot(0, &window, [&served] { served = true; });
    ASSERT_TRUE(testing::run_events_until([&] { return served; }));
    EXPECT_TRUE(window.statistics_pending());

    held.release(0);
    ASSERT_TRUE(testing::run_events_until([&] { return !window.statistics_pending(); }));
    EXPECT_TRUE(busy->isHidden());
    ASSERT_EQ(window.statistics()->rowCount(), 1);
    EXPECT_EQ(window.statistics()->item(0, 0)->text(), QStringLiteral("CH 1"));
    EXPECT_TRUE(window.statistics_label()->text().startsWith(
        QStringLiteral("Record1.mdb: figures of each channel over all 111 scans")))
        << window.statistics_label()->text().toStdString();
}

// Opening another file while the first one's figures are still being worked out: the
// first work is asked to stop, and its figures are dropped whether they arrive before
// the newer ones (the tab keeps saying it is working) or after them.
class StaleFiguresTest : public RecordViewFormTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StaleFiguresTest, OnlyTheFiguresOfTheFileOpenedLastAreShown) {
    const bool older_first = GetParam();
    make(QStringLiteral("Record1.mdb"), numbered(3));
    make(QStringLiteral("Record2.mdb"), numbered(4));
    Record_View_Form& window = load();
    HeldStatistics held;
    window.set_statistics_work(held.work());
    ASSERT_NO_FATAL_FAILURE(open_held(window, held, QStringLiteral("Record1.mdb")));
    ASSERT_NO_FATAL_FAILURE(open_held(window, held, QStringLiteral("Record2.mdb")));
    EXPECT_TRUE(held.request(0).stop.stop_requested()) << "the older work is asked to stop";
    EXPECT_FALSE(held.request(1).stop.stop_requested());
    EXPECT_EQ(held.request(1).path, file(QStringLiteral("Record2.mdb")));
    const QString newer = QStringLiteral("Record2.mdb: figures of each channel over all 222 scans");

    held.release(older_first ? 0 : 1);
    ASSERT_TRUE(held.finished(1));
    deliver_finished_work(1);
    if (older_first) {
        EXPECT_TRUE(window.statistics_pending());
        EXPECT_EQ(window.statistics_label()->text(),
                  QStringLiteral("Working out the figures of Record2.mdb over all its scans..."));
        EXPECT_EQ(window.statistics()->rowCount(), 0);
    } else {
        EXPECT_FALSE(window.statistics_pending());
        EXPECT_TRUE(window.statistics_label()->text().startsWith(newer));
    }
    held.release(older_first ? 1 : 0);
    ASSERT_TRUE(held.finished(2));
    deliver_finished_work();
    EXPECT_FALSE(window.statistics_pending());
    EXPECT_TRUE(window.statistics_label()->text().startsWith(newer))
        << window.statistics_label()->text().toStdString();
    EXPECT_EQ(window.statistics()->rowCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Order, StaleFiguresTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "OlderArrivesFirst"
                                                           : "NewerArrivesFirst");
                         });

// Closing the window (it deletes itself on close) while its figures are being worked
// out: the work is asked to stop, and its end reaches no window.
TEST_F(RecordViewFormTest, ClosingWhileTheFiguresAreWorkedOutIsSafe) {
    make(QStringLiteral("Record1.mdb"), numbered(3));
    HeldStatistics held;
    QPointer<Record_View_Form> window = new Record_View_Form(db_folder(), dialogs_);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->set_statistics_work(held.work());
    ASSERT_NO_FATAL_FAILURE(open_held(*window, held, QStringLiteral("Record1.mdb")));

    ASSERT_TRUE(window->close());
    ASSERT_TRUE(testing::run_events_until([&] { return window.isNull(); }));
    EXPECT_TRUE(held.request(0).stop.stop_requested());
    held.release(0);
    ASSERT_TRUE(held.finished(1));
    deliver_finished_work();
    EXPECT_TRUE(window.isNull());
}

// Whole times and readings: each column is as wide as the widest text of the page needs,
// never narrower than the data table's columns.
TEST_F(RecordViewFormTest, ColumnsAreWideEnoughForTheWholeTimeAndReading) {
    ASSERT_TRUE(RecordDatabase::create(file(QStringLiteral("Record1.mdb"))));
    {
        RecordDatabase db;
        ASSERT_TRUE(db.open(file(QStringLiteral("Record1.mdb"))));
        std::array<QString, kRecordChannelCount> readings;
        readings.fill(QStringLiteral(" "));
        readings[0] = QStringLiteral("+2.393182E+00");
        readings[1] = QStringLiteral("-1.234567890123E-03 (a long foreign text)");
        ASSERT_TRUE(
            db.append(QStringLiteral("1"), QStringLiteral("2026/12/17 05:21:07:123"), readings));
    }
    Record_View_Form& window = load();
    select(window, QStringLiteral("Record1.mdb"));
    click(window, "Open");
    ASSERT_EQ(window.grid()->model()->rowCount(), 1);

    const QFontMetrics metrics = window.grid()->fontMetrics();
    for (int column = 1; column <= 3; ++column) {
        const QString text = cell(window, 0, column);
        SCOPED_TRACE(text.toStdString());
        EXPECT_GT(window.grid()->columnWidth(column), metrics.horizontalAdvance(text) + 2)
            << "the whole text fits its cell";
    }
    EXPECT_GT(window.grid()->columnWidth(3), kChannelColumnWidth) << "a long text widens";
    EXPECT_EQ(window.grid()->columnWidth(4), kChannelColumnWidth);
    EXPECT_GE(window.grid()->columnWidth(1), kTimeColumnWidth);
}

// The widest text of a column is found wherever it is on the page, whether or not it is
// the longest by characters, and also when it is not plain ASCII.
TEST_F(RecordViewFormTest, TheWidestTextOfThePageSetsItsColumn) {
    ASSERT_TRUE(RecordDatabase::create(file(QStringLiteral("Record1.mdb"))));
    const QString narrow = QString(26, QLatin1Char('i'));
    const QString wide = QString(22, QLatin1Char('W'));
    const QString omegas = QString(20, QChar(0x03A9));
    {
        RecordDatabase db;
        ASSERT_TRUE(db.open(file(QStringLiteral("Record1.mdb"))));
        for (int row = 0; row < 30; ++row) {
            std::array<QString, kRecordChannelCount> readings;
            readings.fill(QStringLiteral(" "));
            readings[0] = row == 29 ? omegas : QStringLiteral("+1.000000E+00");
            readings[1] = row == 20 ? wide : narrow;
            ASSERT_TRUE(db.append(QString::number(row + 1),
                                  QStringLiteral("2026/12/17 05:21:07:123"), readings));
        }
    }
    Record_View_Form& window = load();
    select(window, QStringLiteral("Record1.mdb"));
    click(window, "Open");
    ASSERT_EQ(window.grid()->model()->rowCount(), 30);

    const QFontMetrics metrics = window.grid()->fontMetrics();
    ASSERT_GT(metrics.horizontalAdvance(wide), metrics.horizontalAdvance(narrow));
    EXPECT_GT(window.grid()->columnWidth(2), metrics.horizontalAdvance(omegas) + 2);
    EXPECT_GT(window.grid()->columnWidth(3), metrics.horizontalAdvance(wide) + 2);
}

TEST_F(RecordViewFormTest, OpenShowsPagesOfAThousandAndSaysWhatItCannotShow) {
    make(QStringLiteral("Record1.mdb"), numbered(1001));
    make(QStringLiteral("Record2.mdb"), {std::nullopt});
    Record_View_Form& window = load();

    click(window, "Open");
    EXPECT_EQ(dialogs_.texts(), std::vector<QString>{"Please select a Record."});

    dialogs_.clear_messages();
    select(window, QStringLiteral("Record1.mdb"));
    click(window, "Open");
    EXPECT_TRUE(dialogs_.texts().empty());
    EXPECT_EQ(window.grid()->model()->rowCount(), 1000);
    EXPECT_EQ(cell(window, 999, 0), "1000");
    EXPECT_TRUE(button_enabled(window, "Next"));
    EXPECT_FALSE(button_enabled(window, "Previous"));
    EXPECT_TRUE(button_enabled(window, "CSV"));
    EXPECT_TRUE(window.list()->selectedItems().isEmpty()) << "the list was made again";

    click(window, "Next");
    ASSERT_EQ(window.grid()->model()->rowCount(), 1);
    EXPECT_EQ(cell(window, 0, 0), "1001");
    EXPECT_EQ(cell(window, 0, 1), "t1000");
    EXPECT_FALSE(button_enabled(window, "Next"));
    EXPECT_TRUE(button_enabled(window, "Previous"));
    click(window, "Previous");
    EXPECT_EQ(window.grid()->model()->rowCount(), 1000);
    EXPECT_FALSE(button_enabled(window, "Previous"));

    select(window, QStringLiteral("Record2.mdb"));
    click(window, "Open");
    EXPECT_EQ(dialogs_.texts(), std::vector<QString>{"The Record is NULL"});
    EXPECT_EQ(window.grid()->model()->rowCount(), 0);
    for (const char* caption : {"CSV", "Previous", "Next"}) {
        EXPECT_FALSE(button_enabled(window, caption)) << caption;
    }
}

TEST_F(RecordViewFormTest, DeletingAsksFirstAndIsRefusedWhileTheFileIsInUse) {
    make(QStringLiteral("test.mdb"), numbered(2));
    make(QStringLiteral("Record1.mdb"), numbered(2));
    ASSERT_TRUE(QDir(db_folder()).mkdir(QStringLiteral("Record7.mdb")));
    FixedFolder folder(dir_.path());
    RecordFiles run(folder);
    ASSERT_EQ(run.create_record_file(0, QStringLiteral("Record2")), QString());
    ASSERT_EQ(run.open_record_file(0), QString());
    Record_View_Form& window = load();

    // Only names with "Record" are deleted here: nothing at all happens.
    select(window, QStringLiteral("test.mdb"));
    click(window, "Deleted");
    EXPECT_TRUE(dialogs_.messages().empty());
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("test.mdb"))));

    const struct {
        const char* name;
        MessageAnswer answer;
        std::vector<QString> after_question;
        bool stays;
    } cases[] = {
        {"Record1.mdb", MessageAnswer::No, {}, true},
        // The run holds Record2.
        {"Record2.mdb", MessageAnswer::Yes, {in_use(file("Record2.mdb"))}, true},
        {"Record7.mdb", MessageAnswer::Yes, {delete_failed(file("Record7.mdb"))}, true},
        {"Record1.mdb", MessageAnswer::Yes, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_.clear_messages();
        dialogs_.queue_answer(c.answer);
        select(window, QString::fromLatin1(c.name));
        click(window, "Deleted");
        ASSERT_GE(dialogs_.messages().size(), 1u);
        const auto& question = dialogs_.messages().front();
        EXPECT_EQ(question.text, QStringLiteral("Will you delete the \"%1\"?").arg(c.name));
        EXPECT_EQ(question.title, QString());
        EXPECT_EQ(question.buttons, MessageButtons::YesNo);
        std::vector<QString> after;
        for (std::size_t i = 1; i < dialogs_.messages().size(); ++i) {
            after.push_back(dialogs_.messages()[i].text);
        }
        EXPECT_EQ(after, c.after_question);
        EXPECT_EQ(QFileInfo::exists(file(QString::fromLatin1(c.name))), c.stays);
        EXPECT_EQ(listed(window).contains(QString::fromLatin1(c.name)), c.stays);
    }
    run.close_record_file(0);
}

TEST_F(RecordViewFormTest, CsvWritesToTheChosenFileOrNothingWhenCancelled) {
    make(QStringLiteral("Record1.mdb"), numbered(2));
    Record_View_Form& window = load();
    select(window, QStringLiteral("Record1.mdb"));
    click(window, "Open");

    dialogs_.queue_file(QString());  // Cancel
    click(window, "CSV");
    EXPECT_TRUE(dialogs_.texts().empty());

    // A new name without an extension gets ".csv".
    dialogs_.queue_file(dir_.filePath(QStringLiteral("export")));
    click(window, "CSV");
    EXPECT_EQ(dialogs_.texts(), std::vector<QString>{"Data saved !"});
    QFile exported(dir_.filePath(QStringLiteral("export.csv")));
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = exported.readAll().split('\n');
    ASSERT_EQ(lines.size(), 4);  // title, two rows, nothing after the last CR LF
    EXPECT_TRUE(lines[1].startsWith("\"1\",\"t0\",\"v0\",,"))
        << "a field without a reading is empty";

    // The same name again, typed without its extension: the dialog asked about
    // "export", so the window asks about "export.csv". No keeps the file; Yes replaces it
    // whole.
    const QString exported_path = dir_.filePath(QStringLiteral("export.csv"));
    const QString replace_question =
        QStringLiteral("%1 already exists.\nDo you want to replace it?")
            .arg(QDir::toNativeSeparators(exported_path));
    exported.close();
    ASSERT_TRUE(exported.open(QIODevice::WriteOnly | QIODevice::Truncate));
    exported.write("earlier\r\n");
    exported.close();
    for (const MessageAnswer answer : {MessageAnswer::No, MessageAnswer::Yes}) {
        dialogs_.clear_messages();
        dialogs_.queue_file(dir_.filePath(QStringLiteral("export")));
        dialogs_.queue_answer(answer);
        click(window, "CSV");
        ASSERT_GE(dialogs_.messages().size(), 1u);
        EXPECT_EQ(dialogs_.messages()[0].text, replace_question);
        EXPECT_EQ(dialogs_.messages()[0].buttons, MessageButtons::YesNo);
        ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
        const QByteArray now = exported.readAll();
        exported.close();
        if (answer == MessageAnswer::No) {
            EXPECT_EQ(dialogs_.messages().size(), 1u);
            EXPECT_EQ(now, "earlier\r\n");
        } else {
            EXPECT_EQ(dialogs_.texts(), (std::vector<QString>{replace_question, "Data saved !"}));
            EXPECT_TRUE(now.startsWith("\"Scan Cycle\",")) << "replaced, not appended";
            EXPECT_EQ(now.count('\n'), 3);
        }
    }

    // A file that cannot be written: the message says which and why, and nothing is made.
    dialogs_.clear_messages();
    const QString missing = dir_.filePath(QStringLiteral("missing/export.csv"));
    dialogs_.queue_file(missing);
    click(window, "CSV");
    ASSERT_EQ(dialogs_.messages().size(), 1u);
    const QString& failure = dialogs_.messages()[0].text;
    EXPECT_TRUE(failure.startsWith(
        QStringLiteral("Could not write %1: ").arg(QDir::toNativeSeparators(missing))))
        << failure.toStdString();
    EXPECT_TRUE(failure.endsWith(QLatin1String(". Nothing was changed; choose another folder.")))
        << failure.toStdString();
    EXPECT_GT(failure.size(), QStringLiteral("Could not write %1: . Nothing was changed; choose "
                                             "another folder.")
                                  .arg(QDir::toNativeSeparators(missing))
                                  .size())
        << "there is a reason";
    EXPECT_EQ(dialogs_.messages()[0].icon, MessageIcon::Warning);
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath(QStringLiteral("missing"))));
}

// An output whose first write waits until the test lets it go, so that the export is on
// its way while the window's thread goes on.
class HeldExportFiles final : public ExportFiles {
  public:
    std::unique_ptr<ExportFile> make(const QString& path) const override {
        return std::make_unique<Held>(*this, saved_export_files().make(path));
    }
    void let_go() { go_.release(); }

  private:
    class Held final : public ExportFile {
      public:
        Held(const HeldExportFiles& files, std::unique_ptr<ExportFile> real)
            : files_(files), real_(std::move(real)) {}
        bool open() override { return real_->open(); }
        bool write(QByteArrayView bytes) override {
            if (!waited_) {
                waited_ = true;
                files_.go_.acquire();
            }
            return real_->write(bytes);
        }
        bool commit() override { return real_->commit(); }
        QString error() const override { return real_->error(); }

      private:
        const HeldExportFiles& files_;
        std::unique_ptr<ExportFile> real_;
        bool waited_ = false;
    };

    mutable std::binary_semaphore go_{0};
};

// While the export writes on its own thread, the window's thread serves the program: the
// progress dialog is there, the window's commands wait, and Cancel leaves the chosen file
// as it was, without a message. Let go, the same export then writes the whole record.
TEST_F(RecordViewFormTest, AnExportRunsBehindAProgressDialogWhoseCancelKeepsTheOldFile) {
    make(QStringLiteral("Record1.mdb"), numbered(2500));
    const QString target = dir_.filePath(QStringLiteral("out.csv"));
    {
        QFile earlier(target);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier\r\n");
    }
    HeldExportFiles held;
    Record_View_Form& window = load();
    window.set_export_files(held);
    select(window, QStringLiteral("Record1.mdb"));
    click(window, "Open");

    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "let go");
        dialogs_.clear_messages();
        bool progress_seen = false;
        bool commands_waited = false;
        QTimer::singleShot(0, &window, [&] {
            auto* progress = window.findChild<QProgressDialog*>(QStringLiteral("Export_Progress"));
            progress_seen = progress != nullptr;
            commands_waited = !button_enabled(window, "CSV") && !button_enabled(window, "Open") &&
                              !window.list()->isEnabled();
            if (progress != nullptr && cancel) {
                auto* button = progress->findChild<QPushButton*>();
                ASSERT_NE(button, nullptr);
                EXPECT_EQ(button->text(), QStringLiteral("Cancel"));
                button->click();
            }
            held.let_go();
        });
        dialogs_.queue_file(target);
        click(window, "CSV");

        EXPECT_TRUE(progress_seen);
        EXPECT_TRUE(commands_waited);
        EXPECT_TRUE(button_enabled(window, "CSV"));
        EXPECT_TRUE(button_enabled(window, "Open"));
        EXPECT_EQ(window.findChild<QProgressDialog*>(), nullptr) << "the dialog is gone";
        QFile now(target);
        ASSERT_TRUE(now.open(QIODevice::ReadOnly));
        const QByteArray text = now.readAll();
        if (cancel) {
            EXPECT_TRUE(dialogs_.texts().empty());
            EXPECT_EQ(text, "earlier\r\n");
        } else {
            EXPECT_EQ(dialogs_.texts(), std::vector<QString>{"Data saved !"});
            EXPECT_EQ(text.count("\r\n"), 2501);
            EXPECT_TRUE(
                text.endsWith("\"2500\",\"t2499\",\"v2499\"" + QByteArray(19, ',') + "\r\n"));
        }
        EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("out.csv")});
    }
}

// "Add to CSV" picks an existing file and adds the record's rows to an earlier export of
// the same fields; any other file is refused by name and kept.
TEST_F(RecordViewFormTest, AddToCsvAddsToAnEarlierExportAndRefusesOtherFiles) {
    make(QStringLiteral("Record1.mdb"), numbered(2));
    Record_View_Form& window = load();
    select(window, QStringLiteral("Record1.mdb"));
    click(window, "Open");
    const QString target = dir_.filePath(QStringLiteral("log.csv"));
    dialogs_.queue_file(target);
    click(window, "CSV");
    ASSERT_EQ(dialogs_.texts(), std::vector<QString>{"Data saved !"});
    QFile exported(target);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QByteArray once = exported.readAll();
    exported.close();

    dialogs_.clear_messages();
    dialogs_.queue_file(target);
    click(window, "Add to CSV");
    EXPECT_EQ(dialogs_.file_captions().back(), QStringLiteral("Add to CSV"));
    EXPECT_EQ(dialogs_.texts(), std::vector<QString>{"Data saved !"});
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QByteArray twice = exported.readAll();
    exported.close();
    const QByteArray rows = once.mid(once.indexOf("\r\n") + 2);
    EXPECT_EQ(twice, once + rows) << "the rows again, without a second title line";

    const QString other = dir_.filePath(QStringLiteral("other.csv"));
    {
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a,b\r\n1,2\r\n");
    }
    dialogs_.clear_messages();
    dialogs_.queue_file(other);
    click(window, "Add to CSV");
    ASSERT_EQ(dialogs_.messages().size(), 1u);
    EXPECT_TRUE(dialogs_.messages()[0].text.startsWith(
        QStringLiteral("Could not add to %1: ").arg(QDir::toNativeSeparators(other))))
        << dialogs_.messages()[0].text.toStdString();
    EXPECT_EQ(dialogs_.messages()[0].icon, MessageIcon::Warning);
    QFile kept(other);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "a,b\r\n1,2\r\n");
}

// A close that comes while one of the window's message boxes is open (an assistive tool
// can close the window past the modal box) waits until the command has returned: the
// box's own event loop runs deferred deletions, and the command goes on with its window
// after the box. Run under AddressSanitizer, a window deleted too early is a
// use-after-free.
TEST_F(RecordViewFormTest, AClosingDuringItsOwnMessageBoxWaitsUntilTheCommandHasReturned) {
    make(QStringLiteral("Record1.mdb"), numbered(2));
    make(QStringLiteral("Record3.mdb"), {});
    FixedFolder folder(dir_.path());
    RecordFiles run(folder);
    ASSERT_EQ(run.create_record_file(0, QStringLiteral("Record2")), QString());
    ASSERT_EQ(run.open_record_file(0), QString());
    const QString question1 = QStringLiteral("Will you delete the \"Record1.mdb\"?");
    const QString question2 = QStringLiteral("Will you delete the \"Record2.mdb\"?");
    const QString refused = in_use(file(QStringLiteral("Record2.mdb")));

    const struct {
        const char* name;
        const char* command;
        const char* selected;
        QString closed_during;
        std::vector<QString> texts;
    } cases[] = {
        {"the in-use message after Deleted",
         "Deleted",
         "Record2.mdb",
         refused,
         {question2, refused}},
        {"the question of Deleted, answered Yes",
         "Deleted",
         "Record2.mdb",
         question2,
         {question2, refused}},
        {"the message of an empty record",
         "Open",
         "Record3.mdb",
         "The Record is NULL",
         {"The Record is NULL"}},
        {"the message of a finished export",
         "CSV",
         "Record1.mdb",
         "Data saved !",
         {"Data saved !"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<Record_View_Form> window = new Record_View_Form(db_folder(), dialogs_);
        window->setAttribute(Qt::WA_DeleteOnClose);  // as the main window opens it
        window->show();
        select(*window, QString::fromLatin1(c.selected));
        if (QByteArrayView(c.command) == "CSV") {
            click(*window, "Open");
            dialogs_.queue_file(dir_.filePath(QStringLiteral("closing.csv")));
        }
        dialogs_.clear_messages();
        bool alive_in_box = false;
        bool hidden_in_box = false;
        dialogs_.on_message([&](const testing::ScriptedDialogs::Shown& shown) {
            if (shown.text != c.closed_during || window.isNull()) {
                return;
            }
            window->close();
            // What the box's event loop does while it is open.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            alive_in_box = !window.isNull();
            hidden_in_box = alive_in_box && !window->isVisible();
        });
        click(*window, c.command);
        dialogs_.on_message({});

        EXPECT_TRUE(alive_in_box) << "the window was deleted under its own command";
        EXPECT_TRUE(hidden_in_box) << "the close took effect at once for the operator";
        EXPECT_EQ(dialogs_.texts(), c.texts);
        // Once the command has returned, the close is carried out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull());
        delete window.data();
    }
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("Record2.mdb"))));
    run.close_record_file(0);
}

// ---- As the operator goes it -------------------------------------------------------------

using visa::ResourceEntry;

class RecordReviewScenarioTest : public ::testing::Test, protected testing::MainFormHarness {
  protected:
    RecordReviewScenarioTest()
        : MainFormHarness({ResourceEntry::simulated_instrument("USB0::1::SIM3002::INSTR",
                                                               "DM-3058E", "SIM3002", 2),
                           ResourceEntry::simulated_instrument("USB0::1::SIM3007::INSTR",
                                                               "DM-3058E", "SIM3007", 2)}) {
        bind_rows({0, 1});
    }

    QString db_file(const QString& name) const {
        return QDir(dir_.path()).filePath(QStringLiteral("db/") + name);
    }
};

TEST_F(RecordReviewScenarioTest, TwoInstrumentsIntoTheirRecordsThenBrowseExportAndDelete) {
    ASSERT_EQ(state_.instruments.found_count, 2);
    // Record2 already holds 1500 scans of an earlier run; this run continues it.
    ASSERT_TRUE(RecordDatabase::create(db_file(QStringLiteral("Record2.mdb"))));
    add_rows(db_file(QStringLiteral("Record2.mdb")), numbered(1500));

    // "Data save": slot 1 first, as Record2 is slot 1's name after binding.
    find<QToolButton>("dbSet")->click();
    DB_SET* names = form_->data_save();
    ASSERT_NE(names, nullptr);
    ASSERT_TRUE(names->isVisible());
    names->box(1)->setCurrentIndex(names->box(1)->findText(QStringLiteral("Record3")));
    emit names->box(1)->textActivated(QStringLiteral("Record3"));
    names->box(0)->setCurrentIndex(names->box(0)->findText(QStringLiteral("Record2")));
    emit names->box(0)->textActivated(QStringLiteral("Record2"));
    ASSERT_TRUE(dialogs_.texts().empty());
    EXPECT_EQ(state_.db_name[0], QStringLiteral("Record2"));
    EXPECT_EQ(state_.db_name[1], QStringLiteral("Record3"));
    names->findChild<QPushButton*>("OK_Button")->click();

    // During the run: the browser, and an attempt to delete Record2.
    bool tried = false;
    events_.set_hook([&] {
        if (!form_->run_active() || form_->bench().stopping()) {
            return;
        }
        if (!tried && state_.scan_number[0] >= 3 && state_.scan_number[1] >= 3) {
            tried = true;
            find<QToolButton>("RecordView")->click();
            Record_View_Form* browser = form_->record_view();
            ASSERT_NE(browser, nullptr);
            select(*browser, QStringLiteral("Record2.mdb"));
            dialogs_.queue_answer(MessageAnswer::Yes);
            click(*browser, "Deleted");
            EXPECT_TRUE(QFileInfo::exists(db_file(QStringLiteral("Record2.mdb"))));
        }
        if (tried && state_.scan_number[0] >= 6 && state_.scan_number[1] >= 6) {
            find<QToolButton>("StopReading")->click();
        }
    });
    find<QToolButton>("StartReading")->click();
    ASSERT_TRUE(tried);
    EXPECT_EQ(dialogs_.texts(),
              (std::vector<QString>{"Will you delete the \"Record2.mdb\"?",
                                    in_use(db_file("Record2.mdb")), "End of Job."}));

    // After the run: each record shows what its instrument measured.
    Record_View_Form* browser = form_->record_view();
    ASSERT_NE(browser, nullptr);
    dialogs_.clear_messages();
    // The run's scans: Record2's are numbered on from its 1500.
    const double scans0 = state_.value_grid[0].appended();
    const double scans1 = state_.value_grid[1].appended();
    select(*browser, QStringLiteral("Record3.mdb"));
    click(*browser, "Open");
    ASSERT_EQ(browser->grid()->model()->rowCount(), static_cast<int>(scans1));
    EXPECT_EQ(cell(*browser, 0, 0), "1");
    EXPECT_EQ(cell(*browser, 0, 1), state_.value_grid[1].at(0).time_text);
    EXPECT_EQ(cell(*browser, 0, 2), state_.value_grid[1].at(0).readings[0]);
    EXPECT_FALSE(button_enabled(*browser, "Next"));

    select(*browser, QStringLiteral("Record2.mdb"));
    click(*browser, "Open");
    EXPECT_EQ(browser->grid()->model()->rowCount(), 1000);
    ASSERT_TRUE(button_enabled(*browser, "Next"));
    click(*browser, "Next");
    const int last_rows = 500 + static_cast<int>(scans0);
    ASSERT_EQ(browser->grid()->model()->rowCount(), last_rows);
    EXPECT_EQ(cell(*browser, 500, 0), "1501") << "the run continued the numbering";
    EXPECT_EQ(cell(*browser, 500, 2), state_.value_grid[0].at(0).readings[0]);
    click(*browser, "Previous");

    // Exported to a new file: the whole record under one title line.
    const QString csv = QDir(dir_.path()).filePath(QStringLiteral("record2.csv"));
    dialogs_.queue_file(csv);
    click(*browser, "CSV");
    EXPECT_EQ(dialogs_.texts(), std::vector<QString>{"Data saved !"});
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (!python.isEmpty()) {
        QProcess reader;
        reader.start(python, {QStringLiteral("-c"),
                              QStringLiteral("import csv, json, sys\n"
                                             "with open(sys.argv[1], newline='', "
                                             "encoding='utf-8') as f:\n"
                                             "    print(json.dumps(list(csv.reader(f))))\n"),
                              csv});
        ASSERT_TRUE(reader.waitForFinished(30000));
        ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
        const QJsonArray rows = QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
        ASSERT_EQ(rows.size(), 1 + 1000 + last_rows);
        EXPECT_EQ(rows[0].toArray()[0].toString(), "Scan Cycle");
        EXPECT_EQ(rows[0].toArray()[21].toString(), "CH 20");
        EXPECT_EQ(rows[1001].toArray()[0].toString(), "1001");
        // The run added the millisecond time and the run number to the older file: the
        // older rows have them empty, the run's rows filled.
        ASSERT_EQ(rows[0].toArray().size(), 24);
        const QStringList added = {rows[0].toArray()[22].toString(),
                                   rows[0].toArray()[23].toString()};
        EXPECT_TRUE(added.contains("TimeMs") && added.contains("Run"))
            << added.join(',').toStdString();
        const int time_ms = added.indexOf("TimeMs") + 22;
        EXPECT_EQ(rows[1001].toArray()[time_ms].toString(), "");
        const QJsonArray first_of_run = rows[1 + 1500].toArray();
        ASSERT_EQ(first_of_run.size(), 24);
        EXPECT_FALSE(first_of_run[time_ms].toString().isEmpty());
        EXPECT_EQ(first_of_run[0].toString(), "1501");
        EXPECT_EQ(first_of_run[1].toString(), state_.value_grid[0].at(0).time_text);
        EXPECT_EQ(first_of_run[2].toString(), state_.value_grid[0].at(0).readings[0]);
    }

    // Now nothing holds Record2: it goes.
    dialogs_.clear_messages();
    dialogs_.queue_answer(MessageAnswer::Yes);
    select(*browser, QStringLiteral("Record2.mdb"));
    click(*browser, "Deleted");
    EXPECT_EQ(dialogs_.texts(), std::vector<QString>{"Will you delete the \"Record2.mdb\"?"});
    EXPECT_FALSE(QFileInfo::exists(db_file(QStringLiteral("Record2.mdb"))));
    EXPECT_EQ(listed(*browser), (QStringList{"Record3.mdb"}));

    // The menu item raises the same window.
    form_->findChild<QAction*>("Record_View_Menu")->trigger();
    EXPECT_EQ(form_->record_view(), browser);
}

}  // namespace
}  // namespace quillon
