/*
 * Checks the SCPI helpers against tables of inputs and expected results. header_matches compares a
 * received header with a pattern: a node matches its uppercase short form or its whole long form
 * in any case, brackets mark optional nodes, and a leading colon is accepted. parse_message splits
 * a message into header, query flag and top-level parameters. parse_channel_list expands a channel
 * list in either its parenthesised or its bare form.
 */
#include <gtest/gtest.h>

#include "instrument/scpi_command.h"

namespace quillon::visa::scpi {
namespace {

// The rows "rou" and "funct" show that a node must equal exactly the short form or the long form;
// a prefix or anything in between fails, and so does an extra or empty node.
TEST(ScpiHeader, ShortLongCaseAndOptionalNodes) {
    struct Case {
        const char* pattern;
        const char* header;
        bool matches;
    };
    const Case cases[] = {
        {"ROUTe:SCAN:FUNCtion", "rout:scan:func", true},
        {"ROUTe:SCAN:FUNCtion", "ROUTE:SCAN:FUNCTION", true},
        {"ROUTe:SCAN:FUNCtion", ":Rout:Scan:Function", true},
        {"ROUTe:SCAN:FUNCtion", "rou:scan:func", false},     // neither form
        {"ROUTe:SCAN:FUNCtion", "rout:scan:funct", false},   // between the forms
        {"ROUTe:SCAN:FUNCtion", "rout:scan:func:x", false},  // extra node
        {"ROUTe:SCAN:FUNCtion", "rout::scan:func", false},   // empty node
        {"ROUTe:STATe", "rout:scan:state", false},
        {"[SENSe:]TEMPerature:TRANsducer", "SENSe:TEMP:TRAN", true},
        {"[SENSe:]TEMPerature:TRANsducer", "temperature:transducer", true},
        {"[SENSe:]TEMPerature:TRANsducer", "sens:temp", false},
        {"[SENSe:][TEMPerature:]TCOuple:TYPE", "SENSe:TCOuple:TYPE", true},
        {"[SENSe:][TEMPerature:]TCOuple:TYPE", "tco:type", true},
        {"VOLTage[:DC]", "VOLT", true},
        {"VOLTage[:DC]", "voltage:dc", true},
        {"VOLTage[:DC]", "VOLT:AC", false},
        {"*IDN", "*idn", true},
        {"*IDN", "IDN", false},
    };
    for (const Case& c : cases) {
        // One loop covers every row, so the pattern and header are streamed to say which row
        // failed.
        EXPECT_EQ(header_matches(c.pattern, c.header), c.matches) << c.pattern << " / " << c.header;
    }
}

TEST(ScpiMessage, SplitsHeaderQueryAndTopLevelParameters) {
    // The comma inside the parentheses does not split the parameter, and the trailing line feed is
    // not part of it.
    const auto relay = parse_message("ROUT:CLOS (@101,104,110)\n");
    ASSERT_TRUE(relay);
    EXPECT_EQ(relay->header, "ROUT:CLOS");
    EXPECT_FALSE(relay->query);
    EXPECT_EQ(relay->parameters, std::vector<std::string>{"(@101,104,110)"});

    // Space before the separating comma is trimmed, so "RTD ,(@2)" yields "RTD" and "(@2)".
    const auto transducer = parse_message("SENSe:TEMP:TRAN RTD ,(@2)");
    ASSERT_TRUE(transducer);
    EXPECT_EQ(transducer->parameters, (std::vector<std::string>{"RTD", "(@2)"}));

    // The quoted parameter keeps its quotes, and its colon does not end the header.
    const auto function = parse_message("rout:scan:func 1,\"VOLT:AC\"");
    ASSERT_TRUE(function);
    EXPECT_EQ(function->parameters, (std::vector<std::string>{"1", "\"VOLT:AC\""}));

    // The trailing '?' sets query and is removed from the stored header.
    const auto query = parse_message("TEMPerature:TRANsducer? @3");
    ASSERT_TRUE(query);
    EXPECT_TRUE(query->query);
    EXPECT_EQ(query->header, "TEMPerature:TRANsducer");
    EXPECT_EQ(query->parameters, std::vector<std::string>{"@3"});

    // A blank line, an unterminated quote and an unclosed parenthesis each give no message at all.
    EXPECT_FALSE(parse_message("   \r\n"));
    EXPECT_FALSE(parse_message("rout:scan:func 1,\"VOLT"));
    EXPECT_FALSE(parse_message("ROUT:CLOS (@101"));
}

TEST(ScpiChannelList, BothFormsAndRanges) {
    // The second argument picks the form: true demands "(@...)", false demands a bare "@n", and
    // the other form is refused either way. "1:3" expands inclusively to 1, 2, 3. A descending
    // range, an oversized bound, a non-number or an empty list gives no result.
    EXPECT_EQ(parse_channel_list("(@101,104,110)", true), (std::vector<int>{101, 104, 110}));
    EXPECT_EQ(parse_channel_list("( @1:3 )", true), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(parse_channel_list("@7", false), std::vector<int>{7});
    EXPECT_FALSE(parse_channel_list("@7", true));
    EXPECT_FALSE(parse_channel_list("(@7)", false));
    EXPECT_FALSE(parse_channel_list("(@3:1)", true));
    EXPECT_FALSE(parse_channel_list("(@1:99999999)", true));
    EXPECT_FALSE(parse_channel_list("(@x)", true));
    EXPECT_FALSE(parse_channel_list("(@)", true));
}

}  // namespace
}  // namespace quillon::visa::scpi
