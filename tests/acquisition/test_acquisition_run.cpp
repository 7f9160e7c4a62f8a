#include "acquisition/acquisition_run.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/program_state.h"
#include "acquisition/run_clock.h"
#include "instrument/binding.h"
#include "instrument/builtin_visa.h"
#include "instrument/discovery.h"
#include "instrument/transport.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/program_folder.h"
#include "records/record_database.h"
#include "records/record_files.h"
#include "scan/channel_readback.h"
#include "support/fixed_folder.h"
#include "support/foreign_write_lock.h"
#include "support/logging_visa.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_event_pump.h"
#include "support/virtual_clock.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using testing::LoggingVisa;
using testing::Sent;
using visa::BuiltinVisa;
using visa::ResourceEntry;
using visa::ViByte;
using visa::ViSession;
using visa::ViStatus;
using visa::ViUInt32;

// The main window's part, without a window: what would be shown is recorded.
class RecordingHost final : public RunHost {
  public:
    void contral_enable() override { states.push_back("enable"); }
    void contral_disable() override { states.push_back("disable"); }
    void enter_run_state() override { states.push_back("run"); }
    void enter_idle_state() override { states.push_back("idle"); }
    void enable_recovery_controls() override { states.push_back("recovery"); }
    void show_slot_tab(int) override {}
    void select_channel_tab(int) override {}
    void show_data(int slot) override { shown_tables.push_back(slot); }
    void show_run_notice(const QString& text) override { notices.push_back(text); }
    void show_slot_reconnecting(int slot, bool reconnecting) override {
        reconnecting_calls.emplace_back(slot, reconnecting);
    }
    void show_scan(const Scan& scan) override {
        cells[scan.slot] = scan.readings;
        if (scan.scan_number == 1) {
            first_scan_time[scan.slot] = scan.time_text;
        }
    }

    std::vector<std::string> states;
    std::vector<QString> notices;
    std::vector<std::pair<int, bool>> reconnecting_calls;
    std::vector<int> shown_tables;
    std::array<std::array<QString, kMaxChannels>, kSlotTableSize> cells{};
    std::array<QString, kSlotTableSize> first_scan_time{};
};

// The graph's part: every scan it is handed.
class RecordingGraph final : public GraphOperations {
  public:
    void prepare_for_run() override {}
    void reset_trace_origin(int) override {}
    void take_scan(const Scan& scan) override { scans.push_back(scan); }
    void refresh_graph() override {}
    void clear_and_rebuild() override {}
    void update_axis_labels() override {}
    void mark_gap(int slot) override { gaps.push_back({slot, scans.size()}); }

    std::vector<Scan> scans;
    // A gap marked for the slot, and how many scans the graph had been handed by then.
    std::vector<std::pair<int, std::size_t>> gaps;
};

const std::string kTen = "USB0::1::TEN::INSTR";
const std::string kTwenty = "USB0::2::TWENTY::INSTR";

class AcquisitionRunTest : public ::testing::Test {
  protected:
    AcquisitionRunTest()
        : clock_(QDateTime(QDate(2026, 3, 14), QTime(9, 30, 0))),
          builtin_({ResourceEntry::simulated_instrument(kTen, "TM-610A", "TEN", 1),
                    ResourceEntry::simulated_instrument(kTwenty, "DM-3058E", "TWENTY", 2)},
                   clock_),
          visa_(builtin_, clock_),
          transport_(state_.instruments, visa_, clock_),
          folder_(dir_.path()),
          records_(folder_),
          run_(state_, transport_, clock_, events_, dialogs_, records_, host_, graph_) {
        QDir(dir_.path()).mkdir(QStringLiteral("db"));
        QLocale::setDefault(QLocale::c());
        events_.set_wait_hook(
            [this](std::chrono::milliseconds timeout) { clock_.advance(timeout); });
        state_.apply_startup_defaults(clock_.now(), QLocale::c());
    }

    // Discovers both meters and binds the ticked ones (0 = ten channels, 1 = twenty).
    void bind(std::initializer_list<int> rows) {
        discover_instruments(state_.instruments, transport_);
        RowTicks ticks{};
        for (int row : rows) {
            ticks[row] = true;
        }
        bind_ticked_rows(state_.instruments, state_.instruments.found_count, ticks);
        state_.apply_binding_defaults(true, clock_.now(), QLocale::c());
        for (int slot = 0; slot < state_.instruments.found_count; ++slot) {
            meter_scan_func(state_.scan, state_.instruments, transport_, slot);
        }
    }

    // Presses Stop once `done` holds, checked at every pass of control to the event loop.
    void stop_when(std::function<bool()> done) {
        events_.set_hook([this, done] {
            if (run_.running() && !run_.stopping() && done()) {
                run_.stop_run();
            }
        });
    }

    std::vector<RecordRow> stored_rows(const QString& name) {
        RecordDatabase database;
        EXPECT_TRUE(database.open(QDir(dir_.path()).filePath("db/" + name + ".mdb")).ok());
        auto rows = database.rows_after(0, 1000000);
        EXPECT_TRUE(rows.ok()) << rows.error().toStdString();
        return rows.value();
    }

    std::vector<QString> shown() { return dialogs_.texts(); }

    // The run ended through the instrument-failure path: one message that starts with
    // "Timeout", names the instrument and what it did and says what to do, then the end.
    void expect_failure_then_end(const QString& what) {
        const std::vector<QString> texts = shown();
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_TRUE(texts[0].startsWith(QStringLiteral("Timeout: The instrument TEN -- 10ch ") +
                                        what + QStringLiteral(".")))
            << texts[0].toStdString();
        EXPECT_TRUE(texts[0].contains(QStringLiteral("Connect to Instrument")));
        EXPECT_EQ(texts[1], QStringLiteral("End of Job."));
        EXPECT_EQ(host_.states.back(), "recovery");
    }

