#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <stop_token>

#include "records/csv_export.h"
#include "records/record_browser.h"
#include "records/record_statistics.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class QTableWidget;
class QTabWidget;
class QTreeWidget;

namespace quillon {

class Dialogs;

// "Record View": the record files of the folder "db" (by name, with size and time of
// change), one of them shown a page of 1000 scans at a time in columns wide enough for
// its texts, deleting a file after confirmation (refused while the file is in use) and
// the figures of each channel over the whole record (count, minimum, maximum, mean,
// sample standard deviation; overloads and blanks apart), and exporting the whole record
// as comma-separated text, to a new file or added to an
// earlier export of the same fields. A view over RecordBrowser and CsvExport; modeless,
// independent of a run. An export runs on a thread of its own behind a progress dialog
// with Cancel, so the program stays live. The figures are worked out on a pool thread
// while the tab says so; their values come back through a future watcher, and only the
// figures of the file opened last are shown (an older request is stopped and its result
// dropped).
//
// A command may wait in a message box, whose event loop goes on serving the program; a
// close of this window meanwhile (an assistive tool can close it past a modal box) only
// hides it, and the close is carried out once the command has returned, so the window
// is never deleted under a command of its own.
class Record_View_Form final : public QWidget {
    Q_OBJECT

  public:
    // Works out a record file's figures; called on a pool thread, so it may use nothing
    // the window's thread uses. The stop token asks it to give up.
    using StatisticsWork =
        std::function<DbResult<RecordStatistics>(const QString& path, std::stop_token stop)>;

    Record_View_Form(const QString& db_folder, Dialogs& dialogs, QWidget* parent = nullptr);
    ~Record_View_Form() override;

    // "Fresh": lists the record files again (the selection goes).
    void fresh();
    // "Open": the first page of the selected file.
    void open_selected();
    // "Deleted": the selected file, after confirmation.
    void delete_selected();
    // "CSV": exports the open record to a file chosen in the save dialog.
    void export_csv();
    // "Add to CSV": adds the open record's rows to an earlier export chosen in the open
    // dialog.
    void add_to_csv();
    void next_page();
    void previous_page();

    // The record files: name, size and time of change, in name order.
    QTreeWidget* list() const { return list_; }
    QTableView* grid() const { return grid_; }
    // Which record file is on show, and which scans.
    QLabel* shown_label() const { return shown_label_; }
    // The tabs "Scans" (the page) and "Statistics" (a row per channel that took readings).
    QTabWidget* tabs() const { return tabs_; }
    QTableWidget* statistics() const { return statistics_; }
    // The line above the figures: whose they are, that they are being worked out, or why
    // there are none.
    QLabel* statistics_label() const { return statistics_label_; }
    // Whether figures are being worked out for the file opened last.
    bool statistics_pending() const { return statistics_pending_; }
    // How the figures are worked out: record_statistics unless a test sets other work.
    void set_statistics_work(StatisticsWork work) { statistics_work_ = std::move(work); }
    const RecordBrowser& browser() const { return browser_; }
    // Where exports write; the program's own unless a test sets one (kept by reference).
    void set_export_files(const ExportFiles& files) { export_files_ = &files; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // Marks a command running for its whole length; the last one to end carries out a
    // close that came meanwhile.
    class Command;

    QString selected_name() const;
    // The outcome of a display: its message, and the paging and export buttons.
    void shown(RecordBrowser::Shown outcome);
    void update_buttons();
    void lay_out_columns();
    void export_to(CsvTarget how);
    // Runs the export on a thread of its own while this thread serves the program and
    // shows its progress; returns once it has ended.
    CsvExport::Outcome run_export(CsvExport& job);
    void set_commands_enabled(bool enabled);
    // Starts working out the figures of the record file opened last, stopping the work
    // for a file opened before.
    void work_out_statistics();
    // The figures of the file called name, or why there are none.
    void show_statistics(const QString& name, const DbResult<RecordStatistics>& figures);

    Dialogs& dialogs_;
    RecordBrowser browser_;
    const ExportFiles* export_files_;
    QTreeWidget* list_ = nullptr;  // List1
    QTableView* grid_ = nullptr;   // MSFlexGrid1
    QLabel* shown_label_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QTableWidget* statistics_ = nullptr;
    QLabel* statistics_label_ = nullptr;
    QProgressBar* statistics_busy_ = nullptr;
    StatisticsWork statistics_work_;
    // Stops the work in progress; each request has a source of its own.
    std::stop_source statistics_stop_;
    // Counts the requests, so the result of one that was superseded is recognised.
    std::uint64_t statistics_request_ = 0;
    bool statistics_pending_ = false;
    QPushButton* fresh_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* csv_ = nullptr;
    QPushButton* add_csv_ = nullptr;
    QPushButton* exit_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* next_ = nullptr;
    int commands_running_ = 0;
    bool close_waiting_ = false;
};

}  // namespace quillon
