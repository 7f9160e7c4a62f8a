#include "instrument/visa_selection.h"

#include <dlfcn.h>

#include <cstdlib>

#include "instrument/builtin_visa.h"
#include "instrument/vendor_visa.h"
#include "platform/library_file.h"
#include "platform/visible_text.h"

namespace quillon::visa {

namespace {

constexpr const char* kBuiltinName = "builtin";

// An unset or empty variable both mean "not set".
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

bool is_set(const std::optional<std::string>& value) {
    return value && !value->empty();
}

// Whether a library of that name is there to be used: one the dynamic loader finds and
// loads, or a damaged file where the loader would look. That one is never handed to the
// loader (a cut-off file kills the program there); it is chosen all the same, so the
// first VISA call reports it rather than the program quietly using another layer.
bool present(const std::string& name) {
    if (!check_library(name).empty()) {
        return true;
    }
    void* handle = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        return false;
    }
    ::dlclose(handle);
    return true;
}

}  // namespace

VisaEnvironment VisaEnvironment::from_process() {
    VisaEnvironment environment;
    environment.library = variable("QUILLON_VISA_LIBRARY");
    environment.resources = variable("QUILLON_VISA_RESOURCES");
    environment.xdg_config_home = variable("XDG_CONFIG_HOME");
    environment.home = variable("HOME");
    return environment;
}

std::string VisaEnvironment::resource_file() const {
    if (is_set(resources)) {
        return *resources;
    }
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    if (is_set(xdg_config_home) && xdg_config_home->front() == '/') {
        return *xdg_config_home + "/quillon/resources.ini";
    }
    if (is_set(home)) {
        return *home + "/.config/quillon/resources.ini";
    }
    return {};  // nowhere to look: no resources
}

const std::vector<std::string>& usual_visa_library_names() {
    static const std::vector<std::string> names{"libvisa.so", "libvisa.so.0", "librsvisa.so",
                                                "libiovisa.so"};
    return names;
}

std::unique_ptr<VisaLibrary> select_visa_library(
    const VisaEnvironment& environment, Clock& clock,
    std::function<void(const std::string& reason)> report_unavailable) {
    return select_visa_library(environment, clock, std::move(report_unavailable),
                               usual_visa_library_names());
}

VisaChoice choose_visa_library(const VisaEnvironment& environment,
                               const std::vector<std::string>& usual_names) {
    if (is_set(environment.library)) {
        if (*environment.library == kBuiltinName) {
            return {{}, environment.resource_file()};
        }
        return {*environment.library, {}};
    }
    for (const std::string& name : usual_names) {
        if (present(name)) {
            return {name, {}};
        }
    }
    return {{}, environment.resource_file()};
}

std::unique_ptr<VisaLibrary> select_visa_library(
    const VisaEnvironment& environment, Clock& clock,
    std::function<void(const std::string& reason)> report_unavailable,
    const std::vector<std::string>& usual_names) {
    const VisaChoice choice = choose_visa_library(environment, usual_names);
    if (choice.builtin()) {
        // A resource file the user named must exist; the usual place may well be empty.
        return BuiltinVisa::from_file(choice.resource_file, clock, is_set(environment.resources));
    }
    return std::make_unique<VendorVisa>(choice.library, std::move(report_unavailable));
}

std::string resource_problem_report(const VisaLibrary& visa) {
    const auto* builtin = dynamic_cast<const BuiltinVisa*>(&visa);
    if (builtin == nullptr || builtin->resource_problems().empty()) {
        return {};
    }
    // The problems escape the file's text already; the file name comes from the
    // environment and is escaped here.
    std::string report =
        "The resource file " + visible_text(builtin->resource_file()) + " has problems:";
    for (const std::string& problem : builtin->resource_problems()) {
        report += "\n" + problem;
    }
    return report;
}

std::string device_problem_report(VisaLibrary& visa) {
    auto* builtin = dynamic_cast<BuiltinVisa*>(&visa);
    if (builtin == nullptr) {
        return {};
    }
    const std::vector<std::string> problems = builtin->take_device_problems();
    if (problems.empty()) {
        return {};
    }
    std::string report = "USB instruments that Quillon's built-in VISA layer found need attention:";
    for (const std::string& problem : problems) {
        report += "\n" + problem;
    }
    return report;
}

}  // namespace quillon::visa
