#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// An INI-style text file, read in order: "[section]" lines open a section, "key = value"
// lines add entries to it. Blanks around names and values are dropped; lines starting with
// ';' or '#' are comments, and so is the rest of a line from a ';' or '#' that follows a
// blank, unless inline comments are switched off. Section names are taken as they stand
// between the brackets ("::" and other characters included). Lines before the first
// section and lines without '=' are ignored. Lookups compare section and key names
// without regard to ASCII case and give the first occurrence.
class IniFile {
  public:
    struct Entry {
        std::string key;
        std::string value;
    };

    struct Section {
        std::string name;
        std::vector<Entry> entries;

        // The value of the first entry named key, if any.
        std::optional<std::string> value(std::string_view key) const;
    };

    enum class InlineComments { Strip, Keep };

    static IniFile parse(std::string_view text,
                         InlineComments inline_comments = InlineComments::Strip);
    // nullopt when the file cannot be read (missing, a folder, no permission).
    static std::optional<IniFile> load(const std::filesystem::path& path,
                                       InlineComments inline_comments = InlineComments::Strip);

    // Every section in file order; a name that appears twice is listed twice.
    const std::vector<Section>& sections() const { return sections_; }
    // The first section of that name, or nullptr.
    const Section* section(std::string_view name) const;
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

  private:
    std::vector<Section> sections_;
};

// ASCII case-insensitive equality, as INI and VISA resource names are compared.
bool equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace quillon
