/*
 * Drives the ConnectionController against simulated instruments behind the built-in VISA layer and
 * a virtual clock, logging every call it makes on the main window together with the descriptions
 * bound at that moment. A test discovers instruments, ticks rows, then confirms, cancels or runs
 * CheckDev, and checks the instrument tables, the session each slot reaches through the Transport,
 * the read-back channel functions, the reset settings and the exact order of view calls. Dialog
 * messages are logged alongside the view calls, so their place in that order is checked too. Fault
 * switches on the simulated instruments stand for instruments that are switched off or stop
 * answering. An optional offload runs discovery and binding on another thread.
 */
#include "acquisition/connection_controller.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "instrument/builtin_visa.h"
#include "instrument/transport.h"
#include "platform/clock.h"
#include "support/fake_sysfs.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_usbtmc.h"
#include "support/virtual_clock.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quillon {
namespace {

using testing::ScriptedDialogs;
using visa::BuiltinVisa;
using visa::ResourceEntry;

// The main window's side of connecting: records each call, with the bound descriptions
// at the time, into the same log as the messages shown.
class RecordingView final : public ConnectionView {
  public:
    // One logged call: its text, and connect_scan_device as it stood then; defaulted equality lets
    // whole logs be compared at once.
    struct Call {
        std::string name;
        QStringList bound;  // connect_scan_device at the time of the call
        bool operator==(const Call&) const = default;
    };

    // Holds a reference, not a copy, so each record sees the binding as it is at that call; the
    // state must outlive the view.
    explicit RecordingView(const ProgramState& state) : state_(state) {}

    void unload_settings_window() override { record("unload_settings_window"); }
    void unload_binding_windows() override { record("unload_binding_windows"); }
    void select_channel_tab(int index) override {
        record("select_channel_tab " + std::to_string(index));
    }
    // With what the read-back left for the slot to show.
    void show_bound_slot(int slot) override {
        record("show_bound_slot " + std::to_string(slot) + " measuring " +
               std::to_string(static_cast<int>(state_.channels_per_scan[slot])));
    }
    void finish_bound_slots(int bound) override {
        record("finish_bound_slots " + std::to_string(bound));
    }
    void show_nothing_bound() override { record("show_nothing_bound"); }
    void stop_run() override { record("stop_run"); }

    void record(const std::string& name) {
        // Dialog messages come through this same method, so the log keeps view calls and messages
        // in one order.
        calls.push_back({name, state_.instruments.connect_scan_device});
    }

    std::vector<Call> calls;

  private:
    const ProgramState& state_;
};

// Lets gtest print a Call in failure messages as its name and the bound descriptions.
void PrintTo(const RecordingView::Call& call, std::ostream* out) {
    *out << call.name << " bound=[" << call.bound.join(", ").toStdString() << "]";
}

// The descriptions discovery gives the three instruments with cards: each begins with the serial
// number and ends with the channel count, and bound lists are compared against them.
const QString kTc = QStringLiteral("SIM2001 --  TC-Scanner Card  -- 10ch");
const QString kTwenty = QStringLiteral("SIM3002 -- 20ch");
const QString kRelay = QStringLiteral("SIM4003 -- 10 ch + 10 relay -- 20ch");

// The resource names of those three, used to reach their simulated instruments.
const std::string kTcName = "USB0::0x1AB1::0x0C94::SIM2001::INSTR";
const std::string kTwentyName = "USB0::0x2A8D::0x1301::SIM3002::INSTR";
const std::string kRelayName = "GPIB0::9::INSTR";

// The demo instruments: three with cards, the meter without one second in find order.
std::vector<ResourceEntry> demo_resources() {
    // The last argument is the card type; the meter with 0 is never listed, yet it still takes
    // find position 1, so the others sit at 0, 2 and 3.
    return {
        ResourceEntry::simulated_instrument(kTcName, "TM-620A", "SIM2001", 3),
        ResourceEntry::simulated_instrument("GPIB0::22::INSTR", "LX4400", "SIM5004", 0),
        ResourceEntry::simulated_instrument(kTwentyName, "DM-3058E", "SIM3002", 2),
        ResourceEntry::simulated_instrument(kRelayName, "RV-880", "SIM4003", 5),
    };
}

class ConnectionControllerTest : public ::testing::Test {
  protected:
    // Members are built in declaration order (clock, dialogs, state, visa, transport, view,
    // controller), so each one finds what it refers to already constructed.
    explicit ConnectionControllerTest(std::vector<ResourceEntry> resources = demo_resources())
        : visa_(std::move(resources), clock_),
          transport_(state_.instruments, visa_, clock_),
          controller_(state_, transport_, clock_, dialogs_, view_) {
        state_.apply_startup_defaults(clock_.now(), QLocale());
        // Every message shown goes into the view's log, so tests can see where it falls among the
        // view calls.
        dialogs_.on_message([this](const ScriptedDialogs::Shown& shown) {
            view_.record("message " + shown.text.toStdString());
        });
    }

