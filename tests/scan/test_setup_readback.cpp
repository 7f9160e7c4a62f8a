/*
 * Tests read_channel_setup, which reads slot 0's scan setup back from the bound meter and writes
 * it into three places: the shown ChannelReadback rows, the scan tables and the pending setup
 * copy. ScriptedSlot runs it against a ScriptedMeter that answers fixed replies keyed by exact
 * query text. Readback runs it against a BoundSlot bench, which is first set up with real commands
 * and logs what is sent. The cases check the order and wording of queries in both command
 * dialects, how temperature transducers and 4-wire functions claim a partner channel, how current
 * functions follow the measured voltage, how relay states are parsed, and that the read-back stops
 * at the first unanswered query.
 */
#include "scan/setup_readback.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "instrument/transport.h"
#include "scan/pending_setup.h"
#include "support/bound_slot.h"
#include "support/scripted_meter.h"
#include "support/virtual_clock.h"

namespace quillon {
namespace {

using testing::BoundSlot;
using visa::ViByte;
using visa::ViSession;
using visa::ViStatus;
using visa::ViUInt32;

// Slot 0 bound to a ScriptedMeter.
struct ScriptedSlot {
    // The card number picks the card kind; in these tests 3 is a new thermocouple card and 5 a
    // relay card.
    ScriptedSlot(const QString& model, int card, std::map<std::string, std::string> replies)
        : meter(std::move(replies)), transport(instruments, meter, clock) {
        testing::bind_slot0(instruments, meter, "USB0::SCRIPTED::INSTR", model, card);
    }
    // Unlike Readback, this does not reset the pending copy first, so it starts
    // default-constructed.
    SetupReadback read() { return read_channel_setup(scan, pending, instruments, transport, 0); }

    VirtualClock clock;
    testing::ScriptedMeter meter;
    InstrumentTables instruments;
    ScanTables scan;
    PendingSetup pending;
    // Declared last on purpose: members are built in declaration order, and the constructor hands
    // instruments, meter and clock to the transport, so those must already exist.
    Transport transport;
};

// The read-back of slot 0 into the slot's tables and a pending copy with its defaults.
struct Readback {
    // Seeds the pending copy from slot 0's channel row and slot-table entry, stamped with the
    // bench clock, so each read starts from the tables' defaults.
    explicit Readback(BoundSlot& bench) : bench(bench) {
        reset_pending_setup(pending, bench.scan().channels[0], bench.instruments().slot_table[0],
                            bench.clock().now());
    }
    SetupReadback read() {
        // Clearing the log drops the commands sent by configure(), so bench.sent() afterwards
        // holds only the read-back's own queries.
        bench.clear_log();
        return read_channel_setup(bench.scan(), pending, bench.instruments(), bench.transport(), 0);
    }
    // n is the 1-based channel number; row 0 of channels belongs to slot 0.
    ChannelSetting& setting(int n) { return bench.scan().channels[0][n - 1]; }

