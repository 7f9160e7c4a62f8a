/*
 * Tests ResourcePattern, which compiles a VISA resource expression once and then matches whole
 * resource names against it, ignoring case. A parameterized table covers '?', '*', '+', groups,
 * alternation, lists, ranges and escapes, and shows that other characters regular expressions
 * treat specially stand for themselves. A second test lists expressions that compile must reject.
 * The last runs long names and deeply nested expressions on a thread with a 128 KiB stack.
 */
#include "instrument/visa_pattern.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <ostream>
#include <string>

namespace quillon::visa {
namespace {

struct MatchCase {
    const char* expression;
    const char* name;
    bool matches;
};

// gtest calls this to show a failing case as its expression against its name.
void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << '"' << c.expression << "\" vs \"" << c.name << '"';
}

class ResourcePatternMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(ResourcePatternMatch, FollowsVisaRules) {
    const MatchCase& c = GetParam();
    // compile gives no value for a malformed expression, so a case that should be valid but fails
    // to compile stops here before matching.
    const std::optional<ResourcePattern> pattern = ResourcePattern::compile(c.expression);
    ASSERT_TRUE(pattern.has_value()) << c.expression;
    EXPECT_EQ(pattern->matches(c.name), c.matches) << c.expression << " vs " << c.name;
}

// Each case holds an expression, a name and whether the whole name, case ignored, must match. For
// example "USB0::1::INSTR::EXTRA" fails because the match must reach the end of the name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResourcePatternMatch,
    ::testing::Values(
        // The discovery expression.
        MatchCase{"(USB|GPIB)?*INSTR", "USB0::0x1AB1::0x0C94::SIM2001::INSTR", true},
        MatchCase{"(USB|GPIB)?*INSTR", "GPIB0::22::INSTR", true},
        MatchCase{"(USB|GPIB)?*INSTR", "usb0::0x1ab1::0x0c94::sim2001::instr", true},
        MatchCase{"(USB|GPIB)?*INSTR", "TCPIP0::10.0.0.5::inst0::INSTR", false},
        MatchCase{"(USB|GPIB)?*INSTR", "TCPIP0::10.0.0.5::5025::SOCKET", false},
        MatchCase{"(USB|GPIB)?*INSTR", "ASRL1::INSTR", false},
        MatchCase{"(USB|GPIB)?*INSTR", "GPIB0::INTFC", false},
        MatchCase{"(USB|GPIB)?*INSTR", "USB0::1::INSTR::EXTRA", false},  // whole name
        MatchCase{"(USB|GPIB)?*INSTR", "XUSB0::INSTR", false},
        MatchCase{"?*INSTR", "ASRL1::INSTR", true}, MatchCase{"?*", "anything", true},
        // '?' is exactly one character.
        MatchCase{"GPIB?::INSTR", "GPIB0::INSTR", true},
        MatchCase{"GPIB?::INSTR", "GPIB::INSTR", false},
        MatchCase{"GPIB?::INSTR", "GPIB10::INSTR", false},
        // '*' and '+' repeat the preceding character or group.
        MatchCase{"GPIB0*::INSTR", "GPIB::INSTR", true},
        MatchCase{"GPIB0*::INSTR", "GPIB000::INSTR", true},
        MatchCase{"GPIB0+::INSTR", "GPIB::INSTR", false},
        MatchCase{"GPIB0+::INSTR", "GPIB00::INSTR", true}, MatchCase{"(AB)+", "ABAB", true},
        MatchCase{"(AB)+", "ABA", false},
        // Lists and ranges.
        MatchCase{"GPIB[0-2]::INSTR", "GPIB1::INSTR", true},
        MatchCase{"GPIB[0-2]::INSTR", "GPIB3::INSTR", false},
        MatchCase{"GPIB[^0-2]::INSTR", "GPIB3::INSTR", true},
        MatchCase{"GPIB[^0-2]::INSTR", "GPIB1::INSTR", false},
        MatchCase{"[a-c]SRL1", "ASRL1", true},  // case-insensitive inside lists too
        MatchCase{"[.]", ".", true}, MatchCase{"[.]", "x", false},
        MatchCase{"[d]", "d", true},  // not the \d class
        MatchCase{"[d]", "5", false},
        // '|' splits whole sides, not single characters.
        MatchCase{"VXI|GPIB", "GPIB", true}, MatchCase{"VXI|GPIB", "VXIPIB", false},
        MatchCase{"GPIB|GPIB0::1::INSTR", "GPIB0::1::INSTR", true},
        // Characters that regular expressions treat specially stand for themselves.
        MatchCase{"TCPIP0::10.0.0.5::INSTR", "TCPIP0::10.0.0.5::INSTR", true},
        MatchCase{"TCPIP0::10.0.0.5::INSTR", "TCPIP0::10x0y0z5::INSTR", false},
        MatchCase{"a{2}", "a{2}", true}, MatchCase{"a{2}", "aa", false},
        MatchCase{"$x^", "$x^", true}, MatchCase{"\\d", "d", true}, MatchCase{"\\d", "5", false},
        // Escapes make special characters ordinary.
        MatchCase{"USB\\?", "USB?", true}, MatchCase{"USB\\?", "USB0", false},
        MatchCase{"a\\*", "a*", true}, MatchCase{"a\\*", "aaa", false},
        MatchCase{"\\(x\\)", "(x)", true}, MatchCase{"\\[x\\]", "[x]", true},
        MatchCase{"a\\|b", "a|b", true}, MatchCase{"a\\|b", "a", false},
        // Empty alternatives and groups, repeated groups that may be empty.
        MatchCase{"a|", "", true}, MatchCase{"(|GPIB)0", "0", true}, MatchCase{"()x", "x", true},
        MatchCase{"(a*)*b", "aaab", true}, MatchCase{"(a|ab)(c|bcd)", "abcd", true},
        MatchCase{"((a))+", "aaa", true},
        // A hyphen at either end of a list, or escaped, is itself; ranges with escapes.
        MatchCase{"[-a]", "-", true}, MatchCase{"[a-]", "-", true},
        MatchCase{"[a\\-c]", "b", false}, MatchCase{"[a\\-c]", "-", true},
        MatchCase{"[\\]-a]", "^", true}, MatchCase{"[a-c-e]", "-", true},
        MatchCase{"[a-c-e]", "d", false}, MatchCase{"[]]", "]", true},
        MatchCase{"[^]]", "]", false}, MatchCase{"[^]]", "x", true}));

