#pragma once

#include <QWidget>

#include "records/record_browser.h"

class QListWidget;
class QPushButton;
class QTableView;

namespace quillon {

class Dialogs;

// "Record View": the record files of the folder "db", one of them shown a page of 1000
// scans at a time, deleting a file after confirmation (refused while the file is in
// use) and exporting the page on show and up to nine more as comma-separated text. A
// view over RecordBrowser; modeless, independent of a run.
//
// A command may wait in a message box, whose event loop goes on serving the program; a
// close of this window meanwhile (an assistive tool can close it past a modal box) only
// hides it, and the close is carried out once the command has returned, so the window
// is never deleted under a command of its own.
class Record_View_Form final : public QWidget {
    Q_OBJECT

  public:
    Record_View_Form(const QString& db_folder, Dialogs& dialogs, QWidget* parent = nullptr);

    // "Fresh": lists the record files again (the selection goes).
    void fresh();
    // "Open": the first page of the selected file.
    void open_selected();
    // "Deleted": the selected file, after confirmation.
    void delete_selected();
    // "CSV": exports to a file chosen in the save dialog.
    void export_csv();
    void next_page();
    void previous_page();

    QListWidget* list() const { return list_; }
    QTableView* grid() const { return grid_; }
    const RecordBrowser& browser() const { return browser_; }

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

    Dialogs& dialogs_;
    RecordBrowser browser_;
    QListWidget* list_ = nullptr;  // List1
    QTableView* grid_ = nullptr;   // MSFlexGrid1
    QPushButton* fresh_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* csv_ = nullptr;
    QPushButton* exit_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* next_ = nullptr;
    int commands_running_ = 0;
    bool close_waiting_ = false;
};

}  // namespace quillon