    // The operator opens the connect window, ticks exactly these rows and presses OK.
    void bind_rows(const std::vector<int>& rows) {
        // The rows are indices into the listing this discover produced, not find positions.
        controller_.discover();
        tick_only(rows);
        controller_.confirm();
    }
    void tick_only(const std::vector<int>& rows) {
        // Clears every listed row first, so the ticks discovery restores for the bound set do not
        // linger.
        for (int row = 0; row < controller_.listed_rows(); ++row) {
            controller_.set_ticked(row, false);
        }
        for (int row : rows) {
            controller_.set_ticked(row, true);
        }
    }

    visa::SimulatedInstrument& instrument(const std::string& name) {
        return *visa_.simulated(name);
    }
    // What each instrument has received so far, in resource order.
    std::vector<std::size_t> traffic() {
        // One count per resource, the cardless meter included, so traffic to any instrument
        // changes the vector.
        std::vector<std::size_t> counts;
        for (const ResourceEntry& entry : visa_.resources()) {
            counts.push_back(visa_.simulated(entry.name)->received().size());
        }
        return counts;
    }
    // The last message the named instrument received.
    std::string last_received(const std::string& name) {
        const auto& received = instrument(name).received();
        // An empty string when nothing was received.
        return received.empty() ? std::string() : received.back();
    }

    VirtualClock clock_;
    ScriptedDialogs dialogs_;
    ProgramState state_;
    BuiltinVisa visa_;
    Transport transport_;
    RecordingView view_{state_};
    ConnectionController controller_;
};

using Call = RecordingView::Call;

TEST_F(ConnectionControllerTest, DiscoveryListsTheInstrumentsWithCardsAndTicksNone) {
    controller_.discover();

    // Four resources but three rows, since the meter without a card is left out;
    // found_session_index keeps each row's find position.
    ASSERT_EQ(controller_.listed_rows(), 3);
    const QString models[] = {"TM-620A", "DM-3058E", "RV-880"};
    const QString descriptions[] = {kTc, kTwenty, kRelay};
    const int positions[] = {0, 2, 3};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(controller_.listed(k).found_model, models[k]);
        EXPECT_EQ(controller_.listed(k).found_description, descriptions[k]);
        EXPECT_EQ(controller_.listed(k).found_session_index, positions[k]);
    }
    // Nothing is bound yet, so no row is ticked.
    EXPECT_EQ(controller_.ticks(), (RowTicks{}));
    EXPECT_EQ(controller_.ticked_count(), 0);
    EXPECT_TRUE(view_.calls.empty()) << "listing changes nothing on the main window";

    // Ticks outside the listing are ignored.
    controller_.set_ticked(3, true);
    controller_.set_ticked(-1, true);
    EXPECT_EQ(controller_.ticked_count(), 0);
}