// Each is rejected for one reason: nothing to match (""), a repetition with nothing before it
// ("*INSTR", "+x", "(*x)", "a|*b") or right after another ("a**", "a*+"), a list left open
// ("[abc", "[a\\", and "[]", whose ']' is literal), a reversed range ("[z-a]"), unbalanced
// parentheses, or a trailing backslash.
TEST(ResourcePattern, RejectsMalformedExpressions) {
    for (const char* expression :
         {"", "*INSTR", "+x", "(*x)", "a|*b", "[abc", "[]", "(USB|GPIB", "USB)", "trailing\\",
          "[a\\", "[z-a]", "a**", "a*+", "()(", "x)("}) {
        EXPECT_FALSE(ResourcePattern::compile(expression).has_value()) << expression;
    }
}

}  // namespace
}  // namespace quillon::visa

namespace quillon::visa {
namespace {

// Runs the work on a thread with a small stack: matching that recursed for every
// character of a long name would overflow it.
void on_small_stack(void (*work)()) {
    pthread_attr_t attributes;
    // A failed ASSERT returns from on_small_stack, so a failed setup skips the work instead of
    // starting a thread.
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    // 128 * 1024 = 131072 bytes; 30000 nested frames of only 5 bytes each would already need
    // 150000.
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 128 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* argument) -> void* {
                      reinterpret_cast<void (*)()>(argument)();
                      return nullptr;
                  },
                  reinterpret_cast<void*>(work)),
              0);
    // Joining waits for the work, so all its expectations are checked before the test ends.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST(ResourcePattern, LongNamesAndExpressionsNeedNoDeepStack) {
    on_small_stack([] {
        // 30000 characters sit between the prefix and the suffix, so "?*" has to absorb a very
        // long run.
        const std::string middle(30000, 'x');
        const auto discovery = ResourcePattern::compile("(USB|GPIB)?*INSTR");
        ASSERT_TRUE(discovery.has_value());
        EXPECT_TRUE(discovery->matches("USB0::" + middle + "::INSTR"));
        EXPECT_FALSE(discovery->matches("USB0::" + middle + "::INSTRX"));
        EXPECT_FALSE(discovery->matches("ASRL" + middle + "::INSTR"));

        // An expression as long: every '?' one character.
        const auto exact = ResourcePattern::compile("USB0::" + std::string(30000, '?') + "::INSTR");
        ASSERT_TRUE(exact.has_value());
        EXPECT_TRUE(exact->matches("USB0::" + middle + "::INSTR"));
        // middle.substr(1) has 29999 characters, one short of the 30000 '?', so it must not match.
        EXPECT_FALSE(exact->matches("USB0::" + middle.substr(1) + "::INSTR"));

        // Groups nested 15000 deep.
        const auto nested =
            ResourcePattern::compile(std::string(15000, '(') + "a" + std::string(15000, ')') + "+");
        // Matching ignores case, so 30000 'A' match the repeated group of 'a', while a final 'b'
        // fails.
        ASSERT_TRUE(nested.has_value());
        EXPECT_TRUE(nested->matches(std::string(30000, 'A')));
        EXPECT_FALSE(nested->matches(std::string(29999, 'a') + "b"));
        // 15000 '(' with no ')' must be rejected, again without recursing deeply enough to
        // overflow.
        EXPECT_FALSE(ResourcePattern::compile(std::string(15000, '(') + "a").has_value());
    });
}

}  // namespace
}  // namespace quillon::visa
