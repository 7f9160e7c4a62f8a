#pragma once

#include <QTableWidget>

namespace quillon {

// A list of rows, each with a check box in one column, that ticks a row however the
// operator reaches it:
// - Space (or Select) ticks and unticks the selected row whatever column is current;
// - the check box cell tells assistive tools whether it is ticked, and its Toggle
//   action ticks and unticks the row (the toolkit's own Toggle of a table cell only
//   selects it).
// Every other cell is read out as the table's; selection stays by rows.
class TickList final : public QTableWidget {
    Q_OBJECT

  public:
    TickList(int rows, int columns, int tick_column, QWidget* parent = nullptr);

    int tick_column() const { return tick_column_; }
    // Ticks an unticked row and unticks a ticked one; nothing for a row without an
    // enabled check box.
    void toggle_row(int row);

    // Makes assistive tools take TickList's own description; done by the constructor,
    // and to be done before any TickList is made while assistive tools are running.
    static void install_accessibility();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void tell_tick_changed(const QModelIndex& first, const QModelIndex& last,
                           const QList<int>& roles);

    int tick_column_;
};

}  // namespace quillon