// The demo instruments and a second 20-channel meter of the same model, serial SIM3099.
class FiveMetersTest : public ConnectionControllerTest {
  protected:
    // resources is static so it can be called before the base is constructed.
    FiveMetersTest() : ConnectionControllerTest(resources()) {}
    static std::vector<ResourceEntry> resources() {
        std::vector<ResourceEntry> list = demo_resources();
        list.push_back(
            ResourceEntry::simulated_instrument("GPIB0::30::INSTR", "DM-3058E", "SIM3099", 2));
        return list;
    }
};

TEST_F(FiveMetersTest, DiscoveryTicksTheBoundInstrumentsAgainAndNoOther) {
    // The first 20-channel meter is ticked again; the second has the same model and channel count
    // but another serial number, so its description differs and it stays unticked.
    state_.instruments.connect_scan_device = {kTwenty};  // bound now
    controller_.discover();

    ASSERT_EQ(controller_.listed_rows(), 4);
    EXPECT_EQ(controller_.listed(3).found_description, "SIM3099 -- 20ch");
    EXPECT_EQ(controller_.ticks(), (RowTicks{false, true, false, false}));

    // The operator's ticks give way to the bound set when the list is refreshed.
    tick_only({0});
    EXPECT_EQ(controller_.ticks(), (RowTicks{true, false, false, false}));
    controller_.discover();
    EXPECT_EQ(controller_.ticks(), (RowTicks{false, true, false, false}));
    // Five resources, five sessions: the refresh leaves none from the earlier discovery open.
    EXPECT_EQ(visa_.open_session_count(), 5) << "the last discovery's sessions only";
}

TEST_F(ConnectionControllerTest, DiscoveryDropsTheTickOfAnInstrumentNoLongerListed) {
    // Row 2 is the relay meter.
    bind_rows({2});
    ASSERT_EQ(state_.instruments.connect_scan_device, QStringList{kRelay});
    controller_.discover();
    ASSERT_EQ(controller_.ticks(), (RowTicks{false, false, true, false}));

    // The relay-card instrument stops answering.
    visa::SimulatedInstrument& relay = instrument(kRelayName);
    // Silent from its next query on, so the following discovery gets no answer, leaves it out of
    // the listing and drops its tick.
    relay.faults().silent_from_query = relay.query_count() + 1;
    controller_.discover();

    EXPECT_EQ(controller_.listed_rows(), 2);
    EXPECT_EQ(controller_.ticks(), (RowTicks{}));
}

TEST_F(ConnectionControllerTest, OkBindsTheTickedRowsInRowOrderAndShowsThemAfterTheirReadBack) {
    // A bound description no instrument now has: it gets no tick, and OK replaces it.
    state_.instruments.connect_scan_device = {"SIM0000 -- 10ch"};  // not found now
    controller_.discover();
    controller_.set_ticked(2, true);  // ticked first, still slot 1
    controller_.set_ticked(0, true);

    controller_.confirm();

    const QStringList bound = {kTc, kRelay};
    // Only the first call still sees the old binding; the tables are filled before the tab and the
    // slots are shown.
    EXPECT_EQ(view_.calls, (std::vector<Call>{
                               {"unload_settings_window", {"SIM0000 -- 10ch"}},
                               {"select_channel_tab 0", bound},
                               {"show_bound_slot 0 measuring 10", bound},
                               {"show_bound_slot 1 measuring 10", bound},
                               {"finish_bound_slots 2", bound},
                           }));
    const InstrumentTables& tables = state_.instruments;
    EXPECT_EQ(tables.found_count, 2);
    // slot_found_index is the listing row and find_position the resource's place in find order;
    // slot 1 has row 2 but position 3.
    EXPECT_EQ(tables.slot_table[0].slot_found_index, 0);
    EXPECT_EQ(tables.slot_table[0].slot_card_type, 3);
    EXPECT_EQ(tables.slot_table[0].channel_count, 10);
    EXPECT_EQ(tables.slot_table[1].slot_found_index, 2);
    EXPECT_EQ(tables.slot_table[1].slot_card_type, 5);
    EXPECT_EQ(tables.slot_table[1].channel_count, 20);
    // Slot 1 reaches the relay-card instrument at find position 3.
    EXPECT_EQ(transport_.session_of(1), tables.instr_sessions[3]);
    EXPECT_EQ(tables.slot_table[1].find_position, 3);

    // Read back: thermocouples on 1-4 and an RTD on 5 at power-on; open relays.
    EXPECT_EQ(state_.scan.channels[0][0].channel_function, QStringLiteral("TCOUPL"));
    EXPECT_EQ(state_.scan.channels[0][4].channel_function, QStringLiteral("TEMP"));
    EXPECT_EQ(state_.scan.channels[1][10].channel_function, QStringLiteral("NO"));
    EXPECT_EQ(last_received(kRelayName), "rout:scan:func? 10");
    // Record names are set past the bound slots too: slot 3 gets Record4 with two bound.
    EXPECT_EQ(state_.db_name[0], QStringLiteral("Record1"));
    EXPECT_EQ(state_.db_name[3], QStringLiteral("Record4"));
    EXPECT_TRUE(dialogs_.messages().empty());
}

