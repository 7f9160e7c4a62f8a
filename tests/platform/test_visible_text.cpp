#include "platform/visible_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace quillon {
namespace {

struct Shown {
    const char* what;
    std::string text;
    std::string shown;
};

// Lets gtest name a failing case by its label rather than print its raw bytes.
std::ostream& operator<<(std::ostream& out, const Shown& c) {
    return out << c.what;
}

class VisibleText : public ::testing::TestWithParam<Shown> {};

TEST_P(VisibleText, EscapesWhatCouldSteerAScreenOrTerminal) {
    EXPECT_EQ(visible_text(GetParam().text), GetParam().shown);
}

using namespace std::string_literals;

// A doubled backslash in the source is one backslash in the text, so the expected "\\x1b" is the
// four visible characters \x1b.
INSTANTIATE_TEST_SUITE_P(
    Texts, VisibleText,
    ::testing::Values(Shown{"plain", "GPIB0::9::INSTR", "GPIB0::9::INSTR"},
                      Shown{"escape sequence", "\x1b[2J\x1b]0;x\x07", "\\x1b[2J\\x1b]0;x\\x07"},
                      Shown{"line controls", "a\rb\tc\nd", "a\\rb\\tc\\nd"},
                      Shown{"NUL and DEL", "a\0b\x7f"s, "a\\x00b\\x7f"},
                      Shown{"letters beyond ASCII",
                            "Gr\xc3\xbc\xc3\x9f"
                            "e \xc2\xb5",
                            "Gr\xc3\xbc\xc3\x9f"
                            "e \xc2\xb5"},
                      Shown{"four-byte character", "\xf0\x9f\x96\x8b", "\xf0\x9f\x96\x8b"},
                      Shown{"C1 control (CSI)",
                            "x\xc2\x9b"
                            "2J",
                            "x\\u009b2J"},
                      Shown{"direction override",
                            "abc\xe2\x80\xae"
                            "fed",
                            "abc\\u202efed"},
                      Shown{"line separator",
                            "a\xe2\x80\xa8"
                            "b",
                            "a\\u2028b"},
                      Shown{"stray byte",
                            "a\xff"
                            "b",
                            "a\\xffb"},
                      Shown{"cut-off sequence at the end", "a\xc3", "a\\xc3"},
                      Shown{"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
                      Shown{"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
                      Shown{"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
                      Shown{"backslash stays", "C:\\dir\\x1b", "C:\\dir\\x1b"},
                      Shown{"empty", "", ""}));

// NUL counts as valid. Overlong forms, surrogates, code points beyond U+10FFFF, cut sequences,
// Latin-1 bytes and lone continuation bytes do not.
TEST(ValidUtf8, TakesWellFormedTextAndNothingElse) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"[GPIB0::9::INSTR]\r\nkind = simulated\r\n", true},
        {"Gr\xc3\xbc\xc3\x9f"
         "e \xe2\x82\xac \xf0\x9f\x96\x8b",
         true},
        {"a\0b"s, true},  // NUL is a character; refusing it is the caller's choice
        {"\xff\xfe[x]", false},
        {"caf\xe9", false},  // Latin-1
        {"a\xc3", false},
        {"\xe2\x82", false},
        {"\xc0\xaf", false},
        {"\xed\xa0\x80", false},
        {"\xf4\x90\x80\x80", false},
        {"\x80", false},
    };
    for (const auto& c : cases) {
        // The failing input is shown through visible_text, since several cases hold control or
        // malformed bytes.
        EXPECT_EQ(is_valid_utf8(c.text), c.valid) << visible_text(c.text);
    }
}

}  // namespace
}  // namespace quillon
