/*
 * Parses INI text into ordered sections of key/value entries and looks them up by case-insensitive
 * name. parse walks the text line by line: blank lines and lines starting with ';' or '#' are
 * skipped, '[name]' opens a section, and 'key=value' lines go to the last opened section. Lines
 * before any section, lines without '=' and lines with an empty key are dropped. Lookups return
 * the first match, so an earlier section or key shadows a repeated one. load reads a regular file
 * whole and hands it to parse.
 */
#include "platform/ini_file.h"

#include <fstream>
#include <sstream>

namespace quillon {

namespace {

// Newline is not blank because parse already splits on it, but '\r' is, so CRLF line ends are
// trimmed away.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool is_comment_mark(char c) {
    return c == ';' || c == '#';
}

// The line without a comment that follows a blank.
std::string_view without_inline_comment(std::string_view line) {
    // Starts at 1 because a mark at the front is a whole-line comment handled by parse; a mark
    // joined to text, as in 'a=x#1', stays part of the value.
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (is_comment_mark(line[i]) && is_blank(line[i - 1])) {
            return line.substr(0, i);
        }
    }
    return line;
}

char lower(char c) {
    // ASCII only; every other byte, UTF-8 included, must match exactly.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> IniFile::Section::value(std::string_view key) const {
    for (const Entry& entry : entries) {
        if (equal_ignoring_case(entry.key, key)) {
            return entry.value;
        }
    }
    return std::nullopt;
}

IniFile IniFile::parse(std::string_view text, InlineComments inline_comments) {
    IniFile file;
    // A UTF-8 byte order mark is not part of the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without '\n' takes the rest of the text.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        line = trimmed(line);
        if (line.empty() || is_comment_mark(line.front())) {
            continue;
        }
        // Stripping happens only when asked, so values containing ' ;' or ' #' can be kept whole.
        if (inline_comments == InlineComments::Strip) {
            line = trimmed(without_inline_comment(line));
        }
        if (line.front() == '[') {
            // The last ']' closes the name and text after it is ignored, so '[a]b]' names section
            // 'a]b'; a line like '[abc' with no ']' is skipped.
            const std::size_t close = line.rfind(']');
            if (close == std::string_view::npos || close == 0) {
                continue;  // not a section line
            }
            file.sections_.push_back(Section{std::string(trimmed(line.substr(1, close - 1))), {}});
            continue;
        }
        // The first '=' splits, so 'k=a=b' gives key 'k' and value 'a=b'.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || file.sections_.empty()) {
            continue;
        }
        const std::string_view key = trimmed(line.substr(0, equals));
        if (key.empty()) {
            continue;
        }
        file.sections_.back().entries.push_back(
            Entry{std::string(key), std::string(trimmed(line.substr(equals + 1)))});
    }
    return file;
}

std::optional<IniFile> IniFile::load(const std::filesystem::path& path,
                                     InlineComments inline_comments) {
    std::error_code error;
    // A missing path, a directory or a status error all give nothing; passing error keeps
    // is_regular_file from throwing.
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    // Binary mode keeps '\r' bytes, which parse then trims from each line.
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    std::ostringstream contents;
    contents << stream.rdbuf();
    // Only a hard stream failure gives nothing; an empty file still parses, to an IniFile with no
    // sections.
    if (stream.bad()) {
        return std::nullopt;
    }
    return parse(contents.str(), inline_comments);
}

const IniFile::Section* IniFile::section(std::string_view name) const {
    for (const Section& candidate : sections_) {
        if (equal_ignoring_case(candidate.name, name)) {
            return &candidate;
        }
    }
    return nullptr;
}

std::optional<std::string> IniFile::value(std::string_view section_name,
                                          std::string_view key) const {
    const Section* found = section(section_name);
    // A missing section and a missing key both give nothing.
    return found ? found->value(key) : std::nullopt;
}

}  // namespace quillon