TEST_F(ConnectionControllerTest, OkAgainKeepsTheInstrumentsButResetsEverySetting) {
    bind_rows({0, 2});
    // Settings changed after the first binding, to show that a second OK restores them.
    state_.db_name[0] = QStringLiteral("Furnace");
    state_.scan.setups[1].scan_interval = QStringLiteral("7");
    state_.scan.channels[0][0].division = QStringLiteral("5");

    controller_.discover();
    ASSERT_EQ(controller_.ticks(), (RowTicks{true, false, true, false}));
    controller_.confirm();

    EXPECT_EQ(state_.instruments.connect_scan_device, (QStringList{kTc, kRelay}));
    EXPECT_EQ(state_.db_name[0], QStringLiteral("Record1"));
    EXPECT_EQ(state_.db_name[1], QStringLiteral("Record2"));
    EXPECT_EQ(state_.scan.setups[1].scan_interval, QStringLiteral("0.5"));
    EXPECT_EQ(state_.scan.channels[0][0].division, QStringLiteral("1"));
}

TEST_F(ConnectionControllerTest, OkWithNothingTickedBindsNothingAndKeepsTheSessions) {
    bind_rows({0});
    view_.calls.clear();

    bind_rows({});

    // Only the unload sees the previous binding; with nothing bound no slot is shown.
    EXPECT_EQ(view_.calls, (std::vector<Call>{
                               {"unload_settings_window", {kTc}},
                               {"select_channel_tab 0", {}},
                               {"show_nothing_bound", {}},
                           }));
    EXPECT_EQ(state_.instruments.found_count, 0);
    EXPECT_EQ(state_.db_name[0], QStringLiteral("Record1"));
    // Binding nothing closes no session: all four from the discovery stay open.
    EXPECT_EQ(visa_.open_session_count(), 4) << "the sessions stay open";
}

TEST_F(ConnectionControllerTest, StartUpDiscoversAndBindsNothing) {
    controller_.startup_binding();

    EXPECT_EQ(controller_.listed_rows(), 3);
    EXPECT_EQ(state_.instruments.found_count, 0);
    EXPECT_TRUE(state_.instruments.connect_scan_device.isEmpty());
    ASSERT_FALSE(view_.calls.empty());
    EXPECT_EQ(view_.calls.back().name, "show_nothing_bound");
    // Three messages to each instrument with a card and two to the cardless meter at find position
    // 1, which gets no serial-number query.
    for (std::size_t i = 0; i < visa_.resources().size(); ++i) {
        EXPECT_EQ(instrument(visa_.resources()[i].name).received().size(), i == 1 ? 2u : 3u)
            << "identification, card and (with a card) serial number only";
    }
}