    BoundSlot& bench;
    PendingSetup pending;
};

// What the window shows of one channel and what the tables hold for it.
struct Shown {
    QString function;
    QString type;
    int type_index;
    bool ticked;
    bool function_enabled;
};

// Checks that the shown row, the scan table and the pending copy all agree for channel n (1-based,
// stored at n - 1). The pending copy stores enabled as 1 or 0, and its type index is not compared.
void expect_channel(const SetupReadback& result, Readback& back, int n, const Shown& want) {
    SCOPED_TRACE(QStringLiteral("CH %1").arg(n).toStdString());
    const ChannelReadback& shown = result.channels[n - 1];
    EXPECT_TRUE(shown.reached);
    EXPECT_TRUE(shown.boxes_set);
    EXPECT_EQ(shown.function_text, want.function);
    EXPECT_EQ(shown.type_text, want.type);
    EXPECT_EQ(shown.type_index, want.type_index);
    EXPECT_EQ(shown.enable_ticked, want.ticked);
    EXPECT_EQ(shown.function_enabled, want.function_enabled);
    EXPECT_EQ(back.setting(n).channel_function, want.function);
    EXPECT_EQ(back.setting(n).temp_type, want.type);
    EXPECT_EQ(back.setting(n).temp_type_index, want.type_index);
    EXPECT_EQ(back.pending.channels[n - 1].function, want.function);
    EXPECT_EQ(back.pending.channels[n - 1].temp_type, want.type);
    EXPECT_EQ(back.pending.channels[n - 1].enabled, want.ticked ? 1 : 0);
}

TEST(SetupReadback, NewThermocoupleCardInBothDialects) {
    // A new TC card measures type K on channels 1-4 and a PT100 RTD on channel 5.
    struct Case {
        const char* model;
        int k_index;       // K in the model's thermocouple list
        const char* list;  // the channel list of channel N in temperature queries
    };
    // The dialects differ only in the channel list: with "(@%1)" channel 3's type query reads
    // "TCOuple:TYPE? (@3)", with "@%1" it reads "TCOuple:TYPE? @3". K sits at a different index in
    // each model's list.
    const Case cases[] = {{"TM-620A", 4, "(@%1)"}, {"DM-3000", 2, "@%1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // With no configuration the card's defaults apply: thermocouple type K on 1-4, a PT100 RTD
        // on 5 and DCV on 6-10.
        BoundSlot bench(c.model, 3);
        Readback back(bench);
        const SetupReadback result = back.read();
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.failed_channel, -1);
        EXPECT_EQ(result.channel_count, 10);
        for (int n = 1; n <= 4; ++n) {
            expect_channel(result, back, n, {"TCOUPL", "K", c.k_index, true, true});
        }
        expect_channel(result, back, 5, {"RTD", "PT100", 0, true, true});
        for (int n = 6; n <= 10; ++n) {
            expect_channel(result, back, n, {"DCV", "None", 0, true, true});
        }

        std::vector<std::string> expected;
        // Builds header, a blank, then the channel list with %1 replaced by n.
        auto with_list = [&](const char* header, int n) {
            return (QString::fromLatin1(header) + QLatin1Char(' ') +
                    QString::fromLatin1(c.list).arg(n))
                .toStdString();
        };
        // Every channel asks its function. Thermocouples add one type query, and the RTD asks its
        // transducer before its RTD type. DCV channels ask nothing more.
        for (int n = 1; n <= 10; ++n) {
            expected.push_back("rout:scan:func? " + std::to_string(n));
            if (n <= 4) {
                expected.push_back(with_list("TCOuple:TYPE?", n));
            } else if (n == 5) {
                expected.push_back(with_list("TEMPerature:TRANsducer?", n));
                expected.push_back(with_list("TEMPerature:RTD:TYPE?", n));
            }
        }
        EXPECT_EQ(bench.sent(), expected);
    }
}

TEST(SetupReadback, TemperatureTransducersOfAKnownModel) {
    struct Case {
        const char* what;
        std::vector<std::string> setup;
        int owner;
        Shown owner_shows;
        int partner;  // 0: none
        Shown partner_shows;
    };
    // The partner is the owner plus 5 on this 10-channel card. In every partnered case it is shown
    // NONE, unticked and with its function box disabled. It keeps the owner's type index, though
    // its type text is the owner's for TRTD and FTH and None for FRTD.
    const Case cases[] = {
        {"3-wire RTD takes its partner; the partner keeps the queried type",
         {"rout:scan:func 2,\"TEMP\"", "SENSe:TEMP:TRAN TRTD ,(@2)",
          "SENSe:TEMP:TRTD:TYPE F100 ,(@2)"},
         2,
         {"TRTD", "F100", 2, true, true},
         7,
         {"NONE", "F100", 2, false, false}},
        {"4-wire RTD: the partner's type is None",
         {"rout:scan:func 1,\"TEMP\"", "SENSe:TEMP:TRAN FRTD ,(@1)",
          "SENSe:TEMP:FRTD:TYPE PT385 ,(@1)"},
         1,
         {"FRTD", "PT385", 3, true, true},
         6,
         {"NONE", "None", 3, false, false}},
        {"4-wire thermistor",
         {"rout:scan:func 3,\"TEMP\"", "SENSe:TEMP:TRAN FTH ,(@3)",
          "SENSe:TEMP:TRAN:FTH:TYPE 10000 ,(@3)"},
         3,
         {"FTH", "10000", 2, true, true},
         8,
         {"NONE", "10000", 2, false, false}},
        {"2-wire thermistor takes no partner",
         {"rout:scan:func 4,\"TEMP\"", "SENSe:TEMP:TRAN THER ,(@4)",
          "SENSe:TEMP:TRAN:THER:TYPE 5000 ,(@4)"},
         4,
         {"THER", "5000", 1, true, true},
         9,
         {"DCV", "None", 0, true, true}},
        {"RTD in the second bank",
         {"rout:scan:func 9,\"TEMP\"", "SENSe:TEMP:RTD:TYPE SPRTD ,(@9)"},
         9,
         {"RTD", "SPRTD", 6, true, true},
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoundSlot bench("TM-620A", 3);
        bench.configure(c.setup);
        Readback back(bench);
        const SetupReadback result = back.read();
        ASSERT_TRUE(result.ok());
        expect_channel(result, back, c.owner, c.owner_shows);
        if (c.partner != 0) {
            expect_channel(result, back, c.partner, c.partner_shows);
        }
    }
}

// Only the first channel's replies vary. The read-back must trim CR, LF and blanks before
// matching, as in " TRTD \r\n" reading as TRTD.
TEST(SetupReadback, ScriptedRepliesOfTheOtherDialectAndOddReplies) {
    // Replies end with CR LF and carry blanks, as some interfaces deliver them.
    struct Case {
        const char* what;
        QString model;
        std::map<std::string, std::string> replies;  // for channel 1; the rest report NONE
        Shown shows;
    };
    // On DM-3000 a TRTD answer is shown as RTD and followed by an RTD type query. A thermistor
    // there gets no type query and stays TEMP, and TCO is shown as TCOUPL. A type outside the list
    // keeps its text with index 0, and an unmatched function reply is kept verbatim, quotes
    // included.
    const Case cases[] = {
        {"other model: a TRTD transducer reads as RTD",
         "DM-3000",
         {{"rout:scan:func? 1", "\"TEMP\"\r\n"},
          {"TEMPerature:TRANsducer? @1", " TRTD \r\n"},
          {"TEMPerature:RTD:TYPE? @1", "D100\r\n"}},
         {"RTD", "D100", 1, true, true}},
        {"other model: FRTD",
         "DM-3000",
         {{"rout:scan:func? 1", "\"TEMP\"\n"},
          {"TEMPerature:TRANsducer? @1", "FRTD\n"},
          {"TEMPerature:FRTD:TYPE? @1", "PT3916\n"}},
         {"FRTD", "PT3916", 4, true, true}},
        {"other model: a thermistor stays TEMP",
         "DM-3000",
         {{"rout:scan:func? 1", "\"TEMP\"\n"}, {"TEMPerature:TRANsducer? @1", "FTH\n"}},
         {"TEMP", "None", 0, true, true}},
        {"known model: no transducer word stays TEMP",
         "TM-620A",
         {{"rout:scan:func? 1", "\"TEMP\"\r\n"}, {"TEMPerature:TRANsducer? (@1)", "XYZ\r\n"}},
         {"TEMP", "None", 0, true, true}},
        {"a type outside the list is kept, the index is not",
         "TM-620A",
         {{"rout:scan:func? 1", "\"TCO\"\r\n"}, {"TCOuple:TYPE? (@1)", "Q\r\n"}},
         {"TCOUPL", "Q", 0, true, true}},
        {"other model: a known model's thermocouple type outside its list",
         "DM-3000",
         {{"rout:scan:func? 1", "\"TCO\"\n"}, {"TCOuple:TYPE? @1", "B\n"}},
         {"TCOUPL", "B", 0, true, true}},
        {"an unknown reply is kept with its quotes",
         "TM-620A",
         {{"rout:scan:func? 1", "\"PERIOD\"\r\n"}},
         {"\"PERIOD\"", "None", 0, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each remaining function query needs a scripted reply, so channels 2-10 are given NONE.
        std::map<std::string, std::string> replies = c.replies;
        for (int n = 2; n <= 10; ++n) {
            replies["rout:scan:func? " + std::to_string(n)] = "\"NONE\"\r\n";
        }
        ScriptedSlot slot(c.model, 3, replies);
        const SetupReadback result = slot.read();
        ASSERT_TRUE(result.ok());
        const ChannelReadback& shown = result.channels[0];
        EXPECT_EQ(shown.function_text, c.shows.function);
        EXPECT_EQ(shown.type_text, c.shows.type);
        EXPECT_EQ(shown.type_index, c.shows.type_index);
        EXPECT_EQ(slot.scan.channels[0][0].channel_function, c.shows.function);
        EXPECT_EQ(slot.scan.channels[0][0].temp_type, c.shows.type);
        EXPECT_EQ(slot.pending.channels[0].function, c.shows.function);
        EXPECT_TRUE(shown.enable_ticked);
        // Channels 2-10 report NONE: cleared, their boxes still usable in the first bank.
        EXPECT_FALSE(result.channels[1].enable_ticked);
        EXPECT_EQ(slot.pending.channels[1].enabled, 0);
    }
}

TEST(SetupReadback, CurrentChannelsFollowTheVoltageTheInstrumentMeasures) {
    struct Case {
        const char* stored;
        const char* instrument;  // what channel 3 measures
        const char* becomes;
        bool boxes_set;  // false: boxes, type and enabled untouched
    };
    // A stored current function stays a current function when the meter reports voltage: VOLT
    // gives DCI and VOLT:AC gives ACI, whatever was stored, and the boxes are left alone. Any
    // other answer replaces it: RES shows as 2W, and NONE unticks the channel.
    const Case cases[] = {
        {"DCI", "VOLT", "DCI", false}, {"DCI", "VOLT:AC", "ACI", false},
        {"ACI", "VOLT", "DCI", false}, {"ACI", "VOLT:AC", "ACI", false},
        {"DCI", "RES", "2W", true},    {"ACI", "FREQ", "FREQ", true},
        {"DCI", "NONE", "NONE", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " on " + c.instrument);
        BoundSlot bench("TM-620A", 1);
        bench.configure({std::string("rout:scan:func 3,\"") + c.instrument + "\""});
        Readback back(bench);
        back.setting(3).channel_function = QString::fromLatin1(c.stored);
        back.setting(3).temp_type = QStringLiteral("K");
        back.setting(3).temp_type_index = 4;
        // Starting unticked with type K means a rewrite would show up as enabled 1 or type None.
        // The untouched cases expect exactly these values back.
        back.pending.channels[2].enabled = 0;  // the box was cleared before
        back.pending.channels[2].temp_type = QStringLiteral("K");

        const SetupReadback result = back.read();
        ASSERT_TRUE(result.ok());
        const ChannelReadback& shown = result.channels[2];
        EXPECT_TRUE(shown.reached);
        EXPECT_EQ(shown.boxes_set, c.boxes_set);
        EXPECT_EQ(back.setting(3).channel_function, QString::fromLatin1(c.becomes));
        EXPECT_EQ(back.pending.channels[2].function, QString::fromLatin1(c.becomes));
        if (c.boxes_set) {
            // Only a NONE answer leaves the channel out of the scan, so every other replacement
            // ticks it.
            const bool scanned = QString::fromLatin1(c.becomes) != u"NONE";
            EXPECT_EQ(shown.function_text, QString::fromLatin1(c.becomes));
            EXPECT_EQ(back.setting(3).temp_type, QStringLiteral("None"));
            EXPECT_EQ(back.pending.channels[2].enabled, scanned ? 1 : 0);
            EXPECT_EQ(shown.enable_ticked, scanned);
        } else {
            EXPECT_EQ(back.setting(3).temp_type, QStringLiteral("K"));
            EXPECT_EQ(back.setting(3).temp_type_index, 4);
            EXPECT_EQ(back.pending.channels[2].temp_type, QStringLiteral("K"));
            EXPECT_EQ(back.pending.channels[2].enabled, 0);
        }
    }
}

TEST(SetupReadback, FourWirePartnersByCard) {
    struct Case {
        const char* what;
        int card;
        int owner;
        int partner;
    };
    // The partner is owner + 5 on 10-channel cards and owner + 10 on the 20-channel card, for
    // example 3 paired with 13. On the relay card, channels 1-5 pair with 6-10.
    const Case cases[] = {
        {"20-channel card: the second bank starts at 11", 2, 3, 13},
        {"10-channel card", 1, 2, 7},
        // The meter reports the partner as 4-wire too; shown so, Set would send it so.
        {"relay card: 1-5 pair with 6-10", 5, 2, 7},
        {"relay card: the last pair", 5, 5, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoundSlot bench("TM-620A", c.card);
        bench.configure({"rout:scan:func " + std::to_string(c.owner) + ",\"FRES\""});
        Readback back(bench);
        const SetupReadback result = back.read();
        ASSERT_TRUE(result.ok());
        // A remote FRES answer is shown as 4W.
        expect_channel(result, back, c.owner, {"4W", "None", 0, true, true});
        expect_channel(result, back, c.partner, {"NONE", "None", 0, false, false});
    }
}

TEST(SetupReadback, RelaysOfTheRelayCardComeFromOneQuery) {
    BoundSlot bench("TM-620A", 5);
    // Closes relays 102 and 110, which the test expects as channels 12 and 20.
    bench.configure({"ROUT:CLOS (@102,110)"});
    Readback back(bench);
    const SetupReadback result = back.read();
    ASSERT_TRUE(result.ok());
    const std::vector<std::string> sent = bench.sent();
    ASSERT_FALSE(sent.empty());
    // The relay card asks its relay states first, in a single query, and then asks functions only
    // for channels 1-10, never for 11.
    EXPECT_EQ(sent.front(), "rout:clos?");
    EXPECT_EQ(
        std::count_if(sent.begin(), sent.end(),
                      [](const std::string& m) { return m.rfind("rout:scan:func?", 0) == 0; }),
        10);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "rout:scan:func? 11"), 0);
    for (int n = 1; n <= 20; ++n) {
        SCOPED_TRACE(n);
        const ChannelReadback& shown = result.channels[n - 1];
        // Relay channels 11-20 keep their enable box hidden but ticked. Each shows NC when closed
        // and NO when open, while channels 1-10 keep the default DCV.
        EXPECT_EQ(shown.enable_visible, n <= 10);
        EXPECT_TRUE(shown.enable_ticked);
        EXPECT_TRUE(shown.function_enabled);
        const QString want = n <= 10                ? QStringLiteral("DCV")
                             : (n == 12 || n == 20) ? QStringLiteral("NC")
                                                    : QStringLiteral("NO");
        EXPECT_EQ(shown.function_text, want);
        EXPECT_EQ(back.pending.channels[n - 1].function, want);
    }
}

TEST(SetupReadback, RelayStateIsTheCharacterAtTwiceTheChannelLessOne) {
    // Channel 12's state is character 23 of the reply.
    struct Case {
        const char* what;
        std::string reply;
        const char* channel_12;
    };
    // Twenty characters, so the 11th value starts at character 21 and channel 12's value is
    // character 23, which is 2 × 12 − 1.
    const std::string ten_open = "0,0,0,0,0,0,0,0,0,0,";
    // Any digit other than 0 at that spot closes the relay. A reply too short to reach it, or a
    // letter there, leaves it open (NO).
    const Case cases[] = {
        {"1 closes", ten_open + "0,1,0,0,0,0,0,0,0,0\r\n", "NC"},
        {"0 opens", ten_open + "1,0,1,1,1,1,1,1,1,1\r\n", "NO"},
        {"any number but 0 closes", ten_open + "0,7,0\n", "NC"},
        {"a short reply leaves it open", ten_open + "1\n", "NO"},
        {"a letter is no number", ten_open + "0,X,0\n", "NO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::string> replies{{"rout:clos?", c.reply}};
        for (int n = 1; n <= 10; ++n) {
            // Every function query is answered VOLT, so only the relay reply varies.
            replies["rout:scan:func? " + std::to_string(n)] = "\"VOLT\"\n";
        }
        ScriptedSlot slot("TM-620A", 5, replies);
        const SetupReadback result = slot.read();
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.channels[11].function_text, QString::fromLatin1(c.channel_12));
        EXPECT_EQ(slot.scan.channels[0][11].channel_function, QString::fromLatin1(c.channel_12));
    }
}

TEST(SetupReadback, AFailedExchangeEndsTheReadBackAndLeavesTheRestAlone) {
    struct Case {
        const char* what;
        int card;
        int silent_from_query;  // counted from the first query of the read-back
        int failed_channel;     // 0-based
    };
    // The offset is the ordinal, counted from 1, of the first read-back query that goes
    // unanswered. For example, 3 on a 10-channel card silences channel 3's function query, so
    // channels 1 and 2 are reached and failed_channel is 2. Silencing query 1 on the relay card
    // fails at the relay query, before any channel.
    const Case cases[] = {
        {"third function query", 1, 3, 2},
        // Channel 1 of a new TC card asks its function, then its thermocouple type.
        {"type query of channel 1", 3, 2, 0},
        {"transducer query of channel 5", 3, 1 + 4 * 2 + 2, 4},
        {"relay query", 5, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoundSlot bench("TM-620A", c.card);
        Readback back(bench);
        const int count = bench.channel_count();
        for (int n = 1; n <= count; ++n) {
            // Marking every channel PER lets each check tell a channel the read-back rewrote from
            // one it never reached.
            back.setting(n).channel_function = QStringLiteral("PER");
            back.pending.channels[n - 1].function = QStringLiteral("PER");
        }
        // The offset is added to the queries the bench has already made, so it counts only the
        // read-back's own queries.
        bench.instrument().faults().silent_from_query =
            bench.instrument().query_count() + c.silent_from_query;

        const SetupReadback result = back.read();
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.failed_channel, c.failed_channel);
        for (int n = 1; n <= count; ++n) {
            SCOPED_TRACE(n);
            // Only channels before the failed one (0-based) are reached and rewritten. The failed
            // channel and all after it keep PER in both the scan table and the pending copy.
            const bool before = n - 1 < c.failed_channel;
            EXPECT_EQ(result.channels[n - 1].reached, before);
            EXPECT_EQ(back.setting(n).channel_function != u"PER", before);
            EXPECT_EQ(back.pending.channels[n - 1].function != u"PER", before);
        }
        // Nothing is asked after the failure.
        EXPECT_EQ(bench.sent().size(), static_cast<std::size_t>(c.silent_from_query));
    }
}

TEST(SetupReadback, SlotWithoutACardAsksNothing) {
    BoundSlot bench("TM-620A", 1);
    // A channel count of 0 marks an empty slot. It is set before Readback is built so the pending
    // reset sees it, and the read then succeeds with no queries sent.
    bench.instruments().slot_table[0].channel_count = 0;
    Readback back(bench);
    const SetupReadback result = back.read();
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.channel_count, 0);
    EXPECT_TRUE(bench.sent().empty());
}

}  // namespace
}  // namespace quillon
