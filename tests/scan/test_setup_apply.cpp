/*
 * End-to-end tests of pressing Set in the scan settings window against a simulated meter.
 * SettingsOnSlot builds the window over slot 0 as the meter reads back. Each test edits the
 * pending setup and grid boxes the way an operator would and calls apply_scan_setup. It then
 * checks three things: the exact commands sent, what the simulated meter now holds, and what was
 * copied into the scan tables. Commands go out in a fixed order: the timer, then each channel's
 * function and transducer commands in channel order, then ROUT:OPEN and any ROUT:CLOS for relays.
 * FailingWrites sits in front of the built-in VISA layer so that writes fail from a chosen count.
 * This lets a parameterised test check that Set stops at the failing command and keeps only what
 * was delivered.
 */
#include "scan/setup_apply.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QString>
#include <QStringList>
#include <ostream>
#include <string>
#include <vector>

#include "instrument/simulated_instrument.h"
#include "platform/number_text.h"
#include "scan/channel_grid_rules.h"
#include "scan/channel_readback.h"
#include "scan/pending_setup.h"
#include "scan/setup_readback.h"
#include "support/bound_slot.h"
#include "support/virtual_clock.h"

namespace quillon {
namespace {

using testing::BoundSlot;
using Commands = std::vector<std::string>;

// The settings window over slot 0 of one meter: pending defaults, the read-back, the
// pair locks of showing the slot, and the grid's boxes as the read-back left them.
struct SettingsOnSlot {
    // The order matters. The front-panel commands set the meter's state, the pending setup is
    // reset, and then the setup is read back. Pair locks depend on the functions that were read
    // back, so they are computed afterwards. The boxes mirror the read-back state. The log is
    // cleared last so that sent() holds only what Set sends.
    SettingsOnSlot(const std::string& model, int card, const Commands& front_panel = {})
        : bench(model, card) {
        bench.configure(front_panel);
        InstrumentTables& tables = bench.instruments();
        reset_pending_setup(pending, bench.scan().channels[0], tables.slot_table[0],
                            bench.clock().now());
        const SetupReadback back =
            read_channel_setup(bench.scan(), pending, tables, bench.transport(), 0);
        EXPECT_TRUE(back.ok());
        compute_pair_locks(pending, bench.channel_count());
        const Dialect dialect = bench.transport().meter(0).dialect();
        for (int c = 0; c < bench.channel_count(); ++c) {
            boxes[c].function_text = back.channels[c].function_text;
            boxes[c].function_enabled = back.channels[c].function_enabled;
            preselect_types(boxes[c], back.channels[c].type_index, dialect);
        }
        bench.clear_log();
    }

    // n is a one-based channel number and is converted to an index here.
    void choose(int n, const char* function) {
        choose_function(pending, boxes, bench.instruments().slot_table[0].slot_card_type,
                        bench.channel_count(), n - 1, QString::fromLatin1(function), false);
    }
    void untick(int n) {
        set_channel_enabled(pending, boxes, bench.instruments().slot_table[0].slot_card_type, n - 1,
                            false);
    }
    // The log is cleared again, so sent() shows only this Set. The fixed now makes the default
    // start and stop times predictable.
    ApplyResult set(const CountBoxTexts& count_boxes = {}) {
        bench.clear_log();
        return apply_scan_setup(pending, count_boxes, bench.scan(), bench.instruments(),
                                bench.transport(), 0, now);
    }
    // The setup that Set copied into the scan tables for slot 0.
    ScanSetup& applied() { return bench.scan().setups[0]; }
    ChannelSetting& channel(int n) { return bench.scan().channels[0][n - 1]; }

