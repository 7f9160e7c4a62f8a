// Reading the maker's values from whichever branding library the program finds.
#include "branding/branding.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <filesystem>

#include "branding/component_registry.h"
#include "branding_fixture.h"

namespace quillon::testing {
namespace {

namespace fs = std::filesystem;

// The values the tests' other brand carries (libraries/other_brand.cpp).
const QString kOtherName = QString::fromUtf16(u"Other & Sons <b>Instruments</b> \U0001F58B");
// The full link with its query; the address shown is only the host.
const QString kOtherLink = QStringLiteral("https://other.example.net/about?lang=en&x=1");

// The values of the Emblor library the tests build. colorCount 256 means the logo arrives as an
// indexed image with a full 256-entry colour table.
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

// In other_brand's checkerboard, pixel (x,y) takes palette entry (x/4 + y/4) % 2, where 0 is red
// and 1 is green.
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
    // (3,3): 0 + 0 = 0, still red.
    EXPECT_EQ(branding.logo.pixelColor(3, 3), QColor(Qt::red));
    EXPECT_EQ(branding.logo.pixelColor(4, 0), QColor(Qt::green));
    // (4,4): 1 + 1 = 2, even, so red again.
    EXPECT_EQ(branding.logo.pixelColor(4, 4), QColor(Qt::red));
    // (23,16): 5 + 4 = 9, odd, so green.
    EXPECT_EQ(branding.logo.pixelColor(23, 16), QColor(Qt::green));
}

// What load_branding returns when no library serves: every text empty and a null logo, with
// failure carrying the reason.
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
    // folder_of(kEmblor) passes the folder holding the built Emblor as the program folder.
    expect_emblor(load_branding(folder_of(kEmblor)));
}

TEST_F(BrandingLoadTest, ExchangedLibraryBesideTheProgramRebrandsIt) {
    place_beside_program(kOtherEmblor);
    expect_other(load_branding(program_folder()));
}

// The other library's DllRegisterServer writes its class entry into the test registry, so it is
// chosen over Emblor beside the program. After DllUnregisterServer the search falls back to
// Emblor.
TEST_F(BrandingLoadTest, RegisteredLibraryComesBeforeTheOneBesideTheProgram) {
    auto other = open(kOtherEmblor);
    ASSERT_TRUE(other);
    ASSERT_EQ(call(*other, "DllRegisterServer"), EMBLOR_S_OK);
    expect_other(load_branding(folder_of(kEmblor)));

    ASSERT_EQ(call(*other, "DllUnregisterServer"), EMBLOR_S_OK);
    expect_emblor(load_branding(folder_of(kEmblor)));
}

TEST_F(BrandingLoadTest, RegisteredLibraryThatIsGoneFallsBackToTheOneBesideTheProgram) {
    // A path under config_home that is never created. It is registered so the lookup finds an
    // entry pointing at nothing.
    const fs::path removed = config_home() / "removed" / "libemblor.so";
    ASSERT_TRUE(component::register_class(registry(), kClass1Id, "Emblor.Class1", removed));
    const Branding branding = load_branding(folder_of(kEmblor));
    expect_emblor(branding);
    // Never silently: the note names the registered file and what to do.
    EXPECT_TRUE(branding.notice.startsWith(
        QStringLiteral("The registered branding library was not used: ") +
        QString::fromStdString(removed.string())))
        << branding.notice.toStdString();
    // The remedy for a missing file, as opposed to the chmod advice of the permission cases.
    EXPECT_TRUE(branding.notice.contains(QStringLiteral("register a working library again")))
        << branding.notice.toStdString();
}

// Whether the dynamic loader has the file loaded in this process right now.
bool loaded(const fs::path& library) {
    // RTLD_NOLOAD returns a handle only if the file is already mapped and never loads it. That
    // handle counts as a reference, hence the dlclose.
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        ::dlclose(handle);
    }
    return handle != nullptr;
}