    QTemporaryDir dir_;
    VirtualClock clock_;
    testing::ScriptedDialogs dialogs_;
    ScriptedEventPump events_;
    ProgramState state_;
    BuiltinVisa builtin_;
    LoggingVisa visa_;
    Transport transport_;
    FixedFolder folder_;
    RecordFiles records_;
    RecordingHost host_;
    RecordingGraph graph_;
    AcquisitionRun run_;
};

TEST_F(AcquisitionRunTest, UntilStoppedScansEveryIntervalAfterTheFetch) {
    bind({0});
    stop_when([this] { return state_.scan_number[0] >= 4; });

    run_.start_run();

    // The scan count is sent once, then each scan is started, polled and fetched.
    const auto messages = visa_.messages(kTen);
    const auto first_count =
        std::find(messages.begin(), messages.end(), std::string("rout:scan:count 10"));
    ASSERT_NE(first_count, messages.end());
    EXPECT_EQ(visa_.count(kTen, "rout:scan:count 10"), 1);
    EXPECT_EQ(*(first_count + 1), "rout:scan:SCAN");
    EXPECT_EQ(*(first_count + 2), "rout:scan:state?");
    EXPECT_EQ(visa_.count(kTen, "fetch?"), 4);

    // Each new scan starts at least 0.5 s after the previous fetch's readings arrived,
    // 50 ms after "fetch?" was written.
    std::chrono::milliseconds last_fetch{-1};
    for (const Sent& sent : visa_.sent(kTen)) {
        if (sent.message == "fetch?") {
            last_fetch = sent.at;
        } else if (sent.message == "rout:scan:SCAN" && last_fetch.count() >= 0) {
            EXPECT_GE(sent.at - last_fetch, 550ms);
            EXPECT_LE(sent.at - last_fetch, 650ms) << "the wait ends when the interval has passed";
        }
    }
    EXPECT_GT(events_.waits(), 0) << "waiting for the interval sleeps instead of spinning";

    // Rows in the data table and the record file, numbered from 1, time texts in seconds.
    ASSERT_EQ(state_.value_grid[0].size(), 4);
    EXPECT_EQ(state_.value_grid[0].at(3).scan_number, 4);
    const auto rows = stored_rows("Record1");
    ASSERT_EQ(rows.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i].num(), QString::number(i + 1));
        EXPECT_EQ(rows[i].time(), state_.value_grid[0].at(i).time_text);
        EXPECT_EQ(rows[i].channel(0), state_.value_grid[0].at(i).readings[0]);
        EXPECT_TRUE(rows[i].channel(0).startsWith('+') || rows[i].channel(0).startsWith('-'));
    }
    EXPECT_EQ(rows[0].time().size(), 19) << "no milliseconds when timed from the fetch";
    EXPECT_EQ(host_.first_scan_time[0], rows[0].time());
    EXPECT_EQ(host_.cells[0][9], state_.value_grid[0].at(3).readings[9]);
    EXPECT_EQ(shown(), std::vector<QString>{QStringLiteral("End of Job.")});
}

TEST_F(AcquisitionRunTest, PeriodScanTimesFromTheStartWithMilliseconds) {
    bind({0});
    state_.scan.setups[0].interval_mode = 1;
    state_.scan.setups[0].scan_interval = QStringLiteral("2");
    stop_when([this] { return state_.scan_number[0] >= 3; });

    run_.start_run();

    std::vector<std::chrono::milliseconds> starts;
    for (const Sent& sent : visa_.sent(kTen)) {
        if (sent.message == "rout:scan:SCAN") {
            starts.push_back(sent.at);
        }
    }
    ASSERT_GE(starts.size(), 3u);
    EXPECT_GE(starts[1] - starts[0], 2000ms);
    EXPECT_LE(starts[1] - starts[0], 2100ms) << "timed from the start, not from the fetch";
    EXPECT_EQ(state_.value_grid[0].at(0).time_text.size(), 23) << "time texts carry milliseconds";
}

TEST_F(AcquisitionRunTest, AfterNScansTheRunEnds) {
    bind({0});
    state_.scan.setups[0].count_mode = 1;
    state_.scan.setups[0].count_value = QStringLiteral("3");

    run_.start_run();

    EXPECT_EQ(visa_.count(kTen, "rout:scan:count 10"), 1);
    EXPECT_EQ(visa_.count(kTen, "fetch?"), 3);
    EXPECT_EQ(state_.scan_number[0], 3);
    EXPECT_EQ(stored_rows("Record1").size(), 3u);
    EXPECT_EQ(shown(), std::vector<QString>{QStringLiteral("End of Job.")});
    EXPECT_EQ(host_.states.back(), "idle");
}

TEST_F(AcquisitionRunTest, AfterNChannelReadingsOneLongScanGivesAPartialLastRow) {
    bind({0});
    state_.scan.setups[0].count_mode = 0;
    state_.scan.setups[0].count_value = QStringLiteral("25");

    run_.start_run();

    EXPECT_EQ(visa_.count(kTen, "rout:scan:count 25"), 1);
    EXPECT_EQ(visa_.count(kTen, "rout:scan:SCAN"), 1);
    EXPECT_EQ(visa_.count(kTen, "fetch?"), 1);
    const ScanRowTable& table = state_.value_grid[0];
    ASSERT_EQ(table.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(table.at(i).scan_number, i + 1);
        EXPECT_FALSE(table.at(i).time_text.isEmpty()) << "a time text for every row";
    }
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(table.at(2).readings[c] == QStringLiteral(" "), c >= 5) << c;
    }
    EXPECT_EQ(stored_rows("Record1").size(), 3u);
    EXPECT_EQ(shown(), std::vector<QString>{QStringLiteral("End of Job.")});
}

