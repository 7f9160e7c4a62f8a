#pragma once

#include <optional>
#include <regex>
#include <string_view>

namespace quillon::visa {

// A VISA resource expression as viFindRsrc takes it, e.g. "(USB|GPIB)?*INSTR":
//   ?  any one character          [list]  one character of the list (ranges with '-')
//   *  the preceding character or group zero or more times      [^list]  one character not in it
//   +  the preceding character or group one or more times       a|b  either whole side
//   (exp)  grouping               \c  the character c itself
// Every other character stands for itself. The expression must match the whole name;
// letters match without regard to case, as VISA resource names do.
class ResourcePattern {
  public:
    // nullopt when the expression is not valid (VI_ERROR_INV_EXPR).
    static std::optional<ResourcePattern> compile(std::string_view expression);

    bool matches(std::string_view resource_name) const;

  private:
    explicit ResourcePattern(std::regex regex) : regex_(std::move(regex)) {}
    std::regex regex_;
};

}  // namespace quillon::visa