TEST_F(ConnectionControllerTest, TheCloseBoxKeepsTheBindingAndIgnoresTheTicksOfTheVisit) {
    bind_rows({0, 2});
    state_.db_name[0] = QStringLiteral("Furnace");
    state_.scan.setups[1].scan_interval = QStringLiteral("7");
    view_.calls.clear();

    controller_.discover();
    // Row 1 alone is ticked here, and the close box must throw this tick away.
    tick_only({1});
    controller_.cancel();

    // The close box neither unloads nor shows anything.
    EXPECT_TRUE(view_.calls.empty());
    EXPECT_EQ(state_.instruments.found_count, 2);
    EXPECT_EQ(state_.instruments.connect_scan_device, (QStringList{kTc, kRelay}));
    EXPECT_EQ(transport_.session_of(1), state_.instruments.instr_sessions[3]);
    EXPECT_EQ(state_.db_name[0], QStringLiteral("Furnace"));
    EXPECT_EQ(state_.scan.setups[1].scan_interval, QStringLiteral("7"));
    EXPECT_EQ(controller_.ticks(), (RowTicks{true, false, true, false}))
        << "the ticks are those of the bound instruments again";
}

TEST_F(ConnectionControllerTest, TheCloseBoxAfterABoundInstrumentVanishedRebindsOnlyThoseBefore) {
    bind_rows({0, 1});  // the thermocouple and the 20-channel meters
    ASSERT_EQ(state_.instruments.connect_scan_device, (QStringList{kTc, kTwenty}));
    view_.calls.clear();

    // The 20-channel meter is switched off; the operator then ticks the relay meter,
    // now on row 1, and closes the window with the close box.
    instrument(kTwentyName).faults().connection_dropped = true;
    controller_.discover();
    ASSERT_EQ(controller_.listed_rows(), 2);
    ASSERT_EQ(controller_.listed(1).found_description, kRelay);
    controller_.set_ticked(1, true);
    // Counted before cancel, to show the close box sends the relay meter nothing.
    const std::size_t relay_traffic = instrument(kRelayName).received().size();
    controller_.cancel();

    EXPECT_EQ(state_.instruments.found_count, 1);
    EXPECT_EQ(state_.instruments.connect_scan_device, QStringList{kTc});
    EXPECT_EQ(transport_.session_of(0), state_.instruments.instr_sessions[0]);
    // Of the bound instruments, only the one found before the missing one is bound again; slot 1
    // reaches no session, not the newly ticked meter.
    EXPECT_EQ(transport_.session_of(1), visa::VI_NULL);
    ASSERT_FALSE(view_.calls.empty());
    EXPECT_EQ(view_.calls.back(), (Call{"finish_bound_slots 1", {kTc}}));
    EXPECT_EQ(instrument(kRelayName).received().size(), relay_traffic)
        << "the relay meter is not read back";
}

TEST_F(ConnectionControllerTest, CheckDevRebindsTheInstrumentsStillThereWithoutRecordSaving) {
    bind_rows({0, 1});
    view_.calls.clear();
    // The thermocouple meter, bound to slot 0, drops out, so the 20-channel meter must move to
    // slot 0.
    instrument(kTcName).faults().connection_dropped = true;

    controller_.CheckDev();

    // The windows built for the old binding go first, then the instruments still there
    // are bound and shown.
    ASSERT_GE(view_.calls.size(), 5u);
    EXPECT_EQ(view_.calls[0], (Call{"unload_binding_windows", {kTc, kTwenty}}));
    EXPECT_EQ(view_.calls[1], (Call{"unload_settings_window", {kTc, kTwenty}}));
    EXPECT_EQ(std::vector<Call>(view_.calls.end() - 3, view_.calls.end()),
              (std::vector<Call>{
                  {"select_channel_tab 0", {kTwenty}},
                  {"show_bound_slot 0 measuring 20", {kTwenty}},
                  {"finish_bound_slots 1", {kTwenty}},
              }));
    EXPECT_EQ(state_.instruments.found_count, 1);
    EXPECT_EQ(state_.instruments.slot_table[0].channel_count, 20);
    // Slot 0 now reaches the session at find position 2.
    EXPECT_EQ(transport_.session_of(0), state_.instruments.instr_sessions[2]);
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(state_.db_name[slot], QStringLiteral("0")) << "record saving is off";
    }
    EXPECT_TRUE(dialogs_.messages().empty());
}

