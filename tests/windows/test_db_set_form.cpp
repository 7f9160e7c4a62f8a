// "Data Save": one box per bound instrument, each typed or picked text checked and
// written to the slot's record name at once.

#include "windows/db_set_form.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <memory>

#include "acquisition/program_state.h"
#include "support/cell_text.h"
#include "support/qt_application.h"
#include "support/scripted_dialogs.h"

namespace quillon {
namespace {

using testing::application;

const QString kOther = QStringLiteral("Please select other Record.");
const QString kPlaceholder = QStringLiteral("Please choice a database");

// Picks an entry of the box's list as the operator does: opens the list, moves to the
// entry and presses Enter.
void pick(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    box->showPopup();
    QAbstractItemView* list = box->view();
    list->setCurrentIndex(list->model()->index(index, 0));
    QTest::keyClick(list, Qt::Key_Return);
}

// Types at the caret, one key at a time (also characters no key is named for).
void type(QComboBox* box, const QString& text) {
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Click, box->lineEdit(), Qt::Key_unknown, QString(c),
                            Qt::NoModifier);
    }
}

class DbSetFormTest : public ::testing::Test {
  protected:
    void SetUp() override { application(); }

    // Binds slots 0 .. names.size() - 1 with these record names.
    void bind(const QStringList& names) {
        for (int slot = 0; slot < names.size(); ++slot) {
            state_->instruments.connect_scan_device
                << QStringLiteral("DM-3058E, SIM300%1").arg(slot);
            state_->db_name[slot] = names[slot];
        }
        state_->instruments.found_count = static_cast<std::int16_t>(names.size());
    }

    DB_SET& load() {
        window_ = std::make_unique<DB_SET>(*state_, dialogs_);
        window_->show();
        return *window_;
    }

    // A fresh program with nothing bound.
    void reset() {
        window_.reset();
        state_ = std::make_unique<ProgramState>();
        dialogs_.clear_messages();
    }

    std::unique_ptr<ProgramState> state_ = std::make_unique<ProgramState>();
    testing::ScriptedDialogs dialogs_;
    std::unique_ptr<DB_SET> window_;
};

TEST_F(DbSetFormTest, LongDescriptionsShowInFull) {
    state_->instruments.connect_scan_device
        << QStringLiteral("SIM2001 --  TC-Scanner Card  -- 10ch")
        << QStringLiteral("SIM4003 -- 10 ch + 10 relay -- 20ch");
    state_->db_name[0] = QStringLiteral("Record1");
    state_->db_name[1] = QStringLiteral("Record2");
    state_->instruments.found_count = 2;
    DB_SET& window = load();
    for (int slot = 0; slot < 2; ++slot) {
        EXPECT_TRUE(testing::shown_in_full(*window.grid(), 0,
                                           state_->instruments.connect_scan_device[slot]))
            << slot;
    }
}

TEST_F(DbSetFormTest, OneRowAndOneBoxPerBoundInstrument) {
    for (const QStringList& names :
         {QStringList{"Record1"}, QStringList{"Record1", "0", "Record3"}}) {
        SCOPED_TRACE(names.size());
        reset();
        bind(names);
        DB_SET& window = load();
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Data Save"));
        QTableWidget* grid = window.grid();
        ASSERT_EQ(grid->rowCount(), names.size());
        EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("Device"));
        EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), QStringLiteral("DataBase"));
        EXPECT_GE(grid->columnWidth(0), grid->columnWidth(1));
        for (int slot = 0; slot < 4; ++slot) {
            QComboBox* box = window.box(slot);
            if (slot >= names.size()) {
                EXPECT_FALSE(box->isVisible()) << slot;
                continue;
            }
            EXPECT_TRUE(box->isVisible()) << slot;
            EXPECT_EQ(grid->item(slot, 0)->text(), state_->instruments.connect_scan_device[slot]);
            EXPECT_EQ(grid->cellWidget(slot, 1), box) << "the box lies over its row";
            EXPECT_TRUE(box->isEditable());
            EXPECT_EQ(box->count(), 11);
            EXPECT_EQ(box->itemText(0), QStringLiteral("Record1"));
            EXPECT_EQ(box->itemText(9), QStringLiteral("Record10"));
            EXPECT_EQ(box->itemText(10), QStringLiteral("NONE"));
            EXPECT_EQ(box->currentText(), names[slot] == "0" ? kPlaceholder : names[slot]);
            EXPECT_FALSE(box->accessibleName().isEmpty());
            EXPECT_NE(box->focusPolicy(), Qt::NoFocus);
        }
    }
}