TEST_F(AcquisitionRunTest, StartTimeAheadHoldsOnlyItsSlot) {
    bind({0, 1});
    state_.scan.setups[1].start_time_enabled = 1;
    state_.scan.setups[1].start_time = clock_.now().addSecs(3600);
    stop_when([this] { return state_.scan_number[1] >= 1; });

    run_.start_run();

    // The first slot scanned all along; the second sent its first start only after the
    // hour had passed.
    const std::chrono::milliseconds hour = 3600s;
    for (const Sent& sent : visa_.sent(kTwenty)) {
        if (sent.message == "rout:scan:SCAN") {
            EXPECT_GE(sent.at, hour);
        }
    }
    EXPECT_GT(state_.scan_number[0], 100);
    EXPECT_EQ(state_.scan_number[1], 1);
}

TEST_F(AcquisitionRunTest, WaitingForAStartTimeSleepsInsteadOfSpinning) {
    bind({0});
    state_.scan.setups[0].start_time_enabled = 1;
    state_.scan.setups[0].start_time = clock_.now().addSecs(3600);
    stop_when([this] { return state_.scan_number[0] >= 1; });

    run_.start_run();

    // An hour of waiting takes a few thousand wake-ups at most (one a second), not one
    // pass per event-loop turn.
    EXPECT_LE(events_.waits(), 3700);
    EXPECT_EQ(state_.scan_number[0], 1);
}

TEST_F(AcquisitionRunTest, StopTimeAlreadyPassedEndsTheRunInTheFirstPass) {
    bind({0});
    state_.scan.setups[0].stop_time_enabled = 1;
    state_.scan.setups[0].stop_time = clock_.now().addSecs(-60);

    run_.start_run();

    EXPECT_EQ(visa_.count(kTen, "rout:scan:SCAN"), 1) << "the first pass still starts a scan";
    EXPECT_EQ(visa_.count(kTen, "fetch?"), 0) << "which is never fetched";
    EXPECT_EQ(shown(), std::vector<QString>{QStringLiteral("End of Job.")});
}

TEST_F(AcquisitionRunTest, ASlotThatFinishesLeavesTheOtherRunning) {
    bind({0, 1});
    state_.scan.setups[0].count_mode = 1;
    state_.scan.setups[0].count_value = QStringLiteral("2");
    stop_when([this] { return state_.scan_number[1] >= 6; });

    run_.start_run();

    EXPECT_EQ(state_.scan_number[0], 2);
    EXPECT_EQ(state_.scan_number[1], 6);
    EXPECT_EQ(stored_rows("Record2").size(), 6u);
}

TEST_F(AcquisitionRunTest, SlotWithoutChannelsGetsNoCountButTakesPart) {
    bind({0, 1});
    for (int c = 0; c < 20; ++c) {
        state_.scan.channels[1][c].channel_function = QStringLiteral("NONE");
    }
    ASSERT_EQ(visa_.sent(kTwenty).empty(), false);
    // The read-back would bring the instrument's functions back: set them there too.
    for (int n = 1; n <= 20; ++n) {
        transport_.send_command(QStringLiteral("rout:scan:func %1,\"NONE\"").arg(n), 1);
    }
    stop_when([this] { return state_.scan_number[0] >= 2; });

    run_.start_run();

    EXPECT_EQ(visa_.count(kTwenty, "rout:scan:count 0"), 0);
    for (const std::string& message : visa_.messages(kTwenty)) {
        EXPECT_NE(message.rfind("rout:scan:count", 0), 0u) << message;
    }
    EXPECT_GT(visa_.count(kTwenty, "rout:scan:SCAN"), 0);
    EXPECT_EQ(state_.scan_number[1], 0);
    EXPECT_EQ(state_.scan_number[0], 2);
}

TEST_F(AcquisitionRunTest, NoScanFunctionAnywhere) {
    bind({0});
    for (int n = 1; n <= 10; ++n) {
        transport_.send_command(QStringLiteral("rout:scan:func %1,\"NONE\"").arg(n), 0);
        state_.scan.channels[0][n - 1].channel_function = QStringLiteral("NONE");
    }

    run_.start_run();

    EXPECT_EQ(shown(), std::vector<QString>{QStringLiteral("No scan function")});
    EXPECT_EQ(visa_.count(kTen, "rout:scan:SCAN"), 0);
    EXPECT_EQ(host_.states.back(), "idle");
}

TEST_F(AcquisitionRunTest, MissingRecordFolderStopsBeforeAnyCommand) {
    bind({0});
    ASSERT_TRUE(QDir(dir_.path()).rmdir(QStringLiteral("db")));

    run_.start_run();

    ASSERT_EQ(shown().size(), 1u);
    EXPECT_TRUE(
        shown()[0].startsWith(QStringLiteral("The record file \"Record1\" (%1) cannot be used: ")
                                  .arg(records_.db_path(0))))
        << shown()[0].toStdString();
    EXPECT_TRUE(shown()[0].endsWith(QStringLiteral("then press Start again.")));
    EXPECT_EQ(visa_.count(kTen, "rout:scan:count 10"), 0);
    EXPECT_EQ(host_.states.back(), "run") << "the run state stays until Stop";
}

// A record file the run cannot use: the message says which file and why, in the words
// the record file's own check gives, not a bare "error".
TEST_F(AcquisitionRunTest, AnUnusableRecordFileIsNamedWithItsReason) {
    const QString path = QDir(dir_.path()).filePath(QStringLiteral("db/Record1.mdb"));
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"not a database",
         [&] {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(QByteArray(4096, '\x5a'));
         }},
        {"a trigger",
         [&] {
             ASSERT_TRUE(RecordDatabase::create(path).ok());
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
             EXPECT_EQ(sqlite3_exec(db,
                                    "CREATE TRIGGER swallow BEFORE INSERT ON DATA BEGIN "
                                    "SELECT RAISE(IGNORE); END",
                                    nullptr, nullptr, nullptr),
                       SQLITE_OK);
             sqlite3_close(db);
         }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        QFile::remove(path);
        make();
        dialogs_.clear_messages();
        bind({0});

        run_.start_run();

        RecordDatabase check;
        const QString reason = check.open(path).error();
        ASSERT_FALSE(reason.isEmpty());
        ASSERT_EQ(shown().size(), 1u);
        EXPECT_TRUE(shown()[0].contains(path)) << shown()[0].toStdString();
        EXPECT_TRUE(shown()[0].contains(reason)) << shown()[0].toStdString();
        EXPECT_EQ(visa_.count(kTen, "rout:scan:count 10"), 0);
        run_.stop_run();
    }
}

