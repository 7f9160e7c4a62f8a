/*
 * Tests instrument discovery as the program runs it: discover_instruments asks through a Transport
 * over a VisaLibrary, then fills InstrumentTables with find positions, sessions and listed rows.
 * Most tests use BuiltinVisa with simulated meters on a virtual clock, so timeouts cost no real
 * time. Others reach loopback socket servers whose replies the test scripts. PassingVisa forwards
 * every call, and its subclasses record or disturb selected calls to observe discovery from
 * outside. The tests cover the find expression, which names match, the order and number of
 * queries, timeout handling, the four-row limit, merging of one meter found under two names, and
 * parsing of model, card code and description.
 */
#include "instrument/discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "instrument/builtin_visa.h"
#include "instrument/instrument_tables.h"
#include "instrument/transport.h"
#include "platform/clock.h"
#include "support/loopback_server.h"
#include "support/virtual_clock.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quillon {
namespace {

using namespace visa;
using std::chrono::milliseconds;
using testing::LoopbackServer;

// Passes every call on to another VISA layer; the doubles below change some of them.
class PassingVisa : public VisaLibrary {
  public:
    // Holds only a reference, so the wrapped layer must outlive the wrapper.
    explicit PassingVisa(VisaLibrary& inner) : inner_(inner) {}

    ViStatus viOpenDefaultRM(ViSession* rm) override { return inner_.viOpenDefaultRM(rm); }
    ViStatus viFindRsrc(ViSession rm, const char* expression, ViFindList* list, ViUInt32* count,
                        char* desc) override {
        return inner_.viFindRsrc(rm, expression, list, count, desc);
    }
    ViStatus viFindNext(ViFindList list, char* desc) override {
        return inner_.viFindNext(list, desc);
    }
    ViStatus viOpen(ViSession rm, const char* name, ViAccessMode mode, ViUInt32 open_timeout,
                    ViSession* session) override {
        return inner_.viOpen(rm, name, mode, open_timeout, session);
    }
    ViStatus viSetAttribute(ViObject object, ViAttr attribute, ViAttrState value) override {
        return inner_.viSetAttribute(object, attribute, value);
    }
    ViStatus viWrite(ViSession session, const ViByte* buffer, ViUInt32 count,
                     ViUInt32* ret_count) override {
        return inner_.viWrite(session, buffer, count, ret_count);
    }
    ViStatus viRead(ViSession session, ViByte* buffer, ViUInt32 count,
                    ViUInt32* ret_count) override {
        return inner_.viRead(session, buffer, count, ret_count);
    }
    ViStatus viClose(ViObject object) override { return inner_.viClose(object); }

  private:
    VisaLibrary& inner_;
};

// Records the find expressions and the bytes of each write exactly as discovery hands
// them over.
class WriteRecorder final : public PassingVisa {
  public:
    using PassingVisa::PassingVisa;

    ViStatus viFindRsrc(ViSession rm, const char* expression, ViFindList* list, ViUInt32* count,
                        char* desc) override {
        expressions.emplace_back(expression);
        return PassingVisa::viFindRsrc(rm, expression, list, count, desc);
    }
    ViStatus viWrite(ViSession session, const ViByte* buffer, ViUInt32 count,
                     ViUInt32* ret_count) override {
        // Copies count bytes rather than reading up to a terminator, so a missing or present line
        // feed shows in the record.
        writes.emplace_back(reinterpret_cast<const char*>(buffer), count);
        return PassingVisa::viWrite(session, buffer, count, ret_count);
    }

    std::vector<std::string> expressions;
    std::vector<std::string> writes;
};

// Every read ends in a timeout, even one that brought characters. Tells when discovery
// is about to ask its first question (it sets the identification timeout just before)
// and counts the writes.
class HostileVisa final : public PassingVisa {
  public:
    using PassingVisa::PassingVisa;

