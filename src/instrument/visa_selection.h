#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instrument/visa_library.h"

namespace quillon {
class Clock;
}

namespace quillon::visa {

// The two settings of the VISA layer and what locating its resource file needs.
struct VisaEnvironment {
    std::optional<std::string> library;    // QUILLON_VISA_LIBRARY: a path, a name or "builtin"
    std::optional<std::string> resources;  // QUILLON_VISA_RESOURCES: the built-in resource file
    std::optional<std::string> xdg_config_home;
    std::optional<std::string> home;

    static VisaEnvironment from_process();
    // The built-in layer's resource file: QUILLON_VISA_RESOURCES, else
    // $XDG_CONFIG_HOME/quillon/resources.ini, else ~/.config/quillon/resources.ini.
    std::string resource_file() const;
};

// Which VISA library an environment selects, as select_visa_library takes it and as the
// operator is told when no instrument answers.
struct VisaChoice {
    std::string library;        // the vendor library's path or name; empty: the built-in layer
    std::string resource_file;  // the built-in layer's resource file; empty: none
    bool builtin() const { return library.empty(); }
};

// The choice select_visa_library makes, probing the given library names (in order) when
// QUILLON_VISA_LIBRARY is not set.
VisaChoice choose_visa_library(const VisaEnvironment& environment,
                               const std::vector<std::string>& usual_names);

// Chooses the VISA library: the vendor library that QUILLON_VISA_LIBRARY names; the
// built-in layer when it says "builtin"; when it is absent, a vendor library found
// under the usual names (a damaged file where the loader would look counts as found),
// else the built-in layer. A vendor library is bound on the first VISA call; if it
// cannot be loaded then, every call fails and report_unavailable is called once with
// the reason.
std::unique_ptr<VisaLibrary> select_visa_library(
    const VisaEnvironment& environment, Clock& clock,
    std::function<void(const std::string& reason)> report_unavailable);

// The same, probing the given library names (in order) instead of the usual ones.
std::unique_ptr<VisaLibrary> select_visa_library(
    const VisaEnvironment& environment, Clock& clock,
    std::function<void(const std::string& reason)> report_unavailable,
    const std::vector<std::string>& usual_names);

// What the user must be told once at start-up about the built-in layer's resource
// file: a message naming the file and, one line each, the section and problem of every
// problem found in it, control characters escaped. Empty when there is none or another
// library is used.
std::string resource_problem_report(const VisaLibrary& visa);

// What the user must be told about USB instruments after a discovery: one line for each
// problem the built-in layer found that was not told before (a driver not loaded, a node
// the user may not open, an instrument without a serial number). Empty when there is
// none new or another library is used.
std::string device_problem_report(VisaLibrary& visa);

// The names vendors install their VISA library under on Linux, in probing order.
const std::vector<std::string>& usual_visa_library_names();

}  // namespace quillon::visa
