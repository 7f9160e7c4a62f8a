#pragma once

#include <QDialog>
#include <array>

#include "instrument/binding.h"
#include "instrument/instrument_tables.h"
#include "instrument/visa_library.h"

class QCheckBox;
class QPushButton;
class QTableWidget;

namespace quillon {

// What binding needs from the main window.
class ConnectHost {
  public:
    virtual ~ConnectHost() = default;
    // The settings window goes before a new binding.
    virtual void unload_settings_window() = 0;
    virtual void select_channel_tab(int index) = 0;
    // Writes the per-slot and per-channel defaults of a binding made with OK.
    virtual void apply_binding_defaults() = 0;
    // Nothing bound: the four "Deviec" tabs with empty grids, run controls off.
    virtual void show_nothing_bound() = 0;
};

// "Connect to instrument": lists the instruments with a supported scanner card and
// lets the operator tick the ones to bind. Constructing it (loading) runs discovery.
// The grid's header row is the table's horizontal header, so listed row k is table
// row k; check box k ("Check1_k") sits over column 0 of that row.
class ConnectForm : public QDialog {
    Q_OBJECT

  public:
    ConnectForm(InstrumentTables& tables, visa::VisaLibrary& visa, ConnectHost& host,
                QWidget* parent = nullptr);

    // "Refresh List": closes the previous discovery's handles, discovers again, lists
    // the rows and ticks the instruments that are bound now.
    void refresh();
    // "OK": binds the ticked rows to slots and hides the window.
    void ok_Button_Click();

    int listed_rows() const { return listed_rows_; }
    RowTicks ticks() const;
    void set_ticked(int row, bool ticked);
    int ticked_count() const;
    // Hides the check boxes of rows that are not listed.
    void hide_unused_check_boxes();

    // True when the operator closed the window with OK (false for the close box).
    bool accepted_with_ok() const { return accepted_with_ok_; }
    // The close box and Escape: the window goes without binding anything.
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void layout_check_boxes();

    InstrumentTables& tables_;
    visa::VisaLibrary& visa_;
    ConnectHost& host_;
    int listed_rows_ = 0;
    bool accepted_with_ok_ = false;

    QTableWidget* grid_ = nullptr;  // Connect_MSFlexGrid
    std::array<QCheckBox*, kMaxListedRows> check_boxes_{};
    QPushButton* find_button_ = nullptr;
    QPushButton* ok_button_ = nullptr;
};

}  // namespace quillon
