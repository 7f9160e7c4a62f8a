#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "branding/emblor_abi.h"

// The component registry: a text file in the user's configuration folder that names,
// per class identifier, the library serving the class. A library writes its own entry
// (DllRegisterServer) and removes it (DllUnregisterServer); programs look a class up
// here before falling back to the copy of the library beside them.
//
//   [{73FB48BA-83BE-4BE2-9109-4439434559A7}]
//   ProgID=Emblor.Class1
//   InprocServer=/opt/quillon/libemblor.so
//
// Plain C++ without Qt: it is compiled into the component libraries as well.
namespace quillon::component {

// "{73FB48BA-83BE-4BE2-9109-4439434559A7}": upper-case hexadecimal in braces.
std::string guid_text(const EmblorGuid& guid);

// $XDG_CONFIG_HOME/quillon/components.ini, or ~/.config/quillon/components.ini when
// XDG_CONFIG_HOME is unset or not absolute; empty when there is no home folder either.
std::filesystem::path registry_path();

// The library registered for clsid in the registry file at registry, or nothing when
// the file, the entry or its library path is missing. A path that is not absolute is
// ignored: it would depend on the folder the program happens to run in.
std::optional<std::filesystem::path> registered_library(const std::filesystem::path& registry,
                                                        const EmblorGuid& clsid);

// Writes clsid's entry (replacing an earlier one, keeping every other entry) naming
// library, which must be absolute. The file is replaced in one step, so a failure
// leaves the old one intact. False when the file cannot be written.
bool register_class(const std::filesystem::path& registry, const EmblorGuid& clsid,
                    const std::string& prog_id, const std::filesystem::path& library);

// Removes clsid's entry and keeps the others; true also when there was none.
bool unregister_class(const std::filesystem::path& registry, const EmblorGuid& clsid);

}  // namespace quillon::component
