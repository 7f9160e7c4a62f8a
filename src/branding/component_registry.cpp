/*
 * Keeps the component registry, an INI-style file with one bracketed section per class identifier
 * holding key=value lines. Each call reads the whole file afresh with read_lines and matches
 * headers through section_of against guid_text of the class, ignoring case. Lookups scan those
 * lines in place. register_class and unregister_class strip the class's sections with
 * lines_without, register_class appends a fresh section, and replace_file swaps the result in by
 * rename.
 */
#include "branding/component_registry.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string_view>
#include <system_error>
#include <vector>

namespace quillon::component {

namespace {

namespace fs = std::filesystem;

constexpr const char* kServerKey = "InprocServer";
constexpr const char* kProgIdKey = "ProgID";

// Carriage returns are stripped too, so a file with CRLF endings parses like one with LF: "
// InprocServer \r" gives "InprocServer". A line of only such characters gives an empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Appending instead of operator+ on a literal: GCC 12 warns (-Wrestrict) on the latter.
std::string joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts) {
        text += part;
    }
    return text;
}

// The four-iterator std::equal also requires equal lengths, so "{ab}" matches "{AB}" but a prefix
// never matches.
bool same_text_ignoring_case(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) ==
               std::toupper(static_cast<unsigned char>(y));
    });
}

// The section a line opens ("[name]"), or nothing when it opens none.
std::optional<std::string> section_of(const std::string& line) {
    const std::string text = trimmed(line);
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') {
        return std::nullopt;
    }
    return trimmed(text.substr(1, text.size() - 2));
}

// A missing or unreadable file leaves the stream failed, so the loop ends at once and the file
// reads as having no entries.
std::vector<std::string> read_lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// lines without the section of clsid (its header and every line up to the next section).
std::vector<std::string> lines_without(const std::vector<std::string>& lines,
                                       const EmblorGuid& clsid) {
    const std::string name = guid_text(clsid);
    std::vector<std::string> kept;
    bool inside = false;
    // inside changes only on header lines, so a header of clsid drops itself and every line up to
    // another header, which is kept. Lines before the first header are kept, and every section
    // named clsid is dropped, not just the first.
    for (const std::string& line : lines) {
        if (const auto section = section_of(line)) {
            inside = same_text_ignoring_case(*section, name);
        }
        if (!inside) {
            kept.push_back(line);
        }
    }
    return kept;
}

// Writes lines to a new file beside registry and renames it over registry, so readers
// see the old file or the new one, never a part.
bool replace_file(const fs::path& registry, const std::vector<std::string>& lines) {
    std::error_code error;
    fs::create_directories(registry.parent_path(), error);
    if (error) {
        return false;
    }
    // mkstemp replaces the six X characters in place; creating the file beside registry keeps both
    // on one file system, which rename needs to replace in one step.
    std::string temporary = registry.string() + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return false;
    }
    std::string content;
    for (const std::string& line : lines) {
        content += line;
        content += '\n';
    }
    bool written = true;
    // write may store fewer bytes than asked, so the loop resumes at done; a return of zero or
    // less ends it with written false.
    for (std::size_t done = 0; written && done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        written = n > 0;
        done += written ? static_cast<std::size_t>(n) : 0;
    }
    // fsync makes the contents durable before the name points at them. fsync and close run even
    // after a failed write, so the descriptor is always closed.
    written = ::fsync(fd) == 0 && written;
    written = ::close(fd) == 0 && written;
    if (!written || std::rename(temporary.c_str(), registry.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::string guid_text(const EmblorGuid& guid) {
    // 38 characters plus the terminating zero: 32 hex digits, four dashes and two braces.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.data1), static_cast<unsigned>(guid.data2),
                  static_cast<unsigned>(guid.data3), guid.data4[0], guid.data4[1], guid.data4[2],
                  guid.data4[3], guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7]);
    return text;
}

fs::path registry_path() {
    const fs::path relative = fs::path("quillon") / "components.ini";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && fs::path(config).is_absolute()) {
        return fs::path(config) / relative;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && fs::path(home).is_absolute()) {
        return fs::path(home) / ".config" / relative;
    }
    return {};
}

std::optional<fs::path> registered_library(const fs::path& registry, const EmblorGuid& clsid) {
    if (registry.empty()) {
        return std::nullopt;
    }
    const std::string name = guid_text(clsid);
    bool inside = false;
    std::optional<fs::path> library;
    for (const std::string& line : read_lines(registry)) {
        if (const auto section = section_of(line)) {
            inside = same_text_ignoring_case(*section, name);
            continue;
        }
        const auto equals = line.find('=');
        // The key must equal "InprocServer" exactly, case included, though section names ignore
        // case. Each later match, even in a repeated section, overwrites the earlier one, so the
        // last wins.
        if (inside && equals != std::string::npos &&
            trimmed(line.substr(0, equals)) == kServerKey) {
            library = fs::path(trimmed(line.substr(equals + 1)));
        }
    }
    if (!library || !library->is_absolute()) {
        return std::nullopt;
    }
    return library;
}

bool register_class(const fs::path& registry, const EmblorGuid& clsid, const std::string& prog_id,
                    const fs::path& library) {
    const std::string path = library.string();
    // One entry per line: a line break in a value would forge another entry.
    const auto breaks_line = [](const std::string& value) {
        return value.find_first_of("\r\n") != std::string::npos;
    };
    if (registry.empty() || !library.is_absolute() || breaks_line(path) || breaks_line(prog_id)) {
        return false;
    }
    // The new section always goes at the end, header, ProgID then InprocServer, after all other
    // lines in their order.
    std::vector<std::string> lines = lines_without(read_lines(registry), clsid);
    lines.push_back(joined({"[", guid_text(clsid), "]"}));
    lines.push_back(joined({kProgIdKey, "=", prog_id}));
    lines.push_back(joined({kServerKey, "=", path}));
    return replace_file(registry, lines);
}

bool unregister_class(const fs::path& registry, const EmblorGuid& clsid) {
    if (registry.empty()) {
        return false;
    }
    const std::vector<std::string> lines = read_lines(registry);
    const std::vector<std::string> kept = lines_without(lines, clsid);
    // A dropped section removes at least its header, so equal sizes mean there was no entry and
    // the file is not rewritten; a missing file also lands here.
    return kept.size() == lines.size() || replace_file(registry, kept);
}

}  // namespace quillon::component
