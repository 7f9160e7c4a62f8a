// The About window with the branding library the program finds, as the operator sees it.
#include "windows/about_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <stdexcept>

#include "branding/component_registry.h"
#include "branding_fixture.h"
#include "support/qt_application.h"
#include "support/recording_link_opener.h"

namespace quillon::testing {
namespace {

// The note the form shows when no branding library serves. The tests compare it whole, so any
// change to the form's wording must be made here too.
const QString kMissingNote = QStringLiteral("The branding library Emblor is missing.");
// Shown both when a link is refused before it reaches the opener and when the opener reports
// failure; LinkThatCannotBeOpenedIsNoted expects it in both cases.
const QString kLinkNote = QStringLiteral("The web link could not be opened.");

// Each test builds a real About_Form and finds its parts by object name: Label1 to Label4,
// Picture1, Note_Label and Command1. Renaming any of them in the form breaks these lookups.
class AboutFormTest : public BrandingTest {
  protected:
    void SetUp() override { application(); }

    // The form gets links_, so every link it asks to open is recorded for the test to read later.
    // Waiting for exposure lets QTest's mouse and key events reach a mapped window. EXPECT is used
    // here because gtest's ASSERT macros only work in functions returning void.
    std::unique_ptr<About_Form> show_about(const Branding& branding) {
        auto form = std::make_unique<About_Form>(branding, links_);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }

    // Throws instead of asserting for the same reason: it returns a reference, and a missing label
    // must stop the test rather than hand back null. gtest reports the uncaught exception as a
    // failure.
    static QLabel& label(const About_Form& form, const char* name) {
        auto* found = form.findChild<QLabel*>(QLatin1String(name));
        if (found == nullptr) {
            throw std::runtime_error(std::string("no label ") + name);
        }
        return *found;
    }

    // Label4 is the address label, and a left click on it is what the form treats as a request to
    // open the web link.
    static void click_address(const About_Form& form) {
        QTest::mouseClick(&label(form, "Label4"), Qt::LeftButton);
    }

    // A Branding built by hand, without any library. Only name, address and link are set, so the
    // rights notice and logo stay empty and each test picks the link it needs.
    static Branding maker(const QString& link) {
        Branding branding;
        branding.name = QStringLiteral("Maker");
        branding.web_address = QStringLiteral("maker.example.org");
        branding.web_link = link;
        return branding;
    }

    // Shared by every form made through show_about in one test, so requests() keeps growing across
    // clicks and keys.
    RecordingLinkOpener links_;
};

TEST_F(AboutFormTest, ShowsTheLibrarysValuesAndTheFixedVersion) {
    const Branding branding = load_branding(folder_of(kEmblor));
    ASSERT_TRUE(branding.available()) << branding.failure.toStdString();
    auto form = show_about(branding);

    // The title is "About " followed by the library's name.
    EXPECT_EQ(form->windowTitle(), QStringLiteral("About Quillon Data Acquisition"));
    EXPECT_EQ(label(*form, "Label1").text(), QStringLiteral("Quillon Data Acquisition"));
    // The version comes from the program, not the library; the no-library tests expect the same
    // text.
    EXPECT_EQ(label(*form, "Label2").text(), QStringLiteral("version 2.60"));
    EXPECT_EQ(label(*form, "Label3").text(),
              QString::fromUtf16(u"Copyright \u00A9 2025 The Quillon developers"));
    EXPECT_EQ(label(*form, "Label4").text(), QStringLiteral("quillon.example.org"));
    const QImage logo = label(*form, "Picture1").pixmap().toImage();
    ASSERT_EQ(logo.size(), QSize(32, 32));
    // Three points spread over the 32 x 32 logo. The shown picture must match the library's image
    // pixel for pixel there, so scaling or recolouring it would fail.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{16, 16}, std::pair{10, 22}}) {
        EXPECT_EQ(logo.pixelColor(x, y), branding.logo.pixelColor(x, y)) << x << "," << y;
    }
    EXPECT_TRUE(label(*form, "Note_Label").isHidden());
    auto* exit = form->findChild<QPushButton*>(QStringLiteral("Command1"));
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->text(), QStringLiteral("EXIT"));

    // A fixed window of at least 4680 x 3090 twips, without minimise and maximise.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    // At 15 twips a pixel, 4680 / 15 = 312 and 3090 / 15 = 206 are the least width and height in
    // pixels. Equal minimum and maximum sizes keep the window from being resized.
    EXPECT_GE(form->width(), 312);
    EXPECT_GE(form->height(), 206);
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
}

