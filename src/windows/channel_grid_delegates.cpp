/*
 * Builds and drives the editors of the channel grid's cells. createEditor picks a widget by
 * column, setEditorData fills it from the model's edit, prefix and choices roles, and setModelData
 * writes it back; the division editor writes back as a two-item string list of number and prefix.
 * The delegate installs itself as an event filter on the division editor's two inner boxes, so
 * that Tab, Backtab, Enter, Escape and loss of focus are handled as one edit for the pair.
 * destroyEditor removes those filters before the base class disposes of the editor.
 */
#include "windows/channel_grid_delegates.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>

#include "windows/channel_grid_model.h"

namespace quillon {

namespace {

// The division editor: the number box and its unit prefix drop-down side by side.
class DivisionEditor final : public QWidget {
  public:
    explicit DivisionEditor(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("Division_Editor"));
        setAutoFillBackground(true);
        number = new QLineEdit(this);
        number->setObjectName(QStringLiteral("set_division"));
        number->setFrame(false);
        number->setAlignment(Qt::AlignCenter);
        prefix = new QComboBox(this);
        prefix->setObjectName(QStringLiteral("Type_unit"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // Stretch factors 3 and 2 give the number box about three fifths of the cell's width and
        // the prefix the rest.
        layout->addWidget(number, 3);
        layout->addWidget(prefix, 2);
        // Focus that the view gives the editor lands in the number box, so typing starts there.
        setFocusProxy(number);
    }

    QLineEdit* number = nullptr;
    QComboBox* prefix = nullptr;
};

// Walks from an object up through its parents and returns the first DivisionEditor, which is the
// object itself when it is one, or null when there is none; eventFilter uses it to tell whether an
// event came from one of an editor's boxes.
DivisionEditor* division_editor_of(QObject* object) {
    for (QObject* item = object; item != nullptr; item = item->parent()) {
        if (auto* editor = dynamic_cast<DivisionEditor*>(item)) {
            return editor;
        }
    }
    return nullptr;
}

// The type drop-down of a function, named as the program names it.
QString type_editor_name(const QString& function) {
    if (function == u"TCOUPL") {
        return QStringLiteral("TCO_combo");
    }
    if (function == u"THER" || function == u"FTH") {
        return QStringLiteral("Thermistor_combo");
    }
    // Any other function falls back to the TEMP name.
    return QStringLiteral("TEMP_combo");
}

}  // namespace

QWidget* ChannelGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                           const QModelIndex& index) const {
    // The model's accessible text, such as "Division CH 3", names the editor and its boxes.
    const QString name = index.data(Qt::AccessibleTextRole).toString();
    switch (index.column()) {
        case ChannelGridModel::FunctionColumn:
        case ChannelGridModel::TypeColumn: {
            // Function and type cells share one kind of drop-down and differ only in object name;
            // a type editor's name comes from the function cell of the same row.
            auto* combo = new QComboBox(parent);
            combo->setObjectName(
                index.column() == ChannelGridModel::FunctionColumn
                    ? QStringLiteral("Chan_Func")
                    : type_editor_name(index.siblingAtColumn(ChannelGridModel::FunctionColumn)
                                           .data()
                                           .toString()));
            combo->addItems(index.data(ChannelGridModel::ChoicesRole).toStringList());
            combo->setAccessibleName(name);
            // A choice from the list takes effect at once, as the operator makes it.
            connect(combo, &QComboBox::activated, this, [this, combo] {
                // commitData is a signal of the non-const delegate, hence the cast; setModelData
                // then drops a choice equal to what the cell already shows.
                emit const_cast<ChannelGridDelegate*>(this)->commitData(combo);
            });
            return combo;
        }
        case ChannelGridModel::DivisionColumn: {
            auto* editor = new DivisionEditor(parent);
            editor->prefix->addItems(index.data(ChannelGridModel::ChoicesRole).toStringList());
            editor->number->setAccessibleName(name);
            editor->prefix->setAccessibleName(name + QStringLiteral(" prefix"));
            editor->setAccessibleName(name);
            // Keys and focus of both boxes decide when the edit ends.
            editor->number->installEventFilter(const_cast<ChannelGridDelegate*>(this));
            editor->prefix->installEventFilter(const_cast<ChannelGridDelegate*>(this));
            return editor;
        }
        case ChannelGridModel::OffsetColumn: {
            auto* edit = new QLineEdit(parent);
            edit->setObjectName(QStringLiteral("set_offset"));
            edit->setFrame(false);
            edit->setAlignment(Qt::AlignCenter);
            edit->setAccessibleName(name);
            return edit;
        }
        default:
            // Enable, Channel and Color cells get no editor from here.
            return nullptr;
    }
}

void ChannelGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    // DivisionEditor declares no Q_OBJECT, so dynamic_cast rather than qobject_cast recognises it.
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // findText gives -1 for text that is not in the list, which leaves the drop-down with no
        // current item.
        combo->setCurrentIndex(combo->findText(index.data(Qt::EditRole).toString()));
    } else if (auto* division = dynamic_cast<DivisionEditor*>(editor)) {
        division->number->setText(index.data(Qt::EditRole).toString());
        // The prefix comes from PrefixRole, separately from the number in EditRole.
        division->prefix->setCurrentIndex(
            division->prefix->findText(index.data(ChannelGridModel::PrefixRole).toString()));
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        edit->setText(index.data(Qt::EditRole).toString());
    }
}

void ChannelGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                       const QModelIndex& index) const {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // Passing through the drop-down without choosing changes nothing.
        if (combo->currentIndex() >= 0 &&
            combo->currentText() != index.data(Qt::DisplayRole).toString()) {
            model->setData(index, combo->currentText());
        }
    } else if (auto* division = dynamic_cast<DivisionEditor*>(editor)) {
        // The model refuses the list unless it has exactly two parts and the prefix is one it
        // offers.
        model->setData(index,
                       QStringList{division->number->text(), division->prefix->currentText()});
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        model->setData(index, edit->text());
    }
}

void ChannelGridDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
    // The boxes outlive the view's hold on the editor until it is deleted.
    if (auto* division = dynamic_cast<DivisionEditor*>(editor)) {
        // Once removed, key and focus events of these boxes no longer reach eventFilter for an
        // editor the view is letting go.
        division->number->removeEventFilter(const_cast<ChannelGridDelegate*>(this));
        division->prefix->removeEventFilter(const_cast<ChannelGridDelegate*>(this));
    }
    QStyledItemDelegate::destroyEditor(editor, index);
}

void ChannelGridDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                               const QModelIndex&) const {
    // The editor covers the whole cell, so both division boxes fit inside it.
    editor->setGeometry(option.rect);
}

bool ChannelGridDelegate::eventFilter(QObject* object, QEvent* event) {
    DivisionEditor* editor = division_editor_of(object);
    // Events on the editor widget itself, or on widgets that belong to no division editor, get the
    // base class's handling.
    if (editor == nullptr || object == editor) {
        return QStyledItemDelegate::eventFilter(object, event);
    }
    if (!editor->isVisible()) {
        return false;  // closed by the view; its boxes lose the focus as it goes
    }
    if (event->type() == QEvent::KeyPress) {
        // The keys that end or move an edit, handled once for both boxes.
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool in_prefix = object == editor->prefix;
        // finish commits the whole editor, since setModelData reads both boxes, then closes it
        // with a hint that tells the view where to go next; returning true keeps the key from the
        // box.
        auto finish = [this, editor](QAbstractItemDelegate::EndEditHint hint) {
            emit commitData(editor);
            emit closeEditor(editor, hint);
            return true;
        };
        switch (key->key()) {
            // Tab in the number box only moves to the prefix; Tab in the prefix commits and moves
            // to the next cell.
            case Qt::Key_Tab:
                if (!in_prefix) {
                    editor->prefix->setFocus(Qt::TabFocusReason);
                    return true;
                }
                return finish(QAbstractItemDelegate::EditNextItem);
            case Qt::Key_Backtab:
                if (in_prefix) {
                    editor->number->setFocus(Qt::BacktabFocusReason);
                    return true;
                }
                return finish(QAbstractItemDelegate::EditPreviousItem);
            case Qt::Key_Enter:
            case Qt::Key_Return:
                return finish(QAbstractItemDelegate::SubmitModelCache);
            case Qt::Key_Escape:
                // Escape closes without commitData, so the model keeps its former value.
                emit closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
                return true;
            default:
                // Every other key goes on to the box as usual.
                return false;
        }
    }
    if (event->type() == QEvent::FocusOut) {
        // Moving between the two boxes keeps the edit; leaving the editor ends it.
        return QStyledItemDelegate::eventFilter(editor, event);
    }
    // Any other event goes to the box unfiltered.
    return false;
}

}  // namespace quillon
