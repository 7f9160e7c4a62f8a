#pragma once

#include <QDialog>

#include "acquisition/connection_controller.h"

class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace quillon {

// "Connect to instrument": lists the instruments with a supported scanner card, each
// with a check box, and lets the operator tick the ones to bind. A view over the
// connection controller's listing: "Refresh List" discovers again, OK closes the window
// accepted (the caller then binds), the close box and Escape reject it.
class ConnectForm : public QDialog {
    Q_OBJECT

  public:
    explicit ConnectForm(ConnectionController& controller, QWidget* parent = nullptr);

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
    bool accepted_with_ok_ = false;
    bool showing_ = false;

    QTableWidget* grid_ = nullptr;  // Connect_MSFlexGrid
    QPushButton* find_button_ = nullptr;
    QPushButton* ok_button_ = nullptr;
};

}  // namespace quillon
