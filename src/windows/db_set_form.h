#pragma once

#include <QDialog>
#include <QStringList>
#include <array>

#include "instrument/instrument_tables.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace quillon {

class Dialogs;
class WindowDialogs;
struct ProgramState;

// "Data Save": for each bound instrument (a row per entry of connect_scan_device) its
// description and an editable box with the record name its slot stores under, or
// "NONE" for no storing, and the record folder the files are kept in.
//
// A pick from a box's list takes effect at once; a typed text when the edit ends (Enter,
// Tab or a click elsewhere in the window, the window closing), so the texts on the way
// to a name are never written. Each is checked (choose_record_name): a refused text
// gives the box the slot's choice back and, unless the window is closing, the message
// says why and what to choose. Every box is a control of its own, reached with Tab and
// named for assistive tools after its instrument. "OK" closes the window. Modeless; it
// reads the names when it is built.
class DB_SET final : public QDialog {
    Q_OBJECT

  public:
    DB_SET(ProgramState& state, Dialogs& dialogs, const QString& db_folder,
           QWidget* parent = nullptr);
    // The record folder of the running program (below the executable's folder).
    DB_SET(ProgramState& state, Dialogs& dialogs, QWidget* parent = nullptr);

    // The box of slot 0 to 3; nullptr for a slot that is not bound.
    QComboBox* box(int slot) const { return boxes_.at(static_cast<std::size_t>(slot)); }
    // The description of the slot's instrument; nullptr for a slot that is not bound.
    QLabel* device_label(int slot) const { return devices_.at(static_cast<std::size_t>(slot)); }
    QLabel* folder_label() const { return folder_; }

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    enum class Refusal { Tell, Quiet };

    // What the box shows for the slot's record name.
    QString shown_choice(int slot) const;
    void show_choice(int slot);
    // Takes the box's text as the slot's choice when it may be; otherwise the box shows
    // the slot's choice again.
    void commit(int slot, Refusal refusal);

    ProgramState& state_;
    // Its boxes; the window is not deleted while one is open.
    WindowDialogs* dialogs_ = nullptr;
    QStringList bound_devices_;
    std::array<QLabel*, kSlotCount> devices_{};
    std::array<QComboBox*, kSlotCount> boxes_{};  // Combo1(0) to Combo1(3)
    QLabel* folder_ = nullptr;
    QPushButton* ok_button_ = nullptr;
};

}  // namespace quillon