    BoundSlot bench;
    PendingSetup pending;
    GridBoxes boxes{};
    // A fixed moment, so that times replaced by "now" can be compared exactly.
    QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(14, 30, 5));
};

// Builds front-panel commands that make channels first to last, inclusive, measure nothing.
Commands none_of(int first, int last) {
    Commands list;
    for (int n = first; n <= last; ++n) {
        list.push_back("rout:scan:func " + std::to_string(n) + ",\"NONE\"");
    }
    return list;
}

// Concatenates the parts in order, used to assemble an expected command sequence.
Commands joined(std::initializer_list<Commands> parts) {
    Commands all;
    for (const Commands& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST(SetupApply, ThermocoupleCardAsTheOperatorSetsIt) {
    // Channels 3-10 measure nothing when the window reads the meter back.
    Commands front_panel = none_of(3, 10);
    // On card 3 the banks hold 5 channels. Channels 6 to 10 read back as second-bank "NONE" and
    // become pair-locked, so Set skips them. Channels 3 to 5 are in the first bank, so they are
    // unticked and sent as "NONE".
    SettingsOnSlot window("TM-620A", 3, front_panel);
    for (int n = 3; n <= 10; ++n) {
        ASSERT_EQ(window.pending.channels[n - 1].enabled, 0) << n;
    }
    // Channel 1 read back as type K, position 4 of its list, so its RTD box shows the
    // RTD list's entry 4 (PT3916) until the operator picks PT100.
    window.choose(1, "RTD");
    EXPECT_EQ(window.pending.channels[0].temp_type, QStringLiteral("PT3916"));
    window.boxes[0].rtd_text = QStringLiteral("PT100");
    // The box text is changed first. choose_type then copies the chosen type into the pending
    // channel.
    choose_type(window.pending, window.boxes, 0, QStringLiteral("PT100"));
    window.choose(2, "TCOUPL");  // its thermocouple box shows K

    // No relays are closed, so the sequence ends at ROUT:OPEN with no ROUT:CLOS.
    const ApplyResult result = window.set();

    EXPECT_TRUE(result.applied);
    EXPECT_EQ(result.message, QStringLiteral("Setting Complete"));
    EXPECT_EQ(result.scan_picture, 0);
    EXPECT_EQ(
        window.bench.sent(),
        (Commands{"ROUTe:SCAN:TIMER 0.5", "rout:scan:func 1,\"TEMP\"", "SENSe:TEMP:TRAN RTD ,(@1)",
                  "SENSe:TEMP:RTD:TYPE PT100 ,(@1)", "rout:scan:func 2,\"TCO\"",
                  "SENSe:TCOuple:TYPE K ,(@2)", "rout:scan:func 3,\"NONE\"",
                  "rout:scan:func 4,\"NONE\"", "rout:scan:func 5,\"NONE\"", "ROUT:OPEN"}));

    // The meter took it.
    visa::SimulatedInstrument& meter = window.bench.instrument();
    EXPECT_EQ(meter.channel_function(1), "\"TEMP\"");
    EXPECT_EQ(meter.transducer(1), "RTD");
    EXPECT_EQ(meter.channel_function(2), "\"TCO\"");
    // Only the channels with a real function enter the meter's scan list.
    EXPECT_EQ(meter.scan_list(), (std::vector<int>{1, 2}));

    // The main window's channel table and the next run's channels.
    QStringList captions;
    // The captions read "CH n(function)" using window names, not instrument text.
    for (const ChannelTableCell& cell :
         channel_table_layout(window.bench.scan(), window.bench.instruments(), 0).cells) {
        captions << cell.caption;
    }
    EXPECT_EQ(captions.mid(0, 4),
              (QStringList{"CH 1(RTD)", "CH 2(TCOUPL)", "CH 3(NONE)", "CH 4(NONE)"}));
    EXPECT_EQ(count_measuring_channels(window.bench.scan(), window.bench.instruments(), 0), 2);
    EXPECT_EQ(window.channel(1).temp_type, QStringLiteral("PT100"));
    EXPECT_EQ(window.channel(2).temp_type, QStringLiteral("K"));
}

// Mode 0 takes the first box and shows picture 1, and mode 1 takes the second box. Modes 2 and 7
// both store "20", taken from neither box.
TEST(SetupApply, CountModeTakesItsBoxAndPicture) {
    struct Case {
        int count_mode;
        const char* count_value;
        int picture;
    };
    const Case cases[] = {{0, "250", 1}, {1, "12", 0}, {2, "20", 0}, {7, "20", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count_mode);
        SettingsOnSlot window("TM-620A", 2);
        window.pending.count_mode = c.count_mode;
        window.pending.count_value = QStringLiteral("999");  // the boxes count, not this
        // The first box is the channel count (mode 0) and the second is the scan count (mode 1).
        const ApplyResult result = window.set({QStringLiteral("250"), QStringLiteral("12")});
        EXPECT_TRUE(result.applied);
        EXPECT_EQ(result.scan_picture, c.picture);
        EXPECT_EQ(window.pending.count_value, QString::fromLatin1(c.count_value));
        EXPECT_EQ(window.applied().count_mode, c.count_mode);
        EXPECT_EQ(window.applied().count_value, QString::fromLatin1(c.count_value));
    }
}

// A count beyond its box (the boxes clamp as they are typed into; this is the last
// guard) is held to the box's range, so a run never sends a count that wraps in 16 bits.
TEST(SetupApply, ACountBeyondItsBoxIsHeldToTheBox) {
    struct Case {
        int count_mode;
        const char* n_channel;
        const char* n_scan;
        const char* count_value;
    };
    // Mode 0 holds the first box to 1 to 2000, and mode 1 holds the second box to 1 to 1000. For
    // example, "-5" becomes "1" and "1001" becomes "1000".
    const Case cases[] = {
        {0, "99999", "1", "2000"}, {0, "40000", "1", "2000"}, {0, "2000", "1", "2000"},
        {0, "0", "1", "1"},        {1, "1", "1001", "1000"},  {1, "1", "-5", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count_mode) + ": " + c.n_channel + " / " + c.n_scan);
        SettingsOnSlot window("TM-620A", 1);
        window.pending.count_mode = c.count_mode;
        window.set({QString::fromLatin1(c.n_channel), QString::fromLatin1(c.n_scan)});
        EXPECT_EQ(window.applied().count_value, QString::fromLatin1(c.count_value));
        EXPECT_EQ(window.pending.count_value, QString::fromLatin1(c.count_value));
    }
}

// The second pair of a 4-wire channel holding a 4-wire function of its own (pasted, or
// left by an older read-back) is set to measure nothing, never sent as 4-wire.
TEST(SetupApply, ASecondPairIsNeverSentAsFourWire) {
    // owner and partner are channel numbers. The partner is the owner plus the card's partner
    // offset, and owner_commands are all the commands expected to concern the owner.
    struct Case {
        const char* what;
        int card;
        int owner;
        const char* owner_function;
        int partner;
        const char* partner_function;
        Commands owner_commands;
    };
    // Card 5 pairs at +5 (2 with 7, 3 with 8), card 3 at +5 (1 with 6), and card 2 at +10 (4 with
    // 14).
    const Case cases[] = {
        {"relay card, channel 7", 5, 2, "4W", 7, "4W", {"rout:scan:func 2,\"FRES\""}},
        {"relay card, partner of a voltage channel",
         5,
         3,
         "DCV",
         8,
         "4W",
         {"rout:scan:func 3,\"VOLT\""}},
        {"thermocouple card, 4-wire RTD",
         3,
         1,
         "FRTD",
         6,
         "FRTD",
         {"rout:scan:func 1,\"TEMP\"", "SENSe:TEMP:TRAN FRTD ,(@1)",
          "SENSe:TEMP:FRTD:TYPE PT100 ,(@1)"}},
        {"20-channel card, second bank", 2, 4, "4W", 14, "4W", {"rout:scan:func 4,\"FRES\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsOnSlot window("TM-620A", c.card);
        // Unticking the other channels among 1 to 10 keeps their commands small. The filter below
        // drops whatever remains.
        for (int n = 1; n <= 10; ++n) {
            if (n != c.owner && n != c.partner) {
                window.untick(n);
            }
        }
        window.choose(c.owner, c.owner_function);
        // An RTD type is set so that a 4-wire RTD owner also sends its type command.
        window.pending.channels[c.owner - 1].temp_type = QStringLiteral("PT100");
        // The partner is forced into a ticked, unlocked 4-wire state that the window would not
        // normally allow.
        PendingChannel& partner = window.pending.channels[c.partner - 1];
        partner.function = QString::fromLatin1(c.partner_function);
        partner.temp_type = QStringLiteral("PT100");
        partner.enabled = 1;
        partner.pair_locked = 0;

        window.set();

        Commands sent = window.bench.sent();
        const std::string partner_command = "rout:scan:func " + std::to_string(c.partner) + ",";
        Commands owner_and_partner;
        // A command concerns the owner if it names the owner in a function command, a channel list
        // or a ",n," field. It concerns the partner if it is the partner's function command or
        // names it in "(@n)". Their order of sending is kept.
        for (const std::string& command : sent) {
            const bool about_owner =
                command.find("," + std::to_string(c.owner) + ",") != std::string::npos ||
                command.find("func " + std::to_string(c.owner) + ",") != std::string::npos ||
                command.find("(@" + std::to_string(c.owner) + ")") != std::string::npos;
            const bool about_partner =
                command.rfind(partner_command, 0) == 0 ||
                command.find("(@" + std::to_string(c.partner) + ")") != std::string::npos;
            if (about_owner || about_partner) {
                owner_and_partner.push_back(command);
            }
        }
        Commands expected = c.owner_commands;
        expected.push_back(partner_command + "\"NONE\"");
        EXPECT_EQ(owner_and_partner, expected);
        // The partner's applied function is also recorded as "NONE".
        EXPECT_EQ(window.channel(c.partner).channel_function, QStringLiteral("NONE"));
    }
}

// A VISA layer in front of the built-in one whose writes fail from the Nth on, as a
// meter that has stopped listening (timeout) or whose link has dropped.
class FailingWrites final : public visa::VisaLibrary {
  public:
    // Holds the inner layer by reference, so the inner layer must outlive this object.
    explicit FailingWrites(visa::VisaLibrary& inner) : inner_(inner) {}

    // A count of 0 turns failing off. Once a count is set, that write and every later one fail
    // with the given status.
    void fail_from(int write, visa::ViStatus status) {
        fail_from_ = write;
        status_ = status;
    }
    // The messages that reached the meter, without their line feeds.
    Commands delivered;

    // Everything except writing is passed straight through, so finding, opening and reading behave
    // exactly as in the wrapped layer.
    visa::ViStatus viOpenDefaultRM(visa::ViSession* rm) override {
        return inner_.viOpenDefaultRM(rm);
    }
    visa::ViStatus viFindRsrc(visa::ViSession rm, const char* e, visa::ViFindList* l,
                              visa::ViUInt32* c, char* d) override {
        return inner_.viFindRsrc(rm, e, l, c, d);
    }
    visa::ViStatus viFindNext(visa::ViFindList l, char* d) override {
        return inner_.viFindNext(l, d);
    }
    visa::ViStatus viOpen(visa::ViSession rm, const char* n, visa::ViAccessMode m, visa::ViUInt32 t,
                          visa::ViSession* s) override {
        return inner_.viOpen(rm, n, m, t, s);
    }
    visa::ViStatus viSetAttribute(visa::ViObject o, visa::ViAttr a, visa::ViAttrState v) override {
        return inner_.viSetAttribute(o, a, v);
    }
    visa::ViStatus viWrite(visa::ViSession s, const visa::ViByte* b, visa::ViUInt32 n,
                           visa::ViUInt32* r) override {
        // Writes are counted only while failing is armed, so anything written before fail_from is
        // not numbered. The failed write reports zero bytes sent.
        if (fail_from_ > 0 && ++writes_ >= fail_from_) {
            *r = 0;
            return status_;
        }
        // The last byte is dropped as the line feed, and n of 0 records an empty message. The
        // message is recorded before forwarding, so only writes that were let through appear.
        delivered.emplace_back(reinterpret_cast<const char*>(b), n > 0 ? n - 1 : 0);
        return inner_.viWrite(s, b, n, r);
    }
    visa::ViStatus viRead(visa::ViSession s, visa::ViByte* b, visa::ViUInt32 n,
                          visa::ViUInt32* r) override {
        return inner_.viRead(s, b, n, r);
    }
    visa::ViStatus viClose(visa::ViObject o) override { return inner_.viClose(o); }

  private:
    visa::VisaLibrary& inner_;
    int fail_from_ = 0;
    int writes_ = 0;
    visa::ViStatus status_ = visa::VI_SUCCESS;
};

struct SetFailure {
    const char* what;
    int card;
    // The write number is counted from when fail_from is armed, so the timer command is write 1.
    int failing_write;  // counted from the timer command, 1
    visa::ViStatus status;
    const char* failed_command;
    const char* reason;    // in the message
    int channels_applied;  // channels whose applied function changed
};

// Gives each parameter a readable name in gtest's failure output.
void PrintTo(const SetFailure& c, std::ostream* out) {
    *out << c.what;
}

class SetupApplyFailure : public ::testing::TestWithParam<SetFailure> {};

// The instrument stops taking commands in the middle of Set: Set stops at that command,
// says which, and applies nothing of what was not sent.
TEST_P(SetupApplyFailure, SetStopsAtTheCommandTheInstrumentDidNotTake) {
    // The bench is assembled by hand here so that FailingWrites can sit between the transport and
    // the built-in layer.
    const SetFailure& c = GetParam();
    VirtualClock clock;
    const std::string name = "USB0::0x1AB1::SIM::INSTR";
    visa::BuiltinVisa builtin(
        {visa::ResourceEntry::simulated_instrument(name, "TM-620A", "SN7", c.card)}, clock);
    FailingWrites visa(builtin);
    InstrumentTables tables;
    ScanTables scan;
    Transport transport(tables, visa, clock);
    testing::bind_slot0(tables, visa, name, QStringLiteral("TM-620A"), c.card);
    // This description is quoted back in the failure message.
    tables.found[0].found_description = QStringLiteral("SN7 -- 10 ch + 10 relay -- 20ch");
    // Every applied function starts as DCV, so a channel that Set applied shows up as ACV.
    for (ChannelSetting& setting : scan.channels[0]) {
        setting.channel_function = QStringLiteral("DCV");
    }
    PendingSetup pending;
    reset_pending_setup(pending, scan.channels[0], tables.slot_table[0], clock.now());
    for (int c = 0; c < 10; ++c) {
        pending.channels[c].function = QStringLiteral("ACV");
    }
    // On card 5 this is relay channel 11, which produces ROUT:CLOS (@101) after ROUT:OPEN.
    pending.channels[10].function = QStringLiteral("NC");  // a relay on card 5
    pending.timer_mode = 1;
    // With timer mode 1, the first command becomes "ROUTe:SCAN:TIMER 2".
    pending.timer_value = QStringLiteral("2");
    // Armed only now, so nothing written during setup is counted.
    visa.fail_from(c.failing_write, c.status);

    const ApplyResult result =
        apply_scan_setup(pending, {}, scan, tables, transport, 0, clock.now());

    EXPECT_FALSE(result.applied);
    EXPECT_TRUE(result.instrument_failed());
    EXPECT_EQ(result.failed_command, QString::fromLatin1(c.failed_command));
    EXPECT_EQ(result.status, c.status);
    EXPECT_NE(result.message, u"Setting Complete");
    // Every write before the failing one reached the meter.
    EXPECT_EQ(static_cast<int>(visa.delivered.size()), c.failing_write - 1);
    // Channels are applied as each one is sent. Example: write 4 is channel 3's command (timer 1,
    // channel 1 is 2, channel 2 is 3), so channels 1 and 2 are applied.
    for (int ch = 0; ch < 10; ++ch) {
        EXPECT_EQ(scan.channels[0][ch].channel_function, ch < c.channels_applied ? u"ACV" : u"DCV")
            << "CH " << ch + 1;
    }
    // The channel timer is applied only once the meter has taken it.
    EXPECT_EQ(scan.setups[0].timer_value, c.failing_write == 1 ? QString() : QStringLiteral("2"));

    // The message names the meter by model and found description, quotes the failed command, gives
    // the reason and suggests reconnecting.
    const QString message = set_failed_message(tables, 0, result);
    EXPECT_TRUE(message.contains(u"TM-620A SN7 -- 10 ch + 10 relay -- 20ch"))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromLatin1(c.failed_command))) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromLatin1(c.reason))) << message.toStdString();
    EXPECT_TRUE(
        message.contains(u"Check the cable or LAN connection, then use Connect to Instrument."));
}

