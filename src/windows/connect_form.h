#pragma once

#include <QDialog>
#include <functional>

#include "acquisition/connection_controller.h"
#include "instrument/visa_selection.h"

class QLabel;
class QPushButton;
class QTableWidgetItem;

namespace quillon {

class TickList;

// "Connect to instrument": lists the instruments with a supported scanner card, each
// with a check box, and lets the operator tick the ones to bind (Space ticks the
// selected row, and assistive tools tick with the check box's Toggle). A view over the
// connection controller's listing: "Refresh List" discovers again, OK closes the window
// accepted (the caller then binds), the close box and Escape reject it. An empty list
// says which VISA library (and resource file) was searched and how to change them.
class ConnectForm : public QDialog {
    Q_OBJECT

  public:
    // What the program's VISA library is, for the hint under an empty list.
    using VisaChoiceSource = std::function<visa::VisaChoice()>;

    // visa_choice defaults to the process environment's choice, as the program makes it.
    explicit ConnectForm(ConnectionController& controller, QWidget* parent = nullptr,
                         VisaChoiceSource visa_choice = {});

    // "Refresh List".
    void refresh();
    // Shows the controller's listing and ticks.
    void show_listing();

    // True when the operator closed the window with OK (false for the close box).
    bool accepted_with_ok() const { return accepted_with_ok_; }
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void ok_clicked();
    void item_changed(QTableWidgetItem* item);

    ConnectionController& controller_;
    VisaChoiceSource visa_choice_;
    bool accepted_with_ok_ = false;
    bool showing_ = false;

    TickList* grid_ = nullptr;  // Connect_MSFlexGrid
    QLabel* empty_hint_ = nullptr;
    QPushButton* find_button_ = nullptr;
    QPushButton* ok_button_ = nullptr;
};

}  // namespace quillon