TEST_F(ConnectionControllerTest, CheckDevWithEveryInstrumentGoneBindsNothing) {
    bind_rows({0});
    view_.calls.clear();
    instrument(kTcName).faults().connection_dropped = true;

    controller_.CheckDev();

    // With the only bound instrument gone, nothing is left to bind.
    EXPECT_EQ(state_.instruments.found_count, 0);
    ASSERT_FALSE(view_.calls.empty());
    EXPECT_EQ(view_.calls.back().name, "show_nothing_bound");
}

// Binding here, or through an offload (a thread of its own) that does the exchanges
// there: the tables here take what it found, and only then is the view asked to show it
// and the operator told, in the order binding asked.
class ReadBackFailureTest : public ConnectionControllerTest,
                            public ::testing::WithParamInterface<bool> {};

TEST_P(ReadBackFailureTest, AFailedReadBackStopsTheRunBeforeTellingTheOperator) {
    const bool offload = GetParam();
    std::vector<std::thread::id> offloaded;
    if (offload) {
        // Runs each piece of work on a new thread and joins it before returning, so the steps stay
        // in order but leave the test's thread; each thread id is logged.
        controller_.set_offload([&offloaded](const std::function<void()>& work) {
            std::thread worker([&] {
                offloaded.push_back(std::this_thread::get_id());
                work();
            });
            worker.join();
        });
    }
    controller_.discover();
    ASSERT_EQ(controller_.listed_rows(), 3);
    visa::SimulatedInstrument& tc = instrument(kTcName);
    tc.faults().silent_from_query = tc.query_count() + 3;  // the third function query
    tick_only({0, 1});

    controller_.confirm();

    const QStringList bound = {kTc, kTwenty};
    // The instrument as the connect window lists it, how the read-back failed, what it
    // means and what to do.
    const std::string told =
        "message Timeout: the instrument TM-620A SIM2001 --  TC-Scanner Card  -- 10ch did not "
        "report its channel functions (\"rout:scan:func?\", it timed out); the channels it "
        "did not report keep the functions shown before.\n\nCheck the instrument's cable or "
        "LAN connection and that it is switched on, then use Connect to Instrument.";
    // Offloaded, the view is shown the new binding from its first call on.
    const QStringList before = offload ? bound : QStringList{};
    // stop_run and the message come between the tab and the slot display: the run is stopped
    // before the operator is told, and every slot is still shown afterwards.
    EXPECT_EQ(view_.calls, (std::vector<Call>{
                               {"unload_settings_window", before},
                               {"select_channel_tab 0", bound},
                               {"stop_run", bound},
                               {told, bound},
                               {"show_bound_slot 0 measuring 10", bound},
                               {"show_bound_slot 1 measuring 20", bound},
                               {"finish_bound_slots 2", bound},
                           }));
    EXPECT_EQ(last_received(kTcName), "rout:scan:func? 3") << "nothing more after the failure";
    EXPECT_EQ(last_received(kTwentyName), "rout:scan:func? 20") << "the next slot is read back";
    EXPECT_EQ(transport_.session_of(1), state_.instruments.instr_sessions[2]);
    EXPECT_EQ(state_.scan.channels[1][19].channel_function, QStringLiteral("DCV"));
    EXPECT_EQ(state_.db_name[0], QStringLiteral("Record1"));
    // After the failure the ticks still follow the new binding.
    EXPECT_EQ(controller_.ticks(), (RowTicks{true, true, false, false}));
    EXPECT_EQ(offloaded.size(), offload ? 2U : 0U) << "discovery, then binding";
    for (std::thread::id where : offloaded) {
        EXPECT_NE(where, std::this_thread::get_id());
    }
}

