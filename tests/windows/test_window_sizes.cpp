// Every window at the size it opens with and at a larger one: each caption, label and
// column heading shows in full, every control lies inside its window, a fixed window
// keeps its size and a resizable one gives the new room to its main area.
//
// With QUILLON_SCREENSHOT_DIR set, each window's picture at either size is written to
// that folder (for people to look at; nothing is asserted on it).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "records/record_database.h"
#include "scan/settings_model.h"
#include "support/event_wait.h"
#include "support/main_form_harness.h"
#include "support/qt_application.h"
#include "windows/about_form.h"
#include "windows/central_database_form.h"
#include "windows/connect_form.h"
#include "windows/data_table_form.h"
#include "windows/db_set_form.h"
#include "windows/dci_aci_set_form.h"
#include "windows/record_view_draw.h"
#include "windows/record_view_form.h"
#include "windows/scan_set_form.h"

namespace quillon {
namespace {

using visa::ResourceEntry;

// ---- What can be checked of any window ------------------------------------------------

// A caption as drawn: "&&" is an ampersand, a single "&" marks the mnemonic.
QString drawn_text(const QString& caption) {
    QString text;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // A '&' with a character after it is dropped and that character kept, so "R&&D &Save"
        // becomes "R&D Save"; a '&' at the very end has nothing after it and stays, as it would be
        // drawn.
        if (caption[i] == u'&' && i + 1 < caption.size()) {
            ++i;
        }
        text += caption[i];
    }
    return text;
}

// Splits at '\n' and keeps the widest line's advance, so a caption of several lines needs only its
// longest line; an empty text is one empty line and gives 0.
int widest_line(const QFontMetrics& metrics, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split(u'\n')) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    return widest;
}

// Falls back to the class name when the object has no name, so unnamed controls of one class all
// read the same, as the header in the self-test below reads "QHeaderView".
std::string name_of(const QWidget* widget) {
    const QString name = widget->objectName();
    return (name.isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : name)
        .toStdString();
}

// The problems a window shows at its present size, one line each.
class WindowCheck {
  public:
    // Holds only a reference: the window must outlive the check, and its pages are switched while
    // problems() runs.
    explicit WindowCheck(QWidget& window) : window_(window) {}

    // Every page of every tabbed area is looked at in turn; the page shown is shown again
    // afterwards.
    std::vector<std::string> problems() {
        // The pages shown at first are checked before any page is switched.
        check_shown();
        for (QTabWidget* tabs : window_.findChildren<QTabWidget*>()) {
            // Tab areas inside another top-level window (a child dialog) or hidden in this one are
            // left to that window or not looked at.
            if (tabs->window() != &window_ || !tabs->isVisibleTo(&window_)) {
                continue;
            }
            const int shown = tabs->currentIndex();
            for (int page = 0; page < tabs->count(); ++page) {
                if (page != shown && tabs->isTabVisible(page)) {
                    tabs->setCurrentIndex(page);
                    // Lets the layout place the new page's controls before their sizes are read.
                    QApplication::processEvents();
                    check_shown();
                }
            }
            tabs->setCurrentIndex(shown);
        }
        // A control outside the tabbed area is checked once for every page shown, so the same line
        // comes back several times; sorting and dropping repeats leave each problem once.
        std::sort(problems_.begin(), problems_.end());
        problems_.erase(std::unique(problems_.begin(), problems_.end()), problems_.end());
        return problems_;
    }