TEST_F(AcquisitionRunTest, IntervalAcrossMidnightEndsOnTime) {
    clock_.set_now(QDateTime(QDate(2026, 3, 14), QTime(23, 59, 58)));
    bind({0});
    state_.scan.setups[0].scan_interval = QStringLiteral("3");
    stop_when([this] { return state_.scan_number[0] >= 3; });

    run_.start_run();

    std::vector<std::chrono::milliseconds> starts;
    std::chrono::milliseconds last_fetch{0};
    for (const Sent& sent : visa_.sent(kTen)) {
        if (sent.message == "fetch?") {
            last_fetch = sent.at;
        } else if (sent.message == "rout:scan:SCAN" && last_fetch.count() > 0) {
            EXPECT_LE(sent.at - last_fetch, 3100ms) << "no hour-long stall at midnight";
        }
    }
    EXPECT_EQ(state_.scan_number[0], 3);
}

TEST_F(AcquisitionRunTest, NextRunWaitsForTheIntervalSinceTheLastFetch) {
    bind({0});
    state_.scan.setups[0].scan_interval = QStringLiteral("5");
    stop_when([this] { return state_.value_grid[0].appended() >= 1; });
    run_.start_run();
    std::chrono::milliseconds last_fetch{0};
    for (const Sent& sent : visa_.sent(kTen)) {
        if (sent.message == "fetch?") {
            last_fetch = sent.at;
        }
    }

    run_.start_run();

    std::chrono::milliseconds second_run_start{0};
    for (const Sent& sent : visa_.sent(kTen)) {
        if (sent.message == "rout:scan:SCAN" && sent.at > last_fetch) {
            second_run_start = sent.at;
            break;
        }
    }
    EXPECT_GE(second_run_start - last_fetch, 5000ms);
    // The second run continues the file's numbering.
    const auto rows = stored_rows("Record1");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].num(), QStringLiteral("2"));
    EXPECT_EQ(state_.scan_number[0], 2) << "the scan is shown with its number in the file";
}

TEST_F(AcquisitionRunTest, InstrumentThatStopsAnsweringEndsTheRunWithTimeout) {
    bind({0});
    stop_when([this] {
        if (state_.scan_number[0] == 3) {
            builtin_.simulated(kTen)->faults().silent_from_query =
                builtin_.simulated(kTen)->query_count() + 1;
        }
        return false;
    });

    run_.start_run();

    expect_failure_then_end(QStringLiteral("did not answer \"rout:scan:state?\""));
    EXPECT_EQ(stored_rows("Record1").size(), 3u) << "every scan stored before the fault is kept";
    EXPECT_FALSE(records_.is_open(0));
    // Left with the recovery controls: disabled, then connect, exit and settings on.
    ASSERT_GE(host_.states.size(), 2u);
    EXPECT_EQ(host_.states[host_.states.size() - 2], "disable");
    EXPECT_EQ(host_.states.back(), "recovery");
}

TEST_F(AcquisitionRunTest, InstrumentSilentAtTheStartEndsBeforeAnyScan) {
    bind({0});
    builtin_.simulated(kTen)->faults().silent_from_query =
        builtin_.simulated(kTen)->query_count() + 1;

    run_.start_run();

    expect_failure_then_end(QStringLiteral("did not answer while its channels were read back"));
    EXPECT_EQ(visa_.count(kTen, "rout:scan:SCAN"), 0);
    EXPECT_EQ(visa_.count(kTen, "rout:scan:count 10"), 0);
    EXPECT_EQ(host_.states.back(), "recovery");
}

TEST_F(AcquisitionRunTest, CurrentChannelsAreConvertedWithTheirShunt) {
    bind({0});
    state_.scan.channels[0][0].channel_function = QStringLiteral("DCI");
    state_.scan.channels[0][0].shunt_ohms = 10;
    state_.scan.channels[0][0].current_offset = 0.001;
    stop_when([this] { return state_.scan_number[0] >= 1; });

    run_.start_run();

    const QStringList raw = visa_.first_fetch_reply(kTen).split(',');
    ASSERT_EQ(raw.size(), 10);
    const ScanRow& row = state_.value_grid[0].at(0);
    EXPECT_EQ(row.readings[0], QLocale::c().toString(leading_number(raw[0]) / 10 + 0.001, 'g', 15));
    EXPECT_EQ(row.readings[1], raw[1]) << "voltage channels keep the instrument's text";
    EXPECT_EQ(stored_rows("Record1")[0].channel(0), row.readings[0]);
    EXPECT_EQ(host_.cells[0][0], row.readings[0]);
    // The graph plots the current too, not the voltage across the shunt.
    ASSERT_FALSE(graph_.scans.empty());
    EXPECT_DOUBLE_EQ(graph_.scans[0].values[0], leading_number(raw[0]) / 10 + 0.001);
    EXPECT_DOUBLE_EQ(graph_.scans[0].values[1], leading_number(raw[1]));
}

