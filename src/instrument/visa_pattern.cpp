#include "instrument/visa_pattern.h"

#include <string>

namespace quillon::visa {

namespace {

// Characters that ECMAScript regular expressions treat specially but VISA takes as
// themselves outside a list.
bool regex_special(char c) {
    switch (c) {
        case '.':
        case '^':
        case '$':
        case '{':
        case '}':
        case '[':
        case ']':
        case '\\':
        case '(':
        case ')':
        case '*':
        case '+':
        case '?':
        case '|':
            return true;
        default:
            return false;
    }
}

void append_literal(std::string& out, char c) {
    if (regex_special(c)) {
        out += '\\';
    }
    out += c;
}

// A character taken as itself inside a list. Only backslash, brackets, caret and
// hyphen need an escape there; escaping a letter would make it a class such as \d.
void append_list_literal(std::string& out, char c) {
    if (c == '\\' || c == ']' || c == '^' || c == '[' || c == '-') {
        out += '\\';
    }
    out += c;
}

// Translates a VISA list starting after its '['; returns the position after its ']',
// or npos when the list is not closed or empty.
std::size_t translate_list(std::string_view expression, std::size_t pos, std::string& out) {
    out += '[';
    if (pos < expression.size() && expression[pos] == '^') {
        out += '^';
        ++pos;
    }
    bool empty = true;
    while (pos < expression.size()) {
        const char c = expression[pos];
        if (c == ']' && !empty) {
            out += ']';
            return pos + 1;
        }
        if (c == '\\') {
            if (pos + 1 >= expression.size()) {
                return std::string_view::npos;
            }
            append_list_literal(out, expression[pos + 1]);
            pos += 2;
        } else if (c == '-') {
            out += '-';  // a range, or a literal hyphen at either end of the list
            ++pos;
        } else {
            append_list_literal(out, c);
            ++pos;
        }
        empty = false;
    }
    return std::string_view::npos;
}

// The ECMAScript form of a VISA expression, or nullopt when it is malformed.
std::optional<std::string> translate(std::string_view expression) {
    std::string out;
    out.reserve(expression.size() * 2);
    bool can_repeat = false;  // a character, list or group precedes
    for (std::size_t pos = 0; pos < expression.size();) {
        const char c = expression[pos];
        switch (c) {
            case '?':
                out += '.';
                can_repeat = true;
                ++pos;
                break;
            case '*':
            case '+':
                if (!can_repeat) {
                    return std::nullopt;
                }
                out += c;
                can_repeat = false;  // "a**" repeats a repetition
                ++pos;
                break;
            case '[':
                pos = translate_list(expression, pos + 1, out);
                if (pos == std::string_view::npos) {
                    return std::nullopt;
                }
                can_repeat = true;
                break;
            case '(':
                out += '(';
                can_repeat = false;
                ++pos;
                break;
            case ')':
                out += ')';
                can_repeat = true;
                ++pos;
                break;
            case '|':
                out += '|';
                can_repeat = false;
                ++pos;
                break;
            case '\\':
                if (pos + 1 >= expression.size()) {
                    return std::nullopt;
                }
                append_literal(out, expression[pos + 1]);
                can_repeat = true;
                pos += 2;
                break;
            default:
                append_literal(out, c);
                can_repeat = true;
                ++pos;
                break;
        }
    }
    return out;
}

}  // namespace

std::optional<ResourcePattern> ResourcePattern::compile(std::string_view expression) {
    if (expression.empty()) {
        return std::nullopt;
    }
    const std::optional<std::string> translated = translate(expression);
    if (!translated) {
        return std::nullopt;
    }
    try {
        return ResourcePattern(std::regex(*translated, std::regex::ECMAScript | std::regex::icase));
    } catch (const std::regex_error&) {
        return std::nullopt;  // unbalanced groups, reversed ranges, ...
    }
}

bool ResourcePattern::matches(std::string_view resource_name) const {
    return std::regex_match(resource_name.begin(), resource_name.end(), regex_);
}

}  // namespace quillon::visa
