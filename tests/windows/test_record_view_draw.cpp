/*
 * Tests the record plot window by writing record database files into a temporary "db" folder,
 * opening the window over them and driving its controls by object name. The fixture's helpers look
 * up widgets with findChild and emit the signals an operator's clicks would, so they all need
 * open_window to have built window_ first. ScriptedDialogs collects every message the window shows
 * and answers its colour dialog, so tests clear it before the step they check. Plots are checked
 * pixel by pixel on plot_picture, where the middle line is row 165 and one division is 33 rows at
 * the boxes' scale. The last suite reaches the same window from the main form after a simulated
 * run has written two records.
 */
#include "windows/record_view_draw.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graph/record_plot.h"
#include "graph/record_plot_painter.h"
#include "records/record_database.h"
#include "records/record_fixture.h"
#include "shipping/record_source.h"
#include "support/fixed_folder.h"
#include "support/main_form_harness.h"
#include "support/qt_application.h"
#include "support/scripted_dialogs.h"

namespace quillon {
namespace {

using testing::RawDb;

// The default trace colour; pixel checks compare against it exactly, so any blending would fail
// them.
const QRgb kRed = qRgb(255, 0, 0);

// Adds scans 1 to count to a record file in one transaction: Time "t<n>" and channel c
// (0 … 19) of scan n holding value(n, c).
void add_scans(const QString& path, int count, const std::function<QString(int, int)>& value) {
    // A fatal ASSERT here returns only from this helper, but gtest still marks the calling test as
    // failed.
    RawDb db(path);
    ASSERT_TRUE(db.ok());
    ASSERT_EQ(db.exec("BEGIN"), "");
    // The column list and the placeholders below must match in count and order: NUM is ?1, Time is
    // ?2, and channel index c goes to ?(c+3), so channel 0 fills Ch1.
    QByteArray sql = "INSERT INTO DATA (NUM, Time";
    for (int c = 1; c <= kRecordChannelCount; ++c) {
        sql += ", Ch" + QByteArray::number(c);
    }
    sql += ") VALUES (?1, ?2";
    for (int c = 0; c < kRecordChannelCount; ++c) {
        sql += ", ?" + QByteArray::number(c + 3);
    }
    sql += ")";
    // The statement is prepared once and reused for every scan; the single BEGIN/COMMIT around the
    // loop makes the inserts one transaction.
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), sql.constData(), -1, &stmt, nullptr), SQLITE_OK);
    for (int n = 1; n <= count; ++n) {
        const QByteArray num = QByteArray::number(n);
        const QByteArray time = "t" + num;
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because num, time and text
        // are destroyed at the end of each iteration.
        sqlite3_bind_text(stmt, 1, num.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, time.constData(), -1, SQLITE_TRANSIENT);
        for (int c = 0; c < kRecordChannelCount; ++c) {
            const QByteArray text = value(n, c).toUtf8();
            sqlite3_bind_text(stmt, c + 3, text.constData(), -1, SQLITE_TRANSIENT);
        }
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        // Reset lets the same statement step again; the next scan's binds then replace every
        // parameter.
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    ASSERT_EQ(db.exec("COMMIT"), "");
}

// The record plot window over a temporary program folder with its "db" folder.
class RecordViewDrawTest : public ::testing::Test {
  protected:
    // dir_ is declared before folder_, so it is already built when its path is read here;
    // application() ensures a Qt application exists before any widget is made.
    RecordViewDrawTest() : folder_(dir_.path()) {
        testing::application();
        QDir(dir_.path()).mkdir(QStringLiteral("db"));
    }

    QString path(const QString& name) const { return QDir(folder_.db_folder()).filePath(name); }

    // A record file as a run makes it, holding count scans.
    void make_record(
        const QString& name, int count,
        const std::function<QString(int, int)>& value = [](int n, int c) {
            // The default value gives each cell a distinct text, e.g. scan 4 channel 0 holds "4.0"
            // and scan 3 channel 2 holds "3.2".
            return QStringLiteral("%1.%2").arg(n).arg(c);
        }) {
        // create makes an empty record file, which add_scans then fills; the name is streamed so a
        // failure says which file.
        ASSERT_TRUE(RecordDatabase::create(path(name)).ok()) << name.toStdString();
        add_scans(path(name), count, value);
    }

    void open_window() {
        // The window is built once and reused, so a later open_window shows the same object with
        // whatever state Exit left it in.
        if (!window_) {
            window_ = std::make_unique<Record_View_Draw>(dialogs_, folder_);
        }
        window_->open();
    }

