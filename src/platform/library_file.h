#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Checks on a shared library file before the dynamic loader maps it. The loader maps
// a library's segments straight from the file, so one that is shorter than its
// headers say (a cut-off download, a full disc) kills the process with SIGBUS the
// moment a page past the end is touched; these checks turn that into a message.
namespace quillon {

// Why the file at path cannot be a complete shared library for this machine, as a
// message naming the file and what to do; empty when it can be (its ELF header is for
// this machine's class, byte order and processor, and the file holds its program
// headers, every segment's bytes and its section header table). A path that is not a
// readable regular file also gives an empty text: the loader says best what is wrong.
std::string check_library_file(const std::filesystem::path& path);

// The folders the dynamic loader searches for a name without a slash, in its order:
// those of LD_LIBRARY_PATH (an empty entry is the current folder), then the system's
// library folders, the build's multiarch folders among them.
std::vector<std::filesystem::path> library_search_folders();

// The file the loader would take for name: name itself when it holds a slash, else
// the first regular file of that name in folders that is not a library of another
// machine (the loader passes over those); nothing when there is none.
std::optional<std::filesystem::path> find_library_file(
    const std::string& name, const std::vector<std::filesystem::path>& folders);

// check_library_file for what the loader would open for name (a path, or a name
// searched in library_search_folders()); empty when nothing is found, which the loader
// reports itself.
std::string check_library(const std::string& name);

}  // namespace quillon