// Card 5 sends 11 writes (the timer and ten channels), then ROUT:OPEN as write 12 and ROUT:CLOS as
// write 13. The last case passes a raw status, and its message falls back to the generic "VISA
// status" wording.
INSTANTIATE_TEST_SUITE_P(
    EveryKindOfCommand, SetupApplyFailure,
    ::testing::Values(SetFailure{"timer, meter silent", 1, 1, visa::VI_ERROR_TMO,
                                 "ROUTe:SCAN:TIMER 2", "timed out", 0},
                      SetFailure{"third channel, link dropped", 1, 4, visa::VI_ERROR_CONN_LOST,
                                 "rout:scan:func 3,\"VOLT:AC\"", "connection was lost", 2},
                      SetFailure{"last channel", 1, 11, visa::VI_ERROR_TMO,
                                 "rout:scan:func 10,\"VOLT:AC\"", "timed out", 9},
                      SetFailure{"opening the relays", 5, 12, visa::VI_ERROR_CONN_LOST, "ROUT:OPEN",
                                 "connection was lost", 10},
                      SetFailure{"closing the relays", 5, 13, visa::status(0xBFFF005F),
                                 "ROUT:CLOS (@101)", "VISA status", 10}));

// Timer mode 0 ignores the box and sends 0.5. Mode 1 sends the box text as written. The scan type
// and the interval fields are copied without being sent.
TEST(SetupApply, ChannelTimerAndIntervalFields) {
    struct Case {
        int timer_mode;
        const char* timer_value;
        const char* sent;
    };
    const Case cases[] = {{0, "2", "ROUTe:SCAN:TIMER 0.5"},
                          {1, "1.25", "ROUTe:SCAN:TIMER 1.25"},
                          {1, "3600", "ROUTe:SCAN:TIMER 3600"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timer_value);
        SettingsOnSlot window("TM-620A", 1);
        window.pending.scan_type = QStringLiteral("STEP");
        window.pending.timer_mode = c.timer_mode;
        window.pending.timer_value = QString::fromLatin1(c.timer_value);
        window.pending.interval_mode = 1;
        window.pending.scan_interval = QStringLiteral("2.5");
        window.set();
        ASSERT_FALSE(window.bench.sent().empty());
        EXPECT_EQ(window.bench.sent().front(), c.sent);
        const ScanSetup& applied = window.applied();
        EXPECT_EQ(applied.scan_type, QStringLiteral("STEP"));
        EXPECT_EQ(applied.timer_mode, c.timer_mode);
        // The applied timer is the text after the 17-character "ROUTe:SCAN:TIMER " prefix, so mode
        // 0 stores "0.5".
        EXPECT_EQ(applied.timer_value, QString::fromLatin1(c.sent).mid(17));
        EXPECT_EQ(applied.interval_mode, 1);
        EXPECT_EQ(applied.scan_interval, QStringLiteral("2.5"));
    }
}

