/*
 * Tests the About window opened from the main window's About_Menu action. With the branding
 * library copied beside the program, it shows a name, the version, a third label and an address
 * whose click reaches the recording link opener. Without the library it still opens with the
 * version and a note. Repeated requests reuse one window, which is destroyed once closed. Each
 * test finds the window with findChild on the main form, so the window must be a child of the
 * form.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <memory>

#include "support/main_form_harness.h"
#include "support/recording_link_opener.h"
#include "windows/about_form.h"

namespace quillon {
namespace {

// Help > About as the operator uses it: the program finds the branding library beside
// it (here, a copy in the test's program folder).
class MainFormAboutTest : public ::testing::Test, public testing::MainFormHarness {
  protected:
    MainFormAboutTest() : MainFormHarness({}) {
        // The recording opener replaces the form's link opener, so a click on the address is
        // captured as a request instead of opening anything. The form owns the opener and links_
        // keeps only a raw pointer to it.
        auto links = std::make_unique<testing::RecordingLinkOpener>();
        links_ = links.get();
        form_->set_link_opener(std::move(links));
    }

    About_Form* open_about() {
        form_->findChild<QAction*>(QStringLiteral("About_Menu"))->trigger();
        // Null when triggering the action left no About_Form child of the form; callers assert on
        // that.
        return form_->findChild<About_Form*>();
    }
    QString text(QWidget& window, const char* name) {
        auto* label = window.findChild<QLabel*>(QString::fromLatin1(name));
        EXPECT_NE(label, nullptr) << name;
        // Returning an empty string for a missing label lets the caller's own check fail too,
        // after EXPECT_NE has recorded which name was missing.
        return label != nullptr ? label->text() : QString();
    }

    testing::RecordingLinkOpener* links_ = nullptr;
};

TEST_F(MainFormAboutTest, ShowsTheBrandingBesideTheProgramAndOpensItsLink) {
    // The copy is made before the window opens; the next test shows that without the file the name
    // label stays empty.
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(EMBLOR_LIBRARY), dir_.filePath(QStringLiteral("libemblor.so"))));

    About_Form* about = open_about();

    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    const QString name = text(*about, "Label1");
    EXPECT_FALSE(name.isEmpty());
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About ") + name);
    EXPECT_EQ(text(*about, "Label2"), QStringLiteral("version 2.60"));
    EXPECT_FALSE(text(*about, "Label3").isEmpty());
    ASSERT_FALSE(text(*about, "Label4").isEmpty());

    auto* address = about->findChild<QLabel*>(QStringLiteral("Label4"));
    QTest::mouseClick(address, Qt::LeftButton);
    ASSERT_EQ(links_->requests().size(), 1u);
    // Exactly one request must follow the click, and its host must equal the address label's text,
    // so the label shows a bare host that is opened as a link.
    EXPECT_EQ(links_->requests()[0].host(), text(*about, "Label4"));
    about->close();
}

TEST_F(MainFormAboutTest, WithoutTheLibraryTheWindowStillOpensWithTheVersion) {
    About_Form* about = open_about();

    ASSERT_NE(about, nullptr);
    EXPECT_EQ(text(*about, "Label2"), QStringLiteral("version 2.60"));
    EXPECT_TRUE(text(*about, "Label1").isEmpty());
    EXPECT_FALSE(text(*about, "Note_Label").isEmpty());
    about->close();
}

// About asked for again raises the window that is open instead of opening another.
TEST_F(MainFormAboutTest, OneAboutWindowRaisedWhenAskedAgain) {
    About_Form* first = open_about();
    ASSERT_NE(first, nullptr);
    open_about();
    open_about();
    EXPECT_EQ(form_->findChildren<About_Form*>().size(), 1);
    EXPECT_TRUE(first->isVisible());
    first->close();
    // Closing posts a deferred delete; delivering it here destroys the window without running the
    // event loop, so the child list can be checked as empty at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form_->findChildren<About_Form*>().isEmpty()) << "closing it lets it go";
    About_Form* again = open_about();
    ASSERT_NE(again, nullptr);
    again->close();
}

}  // namespace
}  // namespace quillon