    ViStatus viSetAttribute(ViObject object, ViAttr attribute, ViAttrState value) override {
        // told_ lets the promise be fulfilled only once, because a second set_value on a
        // std::promise throws. told_ is touched only on the discovery thread, so it needs no
        // atomic.
        if (attribute == VI_ATTR_TMO_VALUE && value == kIdentifyTimeoutMs && !told_) {
            told_ = true;
            asking_.set_value();
        }
        return PassingVisa::viSetAttribute(object, attribute, value);
    }
    ViStatus viWrite(ViSession session, const ViByte* buffer, ViUInt32 count,
                     ViUInt32* ret_count) override {
        // Atomic because discovery's thread increments it while the test thread reads it.
        ++writes_;
        return PassingVisa::viWrite(session, buffer, count, ret_count);
    }
    ViStatus viRead(ViSession session, ViByte* buffer, ViUInt32 count,
                    ViUInt32* ret_count) override {
        const ViStatus status = PassingVisa::viRead(session, buffer, count, ret_count);
        // A failure or an empty read passes through unchanged. Any read that did bring bytes is
        // reported as VI_ERROR_TMO while keeping its ret_count, so discovery sees data arrive
        // together with a timeout.
        return status < VI_SUCCESS || *ret_count == 0 ? status : VI_ERROR_TMO;
    }

    // A std::promise gives out its future once, so this is called at most once per object.
    std::future<void> asking() { return asking_.get_future(); }
    int writes() const { return writes_; }

  private:
    std::promise<void> asking_;
    bool told_ = false;
    std::atomic<int> writes_{0};
};

ResourceEntry simulated(const std::string& name, const std::string& model,
                        const std::string& serial, int card) {
    return ResourceEntry::simulated_instrument(name, model, serial, card);
}

// The demo set, with the meter without a card second so that find positions and
// row numbers part ways.
std::vector<ResourceEntry> demo_like_resources() {
    // Find order follows this vector, so the card-less LX4400 holds find position 1, and the
    // listed rows keep positions 0, 2 and 3.
    return {simulated("USB0::0x1AB1::0x0C94::SIM2001::INSTR", "TM-620A", "SIM2001", 3),
            simulated("GPIB0::22::INSTR", "LX4400", "SIM5004", 0),
            simulated("USB0::0x2A8D::0x1301::SIM3002::INSTR", "DM-3058E", "SIM3002", 2),
            simulated("GPIB0::9::INSTR", "RV-880", "SIM4003", 5)};
}

// Discovery as the program runs it: its questions go through a transport over the same
// library and tables.
void discover_all(InstrumentTables& tables, VisaLibrary& visa, Clock& clock) {
    // A new transport for each run, sharing the caller's tables and library.
    Transport transport(tables, visa, clock);
    discover_instruments(tables, transport);
}

// Writes a query on a session and reads the reply (the way later traffic does).
std::string query(VisaLibrary& visa, ViSession session, const std::string& message) {
    ViUInt32 count = 0;
    visa.viWrite(session, reinterpret_cast<const ViByte*>(message.data()),
                 static_cast<ViUInt32>(message.size()), &count);
    // The reply length is whatever count the read leaves; statuses are not checked, so a failed
    // read is seen only through its contents.
    std::array<ViByte, kReplyCapacity> buffer{};
    visa.viRead(session, buffer.data(), buffer.size(), &count);
    return std::string(reinterpret_cast<const char*>(buffer.data()), count);
}

TEST(Discovery, ListsTheInstrumentsWithASupportedCardInFindOrder) {
    VirtualClock clock;
    BuiltinVisa builtin(demo_like_resources(), clock);
    WriteRecorder visa(builtin);
    InstrumentTables tables;

    discover_all(tables, visa, clock);

    // Discovery issues exactly one find, with this expression.
    EXPECT_EQ(visa.expressions,
              std::vector<std::string>{"(USB|GPIB)?*INSTR|TCPIP?*INSTR|TCPIP?*SOCKET"});
    // All four resources are found, but the LX4400's card 0 keeps it out of the three listed rows.
    EXPECT_EQ(tables.find_count, 4);
    ASSERT_EQ(tables.found_count, 3);
    struct Row {
        const char* model;
        int card, banks, channels, session;
        const char* description;
    };
    const Row expected[] = {
        {"TM-620A", 3, 1, 10, 0, "SIM2001 --  TC-Scanner Card  -- 10ch"},
        {"DM-3058E", 2, 2, 20, 2, "SIM3002 -- 20ch"},
        {"RV-880", 5, 2, 20, 3, "SIM4003 -- 10 ch + 10 relay -- 20ch"},
    };
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const FoundInstrument& row = tables.found[k];
        EXPECT_EQ(row.found_model, expected[k].model);
        EXPECT_EQ(row.found_card_type, expected[k].card);
        EXPECT_EQ(row.found_banks, expected[k].banks);
        EXPECT_EQ(row.channel_count, expected[k].channels);
        EXPECT_EQ(row.found_session_index, expected[k].session);
        EXPECT_EQ(row.found_description, expected[k].description);
    }
    // Answering instruments cost no waiting.
    EXPECT_EQ(clock.elapsed(), milliseconds(0));
}

