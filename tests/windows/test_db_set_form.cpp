// "Data Save": one box per bound instrument, each pick checked and written to the
// slot's record name at once, each typed text when the edit ends; a refused text gives
// the box the slot's choice back. Every box is reached with Tab and by assistive tools.

#include "windows/db_set_form.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <ostream>

#include "acquisition/program_state.h"
#include "support/qt_application.h"
#include "support/scripted_dialogs.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quillon {
namespace {

using testing::application;

// The text a box shows when its slot's record name is "0", the value these tests bind for storing
// nothing; tests compare a box's currentText against this text, never against "0".
const QString kPlaceholder = QStringLiteral("Please choice a database");
// Handed to the window as the record folder; the folder test expects the label to show it through
// QDir::toNativeSeparators, so on Windows its slashes appear as backslashes.
const QString kFolder = QStringLiteral("/opt/quillon/bin/db");

// The third carries an ampersand, which a label would take for a shortcut.
QString device(int slot) {
    // Slot 0 gives "SIM3000 -- 20ch" and slot 1 "SIM3001 -- 20ch", the same texts the refusal
    // messages in later tests name literally.
    return slot == 2 ? QStringLiteral("SIM3002 -- R&D -- 20ch")
                     : QStringLiteral("SIM300%1 -- 20ch").arg(slot);
}

// What the window says to a text without "Record" that is no choice of no storing.
QString no_record_name(const QString& text, int slot) {
    // One arg call with two strings fills %1 and %2 in a single pass, so a "%" inside the typed
    // text is not substituted again. For example, no_record_name("q", 0) names "q" and SIM3000 --
    // 20ch.
    return QStringLiteral(
               "\"%1\" is not a record name: a record name contains \"Record\", as Record1 to "
               "Record10 do. Choose or type one for %2, or NONE to store nothing.")
        .arg(text, device(slot));
}

// Picks an entry of the box's list as the operator does: opens the list, moves to the
// entry and presses Enter.
void pick(QComboBox* box, const QString& text) {
    // findText matches exactly and case-sensitively by default. An ASSERT in a void helper only
    // returns from pick, so the calling test goes on and its next expectations report the miss.
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    // The list is opened and Return is pressed in it so the box's choice arrives the way a click
    // in the list does, with the box's activation signals, not through a direct setCurrentIndex
    // call.
    box->showPopup();
    QAbstractItemView* list = box->view();
    list->setCurrentIndex(list->model()->index(index, 0));
    QTest::keyClick(list, Qt::Key_Return);
}

// Types at the caret, one key at a time (also characters no key is named for).
void type(QComboBox* box, const QString& text) {
    // Each character is sent as Key_unknown carrying that character as event text; QLineEdit
    // inserts the event text, so characters with no named key still arrive. Events go straight to
    // the box's line edit at its caret.
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Click, box->lineEdit(), Qt::Key_unknown, QString(c),
                            Qt::NoModifier);
    }
}

// Every accessible interface below root, depth first.
void collect(QAccessibleInterface* root, std::vector<QAccessibleInterface*>& found) {
    // A null root makes the loop end at once, so collect(nullptr) adds nothing. Children are added
    // before their own children, which gives a depth-first, parent-first order.
    for (int i = 0; root != nullptr && i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        if (child != nullptr) {
            found.push_back(child);
            collect(child, found);
        }
    }
}

class DbSetFormTest : public ::testing::Test {
  protected:
    // Runs before each test builds any widget.
    void SetUp() override { application(); }

    // Binds slots 0 .. names.size() - 1 with these record names.
    void bind(const QStringList& names) {
        // bind appends to connect_scan_device, so a second bind without reset would leave more
        // descriptions than bound slots; tests that bind more than once call reset first.
        for (int slot = 0; slot < names.size(); ++slot) {
            state_->instruments.connect_scan_device << device(slot);
            state_->db_name[slot] = names[slot];
        }
        // found_count is 16-bit, hence the cast; the window builds boxes only for slots below this
        // count.
        state_->instruments.found_count = static_cast<std::int16_t>(names.size());
    }

    // Each call builds a new window over *state_ and the scripted dialogs; assigning window_
    // destroys the previous window, so a reference returned by an earlier load must not be used
    // afterwards.
    DB_SET& load() {
        window_ = std::make_unique<DB_SET>(*state_, dialogs_, kFolder);
        window_->show();
        return *window_;
    }