TEST_F(AcquisitionRunTest, CurrentsInACommaLocaleAgreeInTableRecordAndGraph) {
    QLocale::setDefault(QLocale(QLocale::German));
    bind({0});
    state_.scan.channels[0][2].channel_function = QStringLiteral("ACI");
    state_.scan.channels[0][2].shunt_ohms = 0.1;
    state_.scan.channels[0][2].current_offset = 0.002;
    stop_when([this] { return state_.scan_number[0] >= 1; });

    run_.start_run();
    QLocale::setDefault(QLocale::c());

    const QStringList raw = visa_.first_fetch_reply(kTen).split(',');
    ASSERT_EQ(raw.size(), 10);
    const double current = leading_number(raw[2]) / 0.1 + 0.002;
    const ScanRow& row = state_.value_grid[0].at(0);
    EXPECT_FALSE(row.readings[2].contains(u',')) << row.readings[2].toStdString();
    EXPECT_DOUBLE_EQ(leading_number(row.readings[2]), current);
    EXPECT_EQ(host_.cells[0][2], row.readings[2]);
    EXPECT_EQ(stored_rows("Record1")[0].channel(2), row.readings[2]);
    ASSERT_FALSE(graph_.scans.empty());
    EXPECT_DOUBLE_EQ(graph_.scans[0].values[2], current);
}

TEST_F(AcquisitionRunTest, AReplyThatNeverEndsFailsTheRunAndStoresNothing) {
    bind({0});
    visa_.stream_after("fetch?");

    run_.start_run();

    expect_failure_then_end(
        QStringLiteral("sent more in reply to \"fetch?\" than its scans can hold"));
    EXPECT_EQ(state_.scan_number[0], 0);
    EXPECT_EQ(state_.value_grid[0].size(), 0);
    EXPECT_TRUE(stored_rows("Record1").empty()) << "nothing invented is stored";
    // Ten readings need about 200 bytes: the reply is given up after a few kilobytes.
    EXPECT_LE(visa_.endless_reads(), 8);
    EXPECT_EQ(host_.states.back(), "recovery");
}

TEST_F(AcquisitionRunTest, StopWorksWhileALongReplyArrives) {
    bind({0});
    visa_.stream_after("fetch?");
    stop_when([this] { return visa_.endless_reads() >= 2; });

    run_.start_run();

    EXPECT_EQ(visa_.endless_reads(), 2) << "no piece is read after Stop";
    EXPECT_TRUE(stored_rows("Record1").empty());
}

TEST_F(AcquisitionRunTest, ASlotFinishesOnceWhicheverGateComesFirst) {
    // Slot 0 takes one long scan of 200 channel readings and its stop time passes in the
    // middle of it; its fetch must not count it as finished a second time, which would
    // end the run while slot 1 is still scanning.
    bind({0, 1});
    state_.scan.setups[0].count_mode = 0;
    state_.scan.setups[0].count_value = QStringLiteral("200");
    state_.scan.setups[0].stop_time_enabled = 1;
    state_.scan.setups[0].stop_time = clock_.now().addSecs(1);
    stop_when([this] { return state_.scan_number[1] >= 40; });

    run_.start_run();

    EXPECT_GE(state_.scan_number[1], 40) << "the run went on until Stop";
    EXPECT_EQ(shown(), std::vector<QString>{QStringLiteral("End of Job.")});
}

TEST_F(AcquisitionRunTest, TheRunEndsWhenEverySlotHasFinishedInAnyOrder) {
    struct Case {
        int first_count;  // scans of slot 0 (count mode 1)
        int second_stop;  // seconds until slot 1's stop time
    };
    double stored = 0;  // both runs store into Record1 and Record2
    for (const Case c : {Case{2, 30}, Case{40, 2}}) {
        SCOPED_TRACE(c.first_count);
        dialogs_.clear_messages();
        bind({0, 1});
        state_.scan.setups[0].count_mode = 1;
        state_.scan.setups[0].count_value = QString::number(c.first_count);
        state_.scan.setups[1].stop_time_enabled = 1;
        state_.scan.setups[1].stop_time = clock_.now().addSecs(c.second_stop);

        run_.start_run();

        EXPECT_EQ(state_.value_grid[0].appended(), c.first_count) << "counted in the run";
        EXPECT_EQ(state_.scan_number[0], stored + c.first_count) << "numbered in the file";
        stored = state_.scan_number[0];
        EXPECT_GE(state_.value_grid[1].appended(), 1);
        EXPECT_EQ(shown(), std::vector<QString>{QStringLiteral("End of Job.")});
    }
}

// Meters that misbehave in the reply to "fetch?", once (at the third scan) or at every
// scan, delivering like a USB meter (one message) or a LAN socket (a line per read).
// A reply that is not one whole scan of readings ends the run through the
// instrument-failure path; nothing of it is stored, and every row stored before it is
// the meter's own scan on its own channels.
struct HostileFetch {
    const char* name;
    std::function<std::string(const std::string&)> rewrite;
    testing::LoggingVisa::Delivery delivery;
    const char* what;  // what the message says the instrument did
};

void PrintTo(const HostileFetch& c, std::ostream* out) {
    *out << c.name;
}

std::string without_line_end(std::string reply) {
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) {
        reply.pop_back();
    }
    return reply;
}

// The reply with a line feed after its second reading.
std::string line_feed_after_two_readings(const std::string& reply) {
    std::string split = reply;
    split.insert(split.find(',', split.find(',') + 1), "\n");
    return split;
}

class HostileFetchTest : public AcquisitionRunTest,
                         public ::testing::WithParamInterface<std::tuple<HostileFetch, bool>> {};