  private:
    // Only this window's own visible controls count; one widget gets the place check and then at
    // most one caption check, picked by the first type it casts to.
    void check_shown() {
        for (QWidget* widget : window_.findChildren<QWidget*>()) {
            if (widget->window() != &window_ || !widget->isVisibleTo(&window_) ||
                inside_scrolled_view(widget)) {
                continue;
            }
            check_inside(*widget);
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                check_label(*label);
            } else if (auto* push = qobject_cast<QPushButton*>(widget)) {
                // Only push buttons are also checked for a listener; check boxes and radio buttons
                // are not.
                check_button(*push, QStyle::SE_PushButtonContents);
                check_answers(*push);
            } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
                check_button(*check, QStyle::SE_CheckBoxContents);
            } else if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
                check_button(*radio, QStyle::SE_RadioButtonContents);
            } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
                check_combo(*combo);
            } else if (auto* header = qobject_cast<QHeaderView*>(widget)) {
                check_header(*header);
            } else if (auto* bar = qobject_cast<QTabBar*>(widget)) {
                check_tabs(*bar);
            }
        }
    }

    // Cells and editors of an item view scroll: their place is the view's business.
    bool inside_scrolled_view(const QWidget* widget) const {
        // The walk starts at the widget's parent and stops below the window, so a viewport itself
        // is still checked and only what lies inside one is skipped.
        for (const QWidget* up = widget->parentWidget(); up != nullptr && up != &window_;
             up = up->parentWidget()) {
            const auto* area = qobject_cast<const QAbstractScrollArea*>(up->parentWidget());
            if (area != nullptr && area->viewport() == up) {
                return true;
            }
        }
        return false;
    }

    // Each line is "name: what"; the self-test reads the name back as everything before the first
    // ':'.
    void report(const QWidget& widget, const std::string& what) {
        problems_.push_back(name_of(&widget) + ": " + what);
    }

    void check_inside(const QWidget& widget) {
        // The control's rectangle in window coordinates; a label 40 x 40 at (380, 280) in a 400 x
        // 300 window reaches to (419, 319) and is reported.
        const QRect place(widget.mapTo(&window_, QPoint(0, 0)), widget.size());
        if (!window_.rect().contains(place)) {
            report(widget, "reaches outside the window");
        }
    }

    void check_label(const QLabel& label) {
        // A label without text, or one showing a picture, has no caption to measure.
        if (label.text().isEmpty() || !label.pixmap().isNull()) {
            return;
        }
        const QRect room = label.contentsRect().marginsRemoved(
            QMargins(label.margin(), label.margin(), label.margin(), label.margin()));
        // Wrapped or rich text cannot be measured line by line, so the label's own height for its
        // width decides instead.
        if (label.wordWrap() || label.textFormat() == Qt::RichText ||
            (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()))) {
            // Wrapped or rich: the label says how tall it must be at its width.
            if (label.heightForWidth(label.width()) > label.height() ||
                (!label.wordWrap() && label.minimumSizeHint().width() > label.width())) {
                report(label, "cuts its text \"" + label.text().toStdString() + "\"");
            }
            return;
        }
        // Mnemonic ampersands are resolved only for a label with a buddy; without one the text is
        // measured as written.
        const QString text = label.buddy() != nullptr ? drawn_text(label.text()) : label.text();
        // A negative indent counts as none. The height needed is one font height per line: two
        // lines at 15 px need 30 px of room.
        const int needed = widest_line(label.fontMetrics(), text) + std::max(0, label.indent());
        const int lines = int(text.count(u'\n')) + 1;
        if (needed > room.width() || lines * label.fontMetrics().height() > room.height()) {
            report(label, "shows \"" + text.toStdString() + "\" (" + std::to_string(needed) +
                              " wide) in " + std::to_string(room.width()) + " x " +
                              std::to_string(room.height()));
        }
    }

    void check_button(QAbstractButton& button, QStyle::SubElement contents) {
        if (button.text().isEmpty()) {
            return;
        }
        // The option carries the text and icon, so the style returns the contents rectangle this
        // very button would draw into.
        QStyleOptionButton option;
        option.initFrom(&button);
        option.text = button.text();
        option.icon = button.icon();
        option.iconSize = button.iconSize();
        const QRect room = button.style()->subElementRect(contents, &option, &button);
        int needed = widest_line(button.fontMetrics(), drawn_text(button.text()));
        if (!button.icon().isNull()) {
            // An icon takes its width and 4 px more: a 16 px icon adds 20 to the text's width.
            needed += button.iconSize().width() + 4;
        }
        if (needed > room.width()) {
            report(button, "shows \"" + button.text().toStdString() + "\" (" +
                               std::to_string(needed) + " wide) in " +
                               std::to_string(room.width()));
        }
    }

    // A button that nobody listens to does nothing when pressed.
    void check_answers(const QAbstractButton& button) {
        // isSignalConnected is the object's own question: asked through a member pointer.
        struct Ask : QObject {
            // isSignalConnected is protected; naming it through a class derived from QObject is
            // allowed inside that class, and the pointer it yields belongs to QObject, so it can
            // be applied to any button.
            static auto question() { return &Ask::isSignalConnected; }
        };
        const auto connected = [&](const QMetaMethod& signal) {
            return (button.*Ask::question())(signal);
        };
        // One connection on any of the four signals is enough; only a button with none of them is
        // reported.
        if (!connected(QMetaMethod::fromSignal(&QAbstractButton::clicked)) &&
            !connected(QMetaMethod::fromSignal(&QAbstractButton::pressed)) &&
            !connected(QMetaMethod::fromSignal(&QAbstractButton::released)) &&
            !connected(QMetaMethod::fromSignal(&QAbstractButton::toggled))) {
            report(button, "does nothing when pressed");
        }
    }

    // A list box shows each of its choices in full when picked.
    void check_combo(QComboBox& combo) {
        // Editable boxes are not checked.
        if (combo.isEditable()) {
            return;
        }
        QStyleOptionComboBox option;
        option.initFrom(&combo);
        // Measured as a closed, non-editable box with the button's own frame setting, giving the
        // field that shows the current choice.
        option.editable = false;
        option.frame = combo.hasFrame();
        const QRect room = combo.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                         QStyle::SC_ComboBoxEditField, &combo);
        for (int i = 0; i < combo.count(); ++i) {
            // Every choice is measured, not only the current one; each choice that does not fit is
            // reported on its own line.
            const int needed = combo.fontMetrics().horizontalAdvance(combo.itemText(i));
            if (needed > room.width()) {
                report(combo, "shows the choice \"" + combo.itemText(i).toStdString() + "\" (" +
                                  std::to_string(needed) + " wide) in " +
                                  std::to_string(room.width()));
            }
        }
    }

    // Each tab shows its whole caption, and all tabs are in view without scrolling.
    void check_tabs(const QTabBar& bar) {
        struct Ask : QTabBar {
            // tabSizeHint is protected and virtual; the member pointer taken through this derived
            // class still calls the bar's own version.
            static auto size_needed() { return &Ask::tabSizeHint; }
        };
        for (int tab = 0; tab < bar.count(); ++tab) {
            if (!bar.isTabVisible(tab) || bar.tabText(tab).isEmpty()) {
                continue;
            }
            const QRect place = bar.tabRect(tab);
            const int needed = (bar.*Ask::size_needed())(tab).width();
            // Reported when a tab is narrower than it asks for or lies partly outside the bar, as
            // when the bar would need scroll buttons to reach it.
            if (place.width() < needed || !bar.rect().contains(place)) {
                report(bar, "tab \"" + bar.tabText(tab).toStdString() + "\" needs " +
                                std::to_string(needed) + ", has " + std::to_string(place.width()) +
                                " at " + std::to_string(place.left()) + " of " +
                                std::to_string(bar.width()));
            }
        }
    }

    // Each column at least as wide as its heading.
    void check_header(const QHeaderView& header) {
        // Only column headings are checked, and only when there is a model to ask for them.
        if (header.orientation() != Qt::Horizontal || header.model() == nullptr) {
            return;
        }
        const int margin = header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
        for (int logical = 0; logical < header.count(); ++logical) {
            if (header.isSectionHidden(logical)) {
                continue;
            }
            const QString title =
                header.model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
            if (title.trimmed().isEmpty()) {
                continue;
            }
            // The style's header margin counts on both sides: a heading 50 px wide with a 4 px
            // margin needs a 58 px column.
            const int needed = widest_line(header.fontMetrics(), title) + 2 * margin;
            if (needed > header.sectionSize(logical)) {
                report(header, "column \"" + title.toStdString() + "\" needs " +
                                   std::to_string(needed) + ", has " +
                                   std::to_string(header.sectionSize(logical)));
            }
        }
    }

    QWidget& window_;
    // Gathered over every page that check_shown looks at; repeats are dropped in problems().
    std::vector<std::string> problems_;
};

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        // Each problem starts a new indented line, so a failed expectation lists them one under
        // another.
        text += "\n  " + line;
    }
    return text;
}