// The full notice: prefix, problem and a closing period. Tests compare branding.notice to it
// exactly.
QString notice_for(const std::string& problem) {
    return QStringLiteral("The registered branding library was not used: ") +
           QString::fromStdString(problem) + QLatin1Char('.');
}

// For a file others can write. The path appears twice, once as the subject and once in the chmod
// command.
std::string writable_file(const fs::path& library) {
    return library.string() +
           " is writable by other users; Quillon will not load it. Fix its permissions "
           "(chmod go-w " +
           library.string() + ") or register the library again";
}

// For a folder others can write. The chmod command names the folder instead of the file.
std::string writable_folder(const fs::path& library, const fs::path& folder) {
    return library.string() + " is in the folder " + folder.string() +
           ", which is writable by other users; Quillon will not load it. Fix the folder's "
           "permissions (chmod go-w " +
           folder.string() + ") or register the library again from a folder of your own";
}

// Anyone who can change the registered file or its folder could run code in the
// program: such a library is refused, by name and with the reason, and the one beside
// the program serves.
TEST_F(BrandingLoadTest, RegisteredLibraryOthersCouldChangeIsRefusedAndSaysWhy) {
    using fs::perms;
    // Modes are octal. 0757 and 0775 let others or the group write the file; 0777 and 0775 do the
    // same for the folder. 01777 adds the sticky bit and is still refused.
    const struct {
        const char* what;
        perms folder;
        perms file;
        bool file_refused;
        bool folder_refused;
    } cases[] = {
        {"file writable by everyone", perms(0755), perms(0757), true, false},
        {"file writable by the group", perms(0755), perms(0775), true, false},
        {"folder writable by everyone", perms(0777), perms(0755), false, true},
        {"folder writable by the group", perms(0775), perms(0755), false, true},
        {"folder as /tmp is (sticky, writable by everyone)", perms(01777), perms(0755), false,
         true},
        {"both", perms(0777), perms(0777), false, true},  // the folder is told first
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // ++round names each case's folder case1 to case6, so copies never share a path.
        const fs::path copy = library_copy(kOtherEmblor, "case" + std::to_string(++round),
                                           "libemblor.so", c.folder, c.file);
        // Each round the single kClass1Id entry is registered again, now naming only this case's
        // copy.
        ASSERT_TRUE(component::register_class(registry(), kClass1Id, "Emblor.Class1", copy));
        const Branding branding = load_branding(folder_of(kEmblor));
        expect_emblor(branding);
        // The refusal happens before the library is opened, so the copy must not be mapped at all.
        EXPECT_FALSE(loaded(copy));
        const std::string problem =
            c.folder_refused ? writable_folder(copy, copy.parent_path()) : writable_file(copy);
        EXPECT_EQ(branding.notice, notice_for(problem));
    }
    // Owned and writable by its owner alone: it serves.
    const fs::path safe = library_copy(kOtherEmblor, "safe", "libemblor.so");
    ASSERT_TRUE(component::register_class(registry(), kClass1Id, "Emblor.Class1", safe));
    const Branding branding = load_branding(folder_of(kEmblor));
    expect_other(branding);
    EXPECT_TRUE(branding.notice.isEmpty()) << branding.notice.toStdString();
}

TEST_F(BrandingLoadTest, ALinkDoesNotHideWhereTheRegisteredLibraryLies) {
    const fs::path target = library_copy(kOtherEmblor, "open", "libemblor.so", fs::perms(0777));
    // config_home is the test's own folder, so only the target's 0777 folder can cause the
    // refusal.
    const fs::path link = config_home() / "libemblor.so";  // in a folder of the user's own
    fs::create_symlink(target, link);
    ASSERT_TRUE(component::register_class(registry(), kClass1Id, "Emblor.Class1", link));
    const Branding branding = load_branding(folder_of(kEmblor));
    expect_emblor(branding);
    // The notice names the link as registered but the folder of its resolved target, so the link
    // must be followed before the check.
    EXPECT_EQ(branding.notice, notice_for(writable_folder(link, target.parent_path())));
    EXPECT_FALSE(loaded(target));
}

