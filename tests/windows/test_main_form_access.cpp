// Every control of the main window and the data table can be reached from the keyboard
// and is announced by assistive technology with its caption.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "support/main_form_harness.h"
#include "windows/data_table_form.h"

namespace quillon {
namespace {

using visa::ResourceEntry;

// Widgets that act when used, or that hold values to read (tables), as opposed to
// labels, read-only displays and the parts of a compound control (a table's headers
// and scroll bars, a tab widget's page stack).
bool is_control(const QWidget* widget) {
    if (qobject_cast<const QHeaderView*>(widget) != nullptr ||
        qobject_cast<const QScrollBar*>(widget) != nullptr) {
        return false;
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        // A combo box's own editor is part of the combo box.
        return !edit->isReadOnly() && qobject_cast<QComboBox*>(edit->parentWidget()) == nullptr;
    }
    return qobject_cast<const QAbstractButton*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractSlider*>(widget) != nullptr ||
           qobject_cast<const QAbstractItemView*>(widget) != nullptr ||
           qobject_cast<const QTabBar*>(widget) != nullptr;
}

QString accessible_name(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(QAccessible::Name) : QString();
}

// The names assistive tools give a control: its own name and those of the labels it
// is labelled by (on Linux a combo box's own name is its current entry and its
// caption comes through that relation).
QStringList announced_names(QWidget* widget) {
    QStringList names;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    if (face == nullptr) {
        return names;
    }
    // A combo box's own name on Linux is its entry, not a name.
    names << (qobject_cast<QComboBox*>(widget) != nullptr ? widget->accessibleName()
                                                          : face->text(QAccessible::Name));
    for (const auto& [label, relation] : face->relations(QAccessible::Labelled)) {
        names << label->text(QAccessible::Name);
    }
    names.removeAll(QString());
    return names;
}

// The caption a control shows, if any: its own text or the label that names it.
QString caption_of(QWidget* widget, const QWidget* window) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        if (!button->text().isEmpty()) {
            return QString(button->text()).remove(QChar(u'&'));
        }
    }
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (label->buddy() == widget) {
            return label->text();
        }
    }
    return {};
}

// Checks the controls of a window as shown, with each page of every tab widget in turn.
void expect_controls_accessible(QWidget* window) {
    window->show();
    QApplication::processEvents();
    auto check_shown = [window] {
        int controls = 0;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(window) || !is_control(widget)) {
                continue;
            }
            ++controls;
            const std::string name = widget->objectName().isEmpty()
                                         ? widget->metaObject()->className()
                                         : widget->objectName().toStdString();
            const QWidget* focus = widget->focusProxy() != nullptr ? widget->focusProxy() : widget;
            EXPECT_TRUE(focus->focusPolicy() & Qt::TabFocus) << name << " is not reached by Tab";

            if (auto* bar = qobject_cast<QTabBar*>(widget)) {
                // A tab bar is announced by its tabs' captions.
                for (int tab = 0; tab < bar->count(); ++tab) {
                    if (bar->isTabVisible(tab)) {
                        EXPECT_FALSE(bar->tabText(tab).isEmpty()) << name << " tab " << tab;
                    }
                }
                continue;
            }
            const QStringList announced = announced_names(widget);
            EXPECT_FALSE(announced.isEmpty()) << name << " has no accessible name";
            const QString caption = caption_of(widget, window);
            if (!caption.isEmpty()) {
                EXPECT_TRUE(announced.contains(caption))
                    << name << " announced as " << announced.join(" / ").toStdString()
                    << ", shown as " << caption.toStdString();
            }
        }
        return controls;
    };
    EXPECT_GT(check_shown(), 0);
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
        const int current = tabs->currentIndex();
        for (int page = 0; page < tabs->count(); ++page) {
            if (tabs->isTabVisible(page)) {
                tabs->setCurrentIndex(page);
                QApplication::processEvents();
                SCOPED_TRACE(tabs->objectName().toStdString() + " page " + std::to_string(page));
                check_shown();
            }
        }
        tabs->setCurrentIndex(current);
    }
}

class MainFormAccessTest : public ::testing::Test, protected testing::MainFormHarness {
  protected:
    MainFormAccessTest()
        : MainFormHarness(
              {ResourceEntry::simulated_instrument("USB0::1::SIM2001::INSTR", "TM-620A", "SIM2001",
                                                   3),
               ResourceEntry::simulated_instrument("GPIB0::9::INSTR", "RV-880", "SIM4003", 5)}) {}
};

TEST_F(MainFormAccessTest, MainWindowControlsAreReachedAndNamed) {
    {
        SCOPED_TRACE("nothing bound");
        expect_controls_accessible(form_.get());
    }
    bind_rows({0, 1});
    SCOPED_TRACE("two instruments bound");
    expect_controls_accessible(form_.get());
}

TEST_F(MainFormAccessTest, GraphCombosAreNamedByTheirCaptions) {
    EXPECT_TRUE(announced_names(find<QComboBox>("X_Axis_Combo")).contains("X-Axis :"));
    EXPECT_TRUE(announced_names(find<QComboBox>("Y_scal_Combo")).contains("Y-scal :"));
}

TEST_F(MainFormAccessTest, MenusOpenFromTheKeyboard) {
    form_->show();
    QApplication::processEvents();
    QMenuBar* bar = form_->menuBar();
    ASSERT_TRUE(form_->style()->styleHint(QStyle::SH_MenuBar_AltKeyNavigation, nullptr, bar));
    // Alt alone puts the menu bar in keyboard mode on its first menu.
    QTest::keyClick(form_.get(), Qt::Key_Alt);
    EXPECT_EQ(bar->activeAction(), bar->actions().first());
}

TEST_F(MainFormAccessTest, DataTableControlsAreReachedAndNamed) {
    bind_rows({0, 1});
    find<QToolButton>("DATATable")->click();
    DataTableForm* table = form_->data_table();
    ASSERT_NE(table, nullptr);
    expect_controls_accessible(table);
    for (int slot = 0; slot < 2; ++slot) {
        EXPECT_EQ(accessible_name(table->grid(slot)).toStdString(),
                  table->tabs()->tabText(slot).toStdString());
    }
}

}  // namespace
}  // namespace quillon
