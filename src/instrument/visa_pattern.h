#pragma once

#include <bitset>
#include <optional>
#include <string_view>
#include <vector>

namespace quillon::visa {

// A VISA resource expression as viFindRsrc takes it, e.g. "(USB|GPIB)?*INSTR":
//   ?  any one character          [list]  one character of the list (ranges with '-')
//   *  the preceding character or group zero or more times      [^list]  one character not in it
//   +  the preceding character or group one or more times       a|b  either whole side
//   (exp)  grouping               \c  the character c itself
// Every other character stands for itself. The expression must match the whole name;
// letters match without regard to case, as VISA resource names do.
//
// The expression becomes a state machine that is run over the name one character at
// a time, following every possible path at once: no recursion and no backtracking, so
// time grows with name length times expression length and the stack stays flat.
class ResourcePattern {
  public:
    // nullopt when the expression is not valid (VI_ERROR_INV_EXPR).
    static std::optional<ResourcePattern> compile(std::string_view expression);

    bool matches(std::string_view resource_name) const;

    struct State {
        enum class Kind { Character, Any, List, Split, Empty, Match };
        Kind kind = Kind::Empty;
        unsigned char character = 0;  // Character: compared without case
        int list = -1;                // List: index into lists_
        int next = -1;                // the state after this one
        int other = -1;               // Split: the second way on
    };

  private:
    ResourcePattern() = default;

    std::vector<State> states_;
    std::vector<std::bitset<256>> lists_;  // characters each list accepts, both cases
    int start_ = -1;
};

}  // namespace quillon::visa
