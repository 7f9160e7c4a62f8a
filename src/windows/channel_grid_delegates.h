#pragma once

#include <QStyledItemDelegate>

namespace quillon {

// The editors of the settings window's channel grid (ChannelGridModel): a drop-down of
// the cell's list for "Function" and "TEMP Type / TCO Type", a number box with its unit
// prefix drop-down for "Division" and a text box for "Offset". Each editor is named for
// assistive tools after its cell ("Function CH 3"). Enter or Tab commits an edit, Escape
// drops it; in the division editor Tab goes from the number to the prefix first.
class ChannelGridDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

  protected:
    bool eventFilter(QObject* object, QEvent* event) override;
};

}  // namespace quillon