    // Shown and active, so the keyboard and focus changes reach it as the operator's do.
    DB_SET& load_active() {
        // Key clicks and focus changes reach the line edits only in an exposed, active window, so
        // the test waits for both before typing.
        DB_SET& window = load();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        return window;
    }

    // A fresh program with nothing bound.
    void reset() {
        // The old window is destroyed before the state it was built from is replaced, so it is
        // never torn down after its ProgramState has gone.
        window_.reset();
        state_ = std::make_unique<ProgramState>();
        dialogs_.clear_messages();
    }

    // Declared before window_, so when the fixture is destroyed the window (declared last) goes
    // first.
    std::unique_ptr<ProgramState> state_ = std::make_unique<ProgramState>();
    testing::ScriptedDialogs dialogs_;
    std::unique_ptr<DB_SET> window_;
};

TEST_F(DbSetFormTest, LongDescriptionsAndThePlaceholderShowInFull) {
    state_->instruments.connect_scan_device
        << QStringLiteral("SIM2001 --  TC-Scanner Card  -- 10ch")
        << QStringLiteral("SIM4003 -- 10 ch + 10 relay -- 20ch");
    state_->db_name[0] = QStringLiteral("Record1");
    // "0" binds slot 1 to storing nothing, so its box shows the placeholder, whose width is
    // checked below.
    state_->db_name[1] = QStringLiteral("0");
    state_->instruments.found_count = 2;
    DB_SET& window = load();
    for (int slot = 0; slot < 2; ++slot) {
        const QLabel* label = window.device_label(slot);
        ASSERT_NE(label, nullptr) << slot;
        EXPECT_GE(label->contentsRect().width(),
                  label->fontMetrics().horizontalAdvance(label->text()))
            << slot;
    }
    const QLineEdit* edit = window.box(1)->lineEdit();
    ASSERT_EQ(edit->text(), kPlaceholder);
    EXPECT_GE(edit->contentsRect().width(), edit->fontMetrics().horizontalAdvance(kPlaceholder));
}

TEST_F(DbSetFormTest, OneRowAndOneBoxPerBoundInstrument) {
    // Two passes: one slot alone, and three slots whose middle one stores nothing.
    for (const QStringList& names :
         {QStringList{"Record1"}, QStringList{"Record1", "0", "Record3"}}) {
        SCOPED_TRACE(names.size());
        reset();
        bind(names);
        DB_SET& window = load();
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Data Save"));
        QStringList captions;
        for (const QLabel* label : window.findChildren<QLabel*>()) {
            captions << label->text();
        }
        EXPECT_TRUE(captions.contains(QStringLiteral("Device")));
        EXPECT_TRUE(captions.contains(QStringLiteral("DataBase")));
        // Slots up to 3 are probed, so box() and device_label() must return null for every slot
        // past the bound count.
        for (int slot = 0; slot < 4; ++slot) {
            QComboBox* box = window.box(slot);
            if (slot >= names.size()) {
                EXPECT_EQ(box, nullptr) << slot;
                EXPECT_EQ(window.device_label(slot), nullptr) << slot;
                continue;
            }
            ASSERT_NE(box, nullptr) << slot;
            EXPECT_TRUE(box->isVisible()) << slot;
            const QLabel* label = window.device_label(slot);
            ASSERT_NE(label, nullptr) << slot;
            // The label doubles "&" so it shows literally; for slot 2 it reads "SIM3002 -- R&&D --
            // 20ch", and undoing the doubling gives device(2).
            EXPECT_EQ(QString(label->text()).replace(QStringLiteral("&&"), QStringLiteral("&")),
                      device(slot));
            // The box is beside its instrument, on its row.
            const QRect box_rect = box->geometry();
            // Label wholly left of the box, and the label's vertical centre inside the box's
            // height: together they mean the two sit side by side on one row.
            EXPECT_LT(label->geometry().right(), box_rect.left()) << slot;
            EXPECT_TRUE(box_rect.top() <= label->geometry().center().y() &&
                        label->geometry().center().y() <= box_rect.bottom())
                << slot;
            EXPECT_TRUE(box->isEditable());
            // Eleven items: Record1 to Record10 at indexes 0 to 9, then NONE at index 10.
            EXPECT_EQ(box->count(), 11);
            EXPECT_EQ(box->itemText(0), QStringLiteral("Record1"));
            EXPECT_EQ(box->itemText(9), QStringLiteral("Record10"));
            EXPECT_EQ(box->itemText(10), QStringLiteral("NONE"));
            EXPECT_EQ(box->currentText(), names[slot] == "0" ? kPlaceholder : names[slot]);
        }
    }
}