TEST_P(HostileFetchTest, NothingIsStoredOutOfPlace) {
    const auto& [c, always] = GetParam();
    bind({0});
    if (always) {
        visa_.misreply("fetch?", c.rewrite, -1, c.delivery);
    } else {
        stop_when([this, &c] {
            if (state_.scan_number[0] == 2 && visa_.count(kTen, "fetch?") == 2) {
                visa_.misreply("fetch?", c.rewrite, 1, c.delivery);
            }
            return false;
        });
    }

    run_.start_run();

    expect_failure_then_end(QString::fromLatin1(c.what));
    const int good_scans = always ? 0 : 2;
    const std::vector<RecordRow> rows = stored_rows("Record1");
    ASSERT_EQ(rows.size(), static_cast<size_t>(good_scans));
    EXPECT_EQ(state_.value_grid[0].size(), good_scans);
    EXPECT_EQ(graph_.scans.size(), static_cast<size_t>(good_scans));
    const std::vector<QString> replies = visa_.fetch_replies(kTen);
    ASSERT_GE(replies.size(), rows.size());
    for (size_t k = 0; k < rows.size(); ++k) {
        const QStringList readings = replies[k].split(u',');
        for (int channel = 0; channel < 10; ++channel) {
            EXPECT_EQ(rows[k].channel(channel), readings[channel])
                << "scan " << k + 1 << " channel " << channel + 1;
        }
    }
    EXPECT_EQ(visa_.count(kTen, "fetch?"), good_scans + 1) << "no scan after the fault";
}

using Delivery = testing::LoggingVisa::Delivery;

INSTANTIATE_TEST_SUITE_P(
    AcquisitionRun, HostileFetchTest,
    ::testing::Combine(
        ::testing::Values(HostileFetch{"OneReadingTooFew",
                                       [](const std::string& r) {
                                           const std::string line = without_line_end(r);
                                           return line.substr(0, line.rfind(',')) + "\n";
                                       },
                                       Delivery::WholeMessage,
                                       "sent 9 readings, which is not a whole "
                                       "number of scans of 10 readings "
                                       "in reply to \"fetch?\""},
                          HostileFetch{"OneReadingTooMany",
                                       [](const std::string& r) {
                                           return without_line_end(r) + ",+1.000000E+00\r\n";
                                       },
                                       Delivery::WholeMessage,
                                       "sent 11 readings, which is not a "
                                       "whole number of scans of 10 readings "
                                       "in reply to \"fetch?\""},
                          HostileFetch{"StrayLineBeforeTheReplyInOneMessage",
                                       [](const std::string& r) { return "garbage\n" + r; },
                                       Delivery::WholeMessage,
                                       "sent a reply of more than one line in "
                                       "reply to \"fetch?\""},
                          HostileFetch{"StrayLineBeforeTheReplyOnASocket",
                                       [](const std::string& r) { return "garbage\n" + r; },
                                       Delivery::LineByLine,
                                       "sent \"garbage\" where a reading was due in "
                                       "reply to \"fetch?\""},
                          HostileFetch{"LineFeedInsideTheReply", line_feed_after_two_readings,
                                       Delivery::WholeMessage,
                                       "sent a reply of more than one line in reply to "
                                       "\"fetch?\""},
                          HostileFetch{"LineFeedInsideTheReplyOnASocket",
                                       line_feed_after_two_readings, Delivery::LineByLine,
                                       "sent 2 readings, which is not a whole "
                                       "number of scans of 10 readings "
                                       "in reply to \"fetch?\""}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<HostileFetch, bool>>& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "Always" : "Once");
    });

// An empty line before each reply to "rout:scan:state?": the count never arrives where
// it is read, so polling on would never fetch and never say why.
TEST_F(AcquisitionRunTest, AnEmptyLineBeforeTheStateReplyIsReported) {
    bind({0});
    visa_.misreply(
        "rout:scan:state?", [](const std::string& r) { return "\r\n" + r; }, -1,
        Delivery::LineByLine);

    run_.start_run();

    expect_failure_then_end(
        QStringLiteral("answered \"rout:scan:state?\" with \"\" instead of a reading count"));
    EXPECT_EQ(visa_.count(kTen, "fetch?"), 0);
    EXPECT_TRUE(stored_rows("Record1").empty());
}

// Another program holds the record file's write lock for a while during a run: the run
// never stalls on it, says so once, keeps every scan and stores them in order when the
// file is free; the data table goes on meanwhile.
TEST_F(AcquisitionRunTest, ALockedRecordFileHoldsScansUntilItIsFree) {
    bind({0});
    std::unique_ptr<testing::ForeignWriteLock> lock;
    events_.set_hook([&] {
        if (state_.scan_number[0] == 2 && !lock) {
            lock = std::make_unique<testing::ForeignWriteLock>(records_.db_path(0));
        }
        if (state_.scan_number[0] == 6 && lock) {
            lock.reset();
        }
        if (run_.running() && !run_.stopping() && state_.scan_number[0] >= 8) {
            run_.stop_run();
        }
    });

    run_.start_run();

    EXPECT_EQ(shown(), std::vector<QString>{QStringLiteral("End of Job.")});
    ASSERT_EQ(host_.notices.size(), 2u);
    EXPECT_TRUE(host_.notices[0].contains(QStringLiteral("is locked by another program")));
    EXPECT_TRUE(host_.notices[0].contains(records_.db_path(0)));
    EXPECT_TRUE(host_.notices[1].contains(QStringLiteral("every held scan is stored")));
    const std::vector<RecordRow> rows = stored_rows("Record1");
    ASSERT_EQ(rows.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(rows[i].num(), QString::number(i + 1));
        EXPECT_EQ(rows[i].time(), state_.value_grid[0].at(i).time_text);
        EXPECT_EQ(rows[i].channel(3), state_.value_grid[0].at(i).readings[3]);
    }
}