// The window's picture for people, when they asked for it.
void keep_picture(QWidget& window, const QString& name) {
    const QString folder = qEnvironmentVariable("QUILLON_SCREENSHOT_DIR");
    // Without the variable nothing is grabbed; with it the folder is made when missing and a
    // failed save is not reported.
    if (folder.isEmpty()) {
        return;
    }
    QDir().mkpath(folder);
    window.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// The controls Tab goes through, from the window's first, by name.
std::vector<std::string> tab_chain(QWidget& window) {
    std::vector<std::string> chain;
    // Follows the focus chain once round until it comes back to the window, keeping only controls
    // of this window that are visible, enabled and reachable by Tab.
    for (QWidget* widget = window.nextInFocusChain(); widget != &window;
         widget = widget->nextInFocusChain()) {
        if (widget->window() == &window && widget->isVisibleTo(&window) && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus) != 0) {
            chain.push_back(name_of(widget));
        }
    }
    return chain;
}

std::ptrdiff_t place_in(const std::vector<std::string>& chain, const std::string& name) {
    // Index of the first control of that name, or the chain's size when it is absent, so a missing
    // name sorts after every present one.
    return std::find(chain.begin(), chain.end(), name) - chain.begin();
}

void settle() {
    // Three passes, so that events posted while earlier ones are handled, such as layout requests
    // after a resize, are handled too.
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
    }
}

