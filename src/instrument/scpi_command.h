#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// SCPI program messages as an instrument parses them: headers in short or long form,
// case-insensitive, with optional nodes; parameters separated by commas.
namespace quillon::visa::scpi {

struct Message {
    std::string header;                   // as received, without the query mark
    bool query = false;                   // the header ended in "?"
    std::vector<std::string> parameters;  // split at top-level commas, blanks trimmed
};

// Splits one program message such as "SENSe:TEMP:TRAN RTD ,(@2)" into its header and
// parameters. Surrounding white space (a line end included) is ignored. No result for
// an empty message or one whose parentheses or quotes are not closed.
std::optional<Message> parse_message(std::string_view text);

// True when `word` is the short or the long form of `mnemonic`, written the SCPI way
// with the short form in capitals: "TRANsducer" accepts "tran" and "TRANSDUCER".
bool mnemonic_matches(std::string_view mnemonic, std::string_view word);

// True when `header` names the command `pattern`: nodes separated by ":", each matched
// by mnemonic_matches; nodes in brackets may be left out, so "[SENSe:]TEMPerature:TRANsducer"
// accepts "temp:tran", ":SENS:TEMP:TRAN" and "sense:temperature:transducer". Common
// commands ("*IDN") compare as a whole, case-insensitively.
bool header_matches(std::string_view pattern, std::string_view header);

// A channel list: "(@1,3:5)" when `parenthesised`, else the bare form "@2" or "@2:4".
// Ranges are ascending. No result when the text is not such a list.
std::optional<std::vector<int>> parse_channel_list(std::string_view text, bool parenthesised);

// The text between matching single or double quotes; no result when unquoted.
std::optional<std::string> unquote(std::string_view text);

}  // namespace quillon::visa::scpi
