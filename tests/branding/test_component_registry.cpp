// The component registry: Emblor writing and removing its class entry, and looking a
// class up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "branding/component_registry.h"
#include "branding_fixture.h"

namespace quillon::testing {
namespace {

namespace fs = std::filesystem;
using component::registered_library;

// Returns the file's whole text so tests can compare it character for character.
std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates missing parent folders first, so a registry can be written before anything else exists.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// The exact text registration writes for Emblor's class: section header, ProgID and the library's
// path, each line ending in a newline. The header is the one kClass1Id is looked up by, as the
// first test's lookup shows.
std::string class1_entry(const fs::path& library) {
    return "[{73FB48BA-83BE-4BE2-9109-4439434559A7}]\nProgID=Emblor.Class1\nInprocServer=" +
           library.string() + "\n";
}

class ComponentRegistryTest : public BrandingTest {};

// Registering twice must leave one entry, and unregistering with nothing left still succeeds.
TEST_F(ComponentRegistryTest, RegisterServerWritesTheClassEntryAndUnregisterRemovesIt) {
    auto library = open(kEmblor);
    ASSERT_TRUE(library);
    ASSERT_EQ(call(*library, "DllRegisterServer"), EMBLOR_S_OK);
    EXPECT_EQ(read(registry()), class1_entry(kEmblor));
    EXPECT_EQ(registered_library(registry(), kClass1Id), kEmblor);

    ASSERT_EQ(call(*library, "DllRegisterServer"), EMBLOR_S_OK);
    EXPECT_EQ(read(registry()), class1_entry(kEmblor)) << "registering again keeps one entry";

    ASSERT_EQ(call(*library, "DllUnregisterServer"), EMBLOR_S_OK);
    EXPECT_EQ(read(registry()), "");
    EXPECT_EQ(registered_library(registry(), kClass1Id), std::nullopt);
    EXPECT_EQ(call(*library, "DllUnregisterServer"), EMBLOR_S_OK) << "nothing to remove";
}

TEST_F(ComponentRegistryTest, RegistrationReplacesOnlyItsOwnEntry) {
    const std::string before =
        "# components of this user\n"
        "[{11111111-2222-3333-4444-555555555555}]\n"
        "InprocServer=/opt/other/libother.so\n";
    // An older entry of the same class, its identifier in lower case.
    const std::string stale =
        "[{73fb48ba-83be-4be2-9109-4439434559a7}]\n"
        "InprocServer=/old/libemblor.so\n"
        "\n";
    const std::string after =
        "[Another]\n"
        "; a remark\n"
        "Key=value\n";
    // The file holds another class, a stale Emblor entry whose identifier is lower case, and an
    // unrelated section with a remark.
    write(registry(), before + stale + after);

    auto library = open(kEmblor);
    ASSERT_TRUE(library);
    ASSERT_EQ(call(*library, "DllRegisterServer"), EMBLOR_S_OK);
    // The stale section is dropped with its blank line, the rest kept in order, and the new entry
    // appended at the end. Dropping the lower-case entry shows that identifiers match regardless
    // of case.
    EXPECT_EQ(read(registry()), before + after + class1_entry(kEmblor));
    // Built from the same hex groups as the first section's header, so the lookup must still find
    // that untouched entry.
    const EmblorGuid other = {
        0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
    EXPECT_EQ(registered_library(registry(), other), fs::path("/opt/other/libother.so"));

    ASSERT_EQ(call(*library, "DllUnregisterServer"), EMBLOR_S_OK);
    // Unregistering removes only the appended entry.
    EXPECT_EQ(read(registry()), before + after);
}

TEST_F(ComponentRegistryTest, RegistryLivesInTheUsersConfigurationFolder) {
    using Value = std::optional<std::string>;
    struct Case {
        Value config_home;
        Value home;
        std::string expected;
    };
    // A relative or empty XDG_CONFIG_HOME is ignored and HOME/.config used instead, as the XDG
    // base directory rules say. With no absolute HOME the path is empty.
    const Case cases[] = {
        {"/cfg/user", "/home/user", "/cfg/user/quillon/components.ini"},
        {"relative/cfg", "/home/user", "/home/user/.config/quillon/components.ini"},
        {"", "/home/user", "/home/user/.config/quillon/components.ini"},
        {std::nullopt, "/home/user", "/home/user/.config/quillon/components.ini"},
        {std::nullopt, std::nullopt, ""},
        {"relative/cfg", "relative/home", ""},
    };
    for (const Case& c : cases) {
        // Sets or unsets the variable for one round; nullopt means unset.
        ScopedEnvironment config_home("XDG_CONFIG_HOME", c.config_home);
        ScopedEnvironment home("HOME", c.home);
        EXPECT_EQ(component::registry_path(), fs::path(c.expected))
            << c.config_home.value_or("(unset)") << " " << c.home.value_or("(unset)");
    }

    // With nowhere to write, registration reports its failure.
    auto library = open(kEmblor);
    ASSERT_TRUE(library);
    ScopedEnvironment config_home("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnvironment home("HOME", std::nullopt);
    // With both variables unset the registry path is empty, and both entry points report
    // EMBLOR_E_FAIL.
    EXPECT_EQ(call(*library, "DllRegisterServer"), EMBLOR_E_FAIL);
    EXPECT_EQ(call(*library, "DllUnregisterServer"), EMBLOR_E_FAIL);
}

TEST_F(ComponentRegistryTest, FailedWriteReportsFailureAndLeavesNoPartialFile) {
    auto library = open(kEmblor);
    ASSERT_TRUE(library);

    // The registry's folder cannot be made: a file has its name.
    write(config_home() / "quillon", "not a folder");
    // A file named quillon blocks creating the folder, and it must be left untouched.
    EXPECT_EQ(call(*library, "DllRegisterServer"), EMBLOR_E_FAIL);
    EXPECT_EQ(read(config_home() / "quillon"), "not a folder");
    fs::remove(config_home() / "quillon");

    // The registry's name is taken by a folder: the new file cannot replace it.
    fs::create_directories(registry());
    // components.ini is a folder here. Afterwards that folder must be the only name present, with
    // nothing left beside it by the failed write.
    EXPECT_EQ(call(*library, "DllRegisterServer"), EMBLOR_E_FAIL);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(registry().parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"components.ini"}) << "no temporary file is left";
}

// Only an InprocServer line inside kClass1Id's own section counts, and its path must be absolute
// and non-empty. Blanks and a trailing CR are trimmed.
TEST_F(ComponentRegistryTest, LookupIgnoresEntriesItCannotTrust) {
    const std::string header = "[{73FB48BA-83BE-4BE2-9109-4439434559A7}]\n";
    struct Case {
        const char* what;
        std::string content;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"absolute path", header + "InprocServer=/opt/q/libemblor.so\n", "/opt/q/libemblor.so"},
        {"blanks around", header + "  InprocServer =  /opt/q/libemblor.so \r\n",
         "/opt/q/libemblor.so"},
        {"relative path", header + "InprocServer=libemblor.so\n", std::nullopt},
        {"empty path", header + "InprocServer=\n", std::nullopt},
        {"no server line", header + "ProgID=Emblor.Class1\n", std::nullopt},
        {"other class only", "[{11111111-2222-3333-4444-555555555555}]\nInprocServer=/x.so\n",
         std::nullopt},
        {"server line outside the section", "InprocServer=/x.so\n" + header, std::nullopt},
        {"no file", "", std::nullopt},
    };
    for (const Case& c : cases) {
        // Removed each round, so the "no file" case reads a missing registry.
        fs::remove(registry());
        if (!c.content.empty()) {
            write(registry(), c.content);
        }
        EXPECT_EQ(registered_library(registry(), kClass1Id), c.expected) << c.what;
    }
    // An empty registry path finds nothing.
    EXPECT_EQ(registered_library(fs::path(), kClass1Id), std::nullopt);
}

TEST_F(ComponentRegistryTest, RefusesLibraryPathsThatCannotBeOneEntry) {
    // A relative path is refused. A newline or CR would put an extra line into the file, such as a
    // second server line or a section header, so those paths are refused too and no registry file
    // is made.
    for (const char* path : {"relative/libemblor.so", "/x.so\nInprocServer=/evil.so",
                             "/x.so\r[{73FB48BA-83BE-4BE2-9109-4439434559A7}]"}) {
        EXPECT_FALSE(component::register_class(registry(), kClass1Id, "Emblor.Class1", path))
            << path;
    }
    EXPECT_FALSE(fs::exists(registry()));
}

}  // namespace
}  // namespace quillon::testing
