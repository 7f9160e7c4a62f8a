#pragma once

#include <QString>
#include <filesystem>
#include <string_view>

#include "platform/ini_file.h"

namespace quillon {

// An INI-style file read the way the Windows private-profile lookup reads it: section and
// key names compared without regard to case, the first occurrence wins, blanks around a
// value dropped, a value cut to 254 characters, and nothing treated as a comment after the
// value (";" and "#" are part of it). NUL bytes are removed. The text is UTF-8, or Latin-1
// when it is not valid UTF-8, so files written on other systems still read.
class PrivateProfile {
  public:
    // The most characters (code points) a value keeps.
    static constexpr int kMaxValueLength = 254;

    PrivateProfile() = default;
    static PrivateProfile from_bytes(std::string_view bytes);
    // A file that cannot be read gives an empty profile (every value empty).
    static PrivateProfile load(const std::filesystem::path& file);

    // The entry's value; empty for a missing entry, section or file and for an empty value.
    QString value(std::string_view section, std::string_view key) const;
    // Whether the entry is there (with any value, the empty one included).
    bool contains(std::string_view section, std::string_view key) const;

  private:
    IniFile ini_;
};

// One entry of the file, read anew: PrivateProfile::load(file).value(section, key).
QString read_ini_value(std::string_view section, std::string_view key,
                       const std::filesystem::path& file);

}  // namespace quillon