// Names the two instances Offloaded and Here.
INSTANTIATE_TEST_SUITE_P(Threads, ReadBackFailureTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Offloaded" : "Here";
                         });

TEST_F(ConnectionControllerTest, AnUnboundSlotReachesNoInstrument) {
    // Three bound first, so the slot table had rows for slots 1 and 2; then one.
    bind_rows({0, 1, 2});
    bind_rows({2});
    ASSERT_EQ(state_.instruments.found_count, 1);

    // Takes a traffic snapshot, then tries every slot from 1 up: none may have a session, and each
    // send or read must fail with no instrument receiving anything, while slot 0 still works.
    auto check_no_traffic = [this](const char* when) {
        SCOPED_TRACE(when);
        const std::vector<std::size_t> before = traffic();
        for (int slot = 1; slot < kSlotTableSize; ++slot) {
            EXPECT_EQ(transport_.session_of(slot), visa::VI_NULL) << slot;
            EXPECT_FALSE(transport_.send_command(QStringLiteral("*IDN?"), slot).ok()) << slot;
            EXPECT_FALSE(transport_.send_command(QStringLiteral("rout:scan:count 5"), slot).ok())
                << slot;
            EXPECT_FALSE(transport_.read_reply(slot).ok()) << slot;
        }
        EXPECT_EQ(traffic(), before) << "no instrument received anything";
        EXPECT_TRUE(transport_.send_command(QStringLiteral("*IDN?"), 0).ok());
        EXPECT_EQ(last_received(kRelayName), "*IDN?") << "slot 0 is the relay meter";
    };
    check_no_traffic("after OK");

    // A visit closed with the close box leaves them unbound too.
    controller_.discover();
    controller_.cancel();
    ASSERT_EQ(state_.instruments.found_count, 1);
    check_no_traffic("after the close box");
}

// Two meters that cannot be told apart: neither answered the serial-number query, so
// both are listed as " -- 10ch". A third meter, never bound, stands before them.
class SameDescriptionTest : public ConnectionControllerTest {
  protected:
    // Two DM-3058E meters with an empty serial number and card type 1, after a TM-620A at find
    // position 0 that also has a card, so all three are listed.
    SameDescriptionTest()
        : ConnectionControllerTest({
              ResourceEntry::simulated_instrument(kOtherName, "TM-620A", "SIM2001", 3),
              ResourceEntry::simulated_instrument(kFirstName, "DM-3058E", "", 1),
              ResourceEntry::simulated_instrument(kSecondName, "DM-3058E", "", 1),
          }) {}

    static constexpr const char* kOtherName = "USB0::1::SIM2001::INSTR";
    static constexpr const char* kFirstName = "GPIB0::5::INSTR";
    static constexpr const char* kSecondName = "GPIB0::6::INSTR";
};