// The window checked at its size as opened, then 240 x 160 larger.
struct Sizes {
    QSize made;
    QSize larger;
};

Sizes check_at_both_sizes(QWidget& window, const QString& name) {
    settle();
    // Both start at the opened size; larger is replaced by what the window really takes after the
    // resize.
    Sizes sizes{window.size(), window.size()};
    {
        SCOPED_TRACE(name.toStdString() + " as opened");
        const std::vector<std::string> found = WindowCheck(window).problems();
        EXPECT_TRUE(found.empty()) << joined(found);
        keep_picture(window, name);
    }
    // A window opened at 500 x 400 is asked for 740 x 560; a fixed window refuses and keeps 500 x
    // 400.
    window.resize(sizes.made + QSize(240, 160));
    settle();
    sizes.larger = window.size();
    {
        SCOPED_TRACE(name.toStdString() + " enlarged");
        const std::vector<std::string> found = WindowCheck(window).problems();
        EXPECT_TRUE(found.empty()) << joined(found);
        keep_picture(window, name + QStringLiteral("-larger"));
    }
    return sizes;
}

void expect_fixed(QWidget& window, const QString& name) {
    const Sizes sizes = check_at_both_sizes(window, name);
    // A fixed window must refuse the resize and have equal minimum and maximum sizes.
    EXPECT_EQ(sizes.larger, sizes.made) << name.toStdString() << " keeps its size";
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << name.toStdString();
}

// The window takes the new size and its main area grows with it, by at least half of
// what the window grew either way.
void expect_growing(QWidget& window, const QString& name, const QWidget& main_area) {
    settle();
    // Read before the resize inside check_at_both_sizes, so the growth is measured from the opened
    // layout.
    const QSize area_before = main_area.size();
    const Sizes sizes = check_at_both_sizes(window, name);
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(sizes.larger, sizes.made + QSize(240, 160));
    // Half of the 240 px the window gained in width, and below half of the 160 px in height.
    EXPECT_GE(main_area.width() - area_before.width(), 120) << name_of(&main_area);
    EXPECT_GE(main_area.height() - area_before.height(), 80) << name_of(&main_area);
}

