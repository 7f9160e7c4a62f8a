// Reading the maker's values from whichever branding library the program finds.
#include "branding/branding.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>

#include "branding/component_registry.h"
#include "branding_fixture.h"

namespace quillon::testing {
namespace {

// The values the tests' other brand carries (libraries/other_brand.cpp).
const QString kOtherName = QString::fromUtf16(u"Other & Sons <b>Instruments</b> \U0001F58B");
const QString kOtherLink = QStringLiteral("https://other.example.net/about?lang=en&x=1");

void expect_emblor(const Branding& branding) {
    EXPECT_TRUE(branding.available()) << branding.failure.toStdString();
    EXPECT_EQ(branding.name, QStringLiteral("Quillon Data Acquisition"));
    EXPECT_EQ(branding.rights_notice,
              QString::fromUtf16(u"Copyright \u00A9 2025 The Quillon developers"));
    EXPECT_EQ(branding.web_address, QStringLiteral("quillon.example.org"));
    EXPECT_EQ(branding.web_link, QStringLiteral("https://quillon.example.org/"));
    EXPECT_EQ(branding.logo.size(), QSize(32, 32));
    EXPECT_EQ(branding.logo.colorCount(), 256);
}

void expect_other(const Branding& branding) {
    EXPECT_TRUE(branding.available()) << branding.failure.toStdString();
    EXPECT_EQ(branding.name, kOtherName);
    EXPECT_EQ(branding.name.size(), 34) << "the pen is one character of two UTF-16 units";
    EXPECT_EQ(branding.rights_notice, QString::fromUtf16(u"\u00A9 1999 Other & Sons"));
    EXPECT_EQ(branding.web_address, QStringLiteral("other.example.net"));
    EXPECT_EQ(branding.web_link, kOtherLink);
    // A checkerboard of 4-pixel squares, red at the top left.
    ASSERT_EQ(branding.logo.size(), QSize(24, 24));
    EXPECT_EQ(branding.logo.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(branding.logo.pixelColor(3, 3), QColor(Qt::red));
    EXPECT_EQ(branding.logo.pixelColor(4, 0), QColor(Qt::green));
    EXPECT_EQ(branding.logo.pixelColor(4, 4), QColor(Qt::red));
    EXPECT_EQ(branding.logo.pixelColor(23, 16), QColor(Qt::green));
}

void expect_nothing(const Branding& branding) {
    EXPECT_FALSE(branding.available());
    EXPECT_TRUE(branding.name.isEmpty());
    EXPECT_TRUE(branding.rights_notice.isEmpty());
    EXPECT_TRUE(branding.web_address.isEmpty());
    EXPECT_TRUE(branding.web_link.isEmpty());
    EXPECT_TRUE(branding.logo.isNull());
}

class BrandingLoadTest : public BrandingTest {};

TEST_F(BrandingLoadTest, ReadsTheLibraryBesideTheProgram) {
    expect_emblor(load_branding(folder_of(kEmblor)));
}

TEST_F(BrandingLoadTest, ExchangedLibraryBesideTheProgramRebrandsIt) {
    place_beside_program(kOtherEmblor);
    expect_other(load_branding(program_folder()));
}

TEST_F(BrandingLoadTest, RegisteredLibraryComesBeforeTheOneBesideTheProgram) {
    auto other = open(kOtherEmblor);
    ASSERT_TRUE(other);
    ASSERT_EQ(call(*other, "DllRegisterServer"), EMBLOR_S_OK);
    expect_other(load_branding(folder_of(kEmblor)));

    ASSERT_EQ(call(*other, "DllUnregisterServer"), EMBLOR_S_OK);
    expect_emblor(load_branding(folder_of(kEmblor)));
}

TEST_F(BrandingLoadTest, RegisteredLibraryThatIsGoneFallsBackToTheOneBesideTheProgram) {
    ASSERT_TRUE(component::register_class(registry(), kClass1Id, "Emblor.Class1",
                                          config_home() / "removed" / "libemblor.so"));
    expect_emblor(load_branding(folder_of(kEmblor)));
}

TEST_F(BrandingLoadTest, UnusableLibraryGivesEmptyValuesAndSaysWhy) {
    const QString garbage = program_folder() + QStringLiteral("/garbage.so");
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is not a shared library\n");
    }
    struct Case {
        const char* what;
        std::optional<std::filesystem::path> library;  // placed beside the program
        const char* reason;                            // part of the failure text
    };
    const Case cases[] = {
        {"no library", std::nullopt, "libemblor.so"},
        {"not a library", garbage.toStdString(), "libemblor.so"},
        {"entry point missing", kNoClassObject, "undefined symbol: DllGetClassObject"},
        {"class not served", kClassNotAvailable, "is not available"},
        {"success without an object", kNullClassObject, "is not available"},
        {"factory cannot create", kFactoryFails, "cannot create class"},
        {"logo with a colour it lacks", kBadLogoEmblor, "GetCpLogo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(program_folder() + QStringLiteral("/libemblor.so"));
        if (c.library) {
            place_beside_program(*c.library);
        }
        const Branding branding = load_branding(program_folder());
        expect_nothing(branding);
        EXPECT_TRUE(branding.failure.contains(QLatin1String(c.reason)))
            << branding.failure.toStdString();
    }
}

TEST_F(BrandingLoadTest, RelativeProgramFolderIsNeverSearched) {
    // Even with a library in the current folder, a relative folder loads nothing.
    const QString current = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder_of(kEmblor)));
    const Branding branding = load_branding(QString());
    QDir::setCurrent(current);
    expect_nothing(branding);
    EXPECT_TRUE(branding.failure.contains(QLatin1String("not an absolute path")))
        << branding.failure.toStdString();
}

TEST(OpenableWebLink, OnlyWebAddressesWithAHostAreOpened) {
    const struct {
        const char* link;
        const char* opened;  // null: not opened
    } cases[] = {
        {"https://quillon.example.org/", "https://quillon.example.org/"},
        {"http://quillon.example.org/a?b=c&d=e", "http://quillon.example.org/a?b=c&d=e"},
        {"HTTPS://Quillon.Example.org/", "https://quillon.example.org/"},
        {"  https://quillon.example.org/ \n", "https://quillon.example.org/"},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"ftp://quillon.example.org/", nullptr},
        {"quillon.example.org", nullptr},
        {"https://", nullptr},
        {"https://quillon example.org/", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<QUrl> url = openable_web_link(QString::fromUtf8(c.link));
        if (c.opened == nullptr) {
            EXPECT_EQ(url, std::nullopt) << c.link;
        } else {
            ASSERT_TRUE(url) << c.link;
            EXPECT_EQ(url->toString(), QString::fromUtf8(c.opened)) << c.link;
        }
    }
}

}  // namespace
}  // namespace quillon::testing