// "Keep Logging When an Instrument Fails": slot 0's meter drops its link for 5 s in the
// middle of a run. Slot 1 goes on at its own interval meanwhile; slot 0 is reconnected
// with growing pauses, gets its setup again, and stores on in the same record file with
// the next scan number; the record file tells when it was lost and when it came back.
TEST_F(AcquisitionRunTest, KeepLoggingTakesAFailedInstrumentOutAndBringsItBack) {
    bind({0, 1});
    run_.set_keep_going(true);
    visa::SimulatedInstrument& failing = *builtin_.simulated(kTen);
    std::vector<std::chrono::milliseconds> healthy_scans;  // when slot 1's scans were stored
    std::chrono::milliseconds dropped_at{-1};
    std::size_t timers_before_outage = 0;
    events_.set_hook([&] {
        if (state_.scan_number[1] > static_cast<double>(healthy_scans.size())) {
            healthy_scans.push_back(clock_.monotonic());
        }
        if (state_.scan_number[0] == 3 && dropped_at.count() < 0) {
            failing.faults().connection_dropped = true;
            dropped_at = clock_.monotonic();
            timers_before_outage = visa_.count(kTen, "ROUTe:SCAN:TIMER 0.5");
        }
        if (dropped_at.count() >= 0 && clock_.monotonic() - dropped_at >= 5s) {
            failing.faults().connection_dropped = false;
        }
        if (run_.running() && !run_.stopping() && state_.scan_number[0] >= 6) {
            run_.stop_run();
        }
    });

    run_.start_run();

    EXPECT_EQ(shown(), std::vector<QString>{QStringLiteral("End of Job.")});
    EXPECT_EQ(host_.states.back(), "idle") << "no recovery needed: every meter is back";
    EXPECT_EQ(host_.reconnecting_calls, (std::vector<std::pair<int, bool>>{{0, true}, {0, false}}));

    // Slot 0: scans 1 to 6 with no number twice or missing, the events between 3 and 4.
    const std::vector<RecordRow> rows = stored_rows("Record1");
    ASSERT_EQ(rows.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rows[i].num(), QString::number(i + 1));
    }
    RecordDatabase file;
    ASSERT_TRUE(file.open(QDir(dir_.path()).filePath("db/Record1.mdb")).ok());
    const auto events = file.run_events().value();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].second.startsWith(QStringLiteral("lost: ")))
        << events[0].second.toStdString();
    EXPECT_EQ(events[1].second, QStringLiteral("back"));
    EXPECT_GE(events[0].first, rows[2].time());
    EXPECT_LE(events[1].first, rows[3].time());
    EXPECT_GE(QDateTime::fromString(events[1].first, QStringLiteral("yyyy/MM/dd HH:mm:ss"))
                      .toMSecsSinceEpoch() -
                  QDateTime::fromString(events[0].first, QStringLiteral("yyyy/MM/dd HH:mm:ss"))
                      .toMSecsSinceEpoch(),
              4000)
        << "back only once the link was";

    // The setup went to the meter again before its next scan.
    EXPECT_GT(visa_.count(kTen, "ROUTe:SCAN:TIMER 0.5"), static_cast<int>(timers_before_outage));
    EXPECT_EQ(visa_.count(kTen, "rout:scan:count 10"), 2);

    // The graph was told of the gap before slot 0's fourth scan.
    ASSERT_EQ(graph_.gaps.size(), 1u);
    EXPECT_EQ(graph_.gaps[0].first, 0);
    int slot0_before_gap = 0;
    for (std::size_t k = 0; k < graph_.gaps[0].second; ++k) {
        slot0_before_gap += graph_.scans[k].slot == 0 ? 1 : 0;
    }
    EXPECT_EQ(slot0_before_gap, 3);

    // Slot 1 kept its half-second interval (plus its exchanges) through the outage.
    ASSERT_GE(healthy_scans.size(), 10u);
    for (std::size_t k = 1; k < healthy_scans.size(); ++k) {
        EXPECT_LE(healthy_scans[k] - healthy_scans[k - 1], 1500ms) << "scan " << k + 1;
    }
    EXPECT_GT(healthy_scans.back() - dropped_at, 5s) << "slot 1 scanned through the outage";
}

// Reconnection tries come after 1, 2, 4, ... seconds, at most a minute apart.
TEST_F(AcquisitionRunTest, ReconnectionTriesBackOff) {
    bind({0});
    run_.set_keep_going(true);
    visa::SimulatedInstrument& failing = *builtin_.simulated(kTen);
    std::chrono::milliseconds dropped_at{-1};
    events_.set_hook([&] {
        if (state_.scan_number[0] == 1 && dropped_at.count() < 0) {
            failing.faults().connection_dropped = true;
            dropped_at = clock_.monotonic();
        }
        if (dropped_at.count() >= 0 && clock_.monotonic() - dropped_at > 200s && !run_.stopping()) {
            run_.stop_run();
        }
    });

    run_.start_run();

    // Every try asks who is there; the tries' times, from the loss.
    std::vector<double> tries;
    for (const Sent& sent : visa_.sent(kTen)) {
        if (sent.message == "*IDN?" && sent.at > dropped_at) {
            tries.push_back(std::chrono::duration<double>(sent.at - dropped_at).count());
        }
    }
    // Pauses of 1, 2, 4, ... s before each try (a failed try itself takes a moment),
    // never more than a minute: tries at about 1, 3, 7, 15, 31, 63, 123, 183 s.
    const std::vector<double> pauses = {1, 2, 4, 8, 16, 32, 60, 60};
    ASSERT_EQ(tries.size(), pauses.size());
    for (std::size_t k = 0; k < tries.size(); ++k) {
        const double pause = tries[k] - (k == 0 ? 0.0 : tries[k - 1]);
        EXPECT_GE(pause, pauses[k]) << "try " << k + 1;
        // The loss itself is seen at the next exchange, up to an interval after the drop.
        const double late = k == 0 ? 0.5 + 0.5 : 0.5;
        EXPECT_LE(pause, pauses[k] + late) << "try " << k + 1;
    }
    EXPECT_EQ(host_.states.back(), "recovery") << "still lost at the end: connect again";
    EXPECT_EQ(shown(), std::vector<QString>{QStringLiteral("End of Job.")});
}

