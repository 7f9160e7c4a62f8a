/*
 * Checks ChannelGridModel, the table that edits one slot's pending channel settings. It covers
 * rows per channel, function and type choices per card, shunt display for current functions,
 * 4-wire partner locking, enable boxes and Select All, loading, paste and read-back. Each test
 * fills the pending copy, the applied settings and a read-back through show(), then edits through
 * setData or the model's own calls. It checks both the shown cells and the PendingSetup they write
 * into. A QAbstractItemModelTester watches the model throughout and fails fatally on any
 * inconsistent signal or index.
 */
#include "windows/channel_grid_model.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QAbstractItemModelTester>
#include <QColor>
#include <QSignalSpy>
#include <memory>
#include <vector>

#include "support/qt_application.h"

namespace quillon {
namespace {

using Model = ChannelGridModel;

// The grid over one slot's pending copy, filled as the settings window fills it after a
// read-back: every channel with the given function, enabled unless "NONE".
class ChannelGridModelTest : public ::testing::Test {
  protected:
    ChannelGridModelTest() {
        // The Qt application must exist before any model or signal spy is built.
        testing::application();
        tester_ = std::make_unique<QAbstractItemModelTester>(
            &model_, QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    // Functions repeat over the channels: {"DCV", "NONE"} gives DCV on even rows and NONE,
    // unticked, on odd rows. Red steps by 10 per channel, so channel 3 is (30, 0, 0).
    void show(int card_type, int channel_count, Dialect dialect,
              const std::vector<QString>& functions) {
        SetupReadback readback;
        readback.channel_count = channel_count;
        for (int c = 0; c < channel_count; ++c) {
            PendingChannel& channel = pending_.channels[c];
            channel.function = functions[static_cast<std::size_t>(c) % functions.size()];
            channel.enabled = channel.function == u"NONE" ? 0 : 1;
            channel.color = rgb_value(10 * c, 0, 0);
            applied_[c].channel_function = channel.function;
            ChannelReadback& shown = readback.channels[c];
            shown.reached = true;
            shown.boxes_set = true;
            // On card type 5, channels from index 10 on have no enable box in the read-back,
            // matching the relay rows.
            shown.enable_visible = !(card_type == 5 && c >= 10);
            shown.enable_ticked = channel.enabled != 0;
            shown.function_text = channel.function;
        }
        // show_slot binds the model to pending_ and the card; apply_readback then fills the rows,
        // with applied_ as the settings already set.
        model_.show_slot(&pending_, {card_type, channel_count, dialect});
        model_.apply_readback(readback, applied_);
    }

    // Rows are channel indices from 0, while shown names count from 1: row 3 is "CH 4".
    QModelIndex at(int channel, int column) const { return model_.index(channel, column); }
    QString text(int channel, int column) const { return at(channel, column).data().toString(); }
    bool editable(int channel, int column) const {
        return at(channel, column).flags().testFlag(Qt::ItemIsEditable);
    }
    QVariant check(int channel) const {
        return at(channel, Model::EnableColumn).data(Qt::CheckStateRole);
    }
    // Goes through setData's default edit role, so the model's own checks decide; false means the
    // value was refused.
    bool choose(int channel, int column, const QString& value) {
        return model_.setData(at(channel, column), value);
    }
    // The enable box is read and set through CheckStateRole on EnableColumn.
    bool tick(int channel, bool ticked) {
        return model_.setData(at(channel, Model::EnableColumn),
                              ticked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }

    // Members are destroyed in reverse order. The tester goes before the model it watches, and the
    // model goes before the pending copy and applied settings it was given pointers to.
    PendingSetup pending_;
    // Value-initialised, so colours and other numbers start at zero; show() sets only each
    // channel's function here.
    std::array<ChannelSetting, kChannelTableSize> applied_{};
    ChannelGridModel model_;
    std::unique_ptr<QAbstractItemModelTester> tester_;
};

TEST_F(ChannelGridModelTest, OneRowPerChannelWithItsCells) {
    // One function for every row, so all 20 channels are enabled DCV.
    show(2, 20, Dialect::Bare, {QStringLiteral("DCV")});
    pending_.channels[3].division_text = QStringLiteral("2");
    pending_.channels[3].division_prefix = QStringLiteral("m");
    pending_.channels[3].offset_text = QStringLiteral("0.5");
    // Seven columns for 20 rows, one row per channel of the read-back.
    EXPECT_EQ(model_.rowCount(), 20);
    EXPECT_EQ(model_.columnCount(), 7);
    EXPECT_EQ(text(3, Model::ChannelColumn), QStringLiteral("CH 4"));
    EXPECT_EQ(text(3, Model::FunctionColumn), QStringLiteral("DCV"));
    EXPECT_EQ(text(3, Model::DivisionColumn), QStringLiteral("2 m"));
    EXPECT_EQ(at(3, Model::DivisionColumn).data(Model::PrefixRole).toString(), QStringLiteral("m"));
    EXPECT_EQ(text(4, Model::DivisionColumn), QStringLiteral("1"));  // "(none)" is not shown
    EXPECT_EQ(text(3, Model::OffsetColumn), QStringLiteral("0.5"));
    // Red is 10 × 3 = 30, as show() set it.
    EXPECT_EQ(at(3, Model::ColorColumn).data(Qt::BackgroundRole).value<QColor>(), QColor(30, 0, 0));
    EXPECT_EQ(check(3).value<Qt::CheckState>(), Qt::Checked);
    EXPECT_EQ(model_.headerData(Model::TypeColumn, Qt::Horizontal).toString(),
              QStringLiteral("TEMP Type / TCO Type"));
    // Every cell is named for assistive tools after its column and channel.
    EXPECT_EQ(at(3, Model::EnableColumn).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Enable CH 4"));
    EXPECT_EQ(at(12, Model::FunctionColumn).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Function CH 13"));

    // A slot without a pending copy shows nothing.
    model_.show_slot(nullptr, {2, 20, Dialect::Bare});
    EXPECT_EQ(model_.rowCount(), 0);
}

TEST_F(ChannelGridModelTest, FunctionListsFollowCardModelAndHalf) {
    // On the relay card, rows 0 to 9 measure and rows 10 to 19 are relays offering only NO and NC.
    show(5, 20, Dialect::Bare, {QStringLiteral("DCV")});
    // Channel 6 of the relay card is in the second half although 5 < 20 / 2.
    EXPECT_TRUE(
        at(0, Model::FunctionColumn).data(Model::ChoicesRole).toStringList().contains("4W"));
    EXPECT_FALSE(
        at(5, Model::FunctionColumn).data(Model::ChoicesRole).toStringList().contains("4W"));
    EXPECT_EQ(at(10, Model::FunctionColumn).data(Model::ChoicesRole).toStringList(),
              (QStringList{"NO", "NC"}));
    // Only a choice from the list counts: no 4W on a second-half channel, no current on a
    // relay.
    EXPECT_FALSE(choose(5, Model::FunctionColumn, QStringLiteral("4W")));
    EXPECT_FALSE(choose(10, Model::FunctionColumn, QStringLiteral("DCI")));
    // A refused choice leaves the pending function as show() set it.
    EXPECT_EQ(pending_.channels[5].function, QStringLiteral("DCV"));
    EXPECT_EQ(pending_.channels[10].function, QStringLiteral("DCV"));
}

// Current is offered wherever voltage is: choosing it asks for the shunt window, and the
// type cell then shows the channel's shunt values from the applied settings, which the
// shunt window changes at once.
TEST_F(ChannelGridModelTest, ACurrentChannelShowsItsShuntInTheTypeCell) {
    // Card 4 with 10 channels, all DCV; show_shunts gives the model the applied settings to read
    // shunt values from.
    show(4, 10, Dialect::Bare, {QStringLiteral("DCV")});
    applied_[1].shunt_ohms = 0.1;
    applied_[1].current_offset = 0.002;
    model_.show_shunts(&applied_);
    QSignalSpy shunt(&model_, &ChannelGridModel::shunt_window_requested);
    // The signal carries the row, here 1.
    ASSERT_TRUE(choose(1, Model::FunctionColumn, QStringLiteral("DCI")));
    ASSERT_EQ(shunt.count(), 1);
    EXPECT_EQ(shunt.at(0).at(0).toInt(), 1);
    EXPECT_EQ(pending_.channels[1].function, QStringLiteral("DCI"));
    EXPECT_TRUE(model_.shows_shunt(1));
    EXPECT_FALSE(model_.shows_shunt(0));
    EXPECT_EQ(text(1, Model::TypeColumn), QStringLiteral("R = 0.1 \u03a9, I = 0.002 A"));
    EXPECT_EQ(text(0, Model::TypeColumn), QStringLiteral("None"));
    EXPECT_EQ(at(1, Model::TypeColumn).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Shunt CH 2"));
    EXPECT_TRUE(at(1, Model::TypeColumn)
                    .data(Qt::AccessibleDescriptionRole)
                    .toString()
                    .contains(u"R = 0.1 ohm, current offset I = 0.002 A"));
    EXPECT_FALSE(editable(1, Model::TypeColumn)) << "no type list: the shunt window edits it";

    // The shunt window stored new values: the cell follows once told.
    QSignalSpy changed(&model_, &QAbstractItemModel::dataChanged);
    applied_[1].shunt_ohms = 2500;
    applied_[1].current_offset = -1e-05;
    // The model re-reads applied_ only when told, and reports one dataChanged for that row.
    model_.shunt_changed(1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 1);
    // The offset prints in exponent form: -1e-05 appears as "-1E-05".
    EXPECT_EQ(text(1, Model::TypeColumn), QStringLiteral("R = 2500 \u03a9, I = -1E-05 A"));

    // An AC current as well; back to a voltage, the cell is a type cell again.
    ASSERT_TRUE(choose(2, Model::FunctionColumn, QStringLiteral("ACI")));
    // Channel 2's applied shunt values were never set by the test, and the cell shows R = 1 and I
    // = 0.
    EXPECT_EQ(text(2, Model::TypeColumn), QStringLiteral("R = 1 \u03a9, I = 0 A"));
    ASSERT_TRUE(choose(1, Model::FunctionColumn, QStringLiteral("DCV")));
    EXPECT_FALSE(model_.shows_shunt(1));
    EXPECT_EQ(text(1, Model::TypeColumn), QStringLiteral("None"));
    // Another slot shown forgets this slot's shunts.
    model_.show_slot(&pending_, {4, 10, Dialect::Bare});
    // choose_function sets the function directly rather than through setData; the new current
    // channel's type cell is then empty.
    model_.choose_function(3, QStringLiteral("DCI"));
    EXPECT_EQ(text(3, Model::TypeColumn), QString());
}

// Choosing a 4-wire function takes the partner channel out of use; choosing another
// function frees it again without giving it a function.
struct PairCase {
    int card_type;
    int channel_count;
    Dialect dialect;
    // Row indices from 0; partner is the row the model is expected to lock.
    int channel;
    const char* function;
    int partner;
};

// Lets gtest name each case by card, channel (from 1) and function instead of printing its raw
// bytes.
void PrintTo(const PairCase& c, std::ostream* out) {
    *out << "card " << c.card_type << " CH" << c.channel + 1 << " " << c.function;
}

// Reuses the fixture's show() and helpers for each PairCase.
class PairLockTest : public ChannelGridModelTest, public ::testing::WithParamInterface<PairCase> {};

TEST_P(PairLockTest, FourWireLocksAndFreesItsPartner) {
    const PairCase& pair = GetParam();
    show(pair.card_type, pair.channel_count, pair.dialect, {QStringLiteral("DCV")});
    // Spied after show(), so only the lock's own effects count.
    QSignalSpy cleared(&model_, &ChannelGridModel::select_all_cleared);

    ASSERT_TRUE(choose(pair.channel, Model::FunctionColumn, QString::fromLatin1(pair.function)));
    EXPECT_EQ(pending_.channels[pair.channel].function, QString::fromLatin1(pair.function));
    // The partner shows NONE and no type, and its function cell can no longer be edited.
    EXPECT_EQ(text(pair.partner, Model::FunctionColumn), QStringLiteral("NONE"));
    EXPECT_EQ(text(pair.partner, Model::TypeColumn), QStringLiteral("None"));
    EXPECT_FALSE(editable(pair.partner, Model::FunctionColumn));
    EXPECT_EQ(check(pair.partner).value<Qt::CheckState>(), Qt::Unchecked);
    EXPECT_EQ(pending_.channels[pair.partner].pair_locked, 1);
    EXPECT_EQ(pending_.channels[pair.partner].enabled, 0);
    EXPECT_EQ(pending_.channels[pair.partner].function, QStringLiteral("NONE"));
    EXPECT_EQ(cleared.count(), 1);  // the partner's box went off, so does Select All
    // The channels around it are untouched.
    EXPECT_TRUE(editable(pair.partner - 1, Model::FunctionColumn));
    EXPECT_EQ(pending_.channels[pair.partner - 1].function, QStringLiteral("DCV"));

    // Going back to a two-wire function unlocks the partner, which stays NONE and unticked until
    // edited.
    ASSERT_TRUE(choose(pair.channel, Model::FunctionColumn, QStringLiteral("DCV")));
    EXPECT_TRUE(editable(pair.partner, Model::FunctionColumn));
    EXPECT_EQ(text(pair.partner, Model::FunctionColumn), QStringLiteral("NONE"));
    EXPECT_EQ(pending_.channels[pair.partner].function, QStringLiteral("NONE"));
    EXPECT_EQ(pending_.channels[pair.partner].enabled, 0);
}

// The partners lie 10 rows away on the 20-channel card 2, 5 rows away on the relay card, and 5
// rows away on the 10-channel cards: 2 to 12, 1 to 6, 0 to 5, 4 to 9 and 3 to 8.
INSTANTIATE_TEST_SUITE_P(
    Cards, PairLockTest,
    ::testing::Values(PairCase{2, 20, Dialect::Bare, 2, "4W", 12},  // CH 3 and CH 13
                      PairCase{5, 20, Dialect::Bare, 1, "4W", 6},   // relay card: CH 2 and CH 7
                      PairCase{1, 10, Dialect::Bare, 0, "4W", 5},   // CH 1 and CH 6
                      PairCase{3, 10, Dialect::Parenthesised, 4, "TRTD", 9},  // CH 5 and CH 10
                      PairCase{3, 10, Dialect::Parenthesised, 3, "FTH", 8}));

TEST_F(ChannelGridModelTest, RelayChannelsHaveNoEnableBoxAndKeepTheirState) {
    show(5, 20, Dialect::Bare, {QStringLiteral("DCV")});
    pending_.channels[11].function = QStringLiteral("NC");
    ASSERT_TRUE(choose(11, Model::FunctionColumn, QStringLiteral("NC")));
    // A relay row has no check state at all, so its box is neither shown nor checkable, while
    // measuring row 9 keeps its box.
    EXPECT_FALSE(check(11).isValid());
    EXPECT_FALSE(at(11, Model::EnableColumn).flags().testFlag(Qt::ItemIsUserCheckable));
    EXPECT_TRUE(at(9, Model::EnableColumn).flags().testFlag(Qt::ItemIsUserCheckable));
    EXPECT_FALSE(tick(11, false));  // no box to clear

    // Select All cleared reaches the relays too. On this card a cleared channel keeps
    // its function (a relay its "NC"/"NO") and is only not enabled.
    model_.set_all_enabled(false);
    EXPECT_EQ(pending_.channels[11].function, QStringLiteral("NC"));
    EXPECT_EQ(pending_.channels[11].enabled, 0);
    EXPECT_EQ(pending_.channels[2].function, QStringLiteral("DCV"));
    EXPECT_EQ(pending_.channels[2].enabled, 0);
    EXPECT_EQ(check(2).value<Qt::CheckState>(), Qt::Unchecked);
    // Ticking all enables every row again, relays included, with their functions kept.
    model_.set_all_enabled(true);
    EXPECT_EQ(pending_.channels[2].enabled, 1);
    EXPECT_EQ(pending_.channels[11].enabled, 1);
}

TEST_F(ChannelGridModelTest, EnableBoxClearsSelectAllOnlyWhenCleared) {
    show(1, 10, Dialect::Bare, {QStringLiteral("ACV")});
    QSignalSpy cleared(&model_, &ChannelGridModel::select_all_cleared);
    // Unticking stores NONE in the pending copy, but the cell keeps showing ACV, and one Select
    // All cleared signal follows.
    ASSERT_TRUE(tick(3, false));
    EXPECT_EQ(pending_.channels[3].enabled, 0);
    EXPECT_EQ(pending_.channels[3].function, QStringLiteral("NONE"));
    EXPECT_EQ(text(3, Model::FunctionColumn), QStringLiteral("ACV"));
    EXPECT_EQ(cleared.count(), 1);
    // Ticking again restores ACV from the cell and emits no further signal.
    ASSERT_TRUE(tick(3, true));
    EXPECT_EQ(pending_.channels[3].function, QStringLiteral("ACV"));
    EXPECT_EQ(cleared.count(), 1);
    // A function chosen for an unticked channel does not tick it.
    ASSERT_TRUE(tick(4, false));
    ASSERT_TRUE(choose(4, Model::FunctionColumn, QStringLiteral("FREQ")));
    EXPECT_EQ(check(4).value<Qt::CheckState>(), Qt::Unchecked);
    EXPECT_EQ(pending_.channels[4].function, QStringLiteral("FREQ"));
}

TEST_F(ChannelGridModelTest, TypeColumnOffersTheListOfTheFunction) {
    show(3, 10, Dialect::Parenthesised, {QStringLiteral("DCV")});
    // DCV has no type list, so the type cell is read-only and setData refuses a value.
    EXPECT_FALSE(editable(0, Model::TypeColumn));
    EXPECT_FALSE(choose(0, Model::TypeColumn, QStringLiteral("PT100")));

    ASSERT_TRUE(choose(0, Model::FunctionColumn, QStringLiteral("TCOUPL")));
    EXPECT_TRUE(editable(0, Model::TypeColumn));
    // A thermocouple offers nine types, and an RTD name is not among them.
    EXPECT_EQ(at(0, Model::TypeColumn).data(Model::ChoicesRole).toStringList().size(), 9);
    EXPECT_FALSE(choose(0, Model::TypeColumn, QStringLiteral("PT100")));  // not a thermocouple
    ASSERT_TRUE(choose(0, Model::TypeColumn, QStringLiteral("J")));
    EXPECT_EQ(pending_.channels[0].temp_type, QStringLiteral("J"));
    EXPECT_EQ(text(0, Model::TypeColumn), QStringLiteral("J"));
    // The display and edit roles both give the stored type.
    EXPECT_EQ(at(0, Model::TypeColumn).data(Qt::EditRole).toString(), QStringLiteral("J"));

    ASSERT_TRUE(choose(1, Model::FunctionColumn, QStringLiteral("THER")));
    EXPECT_EQ(at(1, Model::TypeColumn).data(Model::ChoicesRole).toStringList(),
              (QStringList{"2252", "5000", "10000", "USER"}));
    ASSERT_TRUE(choose(1, Model::TypeColumn, QStringLiteral("5000")));
    EXPECT_EQ(pending_.channels[1].temp_type, QStringLiteral("5000"));
}

TEST_F(ChannelGridModelTest, DivisionOffsetAndColourGoIntoThePendingCopy) {
    show(1, 10, Dialect::Bare, {QStringLiteral("DCV")});
    // A two-item list sets the value and the prefix together.
    ASSERT_TRUE(model_.setData(at(2, Model::DivisionColumn), QStringList{"5", "K"}));
    EXPECT_EQ(pending_.channels[2].division_text, QStringLiteral("5"));
    EXPECT_EQ(pending_.channels[2].division_prefix, QStringLiteral("K"));
    // PrefixRole changes the prefix alone and keeps the value 5.
    ASSERT_TRUE(
        model_.setData(at(2, Model::DivisionColumn), QStringLiteral("u"), Model::PrefixRole));
    EXPECT_EQ(text(2, Model::DivisionColumn), QStringLiteral("5 u"));
    // An unknown prefix refuses the whole edit, leaving "u".
    EXPECT_FALSE(model_.setData(at(2, Model::DivisionColumn), QStringList{"5", "x"}));
    EXPECT_EQ(pending_.channels[2].division_prefix, QStringLiteral("u"));

    ASSERT_TRUE(model_.setData(at(2, Model::OffsetColumn), QStringLiteral("-1.5")));
    EXPECT_EQ(pending_.channels[2].offset_text, QStringLiteral("-1.5"));

    ASSERT_TRUE(model_.setData(at(2, Model::ColorColumn), QColor(1, 2, 3)));
    // Colours are stored through rgb_value, the same packing show() used.
    EXPECT_EQ(pending_.channels[2].color, rgb_value(1, 2, 3));
    // Only the pending copy changes; the applied colour waits for "Set".
    EXPECT_EQ(applied_[2].channel_color, 0u);
}

TEST_F(ChannelGridModelTest, EditsAreIgnoredWhileLoading) {
    show(3, 10, Dialect::Parenthesised, {QStringLiteral("RTD")});
    // While loading, setData on the enable box, type, division and offset is refused.
    model_.set_loading(true);
    EXPECT_FALSE(tick(0, false));
    EXPECT_FALSE(choose(0, Model::TypeColumn, QStringLiteral("D100")));
    EXPECT_FALSE(model_.setData(at(0, Model::DivisionColumn), QStringList{"5", "K"}));
    EXPECT_FALSE(model_.setData(at(0, Model::OffsetColumn), QStringLiteral("3")));
    // The pending copy keeps show()'s values and its defaults: type "None", division "1" and
    // offset "0".
    EXPECT_EQ(pending_.channels[0].enabled, 1);
    EXPECT_EQ(pending_.channels[0].temp_type, QStringLiteral("None"));
    EXPECT_EQ(pending_.channels[0].division_text, QStringLiteral("1"));
    EXPECT_EQ(pending_.channels[0].offset_text, QStringLiteral("0"));
    // A function still takes effect, without its type or a shunt window.
    QSignalSpy shunt(&model_, &ChannelGridModel::shunt_window_requested);
    model_.choose_function(1, QStringLiteral("DCI"));
    EXPECT_EQ(pending_.channels[1].function, QStringLiteral("DCI"));
    EXPECT_EQ(shunt.count(), 0);
    // After loading, a current function asks for the shunt window with its row.
    model_.set_loading(false);
    model_.choose_function(2, QStringLiteral("ACI"));
    ASSERT_EQ(shunt.count(), 1);
    EXPECT_EQ(shunt.at(0).at(0).toInt(), 2);
}

TEST_F(ChannelGridModelTest, PasteCopiesAFunctionDownARangeSkippingLockedRows) {
    show(1, 10, Dialect::Bare, {QStringLiteral("DCV")});
    ASSERT_TRUE(choose(0, Model::FunctionColumn, QStringLiteral("4W")));  // locks CH 6
    ASSERT_TRUE(choose(1, Model::FunctionColumn, QStringLiteral("FREQ")));
    // The copied cell holds CH 2's function, FREQ, as text.
    MsFlexCopy copy = make_grid_copy(10);
    ASSERT_EQ(copy_grid_cell(copy, 0, {2, 2, kFunctionColumn, kFunctionColumn},
                             text(1, Model::FunctionColumn), 10),
              GridCopyOutcome::Done);

    // Rows 4 to 8 of the grid are channels 4 to 8; channel 6 is locked.
    QSignalSpy changed(&model_, &QAbstractItemModel::dataChanged);
    // Grid rows 4 to 8 are rows 3 to 7 here, a range that crosses the locked row 5; at least one
    // dataChanged covers them.
    const PasteResult result = model_.paste(copy, 0, {4, 8, kFunctionColumn, kFunctionColumn});
    EXPECT_EQ(result.outcome, GridCopyOutcome::Done);
    EXPECT_GE(changed.count(), 1);
    for (const int c : {3, 4, 6, 7}) {
        EXPECT_EQ(text(c, Model::FunctionColumn), QStringLiteral("FREQ")) << c;
        EXPECT_EQ(pending_.channels[c].function, QStringLiteral("FREQ")) << c;
    }
    // The locked row 5 keeps NONE.
    EXPECT_EQ(text(5, Model::FunctionColumn), QStringLiteral("NONE"));
    EXPECT_EQ(pending_.channels[5].function, QStringLiteral("NONE"));

    // Another slot has nothing to paste; the key goes on to the grid.
    EXPECT_EQ(model_.paste(copy, 1, {4, 8, kFunctionColumn, kFunctionColumn}).outcome,
              GridCopyOutcome::Ignored);
}

TEST_F(ChannelGridModelTest, ACurrentChannelLeftAloneByTheReadbackShowsItsFunction) {
    // Only show_slot here, without show(), so the read-back alone fills the rows.
    model_.show_slot(&pending_, {1, 10, Dialect::Bare});
    applied_[0].channel_function = QStringLiteral("DCI");
    SetupReadback readback;
    readback.channel_count = 10;
    readback.channels[0].reached = true;
    // The channel is reached but its boxes are not set, so the function cell falls back to the
    // applied DCI.
    readback.channels[0].boxes_set = false;
    model_.apply_readback(readback, applied_);
    EXPECT_EQ(text(0, Model::FunctionColumn), QStringLiteral("DCI"));
    // Channels the read-back did not reach show nothing yet.
    EXPECT_EQ(text(1, Model::FunctionColumn), QString());
}

}  // namespace
}  // namespace quillon