// Every reply ends in a timeout, yet each brought its characters: they are kept.
TEST(Discovery, ATimeoutThatBroughtCharactersKeepsThem) {
    VirtualClock clock;
    BuiltinVisa builtin(demo_like_resources(), clock);
    HostileVisa visa(builtin);
    InstrumentTables tables;

    discover_all(tables, visa, clock);

    // Same rows as with a well-behaved layer: bytes returned with a timeout status are used as the
    // reply.
    ASSERT_EQ(tables.found_count, 3);
    EXPECT_EQ(tables.found[0].found_model, "TM-620A");
    EXPECT_EQ(tables.found[0].found_card_type, 3);
    EXPECT_EQ(tables.found[0].found_serial, "SIM2001");
    EXPECT_EQ(tables.found[1].found_description, "SIM3002 -- 20ch");
    EXPECT_EQ(tables.found[2].found_model, "RV-880");
    EXPECT_EQ(tables.found[2].found_description, "SIM4003 -- 10 ch + 10 relay -- 20ch");
    EXPECT_EQ(tables.found[2].found_session_index, 3);
}

// Discovery asks through the transport: while another thread holds a slot's lock (the
// pieces of a long reply), no identification query cuts into that conversation.
TEST(Discovery, AsksOnlyOnceNoOtherConversationHoldsTheBus) {
    VirtualClock clock;
    BuiltinVisa builtin(demo_like_resources(), clock);
    HostileVisa visa(builtin);
    InstrumentTables tables;
    // Locks shared by the transport and by other conversations; holding one keeps discovery from
    // writing.
    Transport::SlotLocks locks;
    Transport transport(tables, visa, clock);
    transport.share_bus(&locks);
    std::future<void> asking = visa.asking();

    // A resource may be the instrument of any slot, here the third one's.
    std::unique_lock<std::recursive_mutex> conversation(locks[2]);
    std::thread discovery([&] { discover_instruments(tables, transport); });
    // Released once discovery has set the identification timeout, which it does just before its
    // first question.
    asking.wait();
    // Long enough for a query that ignored the bus to have gone out.
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(visa.writes(), 0);
    conversation.unlock();
    discovery.join();

    // Nine questions go to the three meters with a card, and two go to the LX4400, which has no
    // card and so is not asked for its serial number.
    EXPECT_EQ(visa.writes(), 11);  // three questions to each meter with a card, two to the other
    EXPECT_EQ(tables.found_count, 3);
}

