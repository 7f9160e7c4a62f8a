#pragma once

#include <QDialog>
#include <QFutureWatcher>
#include <functional>
#include <memory>
#include <vector>

#include "acquisition/connection_controller.h"
#include "instrument/visa_selection.h"
#include "instrument/vxi11_search.h"

class QLabel;
class QPushButton;
class QTableWidgetItem;

namespace quillon {

namespace visa {
class BuiltinVisa;
}
class Dialogs;
class OwnedDialogs;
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
    ~ConnectForm() override;

    // "Refresh List".
    void refresh();
    // Shows the controller's listing and ticks.
    void show_listing();

    // What "Search Network…" needs: where its boxes go, the search itself (run on a pool
    // thread; by default the broadcast search) and the built-in VISA layer whose resource
    // file takes the instruments found (none when the program uses a vendor library).
    // Without it the button is not shown.
    struct NetworkSearch {
        Dialogs* dialogs = nullptr;
        std::function<std::vector<NetworkInstrument>()> search;
        visa::BuiltinVisa* builtin = nullptr;
    };
    void set_network_search(NetworkSearch network);
    // "Search Network…"; nothing while a search runs.
    void search_network();
    bool network_search_running() const;

    // True when the operator closed the window with OK (false for the close box).
    bool accepted_with_ok() const { return accepted_with_ok_; }
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void ok_clicked();
    void item_changed(QTableWidgetItem* item);
    void show_network_found();
    void add_network_instruments();
    // The built-in layer's resource file; empty when it has none.
    std::string resource_file() const;

    ConnectionController& controller_;
    VisaChoiceSource visa_choice_;
    bool accepted_with_ok_ = false;
    bool showing_ = false;

    TickList* grid_ = nullptr;  // Connect_MSFlexGrid
    QLabel* empty_hint_ = nullptr;
    QPushButton* find_button_ = nullptr;
    QPushButton* ok_button_ = nullptr;

    NetworkSearch network_;
    std::unique_ptr<OwnedDialogs> network_dialogs_;
    QPushButton* search_button_ = nullptr;
    QWidget* network_box_ = nullptr;
    TickList* network_list_ = nullptr;
    QPushButton* add_button_ = nullptr;
    QFutureWatcher<std::vector<NetworkInstrument>>* search_watcher_ = nullptr;
    // From the press until what the search found is shown.
    bool searching_ = false;
    std::vector<NetworkInstrument> network_found_;
};

}  // namespace quillon
