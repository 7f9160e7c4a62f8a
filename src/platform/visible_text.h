#pragma once

#include <string>
#include <string_view>

// Text from files and the environment: checking that it is UTF-8, and showing it in
// messages without letting it act on the screen.
namespace quillon {

// Whether text is well-formed UTF-8 (no stray or missing continuation bytes, overlong
// forms, surrogates or values beyond U+10FFFF).
bool is_valid_utf8(std::string_view text);

// UTF-8 text as it may go into a message on screen or on a terminal: control characters
// (C0, DEL and C1), text-direction controls and line separators are shown as escapes
// ("\t", "\r", "\n", "\x1b", "\u202e") and bytes that are not UTF-8 as "\xNN", so text
// from a file or the environment cannot move the cursor, clear the screen, reorder
// the message or start a line that looks like the program's own. Other text, a
// backslash included, stays as it is.
std::string visible_text(std::string_view text);

}  // namespace quillon
