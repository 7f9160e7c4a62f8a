// "Record View": listing, opening and paging record files, deleting them (refused while
// in use) and exporting pages; and the whole way from "Data Save" through a run of two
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
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <memory>
#include <string>

#include "acquisition/program_state.h"
#include "records/record_database.h"
#include "records/record_files.h"
#include "records/record_fixture.h"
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

QStringList listed(const Record_View_Form& window) {
    QStringList names;
    for (int row = 0; row < window.list()->count(); ++row) {
        names << window.list()->item(row)->text();
    }
    names.sort();
    return names;
}

// Selects a list entry as a click on it does.
void select(Record_View_Form& window, const QString& name) {
    const QList<QListWidgetItem*> found = window.list()->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << name.toStdString();
    window.list()->setCurrentItem(found.front());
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
    for (const char* caption : {"CSV", "Previous", "Next"}) {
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
    EXPECT_TRUE(lines[1].startsWith("\"1\",\"t0\",\"v0\",\"\""));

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
    const double scans0 = state_.scan_number[0];
    const double scans1 = state_.scan_number[1];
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

    // Exported to a new file: both pages, each with its title line.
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
        ASSERT_EQ(rows.size(), 1 + 1000 + 1 + last_rows);
        EXPECT_EQ(rows[0].toArray()[0].toString(), "Scan Cycle");
        EXPECT_EQ(rows[1001].toArray()[21].toString(), "CH 20");
        const QJsonArray first_of_run = rows[1002 + 500].toArray();
        ASSERT_EQ(first_of_run.size(), 22);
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