// other_brand's name holds markup and an ampersand. With PlainText labels they appear as typed,
// and the title repeats the name after "About ".
TEST_F(AboutFormTest, ExchangedLibraryRebrandsTheWindowAndItsTextsAreNotMarkup) {
    place_beside_program(kOtherEmblor);
    auto form = show_about(load_branding(program_folder()));

    const QString name = QString::fromUtf16(u"Other & Sons <b>Instruments</b> \U0001F58B");
    EXPECT_EQ(form->windowTitle(), QStringLiteral("About ") + name);
    for (const char* shown : {"Label1", "Label2", "Label3", "Label4"}) {
        EXPECT_EQ(label(*form, shown).textFormat(), Qt::PlainText) << shown;
    }
    EXPECT_EQ(label(*form, "Label1").text(), name);
    EXPECT_EQ(label(*form, "Label3").text(), QString::fromUtf16(u"\u00A9 1999 Other & Sons"));
    EXPECT_EQ(label(*form, "Label4").text(), QStringLiteral("other.example.net"));
    const QImage logo = label(*form, "Picture1").pixmap().toImage();
    ASSERT_EQ(logo.size(), QSize(24, 24));
    EXPECT_EQ(logo.pixelColor(0, 0), QColor(Qt::red));
    // Pixel (4,0) lies in the second 4-pixel square: (4/4 + 0/4) % 2 = 1, palette entry green.
    EXPECT_EQ(logo.pixelColor(4, 0), QColor(Qt::green));

    // The label shows only other.example.net, but the click must hand over the full link with its
    // query, ampersand included.
    click_address(*form);
    ASSERT_EQ(links_.requests().size(), 1u);
    EXPECT_EQ(links_.requests()[0],
              QUrl(QStringLiteral("https://other.example.net/about?lang=en&x=1")));
}

TEST_F(AboutFormTest, ClickOrKeyOnTheAddressAsksTheDesktopToOpenTheLink) {
    auto form = show_about(maker(QStringLiteral("https://maker.example.org/home")));
    const QUrl expected(QStringLiteral("https://maker.example.org/home"));
    QLabel& address = label(*form, "Label4");

    click_address(*form);
    EXPECT_EQ(links_.requests(), std::vector<QUrl>{expected});

    // Only the address opens the link, and only with the main button.
    QTest::mouseClick(&label(*form, "Label2"), Qt::LeftButton);
    // A left click on another label and a right click on the address add nothing, so the count
    // stays at the one request from the first click.
    QTest::mouseClick(&address, Qt::RightButton);
    EXPECT_EQ(links_.requests().size(), 1u);

    // From the keyboard: the address takes the focus, Enter, Return or Space opens it.
    EXPECT_TRUE(address.focusPolicy() & Qt::TabFocus);
    address.setFocus();
    QTest::keyClick(&address, Qt::Key_Return);
    QTest::keyClick(&address, Qt::Key_Enter);
    QTest::keyClick(&address, Qt::Key_Space);
    // A is not an opening key. The list below counts the first click plus Return, Enter and Space:
    // four requests in all.
    QTest::keyClick(&address, Qt::Key_A);
    EXPECT_EQ(links_.requests(), (std::vector<QUrl>{expected, expected, expected, expected}));
    // Return is taken by the focused address, so it must not also reach the EXIT button and close
    // the window.
    EXPECT_TRUE(form->isVisible()) << "Return on the address is not EXIT";
    EXPECT_TRUE(label(*form, "Note_Label").isHidden());
}

TEST_F(AboutFormTest, ExitOrEscapeClosesTheWindow) {
    auto form = show_about(maker(QStringLiteral("https://maker.example.org/")));
    // EXIT hides the form without destroying it, so show() can open the same object again for the
    // Escape check.
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());

    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());

    // A new window starts on EXIT, so Return closes it.
    auto fresh = show_about(maker(QStringLiteral("https://maker.example.org/")));
    // Making fresh the active window gives QApplication a focus widget. The test expects that to
    // be EXIT: Return closes the window and opens no link.
    QApplication::setActiveWindow(fresh.get());
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(fresh->isVisible());
    EXPECT_TRUE(links_.requests().empty());
}

