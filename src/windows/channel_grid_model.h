#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <array>

#include "scan/channel_grid_rules.h"
#include "scan/grid_copy.h"
#include "scan/settings_model.h"
#include "scan/setup_readback.h"

namespace quillon {

// The settings window's channel grid: one row per channel of the slot shown, over that
// slot's PendingSetup. Every edit goes into the pending copy through the grid rules of
// the scan layer; the model only keeps, beside it, what the grid's boxes show
// (GridBoxes) and which "Enable" boxes are offered.
//
// Columns: "Enable" (check box), "Channel", "Color" (the cell's background), "Function"
// (drop-down of the channel's function list), "TEMP Type / TCO Type" (drop-down of the
// type list that belongs to the function; for a current channel its shunt, which the
// window edits in the shunt window), "Division" (number and unit prefix), "Offset".
class ChannelGridModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column {
        EnableColumn,
        ChannelColumn,
        ColorColumn,
        FunctionColumn,
        TypeColumn,
        DivisionColumn,
        OffsetColumn,
        ColumnCount
    };
    // The list a drop-down cell offers (QStringList), for the editors.
    static constexpr int ChoicesRole = Qt::UserRole + 1;
    // The unit prefix of a "Division" cell; its edit role is the number text.
    static constexpr int PrefixRole = Qt::UserRole + 2;

    // The card of the slot shown.
    struct SlotFacts {
        int card_type = 0;
        int channel_count = 0;
        Dialect dialect = Dialect::Bare;
    };

    explicit ChannelGridModel(QObject* parent = nullptr);

    // The grid shows this slot's pending copy (which must outlive the model or the next
    // show_slot), with every box emptied and enabled; nullptr shows no rows.
    void show_slot(PendingSetup* pending, SlotFacts facts);
    // The slot's applied channel settings, whose shunt values (in force at once, without
    // Set) the type cells of its current channels show; nullptr shows none. show_slot
    // forgets them.
    void show_shunts(const std::array<ChannelSetting, kChannelTableSize>* applied);
    // The shunt window changed the channel's shunt values.
    void shunt_changed(int channel);
    // The channel's function box shows "DCI" or "ACI": its type cell is its shunt.
    bool shows_shunt(int channel) const;
    // The read-back's results for the boxes of the channels it reached. A current
    // channel whose boxes the read-back left alone shows its applied function.
    void apply_readback(const SetupReadback& readback,
                        const std::array<ChannelSetting, kChannelTableSize>& applied);
    // Each channel's three type drop-downs preselected from its temp_type_index.
    void preselect_types(const std::array<ChannelSetting, kChannelTableSize>& applied);
    // The type cells show the applied transducer types (as the grid is filled).
    void show_applied_types(const std::array<ChannelSetting, kChannelTableSize>& applied);
    // Each channel's pending type in its type drop-down and type cell.
    void show_channel_types();

    // While loading, the type, division, offset and "Enable" edits are ignored and a
    // "DCI"/"ACI" function opens no shunt window.
    void set_loading(bool loading) { loading_ = loading; }
    bool loading() const { return loading_; }

    // The grid's handlers; each reports what the window must do beyond the grid through
    // the signals below.
    void choose_function(int channel, const QString& text);
    void choose_type(int channel, const QString& text);
    void set_division(int channel, const QString& text, const QString& prefix);
    void set_offset(int channel, const QString& text);
    void set_color(int channel, ColorValue color);
    void set_channel_enabled(int channel, bool ticked);
    // Select All ticked: every channel's "Enable" box ticked; cleared: every box cleared.
    void set_all_enabled(bool ticked);
    // Ctrl+V with the copied cell of `copy`: see paste_grid_cells.
    PasteResult paste(const MsFlexCopy& copy, int current_slot, const GridSelection& selection);

    const SlotFacts& facts() const { return facts_; }
    const GridBoxes& boxes() const { return boxes_; }
    bool enable_offered(int channel) const;
    // The texts of the function drop-downs of channels 11 to 20 (the relays of the relay
    // card).
    QStringList function_texts() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  signals:
    // A function was chosen for the channel (the shunt window edits this channel).
    void function_chosen(int channel);
    // The channel became "DCI"/"ACI" outside loading: the shunt window opens for it.
    void shunt_window_requested(int channel);
    // An "Enable" box was cleared: Select All is cleared too, the other boxes stay.
    void select_all_cleared();

  private:
    bool valid_channel(int channel) const;
    QStringList function_choices(int channel) const;
    QStringList type_choices(int channel) const;
    QString selected_type(int channel) const;
    QVariant shunt_data(int channel, int role) const;
    void after_function_choice(int channel, const FunctionChoice& choice);
    void rows_changed(int first, int last);

    PendingSetup* pending_ = nullptr;
    const std::array<ChannelSetting, kChannelTableSize>* shunts_ = nullptr;
    SlotFacts facts_;
    GridBoxes boxes_{};
    std::array<bool, kChannelTableSize> enable_offered_{};
    bool loading_ = false;
};

}  // namespace quillon