// With Keep Logging, a meter that goes silent (no reply at all, not a dropped link) holds
// the others up for the run's short exchange timeout, not for discovery's 30 s, and is
// taken out of the run; the other meter keeps scanning.
TEST_F(AcquisitionRunTest, KeepLoggingHoldsTheOthersUpBrieflyForASilentMeter) {
    bind({0, 1});
    run_.set_keep_going(true);
    visa::SimulatedInstrument& silent = *builtin_.simulated(kTen);
    std::vector<std::chrono::milliseconds> healthy_scans;
    std::chrono::milliseconds silent_from{-1};
    events_.set_hook([&] {
        if (state_.scan_number[1] > static_cast<double>(healthy_scans.size())) {
            healthy_scans.push_back(clock_.monotonic());
        }
        if (state_.scan_number[0] == 2 && silent_from.count() < 0) {
            silent.faults().silent_from_query = silent.query_count() + 1;
            silent_from = clock_.monotonic();
        }
        if (run_.running() && !run_.stopping() && state_.scan_number[1] >= 30) {
            run_.stop_run();
        }
    });

    run_.start_run();

    EXPECT_EQ(host_.reconnecting_calls, (std::vector<std::pair<int, bool>>{{0, true}}));
    ASSERT_GE(healthy_scans.size(), 30u);
    std::chrono::milliseconds longest{0};
    for (std::size_t k = 1; k < healthy_scans.size(); ++k) {
        longest = std::max(longest, healthy_scans[k] - healthy_scans[k - 1]);
    }
    // One exchange timeout (3 s) and the scan's own time, at most.
    EXPECT_LE(longest, 4500ms);
    EXPECT_GE(longest, 3000ms) << "the silent meter's poll did wait for its timeout";
    EXPECT_EQ(host_.states.back(), "recovery") << "still lost at the end: connect again";
}

// However a count beyond the box's range got into the settings, the meter is never sent
// one that the run's 16-bit count would turn into another.
TEST_F(AcquisitionRunTest, ACountBeyondTheBoxIsHeldToItsRange) {
    bind({0});
    state_.scan.setups[0].count_mode = 0;
    state_.scan.setups[0].count_value = QStringLiteral("99999");
    stop_when([this] { return visa_.count(kTen, "rout:scan:SCAN") >= 1; });

    run_.start_run();

    EXPECT_EQ(visa_.count(kTen, "rout:scan:count 99999"), 0);
    EXPECT_EQ(visa_.count(kTen, "rout:scan:count 2000"), 1);
    EXPECT_EQ(run_.slot_run(0).scan_target, 2000);
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// A second run into the same record file numbers its scans on from the file's, in the
// data table, for the graph and in the file alike, while "after N scans" still counts
// the run's own scans; each run is noted in RUNS and its scans carry its number and
// their time with milliseconds.
TEST_F(AcquisitionRunTest, ASecondRunNumbersOnFromTheRecordFile) {
    bind({0});
    state_.scan.setups[0].count_mode = 1;
    state_.scan.setups[0].count_value = QStringLiteral("3");
    run_.start_run();
    ASSERT_EQ(stored_rows("Record1").size(), 3u);
    graph_.scans.clear();

    run_.start_run();

    EXPECT_EQ(visa_.count(kTen, "fetch?"), 6) << "three scans in each run";
    const ScanRowTable& table = state_.value_grid[0];
    ASSERT_EQ(table.size(), 3);
    ASSERT_EQ(graph_.scans.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(table.at(i).scan_number, 4 + i);
        EXPECT_EQ(graph_.scans[i].scan_number, 4 + i);
        EXPECT_EQ(graph_.scans[i].run_scans, 1 + i);
    }
    EXPECT_EQ(state_.scan_number[0], 6);

    const auto rows = stored_rows("Record1");
    ASSERT_EQ(rows.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rows[i].num(), QString::number(i + 1));
        EXPECT_EQ(rows[i].run, i < 3 ? QStringLiteral("1") : QStringLiteral("2"));
    }
    for (int i = 0; i < 3; ++i) {
        const QDateTime stored = QDateTime::fromString(rows[3 + i].time_ms, Qt::ISODateWithMs);
        ASSERT_TRUE(stored.isValid()) << rows[3 + i].time_ms.toStdString();
        // The clock's time when the scan's readings arrived, which its time text shows too.
        EXPECT_EQ(stored.toMSecsSinceEpoch(), graph_.scans[i].time.toMSecsSinceEpoch());
        EXPECT_EQ(timestamp_text(stored.toLocalTime(), false, QLocale::c()), rows[3 + i].time());
    }
    EXPECT_LT(QDateTime::fromString(rows[3].time_ms, Qt::ISODateWithMs),
              QDateTime::fromString(rows[4].time_ms, Qt::ISODateWithMs));

    RecordDatabase database;
    ASSERT_TRUE(database.open(QDir(dir_.path()).filePath("db/Record1.mdb")).ok());
    const auto runs = database.runs();
    ASSERT_TRUE(runs.ok());
    ASSERT_EQ(runs.value().size(), 2u);
    for (const RunRecord& noted : runs.value()) {
        const QDateTime start = QDateTime::fromString(noted.start, Qt::ISODateWithMs);
        const QDateTime end = QDateTime::fromString(noted.end, Qt::ISODateWithMs);
        ASSERT_TRUE(start.isValid() && end.isValid());
        EXPECT_LE(start, end);
        EXPECT_TRUE(noted.setup.startsWith(QStringLiteral("[Scaner Card]")))
            << noted.setup.toStdString();
    }
    EXPECT_LE(QDateTime::fromString(runs.value()[0].end, Qt::ISODateWithMs),
              QDateTime::fromString(runs.value()[1].start, Qt::ISODateWithMs));
    EXPECT_LE(QDateTime::fromString(runs.value()[1].start, Qt::ISODateWithMs),
              QDateTime::fromString(rows[3].time_ms, Qt::ISODateWithMs));
}

}  // namespace
}  // namespace quillon