TEST_F(AboutFormTest, WithoutAUsableLibraryItOpensWithTheVersionAndANote) {
    const struct {
        const char* what;
        std::optional<std::filesystem::path> library;
    } cases[] = {
        {"library missing", std::nullopt},
        {"entry point missing", kNoClassObject},
        {"class cannot be created", kFactoryFails},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The library beside the program is removed each round, so a file placed by an earlier
        // case cannot serve a later one. The first case leaves none there at all.
        QFile::remove(program_folder() + QStringLiteral("/libemblor.so"));
        if (c.library) {
            place_beside_program(*c.library);
        }
        auto form = show_about(load_branding(program_folder()));
        // With no name the title is just "About ", while the program's version still shows.
        EXPECT_EQ(form->windowTitle(), QStringLiteral("About "));
        EXPECT_EQ(label(*form, "Label2").text(), QStringLiteral("version 2.60"));
        for (const char* empty : {"Label1", "Label3", "Label4"}) {
            EXPECT_TRUE(label(*form, empty).text().isEmpty()) << empty;
        }
        EXPECT_TRUE(label(*form, "Picture1").pixmap().isNull());
        QLabel& note = label(*form, "Note_Label");
        EXPECT_TRUE(note.isVisible());
        EXPECT_EQ(note.text(), kMissingNote);
        // The note text stays the fixed sentence; the specific reason goes to the tooltip.
        EXPECT_FALSE(note.toolTip().isEmpty()) << "the reason, for whoever looks";

        // The link is empty, so a click on the address must request nothing.
        click_address(*form);
        EXPECT_TRUE(links_.requests().empty());
    }
}

// The copy lies in a folder with mode 0777, which must be refused whether or not a library sits
// beside the program.
TEST_F(AboutFormTest, ARefusedRegisteredLibraryIsNotedWithItsPathAndTheRemedy) {
    const std::filesystem::path open_copy =
        library_copy(kOtherEmblor, "open", "libemblor.so", std::filesystem::perms(0777));
    ASSERT_TRUE(component::register_class(registry(), kClass1Id, "Emblor.Class1", open_copy));
    const std::string refused = open_copy.string() + " is in the folder " +
                                open_copy.parent_path().string() +
                                ", which is writable by other users; Quillon will not load it.";
    // With Emblor beside the program its values show, and the note says why they are not
    // the registered library's; with nothing beside it the note says the same.
    for (const bool beside : {true, false}) {
        SCOPED_TRACE(beside ? "Emblor beside the program" : "nothing beside the program");
        QFile::remove(program_folder() + QStringLiteral("/libemblor.so"));
        if (beside) {
            place_beside_program(kEmblor);
        }
        // With Emblor beside the program, its name shows and the note is added. Without it, Label1
        // is empty and the note is this refusal rather than kMissingNote.
        auto form = show_about(load_branding(program_folder()));
        EXPECT_EQ(label(*form, "Label1").text(),
                  beside ? QStringLiteral("Quillon Data Acquisition") : QString());
        QLabel& note = label(*form, "Note_Label");
        EXPECT_TRUE(note.isVisible());
        EXPECT_TRUE(note.text().startsWith(
            QStringLiteral("The registered branding library was not used: ") +
            QString::fromStdString(refused)))
            << note.text().toStdString();
        EXPECT_TRUE(note.text().contains(QStringLiteral("chmod go-w")))
            << note.text().toStdString();
        EXPECT_FALSE(note.toolTip().isEmpty());
        // The whole note fits the window.
        EXPECT_LE(note.geometry().right(), form->contentsRect().right());
        // heightForWidth gives the height that word wrap needs at this width; a shorter label
        // would cut off lines of the long path text.
        EXPECT_GE(note.height(), note.heightForWidth(note.width()));
    }
}

// The file and javascript links must be refused before the opener is asked, so 0 requests even
// though the recorder would succeed. The https link reaches it once and the recorder reports
// failure.
TEST_F(AboutFormTest, LinkThatCannotBeOpenedIsNoted) {
    const struct {
        const char* link;
        bool desktop_opens;
        std::size_t requests;
    } cases[] = {
        {"file:///etc/passwd", true, 0},  // never handed to the desktop
        {"javascript:alert(1)", true, 0},
        {"https://maker.example.org/", false, 1},  // the desktop has no handler
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // A fresh recorder per case keeps counts at zero; set_opens sets what it reports back.
        RecordingLinkOpener links;
        links.set_opens(c.desktop_opens);
        // Built on the stack rather than through show_about, so it binds this case's recorder. It
        // is declared after links, so it is destroyed first.
        About_Form form(maker(QString::fromUtf8(c.link)), links);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        click_address(form);
        EXPECT_EQ(links.requests().size(), c.requests);
        QLabel& note = label(form, "Note_Label");
        EXPECT_TRUE(note.isVisible());
        EXPECT_EQ(note.text(), kLinkNote);
    }
}

}  // namespace
}  // namespace quillon::testing