TEST(Discovery, FindsUsbGpibAndLanInstrumentsByTheirUsualNames) {
    const std::vector<std::string> found{"USB0::0x1AB1::0x0C94::SIM2001::INSTR",
                                         "GPIB0::9::INSTR",
                                         "GPIB1::22::5::INSTR",
                                         "tcpip0::10.0.0.5::inst0::instr",
                                         "TCPIP0::meter-7.lab::inst0::INSTR",
                                         "TCPIP::10.0.0.5::INSTR",
                                         "TCPIP0::10.0.0.5::hislip0::INSTR",
                                         "TCPIP0::10.0.0.5::5025::SOCKET",
                                         "TCPIP1::[fe80::1]::5025::SOCKET"};
    const std::vector<std::string> not_found{"ASRL1::INSTR",
                                             "GPIB0::INTFC",
                                             "USB0::0x1AB1::0x0C94::SIM2001::RAW",
                                             "VXI0::1::INSTR",
                                             "TCPIP0::10.0.0.5::5025::SOCKET::X",
                                             "TCPIP0::10.0.0.5::INTFC",
                                             "XTCPIP0::h::5025::SOCKET"};
    VirtualClock clock;
    std::vector<ResourceEntry> resources;
    // Interleaves the two lists so that matching names never sit next to each other; once the
    // seven non-matching names run out, only matching ones are added.
    for (std::size_t i = 0; i < std::max(found.size(), not_found.size()); ++i) {
        if (i < not_found.size()) {
            // Card 0 keeps every resource out of the rows, so only sessions and find positions are
            // checked.
            resources.push_back(simulated(not_found[i], "LX4400", "N", 0));
        }
        if (i < found.size()) {
            resources.push_back(simulated(found[i], "LX4400", "F", 0));
        }
    }
    BuiltinVisa visa(resources, clock);
    InstrumentTables tables;

    discover_all(tables, visa, clock);

    // Every match gets a session, in find order.
    ASSERT_EQ(tables.find_count, static_cast<int>(found.size()));
    EXPECT_EQ(visa.open_session_count(), static_cast<int>(found.size()));
    for (int i = 0; i < tables.find_count; ++i) {
        // Every session answers with serial "F", which proves it belongs to a matching resource
        // and not to an "N" one.
        EXPECT_EQ(query(visa, tables.instr_sessions[i], "*IDN?"),
                  "QUILLON SIMULATION,LX4400,F,1.02.0\n");
    }
}

TEST(Discovery, WritesTheIdentificationQueryWithoutALineFeedAndTheOthersWithOne) {
    VirtualClock clock;
    BuiltinVisa builtin({simulated("GPIB0::1::INSTR", "TM-620A", "S1", 1),
                         simulated("GPIB0::2::INSTR", "LX4400", "S2", 0)},
                        clock);
    WriteRecorder visa(builtin);
    InstrumentTables tables;

    discover_all(tables, visa, clock);

    // The meter without a card is not asked for its serial number.
    EXPECT_EQ(visa.writes, (std::vector<std::string>{"*IDN?", "rout:state?\n", "cal:sec:serial?\n",
                                                     "*IDN?", "rout:state?\n"}));
    // Five bytes: the identification query is handed over with no terminator at all.
    EXPECT_EQ(visa.writes[0].size(), 5u);
}

TEST(Discovery, KeepsTheSessionOfAnUnlistedMeterOpenWithTheTrafficTimeout) {
    VirtualClock clock;
    BuiltinVisa visa(demo_like_resources(), clock);
    InstrumentTables tables;

    discover_all(tables, visa, clock);

    // Every found resource keeps its session, including the unlisted LX4400.
    EXPECT_EQ(visa.open_session_count(), 4);
    // Find position 1 is the LX4400, which has card 0 and so no row.
    const ViSession meter = tables.instr_sessions[1];
    ASSERT_NE(meter, VI_NULL);
    EXPECT_EQ(query(visa, meter, "*IDN?\n"), "QUILLON SIMULATION,LX4400,SIM5004,1.02.0\n");

    // A reply that does not come costs the session's timeout: 30 s, not the 100 ms
    // of identification.
    visa.simulated("GPIB0::22::INSTR")->faults().silent_from_query = 1;
    const milliseconds before = clock.elapsed();
    EXPECT_EQ(query(visa, meter, "*IDN?\n"), "");
    // The wait is measured on the virtual clock, so the test takes no real time.
    EXPECT_EQ(clock.elapsed() - before, milliseconds(30000));
}