// The check itself, over a window made with each fault once beside controls that fit.
TEST(WindowCheckTest, NamesEachCutTextSilentButtonAndStrayControl) {
    testing::application();
    QWidget window;
    window.resize(400, 300);
    const QFontMetrics metrics = window.fontMetrics();
    const QString long_text = QStringLiteral("A caption much longer than its room");
    // Half the long caption's width, so every control given this width is certain to cut it.
    const int narrow = metrics.horizontalAdvance(long_text) / 2;

    auto* fits = new QLabel(QStringLiteral("Fits"), &window);
    fits->setGeometry(0, 0, 200, 30);
    auto* cut = new QLabel(long_text, &window);
    cut->setObjectName(QStringLiteral("cut_label"));
    cut->setGeometry(0, 40, narrow, 30);

    auto* heard = new QPushButton(QStringLiteral("OK"), &window);
    heard->setGeometry(0, 80, 120, 30);
    QObject::connect(heard, &QPushButton::clicked, &window, [] {});
    auto* silent = new QPushButton(QStringLiteral("Nothing"), &window);
    silent->setObjectName(QStringLiteral("silent_button"));
    silent->setGeometry(130, 80, 120, 30);
    auto* cut_button = new QPushButton(long_text, &window);
    cut_button->setObjectName(QStringLiteral("cut_button"));
    cut_button->setGeometry(0, 120, narrow, 30);
    QObject::connect(cut_button, &QPushButton::clicked, &window, [] {});

    auto* combo = new QComboBox(&window);
    combo->setObjectName(QStringLiteral("cut_combo"));
    combo->addItems({QStringLiteral("x"), long_text});
    combo->setGeometry(0, 160, narrow, 30);

    // The table lies wholly inside the window; only its second column is too narrow, and its
    // header has no name, so it is reported as "QHeaderView".
    auto* table = new QTableWidget(1, 2, &window);
    table->setObjectName(QStringLiteral("table"));
    table->setHorizontalHeaderLabels({QStringLiteral("A"), long_text});
    table->setColumnWidth(0, 60);
    table->setColumnWidth(1, narrow);
    table->setGeometry(200, 160, 190, 100);

    auto* tabs = new QTabBar(&window);
    tabs->setObjectName(QStringLiteral("cut_tabs"));
    tabs->addTab(long_text);
    tabs->setGeometry(0, 200, narrow, 30);

    // Its text fits, but at (380, 280) with 40 x 40 it runs past the 400 x 300 window, so only the
    // place check reports it.
    auto* stray = new QLabel(QStringLiteral("x"), &window);
    stray->setObjectName(QStringLiteral("stray"));
    stray->setGeometry(380, 280, 40, 40);
    window.show();
    settle();

    std::vector<std::string> found = WindowCheck(window).problems();
    std::vector<std::string> names;
    for (const std::string& line : found) {
        // The unnamed "Fits" label and the connected "OK" button must not appear, and each faulty
        // control appears once.
        names.push_back(line.substr(0, line.find(':')));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"QHeaderView", "cut_button", "cut_combo",
                                               "cut_label", "cut_tabs", "silent_button", "stray"}))
        << joined(found);
}

// ---- The windows, over the main window with four meters bound ------------------------
// (the cards with the longest descriptions among them)

std::vector<ResourceEntry> demo_meters() {
    return {
        ResourceEntry::simulated_instrument("USB0::1::SIM2001::INSTR", "TM-620A", "SIM2001", 3),
        ResourceEntry::simulated_instrument("USB0::2::SIM3002::INSTR", "DM-3058E", "SIM3002", 2),
        ResourceEntry::simulated_instrument("GPIB0::9::INSTR", "RV-880", "SIM4003", 5),
        ResourceEntry::simulated_instrument("GPIB0::10::INSTR", "RV-880", "SIM4004", 5),
    };
}