    template <typename T>
    T* find(const char* name) {
        // findChild searches all descendants by object name; EXPECT_NE records a non-fatal failure
        // naming the missing widget.
        T* found = window_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString text(const char* name) { return find<QLineEdit>(name)->text(); }
    void set_text(const char* name, const QString& text) { find<QLineEdit>(name)->setText(text); }
    bool enabled(const char* name) { return find<QWidget>(name)->isEnabled(); }
    bool checked(const char* name) { return find<QRadioButton>(name)->isChecked(); }
    void click(const char* name) { find<QPushButton>(name)->click(); }
    QString count_shown() { return find<QLabel>("Data_RecordCount")->text(); }

    // Picks a record from the list as the operator does.
    void select(const QString& name) {
        // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the
        // signal is emitted by hand to make the window react as it would to the operator.
        auto* combo = find<QComboBox>("Combo_record");
        const int index = combo->findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    void choose_channel(const QString& name) {
        auto* combo = find<QComboBox>("Combo_chan");
        combo->setCurrentIndex(combo->findText(name));
        emit combo->activated(combo->currentIndex());
    }

    // Draws the record (at its default range option) and returns the messages shown.
    std::vector<QString> draw(const QString& record, const QString& channel = "CH1") {
        // Messages are cleared after selecting, so the result holds only what Draw showed; an
        // empty vector means the record was drawn without complaint.
        select(record);
        choose_channel(channel);
        dialogs_.clear_messages();
        click("Command1");
        return dialogs_.texts();
    }

    QImage picture() const { return window_->plot_picture(); }
    // Only row y is scanned, from from_x to to_x inclusive, for the exact trace colour.
    bool row_has_red(int y, int from_x, int to_x) const {
        const QImage shown = picture();
        for (int x = from_x; x <= to_x; ++x) {
            if (shown.pixel(x, y) == kRed) {
                return true;
            }
        }
        return false;
    }

    // Members are destroyed in reverse order, so window_ goes first, before the dialogs_ and
    // folder_ it was constructed with.
    QTemporaryDir dir_;
    FixedFolder folder_;
    testing::ScriptedDialogs dialogs_;
    std::unique_ptr<Record_View_Draw> window_;
};

// Record5.MDB with its upper-case extension and notes.txt are expected to stay out of the list;
// only the three ".mdb" files appear.
TEST_F(RecordViewDrawTest, OpensWithTheRecordFilesAndItsDefaults) {
    make_record("Record2.mdb", 3);
    make_record("Record3.mdb", 7);
    make_record("test.mdb", 4);
    make_record("Record5.MDB", 2);
    QFile other(path("notes.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    open_window();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(window_->windowTitle(), "Record Draw");
    // As made, and no smaller; it may grow.
    EXPECT_EQ(window_->minimumSize(), window_->size());
    EXPECT_GT(window_->maximumWidth(), window_->width());

    auto* records = find<QComboBox>("Combo_record");
    QStringList listed;
    for (int i = 0; i < records->count(); ++i) {
        listed << records->itemText(i);
    }
    // The listing order is not pinned down, so the names are sorted before comparing, and the
    // count is looked up for whichever file is current.
    listed.sort();
    EXPECT_EQ(listed, QStringList({"Record2.mdb", "Record3.mdb", "test.mdb"}));
    // The first listed file is selected and counted.
    ASSERT_EQ(records->currentIndex(), 0);
    const std::map<QString, QString> counts = {
        {"Record2.mdb", "3"}, {"Record3.mdb", "7"}, {"test.mdb", "4"}};
    EXPECT_EQ(count_shown(), counts.at(records->currentText()));

    auto* channels = find<QComboBox>("Combo_chan");
    ASSERT_EQ(channels->count(), 20);
    EXPECT_EQ(channels->itemText(0), "CH1");
    EXPECT_EQ(channels->itemText(19), "CH20");
    EXPECT_EQ(channels->currentText(), "CH1");

    EXPECT_EQ(text("offset_box"), "0");
    EXPECT_EQ(text("division_box"), "1");
    EXPECT_TRUE(checked("draw_all"));
    EXPECT_EQ(text("draw_start"), "1");
    EXPECT_EQ(text("draw_stop"), "10");
    EXPECT_EQ(text("Text1"), "1");
    EXPECT_FALSE(enabled("Slider1"));
    EXPECT_TRUE(enabled("Command1"));
    // The spaces in the caption leave room for the start box between "from" and "to".
    EXPECT_EQ(find<QRadioButton>("draw_limit")->text(), "Drawing data from                    to");
    EXPECT_EQ(picture(), graph::record_plot_background());
    EXPECT_TRUE(dialogs_.texts().empty());
}

// One row of the selection table: the scan count written, whether Draw and the slider are enabled,
// and the state expected of the whole and range options.
struct SelectionCase {
    int rows;
    bool drawable;
    bool all_enabled;
    bool all_checked;
    bool range_enabled;
};
// PrintTo gives each parameter a readable label, e.g. "25001 rows", in gtest output.
void PrintTo(const SelectionCase& c, std::ostream* out) {
    *out << c.rows << " rows";
}

class RecordSelectionTest : public RecordViewDrawTest,
                            public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(RecordSelectionTest, OffersWhatTheRecordAllows) {
    const SelectionCase& c = GetParam();
    make_record("Record1.mdb", 2);
    make_record("Record9.mdb", c.rows, [](int, int) { return QStringLiteral("1"); });
    open_window();
    // A file of 25001 rows selected from another with its range option chosen.
    find<QRadioButton>("draw_limit")->setChecked(true);
    dialogs_.clear_messages();
    select("Record9.mdb");

    EXPECT_EQ(count_shown(), QString::number(c.rows));
    EXPECT_EQ(enabled("Command1"), c.drawable);
    EXPECT_EQ(enabled("Slider1"), c.drawable);
    if (!c.drawable) {
        EXPECT_EQ(dialogs_.texts(), std::vector<QString>{"The Record is NULL."});
        dialogs_.clear_messages();
        // click() on a disabled button does nothing, so no message may appear.
        click("Command1");
        EXPECT_TRUE(dialogs_.texts().empty()) << "Draw is off";
        return;
    }
    EXPECT_TRUE(dialogs_.texts().empty());
    EXPECT_EQ(enabled("draw_all"), c.all_enabled);
    EXPECT_EQ(checked("draw_all"), c.all_checked);
    EXPECT_EQ(checked("draw_limit"), !c.all_checked);
    EXPECT_EQ(enabled("draw_limit"), c.range_enabled);
}

// 0 rows: nothing drawable and "The Record is NULL."; 1 row: whole only, range off; 2 to 25000
// rows: both, whole chosen; 25001 rows: whole off and range chosen.
INSTANTIATE_TEST_SUITE_P(Records, RecordSelectionTest,
                         ::testing::Values(SelectionCase{0, false, false, false, false},
                                           SelectionCase{1, true, true, true, false},
                                           SelectionCase{2, true, true, true, true},
                                           SelectionCase{25000, true, true, true, true},
                                           SelectionCase{25001, true, false, false, true}));

// A plain text file and a directory both carry a listed ".mdb" name; each must yield exactly one
// message that names the file, a count of 0 and Draw disabled.
TEST_F(RecordViewDrawTest, FilesThatCannotBeReadSayWhyAndCannotBeDrawn) {
    QFile bad(path("Record7.mdb"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("this is a text file, not a record database of any kind");
    bad.close();
    ASSERT_TRUE(QDir(folder_.db_folder()).mkdir("Record8.mdb"));
    open_window();
    for (const QString name : {"Record7.mdb", "Record8.mdb"}) {
        dialogs_.clear_messages();
        select(name);
        ASSERT_EQ(dialogs_.texts().size(), 1u) << name.toStdString();
        EXPECT_NE(dialogs_.texts()[0], "The Record is NULL.");
        EXPECT_TRUE(dialogs_.texts()[0].contains(name)) << dialogs_.texts()[0].toStdString();
        EXPECT_FALSE(enabled("Command1"));
        EXPECT_EQ(count_shown(), "0");
    }
}

// A file named "test.mdb" is listed but Draw refuses it with the same message as an empty
// selection, leaves the background and re-enables both lists.
TEST_F(RecordViewDrawTest, DrawNeedsARecordsNameAndAListedFile) {
    make_record("test.mdb", 5);
    open_window();
    EXPECT_EQ(draw("test.mdb"), std::vector<QString>{"Please select a Record or Channel"});
    EXPECT_EQ(picture(), graph::record_plot_background());
    EXPECT_TRUE(enabled("Combo_record")) << "the lists come back after the message";
    EXPECT_TRUE(enabled("Combo_chan"));

    // An empty record folder: nothing to choose.
    ASSERT_TRUE(QFile::remove(path("test.mdb")));
    // The window is rebuilt because an existing window keeps the list it read, so only a new one
    // sees the emptied folder.
    window_ = std::make_unique<Record_View_Draw>(dialogs_, folder_);
    open_window();
    dialogs_.clear_messages();
    click("Command1");
    EXPECT_EQ(dialogs_.texts(), std::vector<QString>{"Please select a Record or Channel"});
}

// One range to type: the start and stop texts, the message expected (nullptr when the draw
// succeeds), and the box texts expected after Draw.
struct RangeDrawCase {
    const char* start;
    const char* stop;
    const QString* message;  // nullptr: drawn
    const char* start_after;
    const char* stop_after;
};
void PrintTo(const RangeDrawCase& c, std::ostream* out) {
    *out << c.start << " to " << c.stop;
}

class RangeDrawTest : public RecordViewDrawTest,
                      public ::testing::WithParamInterface<RangeDrawCase> {};

TEST_P(RangeDrawTest, DrawsAcceptedRangesAndExplainsRefusedOnes) {
    const RangeDrawCase& c = GetParam();
    // 30000 rows exceed the 25000 that can be drawn whole, so selecting the file switches to the
    // range option.
    make_record("Record1.mdb", 30000, [](int, int) { return QStringLiteral("1"); });
    open_window();
    // Unchecking Fit makes the trace's row depend only on the divisor, which the row-132 check
    // relies on.
    find<QCheckBox>("fit_box")->setChecked(false);  // the boxes' scale
    select("Record1.mdb");
    ASSERT_TRUE(checked("draw_limit")) << "30000 rows are drawn by range";
    set_text("draw_start", c.start);
    set_text("draw_stop", c.stop);
    dialogs_.clear_messages();
    click("Command1");

    EXPECT_EQ(text("draw_start"), c.start_after);
    EXPECT_EQ(text("draw_stop"), c.stop_after);
    auto* slider = find<QSlider>("Slider1");
    if (c.message != nullptr) {
        EXPECT_EQ(dialogs_.texts(), std::vector<QString>{*c.message});
        EXPECT_EQ(picture(), graph::record_plot_background());
        return;
    }
    EXPECT_TRUE(dialogs_.texts().empty());
    // After a successful draw the slider spans exactly the range the boxes now hold.
    EXPECT_EQ(slider->minimum(), QString(c.start_after).toInt());
    EXPECT_EQ(slider->maximum(), QString(c.stop_after).toInt());
    EXPECT_TRUE(slider->isEnabled());
    // Readings of 1 lie one division above the middle line (row 132).
    EXPECT_TRUE(row_has_red(132, 100, 500));
}

// 1 to 25001 is the widest accepted range; start 0 becomes 1 and stop 40000 becomes the last scan
// 30000. 1 to 25002 gives kBadRange while 1 to 25003 gives kRangeTooLong. 0 to 40000 is clamped to
// 1 to 30000 and the boxes keep that before it is refused as too long. A start equal to its stop,
// 9 to 9, is refused as kBadRange.
INSTANTIATE_TEST_SUITE_P(
    Ranges, RangeDrawTest,
    ::testing::Values(RangeDrawCase{"1", "25001", nullptr, "1", "25001"},
                      RangeDrawCase{"0", "400", nullptr, "1", "400"},
                      RangeDrawCase{"29990", "40000", nullptr, "29990", "30000"},
                      RangeDrawCase{"1", "25002", &record_plot::kBadRange, "1", "25002"},
                      RangeDrawCase{"1", "25003", &record_plot::kRangeTooLong, "1", "25003"},
                      RangeDrawCase{"0", "40000", &record_plot::kRangeTooLong, "1", "30000"},
                      RangeDrawCase{"9", "9", &record_plot::kBadRange, "9", "9"}));

// Readings of 2 at divisor 2 make one division, again row 132, and nothing lies on the middle row.
TEST_F(RecordViewDrawTest, DivisorAndOffsetPlaceTheTrace) {
    make_record("Record1.mdb", 20, [](int, int) { return QStringLiteral("2"); });
    open_window();
    find<QCheckBox>("fit_box")->setChecked(false);  // the boxes' scale
    set_text("division_box", "2");
    ASSERT_TRUE(draw("Record1.mdb").empty());
    EXPECT_TRUE(row_has_red(132, 300, 300)) << "one division above the middle";
    EXPECT_FALSE(row_has_red(165, 1, 582));

    // An offset of 495 brings the same trace to about the middle row, and the earlier trace must
    // be gone.
    set_text("offset_box", "495");
    ASSERT_TRUE(draw("Record1.mdb").empty());
    EXPECT_TRUE(row_has_red(165, 300, 300)) << "about on the middle line";
    EXPECT_FALSE(row_has_red(132, 1, 582)) << "Draw clears the earlier trace";

    // Boxes that hold no usable number are rewritten as Draw reads them.
    set_text("division_box", "0");
    set_text("offset_box", "abc");
    ASSERT_TRUE(draw("Record1.mdb").empty());
    EXPECT_EQ(text("division_box"), "1");
    EXPECT_EQ(text("offset_box"), "0");
    EXPECT_TRUE(row_has_red(165 - 66, 300, 300)) << "2 at divisor 1: two divisions up";
}

// Drawn at the boxes' divisor of 1, a 22 °C channel lies 22 divisions above the middle
// line, off the plot. Fit, the default, draws it across the plot with numbers on both
// axes, and the slider shows the scan's time beside its value. Typing a divisor
// returns to the boxes.
TEST_F(RecordViewDrawTest, FitByDefaultDrawsTwentyTwoDegreesOnThePlotWithAxisNumbers) {
    // n % 4 cycles 0 to 3, so the readings run 2.200E+01 to 2.230E+01, i.e. 22.0, 22.1, 22.2 and
    // 22.3 degrees.
    make_record("Record1.mdb", 40, [](int n, int) {
        return QStringLiteral("+%1E+01").arg(2.2 + (n % 4) * 0.01, 0, 'f', 3);
    });
    open_window();
    ASSERT_TRUE(find<QCheckBox>("fit_box")->isChecked());
    ASSERT_TRUE(draw("Record1.mdb").empty());
    // 22.0..22.3: 0.05 a division (a tenth of 0.3 is 0.03), 440..446 is 6 divisions, two
    // spare each side: the middle line (y 165) reads 22.15, the bottom 21.9. 22.0 lies
    // three divisions (99 px) below the middle, 22.3 three above.
    EXPECT_TRUE(row_has_red(165 + 99, 20, 560));
    EXPECT_TRUE(row_has_red(165 - 99, 20, 560));
    // 165 - 5 * 33 + 2 is row 2, just inside the top edge, where a fitted trace with spare
    // divisions must not reach.
    EXPECT_FALSE(row_has_red(165 - 5 * 33 + 2, 1, 582)) << "nothing at the top edge";
    EXPECT_EQ(text("division_box"), "1") << "the operator's boxes stay";
    // The numbers are written in: the picture differs from background and trace alone
    // at the right edge (Y) and along the bottom (X).
    const QImage shown = picture();
    // Counts pixels brighter than grey 150 that are not the trace colour, i.e. written numbers
    // rather than background or trace.
    auto lit_light = [&](const QRect& area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                count += qGray(shown.pixel(x, y)) > 150 && shown.pixel(x, y) != kRed;
            }
        }
        return count;
    };
    EXPECT_GT(lit_light(QRect(583 - 45, 0, 42, 60)), 10) << "Y numbers";
    EXPECT_GT(lit_light(QRect(100, 330 - 14, 300, 13)), 10) << "X numbers";

    auto* slider = find<QSlider>("Slider1");
    // Scan 3 has n % 4 = 3, so it holds 2.2 + 0.03 written as "+2.230E+01" with time "t3".
    slider->setValue(3);
    EXPECT_EQ(text("Text1"), "3");
    EXPECT_EQ(text("show_time"), "t3");
    EXPECT_EQ(text("show_value"), "+2.230E+01");

    // Typing a divisor leaves Fit: 22 at 1 a division is off the plot again.
    auto* division = find<QLineEdit>("division_box");
    // Selecting all first makes the typed "1" replace the box's text; typing, unlike the earlier
    // setText calls, is what unchecks Fit.
    division->selectAll();
    QTest::keyClicks(division, QStringLiteral("1"));
    EXPECT_FALSE(find<QCheckBox>("fit_box")->isChecked());
    ASSERT_TRUE(draw("Record1.mdb").empty());
    EXPECT_FALSE(row_has_red(165 + 99, 1, 582));
    EXPECT_FALSE(row_has_red(165 - 99, 1, 582));
}

TEST_F(RecordViewDrawTest, AnOverloadLeavesThePlotUpwards) {
    // Every channel reads 0 except scan 6, which holds an overload value.
    make_record("Record1.mdb", 11, [](int n, int) {
        return n == 6 ? QStringLiteral("+9.90000000E+37") : QStringLiteral("+0.00000000E+00");
    });
    open_window();
    ASSERT_TRUE(draw("Record1.mdb").empty());
    // Scans 59.8 pixels apart: straight up from scan 5 and back down to scan 7.
    EXPECT_EQ(picture().pixel(239, 0), kRed);
    EXPECT_EQ(picture().pixel(358, 0), kRed);
    // The zero readings after scan 7 are drawn on the middle row again.
    EXPECT_TRUE(row_has_red(165, 400, 560));
}

TEST_F(RecordViewDrawTest, ABlankIsAGapOnEveryChannelAndTheTraceResumes) {
    // CH4 and CH5 read 0.5 (row 148) with a blank at scan 10; scans are 31.5 pixels
    // apart, scan 9 at x 251.8, scan 11 at x 314.7.
    make_record("Record1.mdb", 20,
                [](int n, int) { return n == 10 ? QStringLiteral(" ") : QStringLiteral("0.5"); });
    open_window();
    find<QCheckBox>("fit_box")->setChecked(false);  // the boxes' scale
    // A reading of 0.5 is half a division, 165 - 16.5 = 148.5, drawn on row 148.
    ASSERT_TRUE(draw("Record1.mdb", "CH5").empty());
    const QImage fifth = picture();
    EXPECT_TRUE(row_has_red(148, 10, 250));
    EXPECT_FALSE(row_has_red(148, 253, 313)) << "no line through the blank";
    EXPECT_TRUE(row_has_red(148, 316, 345)) << "scan 11 to 12 is drawn";
    EXPECT_TRUE(row_has_red(148, 400, 582)) << "the trace goes on to the end";

    ASSERT_TRUE(draw("Record1.mdb", "CH4").empty());
    // The same values on CH4 must give an identical picture to CH5.
    EXPECT_EQ(picture(), fifth) << "CH4 is treated like every other channel";
}

TEST_F(RecordViewDrawTest, DrawingDeletesRowsWithoutANumberAndRenumbers) {
    ASSERT_TRUE(RecordDatabase::create(path("Record1.mdb")).ok());
    // The rows' NUM values are 1, NULL, 2, empty and 7, five rows in all.
    testing::add_rows(path("Record1.mdb"), {"1", std::nullopt, "2", "", "7"});
    ASSERT_TRUE(RecordDatabase::create(path("Record2.mdb")).ok());
    testing::add_rows(path("Record2.mdb"), {std::nullopt, ""});
    open_window();
    select("Record1.mdb");
    EXPECT_EQ(count_shown(), "5");
    ASSERT_TRUE(draw("Record1.mdb").empty());
    // Drawing removes the NULL and empty rows and renumbers the rest in row order, so the 7
    // becomes 3.
    EXPECT_EQ(testing::nums_in_row_order(path("Record1.mdb")),
              (std::vector<std::optional<std::string>>{"1", "2", "3"}));
    EXPECT_EQ(count_shown(), "3");
    EXPECT_EQ(find<QSlider>("Slider1")->maximum(), 3);

    // A file whose rows all lack a number is empty once tidied.
    EXPECT_EQ(draw("Record2.mdb"), std::vector<QString>{"The Record is NULL."});
    EXPECT_EQ(testing::nums_in_row_order(path("Record2.mdb")).size(), 0u);
}

TEST_F(RecordViewDrawTest, TheSwatchColourDrawsLaterTraces) {
    make_record("Record1.mdb", 10, [](int, int) { return QStringLiteral("1"); });
    open_window();
    find<QCheckBox>("fit_box")->setChecked(false);  // the boxes' scale
    ASSERT_TRUE(draw("Record1.mdb").empty());
    EXPECT_EQ(picture().pixel(300, 132), kRed) << "red at first";

    // The queued colour answers the next colour dialog; it only applies to traces drawn after it
    // is chosen.
    dialogs_.queue_color(QColor(0, 0, 255));
    click("color_box");
    EXPECT_EQ(dialogs_.color_dialogs(), 1);
    EXPECT_EQ(picture().pixel(300, 132), kRed) << "the trace on show keeps its colour";
    ASSERT_TRUE(draw("Record1.mdb").empty());
    EXPECT_EQ(picture().pixel(300, 132), qRgb(0, 0, 255));

    // A cancelled dialog keeps the colour chosen before, blue.
    dialogs_.queue_color(std::nullopt);  // Cancel
    click("color_box");
    ASSERT_TRUE(draw("Record1.mdb").empty());
    EXPECT_EQ(picture().pixel(300, 132), qRgb(0, 0, 255));
}

TEST_F(RecordViewDrawTest, CleanClearsAndExitHidesKeepingTheWindowsState) {
    make_record("Record1.mdb", 10);
    open_window();
    set_text("division_box", "5");
    ASSERT_TRUE(draw("Record1.mdb").empty());
    ASSERT_NE(picture(), graph::record_plot_background());
    // Command2 (Clean) returns the plot to the bare background.
    click("Command2");
    EXPECT_EQ(picture(), graph::record_plot_background());

    // Command3 (Exit) only hides the window, so the reopened window keeps the divisor, the
    // selected record and its old list, which does not yet include Record4.
    click("Command3");
    EXPECT_FALSE(window_->isVisible());
    // A file made meanwhile appears only after the program is started again.
    make_record("Record4.mdb", 3);
    open_window();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(find<QComboBox>("Combo_record")->count(), 1);
    EXPECT_EQ(text("division_box"), "5");
    EXPECT_EQ(find<QComboBox>("Combo_record")->currentText(), "Record1.mdb");
}

TEST_F(RecordViewDrawTest, TheSliderReadsTheStoredValueOfTheChosenChannel) {
    // Scan n channel c holds "+n.00E-0(c+1)", e.g. scan 7 on CH1 "+7.00E-01" and scan 9 on CH3
    // "+9.00E-03".
    make_record("Record1.mdb", 12,
                [](int n, int c) { return QStringLiteral("+%1.00E-0%2").arg(n).arg(c + 1); });
    open_window();
    ASSERT_TRUE(draw("Record1.mdb").empty());
    auto* slider = find<QSlider>("Slider1");
    EXPECT_TRUE(slider->isEnabled());
    EXPECT_EQ(slider->minimum(), 1);
    EXPECT_EQ(slider->maximum(), 12);
    EXPECT_EQ(text("Text1"), "1");
    EXPECT_EQ(text("show_value"), "+1.00E-01");

    slider->setValue(7);
    EXPECT_EQ(text("Text1"), "7");
    EXPECT_EQ(text("show_value"), "+7.00E-01");
    // The keyboard moves it as well.
    slider->setFocus();
    // The right arrow steps the slider by one, from 7 to 8, and the readout follows.
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(text("Text1"), "8");
    EXPECT_EQ(text("show_value"), "+8.00E-01");

    // The value shown is the channel chosen now, in the file drawn.
    choose_channel("CH3");
    slider->setValue(9);
    EXPECT_EQ(text("show_value"), "+9.00E-03");

    // A range: the slider spans it.
    choose_channel("CH2");
    find<QRadioButton>("draw_limit")->setChecked(true);
    set_text("draw_start", "3");
    set_text("draw_stop", "9");
    click("Command1");
    EXPECT_TRUE(dialogs_.texts().empty());
    EXPECT_EQ(slider->minimum(), 3);
    EXPECT_EQ(slider->maximum(), 9);
    // With the slider spanning scans 3 to 9, the readout shows CH2's value for whichever scan it
    // now points at.
    EXPECT_EQ(text("show_value"), QStringLiteral("+%1.00E-02").arg(slider->value()));
}

// The Y axis and the slider's readout speak the plotted channel's unit, as the record
// file notes what measured it: CH1 DC volts, CH2 2-wire ohms, CH3 nothing noted.
TEST_F(RecordViewDrawTest, AxisAndReadoutShowTheUnitOfThePlottedChannel) {
    ASSERT_TRUE(RecordDatabase::create(path("Record1.mdb")).ok());
    ScanSource source;
    source.model = QStringLiteral("DM-3058E");
    source.serial = QStringLiteral("SIM3002");
    source.channels = {{1, QStringLiteral("DCV"), QStringLiteral("V")},
                       {2, QStringLiteral("2W"), QStringLiteral("Ω")}};
    // The record file is given a function and unit for CH1 and CH2 only, before any scans are
    // added; an empty QString means it was noted.
    ASSERT_EQ(note_scan_source(path("Record1.mdb"), source), QString());
    add_scans(path("Record1.mdb"), 12,
              [](int n, int c) { return QStringLiteral("+%1.00E-0%2").arg(n).arg(c + 1); });
    open_window();
    find<QCheckBox>("fit_box")->setChecked(false);
    set_text("division_box", "2");
    const auto label_texts = [this] {
        std::vector<QString> texts;
        for (const AxisLabel& label : window_->y_axis_labels()) {
            texts.push_back(label.text);
        }
        return texts;
    };

    // Two a division: the top line reads +10, the middle 0, the bottom -10.
    ASSERT_TRUE(draw("Record1.mdb", "CH1").empty());
    std::vector<QString> labels = label_texts();
    // Eleven labels mark the ten divisions; at 2 a division the top is 5 × 2 = 10, the middle 0
    // and the bottom -10.
    ASSERT_EQ(labels.size(), 11u);
    EXPECT_EQ(labels[0], QStringLiteral("10 V"));
    EXPECT_EQ(labels[5], QStringLiteral("0 V"));
    EXPECT_EQ(labels[10], QStringLiteral("-10 V"));
    auto* slider = find<QSlider>("Slider1");
    slider->setValue(4);
    EXPECT_EQ(text("show_value"), QStringLiteral("+4.00E-01 V"));

    // CH2 in ohms; CH3, which the file notes nothing for, in bare numbers.
    const struct {
        const char* channel;
        const char* top;
        int scan;
        const char* readout;
    } others[] = {{"CH2", "10 Ω", 5, "+5.00E-02 Ω"}, {"CH3", "10", 6, "+6.00E-03"}};
    for (const auto& other : others) {
        SCOPED_TRACE(other.channel);
        ASSERT_TRUE(draw("Record1.mdb", other.channel).empty());
        labels = label_texts();
        ASSERT_EQ(labels.size(), 11u);
        EXPECT_EQ(labels[0], QString::fromUtf8(other.top));
        slider->setValue(other.scan);
        EXPECT_EQ(text("show_value"), QString::fromUtf8(other.readout));
    }

    // Clean takes the numbers away with the trace.
    click("Command2");
    // Clean removes the axis numbers along with the trace.
    EXPECT_TRUE(window_->y_axis_labels().empty());
}

TEST_F(RecordViewDrawTest, OneScanIsOnePointWithASliderFromOneToTwo) {
    make_record("Record1.mdb", 1, [](int, int) { return QStringLiteral("-1"); });
    open_window();
    find<QCheckBox>("fit_box")->setChecked(false);  // the boxes' scale
    // With only one scan the range option is disabled.
    EXPECT_FALSE(enabled("draw_limit"));
    ASSERT_TRUE(draw("Record1.mdb").empty());
    auto* slider = find<QSlider>("Slider1");
    EXPECT_EQ(slider->minimum(), 1);
    // The slider is given a range of 1 to 2 although the file holds one scan.
    EXPECT_EQ(slider->maximum(), 2);
    // The single reading, one division below the middle, at the left edge only.
    EXPECT_EQ(picture().pixel(0, 198), kRed);
    EXPECT_FALSE(row_has_red(198, 2, 582));
    // The slider cannot show a scan the file does not hold.
    slider->setValue(2);
    EXPECT_EQ(slider->value(), 1);
    EXPECT_EQ(text("Text1"), "1");
    EXPECT_EQ(text("show_value"), "-1");
}

TEST_F(RecordViewDrawTest, MovingTheSliderBeforeDrawingDrawsFirst) {
    make_record("Record1.mdb", 6);
    open_window();
    select("Record1.mdb");
    auto* slider = find<QSlider>("Slider1");
    // Selecting a record already enables the slider, and moving it draws the record before showing
    // a value.
    ASSERT_TRUE(slider->isEnabled()) << "selecting a record turns the slider on";
    slider->setValue(4);
    EXPECT_NE(picture(), graph::record_plot_background());
    EXPECT_EQ(slider->maximum(), 6);
    EXPECT_EQ(text("Text1"), "4");
    // The default values give scan 4 on CH1 the text "4.0".
    EXPECT_EQ(text("show_value"), "4.0");
}

TEST_F(RecordViewDrawTest, EveryControlIsReachedByTabAndNamedByItsCaption) {
    make_record("Record1.mdb", 5);
    open_window();
    // In focus order, with the caption assistive tools announce.
    const std::vector<std::pair<const char*, QString>> controls = {
        {"Combo_record", "Please Select a Record："},
        {"Combo_chan", "Please chocice a channel："},
        {"color_box", "Color Print :"},
        {"offset_box", "Offset :"},
        {"division_box", "Division :"},
        {"fit_box", "Fit to the plot"},
        {"draw_all", "Drawing with all."},
        {"draw_limit", "Drawing data from                    to"},
        {"draw_start", "Drawing data from"},
        {"draw_stop", "to"},
        {"Command1", "Draw"},
        {"Command2", "Clean"},
        {"Command3", "Exit"},
        {"Slider1", "Scan"},
        {"Text1", "Scan number"},
        {"show_value", "Stored value"},
        {"show_time", "Time of the scan"},
    };
    std::vector<QString> expected_order;
    for (const auto& [name, caption] : controls) {
        QWidget* control = find<QWidget>(name);
        ASSERT_NE(control, nullptr);
        expected_order.push_back(QString::fromLatin1(name));
        EXPECT_TRUE(control->focusPolicy() & Qt::TabFocus) << name;
        EXPECT_EQ(control->accessibleName(), caption) << name;
        if (auto* button = qobject_cast<QAbstractButton*>(control);
            button && !button->text().isEmpty()) {
            EXPECT_EQ(button->text(), caption) << name;
        }
    }
    // Labelled controls carry their label's caption.
    for (QLabel* label : window_->findChildren<QLabel*>()) {
        if (label->buddy() != nullptr) {
            EXPECT_EQ(label->buddy()->accessibleName(), label->text());
        }
    }
    std::vector<QString> order;
    QWidget* widget = find<QWidget>("Combo_record");
    // Follows the focus chain from Combo_record until it wraps, keeping only tab-focusable widgets
    // of this window, so the order matches the list above.
    do {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->window() == window_.get()) {
            order.push_back(widget->objectName());
        }
        widget = widget->nextInFocusChain();
    } while (widget != find<QWidget>("Combo_record"));
    EXPECT_EQ(order, expected_order);

    // The range boxes take digits only.
    auto* start = find<QLineEdit>("draw_start");
    start->clear();
    start->setFocus();
    // Only the digits of "1a2-.5" are accepted, leaving "125".
    QTest::keyClicks(start, "1a2-.5");
    EXPECT_EQ(start->text(), "125");
}

// ---- As the operator uses it ----------------------------------------------------------

using visa::ResourceEntry;

class RecordDrawFromMainWindowTest : public ::testing::Test, protected testing::MainFormHarness {
  protected:
    // Two simulated instruments, each given two channels, stand in for the meters of a run.
    RecordDrawFromMainWindowTest()
        : MainFormHarness({ResourceEntry::simulated_instrument("USB0::1::SIM3002::INSTR",
                                                               "DM-3058E", "SIM3002", 2),
                           ResourceEntry::simulated_instrument("USB0::1::SIM3007::INSTR",
                                                               "DM-3058E", "SIM3007", 2)}) {
        bind_rows({0, 1});
    }
};

TEST_F(RecordDrawFromMainWindowTest, DrawChannelOneOfARunsRecordAndReadAValue) {
    ASSERT_EQ(state_.instruments.found_count, 2);
    // The records chosen in "Data Save".
    state_.db_name[0] = QStringLiteral("Record2");
    state_.db_name[1] = QStringLiteral("Record3");
    // Runs after each event and clicks Stop once both instruments reach scan 6, unless a stop is
    // already under way.
    events_.set_hook([&] {
        if (form_->run_active() && !form_->bench().stopping() && state_.scan_number[0] >= 6 &&
            state_.scan_number[1] >= 6) {
            form_->findChild<QToolButton*>("StopReading")->click();
        }
    });
    find<QToolButton>("StartReading")->click();
    // A stopped run ends with exactly the "End of Job." message, and the first instrument's stored
    // rows are then kept for comparison.
    ASSERT_EQ(dialogs_.texts(), std::vector<QString>{QStringLiteral("End of Job.")});
    const ScanRowTable& stored = state_.value_grid[0];
    ASSERT_GE(stored.size(), 6);

    ASSERT_TRUE(enabled("RecordDraw"));
    find<QToolButton>("RecordDraw")->click();
    auto* window = form_->findChild<Record_View_Draw*>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    auto* records = window->findChild<QComboBox*>("Combo_record");
    const int index = records->findText("Record2.mdb");
    ASSERT_GE(index, 0);
    ASSERT_GE(records->findText("Record3.mdb"), 0);
    records->setCurrentIndex(index);
    emit records->activated(index);
    // The count shown for Record2 must equal the number of rows the run stored for the first
    // instrument.
    EXPECT_EQ(window->findChild<QLabel*>("Data_RecordCount")->text(),
              QString::number(stored.size()));
    EXPECT_EQ(window->findChild<QComboBox*>("Combo_chan")->currentText(), "CH1");
    dialogs_.clear_messages();
    window->findChild<QPushButton*>("Command1")->click();
    EXPECT_TRUE(dialogs_.texts().empty());
    EXPECT_NE(window->plot_picture(), graph::record_plot_background());

    auto* slider = window->findChild<QSlider*>("Slider1");
    slider->setValue(3);
    EXPECT_EQ(window->findChild<QLineEdit*>("Text1")->text(), "3");
    // The run noted that its meter measured DC volts on CH 1.
    ASSERT_EQ(state_.scan.channels[0][0].channel_function, QStringLiteral("DCV"));
    // Scan 3 is stored row 2, counting from zero; its CH1 reading gets " V" because the run noted
    // DC volts for that channel.
    EXPECT_EQ(window->findChild<QLineEdit*>("show_value")->text(),
              stored.at(2).readings[0] + QStringLiteral(" V"));
    EXPECT_EQ(window->y_axis_labels().size(), 11u);
    for (const AxisLabel& label : window->y_axis_labels()) {
        EXPECT_TRUE(label.text.endsWith(u'V')) << label.text.toStdString();
    }

    // Exit hides it; the menu item shows the same window again as it was left.
    window->findChild<QPushButton*>("Command3")->click();
    EXPECT_FALSE(window->isVisible());
    // The menu action must show the very window Exit hid, with its slider readout still at 3.
    form_->findChild<QAction*>("Record_Draw_Menu")->trigger();
    EXPECT_EQ(form_->findChild<Record_View_Draw*>(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->findChild<QLineEdit*>("Text1")->text(), "3");
}

}  // namespace
}  // namespace quillon
