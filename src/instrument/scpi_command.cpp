/*
 * Parses SCPI text into its parts: parse_message splits a message into a header and the parameters
 * separated by top-level commas, header_matches checks a header against a command pattern, and
 * parse_channel_list expands "@" lists into channel numbers. header_matches breaks the pattern
 * into PatternNodes and the header into words, then nodes_match walks both, asking
 * mnemonic_matches about each word. The functions keep no state between calls, and the trimmed and
 * upper helpers serve them all.
 */
#include "instrument/scpi_command.h"

#include <cctype>
#include <charconv>

namespace quillon::visa::scpi {

namespace {

// Longest range one list entry may span; real channel numbers stay far below it.
constexpr int kMaxRange = 1000;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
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

std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return result;
}

struct PatternNode {
    std::string_view mnemonic;
    bool optional = false;
};

// Cuts the pattern at '[', ']' and ':' and marks each node inside brackets optional, so
// "[SENSe:]TEMPerature" gives {SENSe, optional} and {TEMPerature, required}; flush skips the empty
// piece between ':' and ']'.
std::vector<PatternNode> pattern_nodes(std::string_view pattern) {
    std::vector<PatternNode> nodes;
    bool optional = false;
    std::size_t start = 0;
    auto flush = [&](std::size_t end) {
        if (end > start) {
            nodes.push_back({pattern.substr(start, end - start), optional});
        }
    };
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '[' || c == ']' || c == ':') {
            flush(i);
            start = i + 1;
            if (c == '[') {
                optional = true;
            } else if (c == ']') {
                optional = false;
            }
        }
    }
    flush(pattern.size());
    return nodes;
}

// Tries to match node n to word w first, and only if that path fails skips an optional node
// without using a word. For example, "temp" fails against SENSe, so the optional node is skipped
// and "temp" is tried against TEMPerature.
bool nodes_match(const std::vector<PatternNode>& nodes, std::size_t n,
                 const std::vector<std::string_view>& words, std::size_t w) {
    if (n == nodes.size()) {
        return w == words.size();
    }
    if (w < words.size() && mnemonic_matches(nodes[n].mnemonic, words[w]) &&
        nodes_match(nodes, n + 1, words, w + 1)) {
        return true;
    }
    return nodes[n].optional && nodes_match(nodes, n + 1, words, w);
}

// Allows blanks around the digits, but rejects an empty string, trailing characters and values too
// large for int; std::from_chars also rejects a leading '+'.
std::optional<int> parse_int(std::string_view text) {
    text = trimmed(text);
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<Message> parse_message(std::string_view text) {
    text = trimmed(text);
    if (text.empty()) {
        return std::nullopt;
    }
    Message message;
    std::size_t header_end = 0;
    while (header_end < text.size() && !is_blank(text[header_end])) {
        ++header_end;
    }
    std::string_view header = text.substr(0, header_end);
    // Calling back() is safe here because the trimmed text is non-empty and starts with a
    // non-blank character, so the header holds at least one character.
    if (header.back() == '?') {
        message.query = true;
        header.remove_suffix(1);
    }
    message.header = std::string(header);

    const std::string_view rest = trimmed(text.substr(header_end));
    if (rest.empty()) {
        return message;
    }
    // Commas inside quotes or parentheses do not split parameters, so "(@1,2)" stays one
    // parameter; a quote closes only on the same character that opened it.
    int depth = 0;
    char quote = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth < 0) {
                return std::nullopt;
            }
        } else if (c == ',' && depth == 0) {
            message.parameters.emplace_back(trimmed(rest.substr(start, i - start)));
            start = i + 1;
        }
    }
    if (quote != 0 || depth != 0) {
        return std::nullopt;
    }
    // The last piece is always added, so "A 1," gives the parameters "1" and "".
    message.parameters.emplace_back(trimmed(rest.substr(start)));
    return message;
}

bool mnemonic_matches(std::string_view mnemonic, std::string_view word) {
    if (word.empty()) {
        return false;
    }
    // The short form is the run of leading characters that are not lowercase: "TRANsducer" gives 4
    // ("TRAN"), and an all-capitals mnemonic such as "RTD" has only one form.
    std::size_t short_length = 0;
    while (short_length < mnemonic.size() &&
           !std::islower(static_cast<unsigned char>(mnemonic[short_length]))) {
        ++short_length;
    }
    const std::string given = upper(word);
    return given == upper(mnemonic) || given == mnemonic.substr(0, short_length);
}

bool header_matches(std::string_view pattern, std::string_view header) {
    if (!pattern.empty() && pattern.front() == '*') {
        return upper(pattern) == upper(header);
    }
    if (!header.empty() && header.front() == ':') {
        header.remove_prefix(1);
    }
    std::vector<std::string_view> words;
    std::size_t start = 0;
    // The loop runs up to i == size so the last word is also pushed; an empty header or a trailing
    // ':' ends on an empty node and is rejected.
    for (std::size_t i = 0; i <= header.size(); ++i) {
        if (i == header.size() || header[i] == ':') {
            if (i == start) {
                return false;  // empty node, as in "ROUT::SCAN"
            }
            words.push_back(header.substr(start, i - start));
            start = i + 1;
        }
    }
    return nodes_match(pattern_nodes(pattern), 0, words, 0);
}

std::optional<std::vector<int>> parse_channel_list(std::string_view text, bool parenthesised) {
    text = trimmed(text);
    if (parenthesised) {
        if (text.size() < 2 || text.front() != '(' || text.back() != ')') {
            return std::nullopt;
        }
        text = trimmed(text.substr(1, text.size() - 2));
    }
    if (text.empty() || text.front() != '@') {
        return std::nullopt;
    }
    text.remove_prefix(1);
    std::vector<int> channels;
    std::size_t start = 0;
    // Each comma-separated entry is "a" or "a:b"; "@1,3:5" gives 1,3,4,5, duplicates are kept, and
    // an empty entry such as the one in "@1,,2" fails parse_int.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != ',') {
            continue;
        }
        const std::string_view entry = text.substr(start, i - start);
        start = i + 1;
        const std::size_t colon = entry.find(':');
        const auto first = parse_int(entry.substr(0, colon));
        const auto last =
            colon == std::string_view::npos ? first : parse_int(entry.substr(colon + 1));
        // A descending range is rejected, and the span check allows "1:1001" (a difference of
        // 1000) but rejects "1:1002".
        if (!first || !last || *first > *last || *last - *first > kMaxRange) {
            return std::nullopt;
        }
        for (int channel = *first; channel <= *last; ++channel) {
            channels.push_back(channel);
        }
    }
    return channels;
}

std::optional<std::string> unquote(std::string_view text) {
    text = trimmed(text);
    // Both ends must be the same quote character, and any quotes inside are left as they are, so
    // "''" gives an empty string and a lone quote gives no result.
    if (text.size() < 2 || (text.front() != '"' && text.front() != '\'') ||
        text.back() != text.front()) {
        return std::nullopt;
    }
    return std::string(text.substr(1, text.size() - 2));
}

}  // namespace quillon::visa::scpi
