/*
 * Tests how the VISA layer is chosen. VisaEnvironment locates the resource file from environment
 * settings, and choose_visa_library and select_visa_library pick either the built-in layer serving
 * that file or a VendorVisa bound to a named or usual library. The VisaSelection fixture writes a
 * one-section resource file into a temporary folder, points the environment at it and counts
 * reports made through the callback. resource_problem_report is checked against the exact text an
 * operator reads, with control characters escaped. A named library is used even when missing, and
 * a damaged one is still chosen and fails only at its first call.
 */
#include "instrument/visa_selection.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "instrument/builtin_visa.h"
#include "instrument/vendor_visa.h"
#include "platform/clock.h"
#include "support/virtual_clock.h"

namespace quillon::visa {
namespace {

TEST(VisaEnvironment, ResourceFilePrecedence) {
    struct Case {
        std::optional<std::string> resources, xdg, home;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"/data/res.ini", "/xdg", "/home/u", "/data/res.ini"},
        {std::nullopt, "/xdg", "/home/u", "/xdg/quillon/resources.ini"},
        {"", "/xdg", "/home/u", "/xdg/quillon/resources.ini"},  // empty = not set
        {std::nullopt, std::nullopt, "/home/u", "/home/u/.config/quillon/resources.ini"},
        {std::nullopt, "", "/home/u", "/home/u/.config/quillon/resources.ini"},
        {std::nullopt, "relative/xdg", "/home/u", "/home/u/.config/quillon/resources.ini"},
        {std::nullopt, std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        VisaEnvironment environment;
        environment.resources = c.resources;
        environment.xdg_config_home = c.xdg;
        environment.home = c.home;
        EXPECT_EQ(environment.resource_file(), c.expected);
    }
}

TEST(VisaEnvironment, ReadsTheProcessEnvironmentAndTakesEmptyAsUnset) {
    const char* names[] = {"QUILLON_VISA_LIBRARY", "QUILLON_VISA_RESOURCES", "XDG_CONFIG_HOME",
                           "HOME"};
    std::vector<std::optional<std::string>> saved;
    // Saves all four variables so the loop at the end can put each back, unsetting those that were
    // absent.
    for (const char* name : names) {
        const char* value = std::getenv(name);
        saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("QUILLON_VISA_LIBRARY", "builtin", 1);
    ::setenv("QUILLON_VISA_RESOURCES", "", 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "/home/tester", 1);

    // QUILLON_VISA_RESOURCES set to "" comes back as nullopt, and with XDG_CONFIG_HOME unset the
    // resource file falls through to HOME.
    const VisaEnvironment environment = VisaEnvironment::from_process();
    EXPECT_EQ(environment.library, "builtin");
    EXPECT_EQ(environment.resources, std::nullopt);
    EXPECT_EQ(environment.xdg_config_home, std::nullopt);
    EXPECT_EQ(environment.home, "/home/tester");
    EXPECT_EQ(environment.resource_file(), "/home/tester/.config/quillon/resources.ini");

    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (saved[i]) {
            ::setenv(names[i], saved[i]->c_str(), 1);
        } else {
            ::unsetenv(names[i]);
        }
    }
}

class VisaSelection : public ::testing::Test {
  protected:
    VisaSelection() {
        resources = folder.filePath("resources.ini").toStdString();
        // One valid simulated section; tests that need other content overwrite the file.
        std::ofstream(resources) << "[GPIB0::9::INSTR]\nkind = simulated\nmodel = RV-880\n"
                                    "serial = SIM4003\ncard = 5\n";
        environment.resources = resources;
    }

    // Each report increments reports and keeps its text in last_reason, so tests can check both
    // the count and the wording.
    std::unique_ptr<VisaLibrary> select(const std::vector<std::string>& usual_names) {
        return select_visa_library(
            environment, clock,
            [this](const std::string& reason) {
                ++reports;
                last_reason = reason;
            },
            usual_names);
    }

    // A copy of the stand-in library in the test's folder, cut to half its size.
    std::string cut_standin(const std::string& name) const {
        const std::filesystem::path copy =
            folder.filePath(QString::fromStdString(name)).toStdString();
        std::filesystem::copy_file(STANDIN_VISA_PATH, copy);
        // Integer division keeps the first half of the bytes, leaving a library the loader must
        // not map.
        std::filesystem::resize_file(copy, std::filesystem::file_size(copy) / 2);
        return copy.string();
    }

