#pragma once

#include <QDialog>
#include <array>

#include "instrument/instrument_tables.h"

class QComboBox;
class QPushButton;
class QTableWidget;

namespace quillon {

class Dialogs;
class WindowDialogs;
struct ProgramState;

// "Data Save": for each bound instrument (a row per entry of connect_scan_device) an
// editable box with the record name its slot stores under, or "NONE" for no storing.
// Every text typed and every pick is checked (choose_record_name) and written to the
// slot's db_name at once; a refused text shows "Please select other Record.". "OK"
// closes the window. Modeless; it reads the names when it is built.
class DB_SET final : public QDialog {
    Q_OBJECT

  public:
    DB_SET(ProgramState& state, Dialogs& dialogs, QWidget* parent = nullptr);

    QTableWidget* grid() const { return grid_; }
    // The box of slot 0 to 3; hidden for a slot that is not bound.
    QComboBox* box(int slot) const { return boxes_.at(static_cast<std::size_t>(slot)); }

  protected:
    bool event(QEvent* event) override;

  private:
    void fill_box(int slot);
    void validate(int slot, const QString& text);

    ProgramState& state_;
    // Its boxes; the window is not deleted while one is open.
    WindowDialogs* dialogs_ = nullptr;
    int bound_ = 0;
    QTableWidget* grid_ = nullptr;                // MSFlexGrid1
    std::array<QComboBox*, kSlotCount> boxes_{};  // Combo1(0) to Combo1(3)
    QPushButton* ok_button_ = nullptr;
};

}  // namespace quillon