TEST_F(SameDescriptionTest, TheCloseBoxKeepsEachSlotOnItsOwnInstrument) {
    const QString anonymous = QStringLiteral(" -- 10ch");
    struct Case {
        const char* what;
        std::vector<const char*> switched_off;
        QStringList bound;                 // descriptions after the close box
        std::vector<std::string> reached;  // the instrument each slot reaches
    };
    // Each case binds both anonymous meters again, switches some meters off, then discovers and
    // closes; the descriptions alone cannot tell the slots apart, yet each slot must stay on its
    // own meter.
    const Case cases[] = {
        {"the meter before them stops answering: their rows move up",
         {kOtherName},
         {anonymous, anonymous},
         {kFirstName, kSecondName}},
        {"the second is switched off", {kSecondName}, {anonymous}, {kFirstName}},
        {"the first is switched off", {kFirstName}, {anonymous}, {kSecondName}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const ResourceEntry& entry : visa_.resources()) {
            // The cases share one fixture, so every meter is switched back on first.
            instrument(entry.name).faults().connection_dropped = false;
        }
        bind_rows({1, 2});
        ASSERT_EQ(state_.instruments.connect_scan_device, (QStringList{anonymous, anonymous}));
        ASSERT_EQ(transport_.session_of(0), state_.instruments.instr_sessions[1]);
        ASSERT_EQ(transport_.session_of(1), state_.instruments.instr_sessions[2]);

        for (const char* name : c.switched_off) {
            instrument(name).faults().connection_dropped = true;
        }
        controller_.discover();
        controller_.cancel();

        EXPECT_EQ(state_.instruments.connect_scan_device, c.bound);
        ASSERT_EQ(state_.instruments.found_count, static_cast<int>(c.reached.size()));
        // Counts slots per listing row; two slots on one row would mean both reach the same meter.
        std::map<int, int> slots_per_row;
        for (int slot = 0; slot < state_.instruments.found_count; ++slot) {
            ++slots_per_row[state_.instruments.slot_table[slot].slot_found_index];
            // A query naming the slot's channel lets the log show which meter received it.
            const std::string query = "rout:scan:func? " + std::to_string(slot + 1);
            EXPECT_TRUE(transport_.send_command(QString::fromStdString(query), slot).ok());
            EXPECT_EQ(last_received(c.reached[static_cast<std::size_t>(slot)]), query)
                << "slot " << slot << " talks to its own meter";
        }
        for (const auto& [row, holders] : slots_per_row) {
            EXPECT_EQ(holders, 1) << "row " << row << " is held by one slot";
        }
    }
}

// A USB instrument that the built-in layer finds but cannot serve as it is: the operator
// is told after the discovery that found it, once, also when discovery runs on a thread
// of its own.
class UsbProblemTest : public ::testing::TestWithParam<bool> {};

TEST_P(UsbProblemTest, AUsbProblemIsToldOnceAfterTheDiscoveryThatFoundIt) {
    // Builds its own stack, so the VISA layer can be given a fake sysfs tree and scripted USBTMC
    // input and output inside a temporary directory.
    QTemporaryDir dir;
    testing::FakeSysfs sysfs(dir.filePath("sys").toStdString());
    testing::ScriptedUsbtmc io;
    VirtualClock clock;
    ScriptedDialogs dialogs;
    ProgramState state;
    BuiltinVisa visa(demo_resources(), clock,
                     visa::UsbtmcSource{
                         visa::UsbtmcPaths{sysfs.root(), dir.filePath("dev").toStdString()}, &io});
    Transport transport(state.instruments, visa, clock);
    NoConnectionView view;
    ConnectionController controller(state, transport, clock, dialogs, view);
    if (GetParam()) {
        // Here the offload hands the work straight to a new thread and joins it.
        controller.set_offload([](const std::function<void()>& work) {
            std::thread worker(work);
            worker.join();
        });
    }
    // A first discovery with no unserved USB device shows nothing.
    controller.discover();
    EXPECT_TRUE(dialogs.texts().empty());

    // Registers a USB device that the built-in layer finds but cannot serve; the next discovery
    // must tell the operator about it.
    sysfs.add_unserved({"1-2", "0957", "1a07", "MY12"}, 0, std::nullopt);
    controller.discover();
    ASSERT_EQ(dialogs.texts().size(), 1U);
    EXPECT_TRUE(dialogs.texts()[0].contains(QStringLiteral("sudo modprobe usbtmc")))
        << dialogs.texts()[0].toStdString();
    EXPECT_EQ(controller.listed_rows(), 3) << "the instruments that answer are listed as before";

    // Discovering again with the same device adds no message: the problem is told once.
    controller.discover();
    EXPECT_EQ(dialogs.texts().size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Threads, UsbProblemTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Offloaded" : "Here";
                         });

}  // namespace
}  // namespace quillon