TEST_F(DbSetFormTest, PicksAreWrittenAtOnceAndNoneMeansNoStoring) {
    bind({"Record1", "Record2"});
    DB_SET& window = load();

    pick(window.box(1), QStringLiteral("Record7"));
    EXPECT_EQ(state_->db_name[1], QStringLiteral("Record7"));
    pick(window.box(0), QStringLiteral("NONE"));
    EXPECT_EQ(state_->db_name[0], QStringLiteral("0"));
    EXPECT_TRUE(dialogs_.texts().empty());

    window.findChild<QPushButton*>("OK_Button")->click();
    EXPECT_FALSE(window.isVisible());
    // Opened again, the slot that stores nothing shows the placeholder.
    DB_SET& again = load();
    EXPECT_EQ(again.box(0)->currentText(), kPlaceholder);
    EXPECT_EQ(again.box(1)->currentText(), QStringLiteral("Record7"));
}

TEST_F(DbSetFormTest, AnotherBoundSlotsNameIsRefusedAndTheSlotKeepsItsOwn) {
    bind({"Record1", "Record2"});
    DB_SET& window = load();

    pick(window.box(1), QStringLiteral("Record1"));
    EXPECT_EQ(dialogs_.texts(), std::vector<QString>{kOther});
    EXPECT_EQ(state_->db_name[1], QStringLiteral("Record2"));
    EXPECT_EQ(state_->db_name[0], QStringLiteral("Record1"));
}

TEST_F(DbSetFormTest, ATextThatIsNeitherFallsBackToRecord1CheckedAsAPick) {
    const struct {
        const char* name;
        QStringList names;
        int messages;
        QString slot0_after;
    } cases[] = {
        {"Record1 is free", {"Record2", "Record3"}, 1, QStringLiteral("Record1")},
        {"Record1 is another slot's", {"Record2", "Record1"}, 2, QStringLiteral("Record2")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        bind(c.names);
        DB_SET& window = load();
        QComboBox* box = window.box(0);
        box->lineEdit()->selectAll();
        type(box, QStringLiteral("q"));
        EXPECT_EQ(dialogs_.texts(), std::vector<QString>(c.messages, kOther));
        EXPECT_EQ(box->currentText(), QStringLiteral("Record1"));
        EXPECT_EQ(state_->db_name[0], c.slot0_after);
    }
}

TEST_F(DbSetFormTest, TypingAtTheStartOfThePlaceholderKeepsNoStoringWithoutAMessage) {
    bind({"0"});
    DB_SET& window = load();
    QComboBox* box = window.box(0);
    box->lineEdit()->setCursorPosition(0);
    type(box, QStringLiteral("x"));
    EXPECT_EQ(box->currentText(), QStringLiteral("x") + kPlaceholder);
    EXPECT_EQ(state_->db_name[0], QStringLiteral("0"));
    EXPECT_TRUE(dialogs_.texts().empty());
}

TEST_F(DbSetFormTest, EveryKeystrokeIsCheckedAndNamesThatAreNoPlainFileNameAreRefused) {
    bind({"Record1", "Record2"});
    DB_SET& window = load();
    QComboBox* box = window.box(0);
    box->lineEdit()->end(false);

    type(box, QStringLiteral("5"));
    EXPECT_EQ(state_->db_name[0], QStringLiteral("Record15"));
    EXPECT_TRUE(dialogs_.texts().empty());

    // A blank at the end, then a word after it: only the first text is refused.
    type(box, QStringLiteral(" x"));
    EXPECT_EQ(dialogs_.texts(), std::vector<QString>{kOther});
    EXPECT_EQ(state_->db_name[0], QStringLiteral("Record15 x"));

    // Out of the folder "db", and a name that shows as another.
    const struct {
        QString typed;
        int refused;
    } cases[] = {
        {QStringLiteral("/.."), 3},
        {QString(QChar(0x202e)) + QStringLiteral("fdp.1"), 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        dialogs_.clear_messages();
        box->lineEdit()->setText(QStringLiteral("Record15 x"));
        box->lineEdit()->end(false);
        type(box, c.typed);
        EXPECT_EQ(dialogs_.texts(), std::vector<QString>(c.refused, kOther));
        EXPECT_EQ(state_->db_name[0], QStringLiteral("Record15 x"));
    }
    EXPECT_EQ(state_->db_name[1], QStringLiteral("Record2"));
}

TEST_F(DbSetFormTest, OnActivationEveryBoxShowsItsTextFromTheStart) {
    bind({"Record1", "Record2"});
    DB_SET& window = load();
    window.box(0)->lineEdit()->selectAll();
    window.box(1)->lineEdit()->end(false);

    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&window, &activate);

    for (int slot = 0; slot < 2; ++slot) {
        EXPECT_EQ(window.box(slot)->lineEdit()->cursorPosition(), 0) << slot;
        EXPECT_FALSE(window.box(slot)->lineEdit()->hasSelectedText()) << slot;
    }
}

}  // namespace
}  // namespace quillon