TEST(Discovery, ANewDiscoveryReplacesTheSessionsOfTheLastOne) {
    VirtualClock clock;
    BuiltinVisa visa(demo_like_resources(), clock);
    InstrumentTables tables;

    discover_all(tables, visa, clock);
    // Closes every session and the find list and resource manager, and clears their handles in the
    // tables.
    close_discovery_handles(tables, visa);
    EXPECT_EQ(visa.open_session_count(), 0);
    EXPECT_EQ(tables.default_rm, VI_NULL);
    EXPECT_EQ(tables.find_list, VI_NULL);

    discover_all(tables, visa, clock);
    EXPECT_EQ(visa.open_session_count(), 4);
    EXPECT_EQ(tables.found_count, 3);
}

TEST(Discovery, NoResourceListsNothing) {
    VirtualClock clock;
    BuiltinVisa visa({}, clock);
    InstrumentTables tables;
    // A stale count that discovery must overwrite even when it finds nothing.
    tables.found_count = 3;  // from an earlier binding

    discover_all(tables, visa, clock);

    EXPECT_EQ(tables.found_count, 0);
    EXPECT_EQ(tables.find_count, 0);
    EXPECT_EQ(visa.open_session_count(), 0);
}

TEST(Discovery, ListsTheFirstFourOfFiveInstrumentsWithCards) {
    VirtualClock clock;
    std::vector<ResourceEntry> resources;
    for (int i = 1; i <= 5; ++i) {
        const std::string serial = "SER" + std::to_string(i);
        resources.push_back(
            simulated("GPIB0::" + std::to_string(i) + "::INSTR", "TM-620A", serial, 1));
    }
    BuiltinVisa visa(resources, clock);
    InstrumentTables tables;

    discover_all(tables, visa, clock);

    // The tables hold four rows: the fifth meter with a card is found and opened but not listed.
    ASSERT_EQ(tables.found_count, 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(tables.found[k].found_description, QString("SER%1 -- 10ch").arg(k + 1));
        EXPECT_EQ(tables.found[k].found_session_index, k);
    }
    EXPECT_EQ(visa.open_session_count(), 5);
}

TEST(Discovery, AResourceThatNeverAnswersCostsOneIdentificationTimeout) {
    VirtualClock clock;
    BuiltinVisa visa({simulated("GPIB0::1::INSTR", "TM-620A", "DEAD1", 1),
                      simulated("GPIB0::2::INSTR", "TM-620A", "LIVE2", 4)},
                     clock);
    visa.simulated("GPIB0::1::INSTR")->faults().silent_from_query = 1;
    InstrumentTables tables;

    discover_all(tables, visa, clock);

    // One identification timeout of 100 ms is the only time spent; the live meter answers at once.
    EXPECT_EQ(clock.elapsed(), milliseconds(100));
    ASSERT_EQ(tables.found_count, 1);
    EXPECT_EQ(tables.found[0].found_description, "LIVE2 -- SSR Card -- 10ch");
    // The silent meter had find position 0, so the live meter's row points at position 1.
    EXPECT_EQ(tables.found[0].found_session_index, 1);
    // Only the identification query went to the silent one.
    EXPECT_EQ(visa.simulated("GPIB0::1::INSTR")->received(), std::vector<std::string>{"*IDN?"});
}