class WindowSizes : public ::testing::Test, protected testing::MainFormHarness {
  protected:
    // All four meters are bound before any window opens, so the windows fill with their longest
    // captions.
    WindowSizes() : MainFormHarness(demo_meters()) {
        form_->show();
        bind_rows({0, 1, 2, 3});
        settle();
    }
};

TEST_F(WindowSizes, MainWindowGrowsItsGraph) {
    expect_growing(*form_, QStringLiteral("main"), *find<QWidget>("drawmain_pic"));
}

TEST_F(WindowSizes, MainWindowWithChannelStatistics) {
    // Turns the statistics on before the main window is measured, so its added area is checked
    // too.
    find<QAction>("Channel_Statistics_Menu")->trigger();
    settle();
    expect_growing(*form_, QStringLiteral("main-statistics"), *find<QWidget>("drawmain_pic"));
}

TEST_F(WindowSizes, ScanSetIsFixed) {
    form_->open_scan_settings();
    ASSERT_NE(form_->scan_settings(), nullptr);
    expect_fixed(*form_->scan_settings(), QStringLiteral("scan-set"));
}

TEST_F(WindowSizes, DataSaveIsFixed) {
    form_->show_data_save();
    ASSERT_NE(form_->data_save(), nullptr);
    expect_fixed(*form_->data_save(), QStringLiteral("data-save"));
}

TEST_F(WindowSizes, ConnectToInstrumentIsFixed) {
    bool seen = false;
    // The connect window runs its own loop inside the trigger; the check runs from a timer in that
    // loop and closes the window so the trigger returns, and seen shows it ran.
    QTimer::singleShot(0, [&] {
        ConnectForm* window = form_->connect_form();
        ASSERT_NE(window, nullptr);
        seen = true;
        expect_fixed(*window, QStringLiteral("connect"));
        window->close();
    });
    find<QAction>("Connect_to_Instrument_Menu")->trigger();
    EXPECT_TRUE(seen);
}

// A record folder deep down a long path.
TEST_F(WindowSizes, DataSaveWithALongRecordFolder) {
    QString folder = QStringLiteral("/home/operator");
    // Starting from 14 characters and adding 33 at a time, the folder reaches 245 after seven
    // additions.
    while (folder.size() < 240) {
        folder += QStringLiteral("/measurements-of-the-furnace-line");
    }
    // Made directly with the long folder, so its width can be compared with the window the main
    // window opens.
    DB_SET window(state_, dialogs_, folder, form_.get());
    window.show();
    // The folder's lines break at its separators; the window stays as wide as its boxes
    // need rather than the path.
    expect_fixed(window, QStringLiteral("data-save-long-folder"));
    form_->show_data_save();
    // The long folder may widen the window by at most 100 px over the one opened normally.
    EXPECT_LE(window.width(), form_->data_save()->width() + 100);
}

// Nothing answers: the window says why in a few lines under the empty list.
TEST(WindowSizesAlone, ConnectWithNothingAnswering) {
    struct Empty : testing::MainFormHarness {
        // No resources at all, so the connect window finds nothing; the using-declaration lets the
        // test reach form_.
        Empty() : MainFormHarness({}) {}
        using MainFormHarness::form_;
    } empty;
    empty.form_->show();
    bool seen = false;
    QTimer::singleShot(0, [&] {
        ConnectForm* window = empty.form_->connect_form();
        ASSERT_NE(window, nullptr);
        seen = true;
        auto* hint = window->findChild<QLabel*>(QStringLiteral("No_Instrument_Hint"));
        ASSERT_NE(hint, nullptr);
        // The hint must be shown before the sizes are checked, so its text is among what is
        // measured.
        EXPECT_TRUE(hint->isVisible());
        expect_fixed(*window, QStringLiteral("connect-nothing-answers"));
        window->close();
    });
    empty.form_->findChild<QAction*>(QStringLiteral("Connect_to_Instrument_Menu"))->trigger();
    EXPECT_TRUE(seen);
}

TEST_F(WindowSizes, ShuntWindowIsFixed) {
    ChannelSetting channel;
    // A default channel setting is enough to build the window on its own, without the settings
    // window.
    DciAciSetForm window(channel, dialogs_, form_.get());
    window.show();
    expect_fixed(window, QStringLiteral("shunt"));
}