TEST_F(BrandingLoadTest, RegisteredLibraryOfAnotherUserIsRefused) {
    const fs::path copy = library_copy(kOtherEmblor, "theirs", "libemblor.so");
    // chown to a different owner id needs privileges. Without them the test is skipped, not
    // failed.
    if (::chown(copy.c_str(), 65534, 65534) != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    ASSERT_TRUE(component::register_class(registry(), kClass1Id, "Emblor.Class1", copy));
    const Branding branding = load_branding(folder_of(kEmblor));
    expect_emblor(branding);
    EXPECT_EQ(branding.notice,
              notice_for(copy.string() +
                         " belongs to another user; Quillon will not load it. Register a copy "
                         "of your own"));
    EXPECT_FALSE(loaded(copy));
}

TEST_F(BrandingLoadTest, RegisteredLibraryThatCannotServeIsNotPassedOverSilently) {
    const struct {
        const char* what;
        fs::path library;
        std::uintmax_t divisor;
        std::string reason;
    } cases[] = {
        {"class not served", kClassNotAvailable, 1, "is not available"},
        {"entry point missing", kNoClassObject, 1, "undefined symbol: DllGetClassObject"},
        {"cut to half", kOtherEmblor, 2,
         "is damaged (truncated or not a shared library): reinstall it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Mode 0755 for folder and file, so no permission rule refuses the copy. A divisor of 1
        // copies the whole file; 2 copies half of it.
        const fs::path copy = library_copy(c.library, c.what, "libemblor.so", fs::perms(0755),
                                           fs::perms(0755), c.divisor);
        ASSERT_TRUE(component::register_class(registry(), kClass1Id, "Emblor.Class1", copy));
        const Branding branding = load_branding(folder_of(kEmblor));
        expect_emblor(branding);
        // chopped(1) drops notice_for's closing period, leaving the prefix and the path; the
        // reason follows after them.
        EXPECT_TRUE(branding.notice.startsWith(notice_for(copy.string()).chopped(1)))
            << branding.notice.toStdString();
        EXPECT_TRUE(branding.notice.contains(QString::fromStdString(c.reason)))
            << branding.notice.toStdString();
        // Every such notice ends with the remedy and the registry file's path.
        EXPECT_TRUE(branding.notice.endsWith(
            QStringLiteral("; register a working library again or remove its entry from ") +
            QString::fromStdString(registry().string()) + QLatin1Char('.')))
            << branding.notice.toStdString();
    }
}

TEST_F(BrandingLoadTest, UnusableLibraryGivesEmptyValuesAndSaysWhy) {
    // A text file, not a library, later placed beside the program under the library's name.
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
    const fs::path cut =
        library_copy(kEmblor, "cut", "libemblor.so", fs::perms(0755), fs::perms(0755), 2);
    // The damaged message names the file beside the program, whatever source it was copied from.
    const std::string damaged =
        (fs::path(program_folder().toStdString()) / "libemblor.so").string() +
        " is damaged (truncated or not a shared library): reinstall it";
    // "no library" must name the file sought. The bad logo brand's last pixel indexes 200 in a
    // 16-colour palette, and the failure must name GetCpLogo.
    const Case cases[] = {
        {"no library", std::nullopt, "libemblor.so"},
        {"not a library", garbage.toStdString(), damaged.c_str()},
        {"cut to half", cut, damaged.c_str()},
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
    // An empty folder is relative. Nothing may load even though the current folder holds Emblor.
    const Branding branding = load_branding(QString());
    // The old current folder is restored before the checks, so a failed expectation cannot leave
    // later tests in the library folder.
    QDir::setCurrent(current);
    expect_nothing(branding);
    EXPECT_TRUE(branding.failure.contains(QLatin1String("not an absolute path")))
        << branding.failure.toStdString();
}

// Only http or https links with a host are accepted. Scheme and host are lower-cased and
// surrounding blanks trimmed; a space inside the host, an empty host or a missing scheme gives
// nullopt.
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