TEST(Discovery, ModelIsTheFieldAfterTheFirstComma) {
    const struct {
        const char* reply;
        const char* model;
    } cases[] = {
        {"MAKER,TM-620A,SIM2001,1.0\n", "TM-620A"},
        {"MAKER,TM-620A,", "TM-620A"},
        {"MAKER,X,SER", "X"},  // a one-character model
        // The closing comma is searched from the second character after the opening
        // one, so an empty model field takes the next field along with it.
        {"MAKER,,SER,1.0", ",SER"},
        {"MAKER,,", ""},
        {"MAKER,TM-620A", ""},
        {"NO COMMA", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        // The model is read from the text between the first comma and the next one. A reply with
        // no closing comma after the model gives an empty model, as "MAKER,TM-620A" shows.
        EXPECT_EQ(model_from_identification(c.reply), c.model) << c.reply;
    }
}

TEST(Discovery, DescriptionNamesSerialCardAndChannels) {
    const struct {
        int card;
        const char* description;
    } cases[] = {
        {1, "S7 -- 10ch"},
        {2, "S7 -- 20ch"},
        {3, "S7 --  TC-Scanner Card  -- 10ch"},
        {4, "S7 -- SSR Card -- 10ch"},
        {5, "S7 -- 10 ch + 10 relay -- 20ch"},
    };
    for (const auto& c : cases) {
        // Card codes 1 to 5 choose the label and channel count; codes 2 and 5 give 20 channels,
        // the rest 10.
        EXPECT_EQ(describe_instrument("S7\n", c.card), c.description) << c.card;
    }
    // Line feeds go wherever they are; carriage returns stay.
    EXPECT_EQ(describe_instrument("S\n7\r\n", 1), "S7\r -- 10ch");
}

// A meter reachable over USB (or GPIB) and over the LAN answers with the same model and
// serial number under both names: it is one row, its direct link whatever the find
// order; the first found among links of one sort.
TEST(Discovery, AMeterFoundUnderTwoResourcesIsOneRow) {
    struct Resource {
        const char* name;
        const char* model;
        const char* serial;
    };
    // The row's model and serial number, and the find position of the resource the row keeps.
    struct Row {
        const char* model;
        const char* serial;
        // The session field holds a find position, not a ViSession handle.
        int session;  // find position of the resource the row keeps
    };
    const char* usb = "USB0::0x2A8D::0x1301::SIM3002::INSTR";
    const char* lan = "TCPIP0::10.0.0.5::inst0::INSTR";
    const char* socket = "TCPIP0::10.0.0.5::5025::SOCKET";
    const struct {
        const char* what;
        std::vector<Resource> resources;
        // Each case gives the resources in find order and the rows expected.
        std::vector<Row> rows;
    } cases[] = {
        {"USB, then LAN",
         {{usb, "DM-3058E", "S1"}, {lan, "DM-3058E", "S1"}},
         {{"DM-3058E", "S1", 0}}},
        {"LAN, then USB",
         {{lan, "DM-3058E", "S1"}, {usb, "DM-3058E", "S1"}},
         {{"DM-3058E", "S1", 1}}},
        {"LAN in small letters, then GPIB",
         {{"tcpip0::10.0.0.5::inst0::instr", "DM-3058E", "S1"},
          {"GPIB0::9::INSTR", "DM-3058E", "S1"}},
         {{"DM-3058E", "S1", 1}}},
        {"two LAN names",
         {{socket, "DM-3058E", "S1"}, {lan, "DM-3058E", "S1"}},
         {{"DM-3058E", "S1", 0}}},
        {"two USB names",
         {{usb, "DM-3058E", "S1"}, {"USB1::1::2::S1::INSTR", "DM-3058E", "S1"}},
         {{"DM-3058E", "S1", 0}}},
        {"LAN, another meter, then USB",
         {{lan, "DM-3058E", "S1"}, {"GPIB0::9::INSTR", "TM-620A", "T1"}, {usb, "DM-3058E", "S1"}},
         {{"DM-3058E", "S1", 2}, {"TM-620A", "T1", 1}}},
        {"same serial, other model",
         {{usb, "DM-3058E", "S1"}, {lan, "TM-620A", "S1"}},
         {{"DM-3058E", "S1", 0}, {"TM-620A", "S1", 1}}},
        {"same model, other serial",
         {{usb, "DM-3058E", "S1"}, {lan, "DM-3058E", "S2"}},
         {{"DM-3058E", "S1", 0}, {"DM-3058E", "S2", 1}}},
        {"no serial number to tell them apart",
         {{usb, "DM-3058E", ""}, {lan, "DM-3058E", ""}},
         {{"DM-3058E", "", 0}, {"DM-3058E", "", 1}}},
        {"a twin takes no place of the four",
         {{usb, "DM-3058E", "S1"},
          {lan, "DM-3058E", "S1"},
          {"GPIB0::1::INSTR", "TM-620A", "T1"},
          {"GPIB0::2::INSTR", "TM-620A", "T2"},
          {"GPIB0::3::INSTR", "RV-880", "R1"}},
         {{"DM-3058E", "S1", 0}, {"TM-620A", "T1", 2}, {"TM-620A", "T2", 3}, {"RV-880", "R1", 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualClock clock;
        std::vector<ResourceEntry> resources;
        for (const Resource& r : c.resources) {
            // Card 1 for all, so each description is the serial number followed by " -- 10ch".
            resources.push_back(simulated(r.name, r.model, r.serial, 1));
        }
        BuiltinVisa visa(resources, clock);
        InstrumentTables tables;

        discover_all(tables, visa, clock);

        ASSERT_EQ(tables.found_count, static_cast<int>(c.rows.size()));
        for (std::size_t k = 0; k < c.rows.size(); ++k) {
            const FoundInstrument& row = tables.found[k];
            EXPECT_EQ(row.found_model, c.rows[k].model) << "row " << k;
            EXPECT_EQ(row.found_serial, c.rows[k].serial) << "row " << k;
            EXPECT_EQ(row.found_session_index, c.rows[k].session) << "row " << k;
            EXPECT_EQ(row.found_description, QString(c.rows[k].serial) + " -- 10ch") << "row " << k;
        }
        // The other name's session stays open, as an unlisted meter's does.
        EXPECT_EQ(visa.open_session_count(), static_cast<int>(c.resources.size()));
    }
}

// A socket instrument whose replies the test chooses.
struct SocketMeter {
    // Defaults: a full identity with model SOCK-1, card code 1 and serial SER9, each ended by a
    // line feed.
    std::string identity = "MAKER,SOCK-1,SER9,1.0\n";
    std::string card = "1\n";
    std::string serial = "SER9\n";
};

class SocketDiscovery : public ::testing::Test {
  protected:
    // Replaces the server's script and the layer each call. The script captures the meter by
    // value, so it stays valid after the argument is gone. Lines that are not one of the three
    // queries get no reply.
    void discover(const SocketMeter& meter) {
        server_.set_script([meter](const std::string& line) {
            if (line == "*IDN?") {
                return std::vector{LoopbackServer::Action::send(meter.identity)};
            }
            if (line == "rout:state?") {
                return std::vector{LoopbackServer::Action::send(meter.card)};
            }
            if (line == "cal:sec:serial?") {
                return std::vector{LoopbackServer::Action::send(meter.serial)};
            }
            return std::vector<LoopbackServer::Action>{};
        });
        // A GPIB-style name bound to a loopback socket: discovery goes by the name, while the
        // bytes travel over TCP.
        visa_ = std::make_unique<BuiltinVisa>(std::vector{ResourceEntry::socket_instrument(
                                                  "GPIB0::10::INSTR", "127.0.0.1", server_.port())},
                                              clock_);
        discover_all(tables_, *visa_, clock_);
    }

    LoopbackServer server_;
    VirtualClock clock_;
    std::unique_ptr<BuiltinVisa> visa_;
    InstrumentTables tables_;
};

TEST_F(SocketDiscovery, SendsTheThreeQueriesEachEndedByOneLineFeed) {
    discover(SocketMeter{});

    const std::string expected = "*IDN?\nrout:state?\ncal:sec:serial?\n";
    // Waits for the bytes, since the server receives them on its own thread.
    ASSERT_TRUE(server_.wait_for_received(expected.size(), milliseconds(2000)));
    // Discovery writes *IDN? without a line feed, yet the server receives exactly one line feed
    // after every query.
    EXPECT_EQ(server_.received(), expected);
    ASSERT_EQ(tables_.found_count, 1);
    EXPECT_EQ(tables_.found[0].found_model, "SOCK-1");
    EXPECT_EQ(tables_.found[0].found_description, "SER9 -- 10ch");
}

TEST_F(SocketDiscovery, AMeterEndingItsLinesInCarriageReturnLineFeedListsLikeOneWithLineFeeds) {
    SocketMeter meter;
    meter.identity = "MAKER,SOCK-1,SER9,1.0\r\n";
    meter.card = "5\r\n";
    meter.serial = "SER9\r\n";
    discover(meter);

    ASSERT_EQ(tables_.found_count, 1);
    EXPECT_EQ(tables_.found[0].found_model, "SOCK-1");
    EXPECT_EQ(tables_.found[0].found_card_type, 5);
    EXPECT_EQ(tables_.found[0].found_description, "SER9 -- 10 ch + 10 relay -- 20ch");
}

TEST(LanDiscovery, ListsSocketInstrumentsUnderTheirLanNames) {
    // Two LAN meters as a vendor VISA names them, between two USB meters.
    auto meter = [](const std::string& serial, const std::string& card) {
        return [serial, card](const std::string& line) {
            if (line == "*IDN?") {
                return std::vector{LoopbackServer::Action::send("MAKER,LAN-1," + serial + ",1\n")};
            }
            if (line == "rout:state?") {
                return std::vector{LoopbackServer::Action::send(card + "\n")};
            }
            if (line == "cal:sec:serial?") {
                return std::vector{LoopbackServer::Action::send(serial + "\n")};
            }
            return std::vector<LoopbackServer::Action>{};
        };
    };
    LoopbackServer vxi(meter("LAN1", "1"));
    LoopbackServer raw(meter("LAN2", "4"));
    VirtualClock clock;
    BuiltinVisa visa({simulated("USB0::0x1AB1::0x0C94::SIM2001::INSTR", "TM-620A", "SIM2001", 3),
                      ResourceEntry::socket_instrument("TCPIP0::127.0.0.1::inst0::INSTR",
                                                       "127.0.0.1", vxi.port()),
                      ResourceEntry::socket_instrument("TCPIP0::127.0.0.1::5025::SOCKET",
                                                       "127.0.0.1", raw.port()),
                      simulated("GPIB0::9::INSTR", "RV-880", "SIM4003", 5)},
                     clock);
    InstrumentTables tables;

    discover_all(tables, visa, clock);

    ASSERT_EQ(tables.found_count, 4);
    const char* descriptions[] = {"SIM2001 --  TC-Scanner Card  -- 10ch", "LAN1 -- 10ch",
                                  "LAN2 -- SSR Card -- 10ch",
                                  "SIM4003 -- 10 ch + 10 relay -- 20ch"};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(tables.found[k].found_description, descriptions[k]);
        // Socket and simulated resources share one find order, and each row keeps its own position
        // because every meter has a card.
        EXPECT_EQ(tables.found[k].found_session_index, k);
    }
    EXPECT_EQ(tables.found[1].found_model, "LAN-1");
}

TEST_F(SocketDiscovery, AnIdentityWithoutAModelFieldIsListedWithAnEmptyModel) {
    SocketMeter meter;
    meter.identity = "MAKER ONLY,NO MODEL\n";
    discover(meter);

    ASSERT_EQ(tables_.found_count, 1);
    // The identity has no comma after "NO MODEL", so the model is empty, yet the meter is still
    // listed.
    EXPECT_EQ(tables_.found[0].found_model, "");
    EXPECT_EQ(tables_.found[0].found_description, "SER9 -- 10ch");
}

TEST_F(SocketDiscovery, CardCodeIsTheLeadingNumberOfTheReply) {
    const struct {
        const char* reply;
        int listed_card;  // 0 = not listed
    } cases[] = {
        {"+3\n", 3},  {" 3\n", 3}, {"\t2\r\n", 2}, {"3.6\n", 4}, {"5 ch\n", 5},
        {"abc\n", 0}, {"7\n", 0},  {"0\n", 0},     {"-1\n", 0},  {"99999\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // Clears the rows of the previous case before this one.
        tables_ = InstrumentTables{};
        SocketMeter meter;
        meter.card = c.reply;
        discover(meter);
        if (c.listed_card == 0) {
            EXPECT_EQ(tables_.found_count, 0);
        } else {
            ASSERT_EQ(tables_.found_count, 1);
            EXPECT_EQ(tables_.found[0].found_card_type, c.listed_card);
        }
        // Drops this case's layer and its sessions before the next case builds its own against the
        // same server.
        visa_.reset();
    }
}

}  // namespace
}  // namespace quillon