TEST_F(WindowSizes, AboutIsFixed) {
    form_->show_about();
    auto* about = form_->findChild<About_Form*>();
    ASSERT_NE(about, nullptr);
    expect_fixed(*about, QStringLiteral("about"));
}

TEST_F(WindowSizes, DataTableGrowsItsTable) {
    form_->show_data_table();
    DataTableForm* table = form_->data_table();
    ASSERT_NE(table, nullptr);
    auto* tabs = table->findChild<QWidget*>(QStringLiteral("SSTab1"));
    ASSERT_NE(tabs, nullptr);
    expect_growing(*table, QStringLiteral("data-table"), *tabs);
}

TEST_F(WindowSizes, RecordViewGrowsItsRecord) {
    const QString file = QDir(folder_.db_folder()).filePath(QStringLiteral("Record1.mdb"));
    // One record with a single row gives the view a file to list and open, so the record's pages
    // fill before they are measured.
    ASSERT_TRUE(RecordDatabase::create(file));
    {
        RecordDatabase db;
        ASSERT_TRUE(db.open(file));
        std::array<QString, kRecordChannelCount> readings;
        readings.fill(QStringLiteral("+2.393182E+00"));
        ASSERT_TRUE(
            db.append(QStringLiteral("1"), QStringLiteral("2026/12/17 05:21:07:123"), readings));
    }
    form_->show_record_view();
    Record_View_Form* view = form_->record_view();
    ASSERT_NE(view, nullptr);
    auto* list = view->findChild<QTreeWidget*>(QStringLiteral("List1"));
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->topLevelItemCount(), 0);
    list->setCurrentItem(list->topLevelItem(0));
    view->findChild<QPushButton*>(QStringLiteral("Open"))->click();
    // The figures come from a pool thread; the statistics page sizes its columns to them.
    ASSERT_TRUE(testing::run_events_until([&] { return !view->statistics_pending(); }));
    expect_growing(*view, QStringLiteral("record-view"),
                   *view->findChild<QTableView*>(QStringLiteral("MSFlexGrid1")));

    // Tab reads the window as it is laid out: the files, the record's pages (Scans,
    // Statistics) and the page shown, then the commands under them.
    const std::vector<std::string> chain = tab_chain(*view);
    // An absent name gets the chain's size, so each of these comparisons also fails when the
    // earlier name is missing, and the last one requires Exit to be present.
    const auto pages = place_in(chain, "qt_tabwidget_tabbar");
    EXPECT_LT(place_in(chain, "List1"), pages);
    EXPECT_LT(pages, place_in(chain, "MSFlexGrid1"));
    EXPECT_LT(place_in(chain, "MSFlexGrid1"), place_in(chain, "Fresh"));
    EXPECT_LT(place_in(chain, "Fresh"), place_in(chain, "Exit"));
    EXPECT_LT(place_in(chain, "Exit"), std::ptrdiff_t(chain.size()));
}

TEST_F(WindowSizes, RecordDrawGrowsItsPlot) {
    // A record named at length lists in full.
    ASSERT_TRUE(RecordDatabase::create(
        QDir(folder_.db_folder())
            .filePath(QStringLiteral("furnace-line-overnight-2026-12-17.mdb"))));
    form_->show_record_draw();
    auto* draw = form_->findChild<Record_View_Draw*>();
    ASSERT_NE(draw, nullptr);
    // The first group box found is taken as the settings frame.
    auto* settings = draw->findChild<QGroupBox*>();
    ASSERT_NE(settings, nullptr);
    const int settings_height = settings->height();
    expect_growing(*draw, QStringLiteral("record-draw"),
                   *draw->findChild<QWidget*>(QStringLiteral("draw_pic")));
    // The settings keep their height at the top: no empty frame below them.
    EXPECT_EQ(settings->height(), settings_height);
    // Not taller than it asks to be, so the extra height went to the plot.
    EXPECT_LE(settings->height(), settings->sizeHint().height());
}

