#include "platform/visible_text.h"

#include <cstdint>
#include <cstdio>

namespace quillon {

namespace {

// The length of the UTF-8 sequence at the start of text and its code point, or 0 when
// it is not one (a stray or missing continuation byte, an overlong form, a surrogate,
// a value beyond U+10FFFF).
std::size_t decode(std::string_view text, char32_t* code) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        *code = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (byte(i) & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *code = value;
    return length;
}

bool hidden(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x200E ||
           code == 0x200F || code == 0x2028 || code == 0x2029 ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// "\xNN" for a byte (a control character of one byte, or a byte that is not UTF-8),
// "\uNNNN" for a longer character; tab, carriage return and line feed by their names.
std::string escape(char32_t code, bool byte) {
    switch (code) {
        case '\t':
            return "\\t";
        case '\r':
            return "\\r";
        case '\n':
            return "\\n";
        default:
            break;
    }
    char text[16];
    std::snprintf(text, sizeof text, byte ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(code));
    return text;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    while (!text.empty()) {
        char32_t code = 0;
        const std::size_t length = decode(text, &code);
        if (length == 0) {
            return false;
        }
        text.remove_prefix(length);
    }
    return true;
}

std::string visible_text(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        char32_t code = 0;
        const std::size_t length = decode(text, &code);
        if (length == 0) {
            shown += escape(static_cast<unsigned char>(text.front()), true);
            text.remove_prefix(1);
            continue;
        }
        if (hidden(code)) {
            shown += escape(code, code < 0x80);
        } else {
            shown.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return shown;
}

}  // namespace quillon
