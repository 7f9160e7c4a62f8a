/*
 * Implements TickList, a single-selection, row-selecting QTableWidget in which Space or Select
 * toggles the current row's check box, and the accessible interfaces that describe it to assistive
 * tools. A factory, installed by the constructor, makes a TickListAccessible for each TickList.
 * That object presents the table as (rows+1)×(columns+1) children and creates a TickListPlace for
 * a place the first time it is asked for. It registers each place and caches the id in a map, so
 * the same place always yields the same interface. Places are positions, not items: a place whose
 * row has gone reports itself invalid. When check-state data changes in the tick column,
 * tell_tick_changed sends a state-change event for each affected cell, so tools learn of every
 * tick, whoever made it.
 */
#include "windows/tick_list.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleTableCellInterface>
#include <QAccessibleTableInterface>
#include <QAccessibleWidget>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <map>
#include <utility>

namespace quillon {

namespace {

// A place of the table for assistive tools: a cell (row, column), a column header
// (-1, column), a row header (row, -1) or the corner (-1, -1). Places outlive changes
// of the list's rows: an interface whose place is gone reports itself invalid.
using Place = std::pair<int, int>;

class TickListAccessible;

// Cells and headers. Only the tick column's cells carry a check box and an action.
class TickListPlace final : public QAccessibleInterface,
                            public QAccessibleTableCellInterface,
                            public QAccessibleActionInterface {
  public:
    // list_ is a QPointer, so a place that outlives its list sees null and reports itself invalid
    // instead of touching a deleted widget.
    TickListPlace(TickList* list, Place place) : list_(list), place_(place) {}

    // Only the upper bounds are checked, because a negative row or column marks a header or the
    // corner. Example: with 3 columns, (-1, 2) is valid and (0, 3) is not.
    bool isValid() const override {
        return list_ != nullptr && row() < list_->rowCount() && column() < list_->columnCount();
    }
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(list_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // Headers and the corner are never selected.
    bool isSelected() const override {
        return is_cell() && list_->selectionModel()->isSelected(index());
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column(); }
    int rowIndex() const override { return row(); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    QStringList actionNames() const override {
        // Only the tick column's cell names the toggle action. Every place still returns the
        // action interface, with an empty list.
        return is_tick() ? QStringList{toggleAction()} : QStringList{};
    }
    void doAction(const QString& name) override {
        if (is_tick() && name == toggleAction()) {
            // toggle_row itself ignores a row with no enabled, checkable item.
            list_->toggle_row(row());
        }
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        return is_tick() && name == toggleAction() ? QStringList{QStringLiteral("Space")}
                                                   : QStringList{};
    }

  private:
    int row() const { return place_.first; }
    int column() const { return place_.second; }
    bool is_cell() const { return isValid() && row() >= 0 && column() >= 0; }
    bool is_tick() const { return is_cell() && column() == list_->tick_column(); }
    // Built from the model on each call, so the place follows whatever row now stands at that
    // position.
    QModelIndex index() const { return list_->model()->index(row(), column()); }

    QPointer<TickList> list_;
    Place place_;
};

// The list for assistive tools: a table whose children are its places, numbered as the
// item views number them in their focus and selection events (the header row and the
// header column first, hidden or not).
class TickListAccessible final : public QAccessibleWidget, public QAccessibleTableInterface {
  public:
    explicit TickListAccessible(TickList* list)
        : QAccessibleWidget(list, QAccessible::Table), list_(list) {}
    ~TickListAccessible() override {
        // Each place this table made was registered; deleting the ids here deletes those
        // interfaces along with the table.
        for (const auto& [place, id] : ids_) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }
    TickListAccessible(const TickListAccessible&) = delete;
    TickListAccessible& operator=(const TickListAccessible&) = delete;

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface) {
            return static_cast<QAccessibleTableInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    // Example: 3 rows and 2 columns give 4 × 3 = 12 children; child 0 is the corner.
    int childCount() const override { return (rowCount() + 1) * (columnCount() + 1); }
    QAccessibleInterface* child(int index) const override {
        const int width = columnCount() + 1;
        if (index < 0 || index >= childCount()) {
            return nullptr;
        }
        // Example with width 3: index 0 → (-1,-1) the corner, index 1 → (-1,0) the first column
        // header, index 4 → (0,0) the first cell.
        return at({index / width - 1, index % width - 1});
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [place, id] : ids_) {
            if (QAccessible::accessibleInterface(id) == child) {
                // Inverse of child(): (0,0) with 2 columns gives 1 × 3 + 0 + 1 = 4. Only places
                // already created can be found; any other interface gives -1.
                return (place.first + 1) * (columnCount() + 1) + place.second + 1;
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // x and y are global screen coordinates, mapped into the viewport before the hit test.
        const QModelIndex index = list_->indexAt(list_->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = list_->currentIndex();
        // A current cell counts as focused only while the list itself has the focus.
        return list_->hasFocus() && current.isValid() ? cellAt(current.row(), current.column())
                                                      : nullptr;
    }

    QAccessibleInterface* cellAt(int row, int column) const override {
        // Only body cells are reachable here; headers and the corner are reached through child().
        if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) {
            return nullptr;
        }
        return at({row, column});
    }
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QString columnDescription(int column) const override {
        return list_->model()->headerData(column, Qt::Horizontal).toString();
    }
    QString rowDescription(int row) const override {
        return list_->model()->headerData(row, Qt::Vertical).toString();
    }
    int columnCount() const override { return list_->columnCount(); }
    int rowCount() const override { return list_->rowCount(); }

    int selectedCellCount() const override {
        // With row selection, this counts every cell of the selected row, not rows.
        return static_cast<int>(list_->selectionModel()->selectedIndexes().size());
    }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        for (const QModelIndex& index : list_->selectionModel()->selectedIndexes()) {
            cells << cellAt(index.row(), index.column());
        }
        return cells;
    }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override {
        QList<int> rows;
        for (const QModelIndex& index : list_->selectionModel()->selectedRows()) {
            rows << index.row();
        }
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override {
        return list_->selectionModel()->isRowSelected(row, QModelIndex());
    }
    // Rows are selected one at a time, as with the keyboard.
    bool selectRow(int row) override {
        if (row < 0 || row >= rowCount()) {
            return false;
        }
        // With SingleSelection this replaces any row selected before.
        list_->selectRow(row);
        return true;
    }
    bool unselectRow(int row) override {
        if (!isRowSelected(row)) {
            return false;
        }
        // Deselect with the Rows flag, starting from column 0, clears the whole row.
        list_->selectionModel()->select(list_->model()->index(row, 0),
                                        QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Places stay what they are when rows come and go; nothing to move.
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

  private:
    // Creates a place on first request and caches its registry id; later requests return the
    // registered interface, so tools see one object per place.
    QAccessibleInterface* at(Place place) const {
        const auto found = ids_.find(place);
        if (found != ids_.end()) {
            return QAccessible::accessibleInterface(found->second);
        }
        auto* made = new TickListPlace(list_, place);
        ids_.emplace(place, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    TickList* list_;
    // Mutable because the const lookups create places on demand.
    mutable std::map<Place, QAccessible::Id> ids_;
};

QString TickListPlace::text(QAccessible::Text t) const {
    if (!isValid()) {
        return {};
    }
    if (row() < 0 || column() < 0) {
        // The corner has no text, and headers have only a Name, taken from the model's header
        // data.
        if (t != QAccessible::Name || (row() < 0 && column() < 0)) {
            return {};
        }
        return row() < 0 ? list_->model()->headerData(column(), Qt::Horizontal).toString()
                         : list_->model()->headerData(row(), Qt::Vertical).toString();
    }
    switch (t) {
        case QAccessible::Name: {
            const QString name = index().data(Qt::AccessibleTextRole).toString();
            // The accessible text role takes precedence; an empty one falls back to the displayed
            // text.
            return name.isEmpty() ? index().data(Qt::DisplayRole).toString() : name;
        }
        case QAccessible::Description:
            return index().data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
    }
}

QRect TickListPlace::rect() const {
    if (!isValid()) {
        return {};
    }
    // Row headers and the corner keep an empty rect; only cells and column headers get screen
    // geometry.
    QRect area;
    if (is_cell()) {
        area = list_->visualRect(index());
        area.translate(list_->viewport()->mapToGlobal(QPoint(0, 0)));
    } else if (row() < 0 && column() >= 0) {
        const QHeaderView* header = list_->horizontalHeader();
        // The column header's section position is relative to the header's viewport, so it is
        // mapped to global coordinates just as cells are mapped through the list's viewport.
        area = QRect(header->sectionViewportPosition(column()), 0, header->sectionSize(column()),
                     header->height());
        area.translate(header->viewport()->mapToGlobal(QPoint(0, 0)));
    }
    return area;
}

QAccessible::Role TickListPlace::role() const {
    if (row() < 0 && column() < 0) {
        return QAccessible::Pane;
    }
    if (row() < 0) {
        return QAccessible::ColumnHeader;
    }
    return column() < 0 ? QAccessible::RowHeader : QAccessible::Cell;
}

QAccessible::State TickListPlace::state() const {
    QAccessible::State state;
    if (!is_cell()) {
        // The corner is always invisible; a header place is invisible when its header view is
        // hidden.
        state.invisible = !isValid() || (row() < 0 && column() < 0) ||
                          (row() < 0 ? list_->horizontalHeader()->isHidden()
                                     : list_->verticalHeader()->isHidden());
        return state;
    }
    const QModelIndex cell = index();
    const QRect shown = list_->viewport()->rect();
    // A cell scrolled out of the viewport reads as invisible even though it exists.
    state.invisible = !list_->isVisible() || !shown.intersects(list_->visualRect(cell));
    state.selected = list_->selectionModel()->isSelected(cell);
    state.focused = list_->currentIndex() == cell;
    const Qt::ItemFlags flags = cell.flags();
    if (flags & Qt::ItemIsSelectable) {
        state.selectable = true;
        state.focusable = true;
    }
    if (flags & Qt::ItemIsUserCheckable) {
        state.checkable = true;
        // Compared with Qt::Checked, so a partially checked box reads as unticked.
        state.checked = cell.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    }
    state.disabled = !(flags & Qt::ItemIsEnabled);
    return state;
}

void* TickListPlace::interface_cast(QAccessible::InterfaceType type) {
    // The table-cell interface is offered only for body cells, so headers are not taken for cells.
    if (type == QAccessible::TableCellInterface && is_cell()) {
        return static_cast<QAccessibleTableCellInterface*>(this);
    }
    if (type == QAccessible::ActionInterface) {
        return static_cast<QAccessibleActionInterface*>(this);
    }
    return nullptr;
}

QList<QAccessibleInterface*> TickListPlace::columnHeaderCells() const {
    QAccessibleInterface* table = parent();
    if (table == nullptr || table->tableInterface() == nullptr || !isValid()) {
        return {};
    }
    // child(column + 1) maps to place (-1, column), the column's header, by child()'s numbering.
    return {table->child(column() + 1)};
}

QAccessibleInterface* tick_list_accessible(const QString& class_name, QObject* object) {
    // Any other class gets null, which leaves it to the toolkit's other factories.
    if (class_name == QLatin1String(TickList::staticMetaObject.className())) {
        if (auto* list = qobject_cast<TickList*>(object)) {
            return new TickListAccessible(list);
        }
    }
    return nullptr;
}

}  // namespace

TickList::TickList(int rows, int columns, int tick_column, QWidget* parent)
    : QTableWidget(rows, columns, parent), tick_column_(tick_column) {
    // Installed before anything else, so the first accessible lookup of this list already finds
    // the factory.
    install_accessibility();
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Connected to the model, so ticks changed by code or by the mouse are reported too, not only
    // those made through toggle_row.
    connect(model(), &QAbstractItemModel::dataChanged, this, &TickList::tell_tick_changed);
}

void TickList::install_accessibility() {
    // The toolkit keeps one entry per function.
    QAccessible::installFactory(&tick_list_accessible);
}

void TickList::toggle_row(int row) {
    QTableWidgetItem* tick = item(row, tick_column_);
    // Nothing happens for a missing item, an item without a check box, or a disabled one.
    if (tick == nullptr || !(tick->flags() & Qt::ItemIsUserCheckable) ||
        !(tick->flags() & Qt::ItemIsEnabled)) {
        return;
    }
    tick->setCheckState(tick->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void TickList::keyPressEvent(QKeyEvent* event) {
    const bool tick_key = event->key() == Qt::Key_Space || event->key() == Qt::Key_Select;
    const QModelIndex current = currentIndex();
    // With any modifier, such as Shift+Space, or without a current index, the key goes to the
    // table's default handling.
    if (tick_key && event->modifiers() == Qt::NoModifier && current.isValid()) {
        toggle_row(current.row());
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void TickList::tell_tick_changed(const QModelIndex& first, const QModelIndex& last,
                                 const QList<int>& roles) {
    // An empty role list means any role may have changed, so it is treated as a tick change.
    const bool ticks = roles.isEmpty() || roles.contains(Qt::CheckStateRole);
    // The changed range must span the tick column. Example: with tick column 0, a change in
    // columns 1..2 sends nothing.
    if (!ticks || !QAccessible::isActive() || first.column() > tick_column_ ||
        last.column() < tick_column_) {
        return;
    }
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(this);
    for (int row = first.row(); table != nullptr && row <= last.row(); ++row) {
        if (QAccessibleInterface* cell = table->tableInterface()->cellAt(row, tick_column_)) {
            QAccessible::State changed;
            // Setting checked here marks which state flag changed, not its new value; tools read
            // the new value through state().
            changed.checked = true;
            QAccessibleStateChangeEvent event(cell, changed);
            QAccessible::updateAccessibility(&event);
        }
    }
}

}  // namespace quillon