TEST_F(DbSetFormTest, TheRecordFolderIsShownAsTextToSelect) {
    bind({"Record1"});
    DB_SET& window = load();
    const QLabel* folder = window.folder_label();
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->isVisible());
    EXPECT_EQ(folder->text(), QDir::toNativeSeparators(kFolder));
    // Both flags are expected: the mouse lets the operator select and copy the path, and keyboard
    // selection is what gives the label a Tab stop in the focus test.
    EXPECT_TRUE(folder->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(folder->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    EXPECT_GE(folder->contentsRect().width(),
              folder->fontMetrics().horizontalAdvance(folder->text()));
}

TEST_F(DbSetFormTest, EveryBoxIsOnTheAccessibilityBusNamedForItsInstrumentWithItsActions) {
    bind({"Record1", "Record2", "0"});
    DB_SET& window = load();

    std::vector<QAccessibleInterface*> tree;
    // Nodes are collected by walking down from the window, so in_tree finds a widget only if a
    // tool could reach it through the tree, not merely by querying the widget itself.
    collect(QAccessible::queryAccessibleInterface(&window), tree);
    const auto in_tree = [&tree](QObject* object) -> QAccessibleInterface* {
        for (QAccessibleInterface* node : tree) {
            if (node->object() == object) {
                return node;
            }
        }
        return nullptr;
    };
    for (int slot = 0; slot < 3; ++slot) {
        SCOPED_TRACE(slot);
        QComboBox* box = window.box(slot);
        QAccessibleInterface* accessible = in_tree(box);
        ASSERT_NE(accessible, nullptr) << "an assistive tool cannot reach the box";
        // Its caption: the instrument's label, which the tool reads with it, and what
        // the box holds.
        QString caption;
        // Among the box's label relations, only one whose object is this slot's device label sets
        // the caption; if there is none, caption stays empty and the next check fails.
        for (const auto& [label, relation] : accessible->relations(QAccessible::Label)) {
            if (label->object() == window.device_label(slot)) {
                caption = label->text(QAccessible::Name);
            }
        }
        EXPECT_EQ(caption, device(slot));
        EXPECT_EQ(accessible->text(QAccessible::Description), "Record name for " + device(slot));
        EXPECT_EQ(accessible->role(), QAccessible::ComboBox);
        EXPECT_FALSE(accessible->state().invisible);
        QAccessibleActionInterface* actions = accessible->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
        // Closing the list before the next slot means only one popup is ever open while a box is
        // checked.
        actions->doAction(QAccessibleActionInterface::showMenuAction());
        EXPECT_TRUE(box->view()->isVisible()) << "the list opens";
        box->hidePopup();
    }
    QAccessibleInterface* folder = in_tree(window.folder_label());
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->text(QAccessible::Name), QDir::toNativeSeparators(kFolder));
    QAccessibleInterface* ok = in_tree(window.findChild<QPushButton*>("OK_Button"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(QAccessible::Name), QStringLiteral("OK"));
}

TEST_F(DbSetFormTest, TabGoesThroughTheBoxesTheFolderAndOk) {
    bind({"Record1", "Record2", "Record3"});
    DB_SET& window = load_active();
    // Focus starts on box 0; the five expected stops make one full cycle that ends back on box 0.
    window.box(0)->setFocus(Qt::OtherFocusReason);
    QWidget* const order[] = {window.box(1), window.box(2), window.folder_label(),
                              window.findChild<QPushButton*>("OK_Button"), window.box(0)};
    for (QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        // Tab can land on a box's inner line edit rather than on the box itself, so a descendant
        // of the expected widget also counts.
        EXPECT_TRUE(focus == next || next->isAncestorOf(focus))
            << "expected " << next->objectName().toStdString() << ", focus on "
            << focus->objectName().toStdString();
    }
    // Tabbing out of a box ends its edit; unchanged text must bring neither a message nor a write.
    EXPECT_TRUE(dialogs_.texts().empty()) << "passing a box changes nothing";
    EXPECT_EQ(state_->db_name[0], QStringLiteral("Record1"));
}

TEST_F(DbSetFormTest, PicksAreWrittenAtOnceAndNoneMeansNoStoring) {
    bind({"Record1", "Record2"});
    DB_SET& window = load();

    pick(window.box(1), QStringLiteral("Record7"));
    EXPECT_EQ(state_->db_name[1], QStringLiteral("Record7"));
    // NONE is written as "0", the same value bind uses for storing nothing.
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

TEST_F(DbSetFormTest, AnotherBoundSlotsNameIsRefusedAndTheBoxShowsItsOwnAgain) {
    bind({"Record1", "Record2"});
    DB_SET& window = load();

    // Slot 0 already holds Record1. The message therefore names slot 0's instrument as the holder
    // and slot 1's as the one to change.
    pick(window.box(1), QStringLiteral("Record1"));
    EXPECT_EQ(dialogs_.texts(),
              std::vector<QString>{QStringLiteral(
                  "\"Record1\" is already the record name of SIM3000 -- 20ch, and two "
                  "instruments cannot store into one record file. Choose another record name "
                  "for SIM3001 -- 20ch, or NONE to store nothing.")});
    // The refusal writes nothing to either slot, and box 1 shows its own Record2 again rather than
    // the refused pick.
    EXPECT_EQ(state_->db_name[1], QStringLiteral("Record2"));
    EXPECT_EQ(state_->db_name[0], QStringLiteral("Record1"));
    EXPECT_EQ(window.box(1)->currentText(), QStringLiteral("Record2"));
}

// Selecting a box's text and typing a letter: nothing is said while typing; when the
// edit ends, the message, and the box and the slot keep the slot's own choice, never
// another file's name.
TEST_F(DbSetFormTest, ARefusedTypedTextGivesTheBoxTheSlotsChoiceBack) {
    // Each case holds a trace label, slot 0's starting record name, and how the edit is ended:
    // Enter, Tab out of the focused widget, or a click into the other box. The last case starts
    // from "0" so the placeholder must come back.
    const struct {
        const char* end;
        QString name;
        std::function<void(DB_SET&)> finish;
    } cases[] = {
        {"Enter, own name", QStringLiteral("Record2"),
         [](DB_SET& w) { QTest::keyClick(w.box(0)->lineEdit(), Qt::Key_Return); }},
        {"Tab, own name", QStringLiteral("Record2"),
         [](DB_SET&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }},
        {"click on the other box, own name", QStringLiteral("Record2"),
         [](DB_SET& w) { QTest::mouseClick(w.box(1)->lineEdit(), Qt::LeftButton); }},
        {"Enter, no storing", QStringLiteral("0"),
         [](DB_SET& w) { QTest::keyClick(w.box(0)->lineEdit(), Qt::Key_Return); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        // A fresh state, window and message list for each case, so one case's message cannot count
        // for the next.
        reset();
        bind({c.name, "Record3"});
        DB_SET& window = load_active();
        QComboBox* box = window.box(0);
        box->setFocus(Qt::OtherFocusReason);
        // Selecting all and typing replaces the whole text with "q", which has no "Record" and is
        // not NONE.
        box->lineEdit()->selectAll();
        type(box, QStringLiteral("q"));
        EXPECT_TRUE(dialogs_.texts().empty()) << "said while typing";
        EXPECT_EQ(state_->db_name[0], c.name);

        c.finish(window);

        // Exactly one message for slot 0: the refusal of "q" naming SIM3000 -- 20ch.
        EXPECT_EQ(dialogs_.texts(), std::vector<QString>{no_record_name("q", 0)});
        EXPECT_EQ(state_->db_name[0], c.name);
        EXPECT_EQ(box->currentText(), c.name == "0" ? kPlaceholder : c.name);
        EXPECT_EQ(state_->db_name[1], QStringLiteral("Record3"));
    }
}

TEST_F(DbSetFormTest, ATypedNameTakesEffectWhenTheEditEndsAlsoByClosing) {
    bind({"Record1", "Record2"});
    DB_SET& window = load_active();
    QComboBox* box = window.box(0);
    box->setFocus(Qt::OtherFocusReason);
    // end(false) moves the caret to the end without selecting, so the typed "5 x" is appended:
    // "Record1" becomes "Record15 x".
    box->lineEdit()->end(false);

    // The texts on the way are not written: "Record1 " could be no file name.
    type(box, QStringLiteral("5 x"));
    EXPECT_EQ(state_->db_name[0], QStringLiteral("Record1"));
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(state_->db_name[0], QStringLiteral("Record15 x"));

    // The OK click ends the edit too, so "y" is written as "Record15 xy" before the window hides,
    // and no message is raised.
    type(box, QStringLiteral("y"));
    window.findChild<QPushButton*>("OK_Button")->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(state_->db_name[0], QStringLiteral("Record15 xy"));
    EXPECT_TRUE(dialogs_.texts().empty());
}

TEST_F(DbSetFormTest, ARefusedTextLeftInABoxWhenTheWindowClosesIsDroppedQuietly) {
    bind({"Record1", "Record2"});
    DB_SET& window = load_active();
    QComboBox* box = window.box(1);
    box->setFocus(Qt::OtherFocusReason);
    box->lineEdit()->end(false);
    // Appending gives "Record2/..", a text refused when an edit ends by Enter, Tab or a click;
    // here the edit ends by closing the window instead.
    type(box, QStringLiteral("/.."));
    window.close();
    EXPECT_TRUE(dialogs_.texts().empty());
    EXPECT_EQ(state_->db_name[1], QStringLiteral("Record2"));
}

TEST_F(DbSetFormTest, NamesThatAreNoPlainFileNameAreRefused) {
    bind({"Record1", "Record2"});
    DB_SET& window = load_active();
    QComboBox* box = window.box(0);
    const struct {
        const char* what;
        QString typed;
    } cases[] = {
        {"out of the folder", QStringLiteral("/..")},
        {"shown as another", QString(QChar(0x202e)) + QStringLiteral("fdp.1")},
        {"ends in a blank", QStringLiteral(" ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Window and state stay the same across cases, so only the message list is cleared each
        // time.
        dialogs_.clear_messages();
        box->setFocus(Qt::OtherFocusReason);
        box->lineEdit()->end(false);
        type(box, c.typed);
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        // Exactly one message is required before element 0 is read.
        ASSERT_EQ(dialogs_.texts().size(), 1u);
        EXPECT_TRUE(dialogs_.texts()[0].contains(
            QStringLiteral("cannot be the record name of SIM3000 -- 20ch")))
            << dialogs_.texts()[0].toStdString();
        EXPECT_EQ(state_->db_name[0], QStringLiteral("Record1"));
        EXPECT_EQ(box->currentText(), QStringLiteral("Record1"));
    }
}

TEST_F(DbSetFormTest, TypingAtTheStartOfThePlaceholderKeepsNoStoringWithoutAMessage) {
    bind({"0"});
    DB_SET& window = load_active();
    QComboBox* box = window.box(0);
    box->setFocus(Qt::OtherFocusReason);
    // The caret at 0 makes "x" go in front of the placeholder, giving "x" followed by the
    // placeholder text.
    box->lineEdit()->setCursorPosition(0);
    type(box, QStringLiteral("x"));
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(box->currentText(), QStringLiteral("x") + kPlaceholder);
    // That text still counts as no storing: the slot keeps "0" and no message is raised.
    EXPECT_EQ(state_->db_name[0], QStringLiteral("0"));
    EXPECT_TRUE(dialogs_.texts().empty());
}

TEST_F(DbSetFormTest, OnActivationEveryBoxShowsItsTextFromTheStart) {
    bind({"Record1", "Record2"});
    DB_SET& window = load();
    // Two different starting states, all text selected in box 0 and the caret at the end in box 1,
    // must both end as caret 0 with nothing selected.
    window.box(0)->lineEdit()->selectAll();
    window.box(1)->lineEdit()->end(false);

    // The activation event is sent directly, so the test does not depend on the window manager
    // activating the window.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&window, &activate);

    for (int slot = 0; slot < 2; ++slot) {
        EXPECT_EQ(window.box(slot)->lineEdit()->cursorPosition(), 0) << slot;
        EXPECT_FALSE(window.box(slot)->lineEdit()->hasSelectedText()) << slot;
    }
}

}  // namespace
}  // namespace quillon