// A disabled time is replaced by now, and the order is compared only when both times are enabled.
// Example: with only start enabled at 10:00 on the 3rd, stop becomes now (the 2nd, 14:30:05),
// which is earlier, yet Set still succeeds. Equal times pass.
TEST(SetupApply, TimeCheck) {
    const QDateTime nine(QDate(2026, 3, 3), QTime(9, 0));
    const QDateTime ten(QDate(2026, 3, 3), QTime(10, 0));
    struct Case {
        const char* what;
        int start_enabled;
        QDateTime start;
        int stop_enabled;
        QDateTime stop;
        bool applied;
    };
    const Case cases[] = {
        {"stop before start", 1, ten, 1, nine, false},
        {"equal times pass", 1, ten, 1, ten, true},
        {"stop after start", 1, nine, 1, ten, true},
        {"only start: the stop time becomes now", 1, ten, 0, nine, true},
        {"only stop: the start time becomes now", 0, ten, 1, nine, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsOnSlot window("TM-620A", 1);
        window.pending.start_time_enabled = c.start_enabled;
        window.pending.start_time = c.start;
        window.pending.stop_time_enabled = c.stop_enabled;
        window.pending.stop_time = c.stop;
        window.pending.count_mode = 1;
        window.untick(4);
        // Count mode 1 takes the second box, "30".
        const ApplyResult result = window.set({QStringLiteral("1"), QStringLiteral("30")});

        EXPECT_EQ(result.applied, c.applied);
        // Fields before the check are copied and the timer goes out either way.
        EXPECT_EQ(window.applied().count_value, QStringLiteral("30"));
        EXPECT_EQ(window.pending.start_time, c.start_enabled ? c.start : window.now);
        EXPECT_EQ(window.pending.stop_time, c.stop_enabled ? c.stop : window.now);
        if (c.applied) {
            EXPECT_EQ(result.message, QStringLiteral("Setting Complete"));
            EXPECT_EQ(window.applied().start_time_enabled, c.start_enabled);
            EXPECT_EQ(window.applied().start_time, window.pending.start_time);
            EXPECT_EQ(window.applied().stop_time, window.pending.stop_time);
            EXPECT_EQ(window.channel(4).channel_function, QStringLiteral("NONE"));
        } else {
            EXPECT_EQ(result.message, QStringLiteral("ERROR Time Set!."));
            // On a failed time check only the timer has gone out. No channel or time field has
            // been applied.
            EXPECT_EQ(window.bench.sent(), (Commands{"ROUTe:SCAN:TIMER 0.5"}));
            EXPECT_EQ(window.applied().start_time_enabled, 0);
            EXPECT_EQ(window.channel(4).channel_function, QStringLiteral("DCV"));
        }
    }
}

TEST(SetupApply, NotScannedPairLockedAndReleasedChannels) {
    // A 10-channel card; channel 1 is 4-wire, so channel 6 is its partner.
    SettingsOnSlot window("TM-620A", 1, {"rout:scan:func 1,\"FRES\"", "rout:scan:func 9,\"NONE\""});
    ASSERT_EQ(window.pending.channels[5].function, QStringLiteral("NONE"));
    ASSERT_EQ(window.pending.channels[5].pair_locked, 1);
    ASSERT_EQ(window.pending.channels[8].pair_locked, 1);
    window.untick(3);          // was DCV: unticked, not locked
    window.choose(9, "FREQ");  // pair-locked "NONE" given a real function, still unticked
    window.choose(2, "2W");    // ticked: its function is sent whatever it was

    window.set();

    // Channel 6 is locked and still "NONE", so it is skipped. Channel 9 was given a real function
    // and is sent despite having been locked. Channel 3 is unticked and goes out as "NONE".
    EXPECT_EQ(window.bench.sent(),
              (Commands{"ROUTe:SCAN:TIMER 0.5", "rout:scan:func 1,\"FRES\"",
                        "rout:scan:func 2,\"RES\"", "rout:scan:func 3,\"NONE\"",
                        "rout:scan:func 4,\"VOLT\"", "rout:scan:func 5,\"VOLT\"",
                        "rout:scan:func 7,\"VOLT\"", "rout:scan:func 8,\"VOLT\"",
                        "rout:scan:func 9,\"FREQ\"", "rout:scan:func 10,\"VOLT\"", "ROUT:OPEN"}));
    EXPECT_EQ(window.channel(3).channel_function, QStringLiteral("NONE"));
    EXPECT_EQ(window.channel(6).channel_function, QStringLiteral("NONE"));
    EXPECT_EQ(window.channel(9).channel_function, QStringLiteral("FREQ"));
}

// TM-620A writes the channel as ",(@n)" and DM-3000 as ",@n". Thermistors use the
// TEMP:TRAN:<function>:TYPE path. DM-3000 names every RTD type under RTD:TYPE and sends no
// transducer command for TRTD or thermistors.
TEST(SetupApply, TransducerCommandsByFunctionAndDialect) {
    struct Case {
        const char* model;
        const char* function;
        const char* type;
        Commands commands;  // after the function command of channel 2
    };
    const Case cases[] = {
        {"TM-620A",
         "RTD",
         "PT100",
         {"SENSe:TEMP:TRAN RTD ,(@2)", "SENSe:TEMP:RTD:TYPE PT100 ,(@2)"}},
        {"TM-620A",
         "TRTD",
         "D100",
         {"SENSe:TEMP:TRAN TRTD ,(@2)", "SENSe:TEMP:TRTD:TYPE D100 ,(@2)"}},
        {"TM-620A",
         "FRTD",
         "F100",
         {"SENSe:TEMP:TRAN FRTD ,(@2)", "SENSe:TEMP:FRTD:TYPE F100 ,(@2)"}},
        {"TM-620A",
         "FTH",
         "5000",
         {"SENSe:TEMP:TRAN FTH ,(@2)", "SENSe:TEMP:TRAN:FTH:TYPE 5000 ,(@2)"}},
        {"TM-620A",
         "THER",
         "2252",
         {"SENSe:TEMP:TRAN THER ,(@2)", "SENSe:TEMP:TRAN:THER:TYPE 2252 ,(@2)"}},
        {"TM-620A", "TCOUPL", "B", {"SENSe:TCOuple:TYPE B ,(@2)"}},
        {"DM-3000", "RTD", "PT385", {"SENSe:TEMP:TRAN RTD ,@2", "SENSe:TEMP:RTD:TYPE PT385 ,@2"}},
        {"DM-3000", "FRTD", "USER", {"SENSe:TEMP:TRAN FRTD ,@2", "SENSe:TEMP:RTD:TYPE USER ,@2"}},
        {"DM-3000", "TCOUPL", "T", {"SENSe:TCOuple:TYPE T ,@2"}},
        {"DM-3000", "TRTD", "PT100", {}},
        {"DM-3000", "FTH", "2252", {}},
        {"DM-3000", "THER", "2252", {}},
        {"TM-620A", "DCV", "K", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.function);
        // Card 3 with every channel reading back "NONE".
        SettingsOnSlot window(c.model, 3, none_of(1, 10));
        for (int n = 1; n <= 10; ++n) {
            // Locked "NONE" channels are skipped by Set, so only channel 2 produces commands.
            window.pending.channels[n - 1].pair_locked = 1;  // keep the others silent
        }
        PendingChannel& two = window.pending.channels[1];
        two.function = QString::fromLatin1(c.function);
        two.temp_type = QString::fromLatin1(c.type);
        two.enabled = 1;
        two.pair_locked = 0;

        window.set();

        // The function command is built with translate_function, so the expectation follows the
        // mapping under test.
        const Commands expected =
            joined({{"ROUTe:SCAN:TIMER 0.5",
                     "rout:scan:func 2," + translate_function(two.function).toStdString()},
                    c.commands,
                    {"ROUT:OPEN"}});
        EXPECT_EQ(window.bench.sent(), expected);
        // The meter took the transducer.
        visa::SimulatedInstrument& meter = window.bench.instrument();
        // Cases that send no transducer command are not checked on the meter.
        if (two.function == u"TCOUPL") {
            EXPECT_EQ(meter.channel_function(2), "\"TCO\"");
        } else if (!c.commands.empty()) {
            EXPECT_EQ(meter.channel_function(2), "\"TEMP\"");
            EXPECT_EQ(meter.transducer(2), c.function);
        }
    }
}

// Relay channel n is addressed as 100 + (n - 10), so channel 11 is @101 and channel 20 is @110.
// ROUT:OPEN always goes out first. Then a single ROUT:CLOS lists the closed relays in ascending
// order, or is left out when none is closed. An unticked relay is sent as "NONE" with the channels
// yet still closes.
TEST(SetupApply, RelayCard) {
    struct Case {
        const char* what;
        std::vector<int> closed;  // channel numbers showing "NC"
        int unticked;             // relay channel whose box is cleared (0: none)
        Commands after_channels;
    };
    const Case cases[] = {
        {"three closed", {11, 14, 20}, 0, {"ROUT:OPEN", "ROUT:CLOS (@101,104,110)"}},
        {"none closed", {}, 0, {"ROUT:OPEN"}},
        {"an unticked closed relay stays closed", {12}, 12, {"ROUT:OPEN", "ROUT:CLOS (@102)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Relay 105 (channel 15) is closed at the front panel so that the read-back shows NC.
        // Every relay is then set explicitly, so channel 15 opens unless the case lists it.
        SettingsOnSlot window("TM-620A", 5, {"ROUT:CLOS (@105)"});
        ASSERT_EQ(window.pending.channels[14].function, QStringLiteral("NC"));
        for (int n = 11; n <= 20; ++n) {
            const bool closed = std::find(c.closed.begin(), c.closed.end(), n) != c.closed.end();
            window.choose(n, closed ? "NC" : "NO");
        }
        if (c.unticked != 0) {
            window.untick(c.unticked);
        }

        window.set();

        Commands expected = {"ROUTe:SCAN:TIMER 0.5"};
        for (int n = 1; n <= 10; ++n) {
            expected.push_back("rout:scan:func " + std::to_string(n) + ",\"VOLT\"");
        }
        if (c.unticked != 0) {
            expected.push_back("rout:scan:func " + std::to_string(c.unticked) + ",\"NONE\"");
        }
        expected.insert(expected.end(), c.after_channels.begin(), c.after_channels.end());
        EXPECT_EQ(window.bench.sent(), expected);
        for (int n = 11; n <= 20; ++n) {
            const bool closed = std::find(c.closed.begin(), c.closed.end(), n) != c.closed.end();
            EXPECT_EQ(window.bench.instrument().relay_closed(n), closed) << n;
        }
    }
}

TEST(SetupApply, DivisionOffsetAndColourInACommaLocale) {
    // The default locale is changed for the whole test and set to the C locale at the end.
    QLocale::setDefault(QLocale(QLocale::German));
    struct Case {
        const char* text;
        const char* prefix;
        const char* stored;
        double value;
    };
    // The division text times its prefix factor is stored as point-decimal text, with an E
    // exponent for small magnitudes. For example, "5" with "u" is stored as "5E-06". Both "0,5"
    // and "1.5" are read as decimals, and text that is not a number stores "0".
    const Case cases[] = {
        {"5", "K", "5000", 5000},   {"5", "(none)", "5", 5},       {"5", "u", "5E-06", 5e-6},
        {"2", "m", "0.002", 0.002}, {"0,5", "(none)", "0.5", 0.5}, {"1.5", "M", "1500000", 1.5e6},
        {"abc", "(none)", "0", 0},  {"-3", "n", "-3E-09", -3e-9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + c.prefix);
        SettingsOnSlot window("TM-620A", 1);
        PendingChannel& one = window.pending.channels[0];
        one.division_text = QString::fromLatin1(c.text);
        one.division_prefix = QString::fromLatin1(c.prefix);
        one.offset_text = QStringLiteral("0,25 V");
        one.color = rgb_value(1, 2, 3);
        window.set();
        EXPECT_EQ(window.channel(1).division, QString::fromLatin1(c.stored));
        // The stored text must read back through leading_number, which accepts only a point, to
        // the same value.
        EXPECT_DOUBLE_EQ(leading_number(window.channel(1).division), c.value);
        // The offset is stored as typed, comma and unit included.
        EXPECT_EQ(window.channel(1).offset, QStringLiteral("0,25 V"));
        EXPECT_EQ(window.channel(1).channel_color, rgb_value(1, 2, 3));
        EXPECT_EQ(window.bench.sent().front(), "ROUTe:SCAN:TIMER 0.5");
    }
    QLocale::setDefault(QLocale::c());
}

}  // namespace
}  // namespace quillon