TEST_F(WindowSizes, CentralDatabaseGrowsItsConnectionBox) {
    form_->show_central_database();
    CentralDatabaseForm* window = form_->central_database_form();
    ASSERT_NE(window, nullptr);
    const int box_before = window->findChild<QWidget*>(QStringLiteral("Connection_Text"))->width();
    const Sizes sizes = check_at_both_sizes(*window, QStringLiteral("central-database"));
    // All 240 px of extra width must reach the window, and at least 200 of them the connection
    // box.
    EXPECT_EQ(sizes.larger.width(), sizes.made.width() + 240);
    EXPECT_GE(window->findChild<QWidget*>(QStringLiteral("Connection_Text"))->width(),
              box_before + 200);
    // Taller is no use to a form of two lines: its lines and their note stay at the top,
    // the buttons at the bottom edge.
    const QWidget* bench = window->findChild<QWidget*>(QStringLiteral("Bench_Text"));
    const QLabel* note = nullptr;
    // The last label mentioning "password" is taken as the note.
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (label->text().contains(QStringLiteral("password"))) {
            note = label;
        }
    }
    ASSERT_NE(note, nullptr);
    // The note must follow within 24 px of the bench line, not be pushed down into the added
    // height.
    EXPECT_LT(note->mapTo(window, QPoint(0, 0)).y() -
                  bench->mapTo(window, QPoint(0, bench->height())).y(),
              24);
    auto* buttons = window->findChild<QPushButton*>(QStringLiteral("Use_Button"));
    ASSERT_NE(buttons, nullptr);
    // The button's bottom edge lies within 20 px of the window's bottom.
    EXPECT_GT(buttons->mapTo(window, QPoint(0, buttons->height())).y(), window->height() - 20);
}

// The program's message boxes, the confirmation to forget what is remembered among
// them: the whole text in view, every button's caption in full, on the screen.
TEST_F(WindowSizes, MessageBoxesShowTheirWholeText) {
    const struct {
        const char* name;
        QString text;
        MessageIcon icon;
        MessageButtons buttons;
    } boxes[] = {
        {"forget",
         QStringLiteral("Forget what the program remembers: the setup, record name and channel "
                        "colours of each instrument, where the windows were and the folder of "
                        "each file dialog?\n\nThe instruments keep the setup they have now; "
                        "after the next Connect to Instrument or start they begin from the "
                        "defaults."),
         MessageIcon::Question, MessageButtons::YesNo},
        {"timeout",
         QStringLiteral("SIM3002 -- 20ch (USB0::2::SIM3002::INSTR) did not answer "
                        "\"rout:scan:state?\": the run has ended. Check its cable and power, "
                        "then press Start again."),
         MessageIcon::Warning, MessageButtons::Ok},
        {"short", QStringLiteral("Please select a Record."), MessageIcon::None, MessageButtons::Ok},
    };
    // Real message boxes, not the scripted ones, so a QMessageBox actually opens and can be
    // measured.
    QtDialogs dialogs(form_.get());
    for (const auto& box : boxes) {
        SCOPED_TRACE(box.name);
        bool seen = false;
        // The timer fires inside the box's own loop; the check runs there, and pressing the last
        // button ends the box so message() returns.
        QTimer::singleShot(0, [&] {
            auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(shown, nullptr);
            seen = true;
            settle();
            const std::vector<std::string> found = WindowCheck(*shown).problems();
            EXPECT_TRUE(found.empty()) << joined(found);
            // The whole box, frame included, must lie on the screen's available area.
            EXPECT_TRUE(shown->screen()->availableGeometry().contains(shown->frameGeometry()));
            keep_picture(*shown, QStringLiteral("message-") + QString::fromLatin1(box.name));
            shown->buttons().back()->click();
        });
        dialogs.message(box.text, kProgramTitle, box.icon, box.buttons);
        EXPECT_TRUE(seen);
    }
}

}  // namespace
}  // namespace quillon