    QTemporaryDir folder;
    std::string resources;
    VirtualClock clock;
    VisaEnvironment environment;
    int reports = 0;
    std::string last_reason;
};

TEST_F(VisaSelection, BuiltinServesTheResourceFileEvenWhenAVendorLibraryExists) {
    environment.library = "builtin";
    // The vendor library among the usual names is ignored once library is "builtin"; the built-in
    // layer reads the fixture's single section.
    const auto visa = select({STANDIN_VISA_PATH});
    const auto* builtin = dynamic_cast<BuiltinVisa*>(visa.get());
    ASSERT_NE(builtin, nullptr);
    ASSERT_EQ(builtin->resources().size(), 1u);
    EXPECT_EQ(builtin->resources()[0].name, "GPIB0::9::INSTR");
}

TEST_F(VisaSelection, NamedLibraryIsTheVendorLibraryBoundOnFirstUse) {
    environment.library = STANDIN_VISA_PATH;
    // An explicit path needs no usual names; the handle 100 below shows the calls reach that
    // library.
    const auto visa = select({});
    const auto* vendor = dynamic_cast<VendorVisa*>(visa.get());
    ASSERT_NE(vendor, nullptr);
    EXPECT_EQ(vendor->library(), STANDIN_VISA_PATH);
    ViSession rm = VI_NULL;
    EXPECT_EQ(visa->viOpenDefaultRM(&rm), VI_SUCCESS);
    EXPECT_EQ(rm, 100u);  // the stand-in's resource manager
}

TEST_F(VisaSelection, NamedLibraryThatCannotLoadFailsAtFirstUseNotBefore) {
    environment.library = "/nonexistent/libvendorvisa.so";
    // The loadable library among the usual names is not tried when a path is named.
    const auto visa = select({STANDIN_VISA_PATH});
    ASSERT_NE(dynamic_cast<VendorVisa*>(visa.get()), nullptr);  // no fallback to others
    // Nothing is reported at selection; the failure appears at the first call and is not reported
    // again at the second.
    EXPECT_EQ(reports, 0);
    ViSession rm = VI_NULL;
    EXPECT_EQ(visa->viOpenDefaultRM(&rm), VI_ERROR_LIBRARY_NFOUND);
    EXPECT_EQ(visa->viOpenDefaultRM(&rm), VI_ERROR_LIBRARY_NFOUND);
    EXPECT_EQ(reports, 1);
}

TEST_F(VisaSelection, WithoutASettingTheFirstLoadableUsualNameIsUsed) {
    // The first name is absent and STANDIN_VISA_PATH loads, so it is taken; libc.so.6 after it is
    // never used, though it would load too.
    const auto visa = select({"/nonexistent/libvisa.so", STANDIN_VISA_PATH, "libc.so.6"});
    const auto* vendor = dynamic_cast<VendorVisa*>(visa.get());
    ASSERT_NE(vendor, nullptr);
    EXPECT_EQ(vendor->library(), STANDIN_VISA_PATH);
}

// A cut-off library kills the program the moment the loader maps it; wherever it is
// chosen from, it is reported at the first call and never loaded.
TEST_F(VisaSelection, ADamagedVendorLibraryIsChosenAndReportedNotLoaded) {
    const std::string cut = cut_standin("libcut_visa.so");
    const std::string damaged =
        cut + " is damaged (truncated or not a shared library): reinstall it";
    const struct {
        const char* what;
        std::optional<std::string> setting;
    } cases[] = {{"named in QUILLON_VISA_LIBRARY", cut},
                 {"found under a usual name", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        environment.library = c.setting;
        reports = 0;
        // The cut copy comes before a loadable library in the usual names, yet it is chosen rather
        // than skipped, both when named and when found; only the first call shows the damage.
        const auto visa = select({"/nonexistent/libvisa.so", cut, STANDIN_VISA_PATH});
        const auto* vendor = dynamic_cast<VendorVisa*>(visa.get());
        ASSERT_NE(vendor, nullptr);
        EXPECT_EQ(vendor->library(), cut);
        ViSession rm = VI_NULL;
        EXPECT_EQ(visa->viOpenDefaultRM(&rm), VI_ERROR_LIBRARY_NFOUND);
        EXPECT_EQ(visa->viOpenDefaultRM(&rm), VI_ERROR_LIBRARY_NFOUND);
        EXPECT_EQ(reports, 1);
        EXPECT_EQ(last_reason, damaged);
    }
}

TEST_F(VisaSelection, WithoutASettingAndNoVendorLibraryTheBuiltinLayerIsUsed) {
    // Neither usual name is found, so the built-in layer serves the fixture's file, and choosing
    // it is not reported.
    const auto visa = select({"/nonexistent/libvisa.so", "libquillon-no-such-visa.so"});
    const auto* builtin = dynamic_cast<BuiltinVisa*>(visa.get());
    ASSERT_NE(builtin, nullptr);
    EXPECT_EQ(builtin->resources().size(), 1u);
    EXPECT_EQ(reports, 0);
}

// What the operator is told was searched is what select_visa_library takes.
TEST_F(VisaSelection, TheChoiceNamesTheLibraryOrTheBuiltinLayerWithItsResourceFile) {
    const struct {
        const char* what;
        std::optional<std::string> setting;
        std::vector<std::string> usual_names;
        std::string library;  // empty: the built-in layer
    } cases[] = {
        {"builtin, a vendor library there", "builtin", {STANDIN_VISA_PATH}, ""},
        {"a named library, even one that is missing", "/opt/x/libvisa.so", {}, "/opt/x/libvisa.so"},
        {"the first usual name there",
         std::nullopt,
         {"/nonexistent/libvisa.so", STANDIN_VISA_PATH},
         STANDIN_VISA_PATH},
        {"no usual name there", std::nullopt, {"/nonexistent/libvisa.so"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        environment.library = c.setting;
        // choose_visa_library says what would be used without building it. The loop then checks
        // that select agrees: a vendor library matches by path, and the built-in layer by the
        // fixture's resource file.
        const VisaChoice choice = choose_visa_library(environment, c.usual_names);
        EXPECT_EQ(choice.library, c.library);
        EXPECT_EQ(choice.builtin(), c.library.empty());
        // A resource file is named only for the built-in layer; a vendor choice carries an empty
        // one.
        EXPECT_EQ(choice.resource_file, c.library.empty() ? resources : "");

        const auto visa = select(c.usual_names);
        if (const auto* vendor = dynamic_cast<VendorVisa*>(visa.get())) {
            EXPECT_EQ(vendor->library(), c.library);
        } else {
            ASSERT_NE(dynamic_cast<BuiltinVisa*>(visa.get()), nullptr);
            EXPECT_EQ(dynamic_cast<BuiltinVisa&>(*visa).resource_file(), resources);
            EXPECT_TRUE(c.library.empty());
        }
    }
}

TEST_F(VisaSelection, ProblemsOfTheResourceFileMakeOneReportNamingFileAndSections) {
    // Three sections: the first is valid, the second's address lacks a port and is left out, and
    // the third's unknown key "crad" is reported but its section kept, leaving 2 resources.
    std::ofstream(resources) << "[GPIB0::9::INSTR]\nkind = simulated\ncard = 5\n"
                                "[GPIB0::7::INSTR]\nkind = socket\naddress = fe80::1\n"
                                "[USB0::1::INSTR]\nkind = simulated\ncrad = 2\n";
    environment.library = "builtin";
    const auto visa = select({});
    // All problems come in one report headed by the file name, with one line per section that has
    // a problem; the valid section adds no line.
    EXPECT_EQ(resource_problem_report(*visa),
              "The resource file " + resources +
                  " has problems:\n"
                  "[GPIB0::7::INSTR]: address must be host:port with a port from 1 to 65535, or "
                  "[IPv6 address]:port, not \"fe80::1\"; the resource is left out\n"
                  "[USB0::1::INSTR]: key \"crad\" is not used by kind simulated");
    EXPECT_EQ(dynamic_cast<BuiltinVisa&>(*visa).resources().size(), 2u);

    // A vendor library has no resource file to report on.
    environment.library = STANDIN_VISA_PATH;
    // With a vendor library chosen the report is empty, even though the resource file still has
    // problems.
    EXPECT_EQ(resource_problem_report(*select({})), "");
}

TEST_F(VisaSelection, TheReportShowsControlCharactersOfFileAndNameEscaped) {
    // ESC and a tab in the file name, ESC [2J in the section name and a carriage return in the
    // kind value must each appear as an escape in the report.
    const std::string named = folder.filePath(QStringLiteral("res\x1b[1m\t.ini")).toStdString();
    // The kind "sim\rulated" is not a known kind, so that resource is left out.
    std::ofstream(named) << "[GPIB0::\x1b[2J9::INSTR]\nkind = sim\rulated\n";
    environment.resources = named;
    environment.library = "builtin";
    const std::string report = resource_problem_report(*select({}));
    EXPECT_EQ(report, "The resource file " + folder.filePath(QStringLiteral("res")).toStdString() +
                          "\\x1b[1m\\t.ini has problems:\n"
                          "[GPIB0::\\x1b[2J9::INSTR]: kind must be simulated, socket or vxi11, not "
                          "\"sim\\rulated\"; the resource is left out");
}

TEST_F(VisaSelection, AFileThatIsNoResourceFileIsReported) {
    // 300 KiB where byte i is i * 7919 % 256; byte 0 is already NUL, so the file cannot pass as
    // text.
    std::string picture(300 * 1024, '\0');
    for (std::size_t i = 0; i < picture.size(); ++i) {
        picture[i] = static_cast<char>(i * 7919 % 256);
    }
    std::ofstream(resources, std::ios::binary) << picture;
    environment.library = "builtin";
    const auto visa = select({});
    // A file that is not text yields no resources at all rather than a partial read.
    EXPECT_TRUE(dynamic_cast<BuiltinVisa&>(*visa).resources().empty());
    EXPECT_EQ(resource_problem_report(*visa),
              "The resource file " + resources +
                  " has problems:\nthe file is not text (it holds NUL bytes or is not UTF-8); no "
                  "resources are read from it. Set QUILLON_VISA_RESOURCES to your resource file "
                  "(INI text), or save it as UTF-8");
}

TEST_F(VisaSelection, AResourceFileThatIsNamedMustExist) {
    const std::string missing = folder.filePath("nowhere.ini").toStdString();
    environment.resources = missing;
    // No usual name loads, so the built-in layer runs and reports the explicitly named file that
    // does not exist.
    const auto named = select({"libquillon-no-such-visa.so"});
    EXPECT_EQ(resource_problem_report(*named),
              "The resource file " + missing + " has problems:\nthe file does not exist");

    // The usual place may hold no file: that is no problem.
    environment.resources.reset();
    // Only XDG_CONFIG_HOME points at the folder, which holds no quillon/resources.ini; a missing
    // file at the usual place gives an empty report.
    environment.xdg_config_home = folder.path().toStdString();
    environment.library = "builtin";
    const auto usual = select({});
    EXPECT_EQ(resource_problem_report(*usual), "");

    std::ofstream(resources) << "[GPIB0::9::INSTR]\nkind = simulated\ncard = 5\n";
    environment.resources = resources;
    // The fixture's content, written back and named again, gives no problems.
    EXPECT_EQ(resource_problem_report(*select({})), "");
}

TEST_F(VisaSelection, DefaultProbeUsesTheUsualNames) {
    bool vendor_installed = false;
    // Probes the usual names with RTLD_LAZY to learn what this machine has installed, since the
    // expectation below depends on it.
    for (const std::string& name : usual_visa_library_names()) {
        if (void* handle = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL)) {
            ::dlclose(handle);
            vendor_installed = true;
            break;
        }
    }
    EXPECT_FALSE(usual_visa_library_names().empty());
    // With a null callback and the default usual names, the result must be a VendorVisa exactly
    // when one of those names loads here.
    const auto visa = select_visa_library(environment, clock, nullptr);
    if (vendor_installed) {
        EXPECT_NE(dynamic_cast<VendorVisa*>(visa.get()), nullptr);
    } else {
        EXPECT_NE(dynamic_cast<BuiltinVisa*>(visa.get()), nullptr);
    }
}

}  // namespace
}  // namespace quillon::visa
