#include "acquisition/bench.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocale>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "acquisition/acquisition_run.h"
#include "acquisition/program_state.h"
#include "instrument/binding.h"
#include "instrument/builtin_visa.h"
#include "instrument/discovery.h"
#include "instrument/transport.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "records/record_database.h"
#include "records/record_files.h"
#include "scan/channel_readback.h"
#include "support/event_wait.h"
#include "support/fixed_folder.h"
#include "support/logging_visa.h"
#include "support/qt_application.h"
#include "support/scripted_dialogs.h"
#include "support/socket_meter_server.h"
#include "support/vxi11_meter_server.h"

namespace quillon {
namespace {

using visa::BuiltinVisa;
using visa::ResourceEntry;

// Every call the window would get, with the thread it came on.
class ThreadCheckingHost final : public RunHost {
  public:
    void contral_enable() override { note("enable"); }
    void contral_disable() override { note("disable"); }
    void enter_run_state() override { note("run"); }
    void enter_idle_state() override { note("idle"); }
    void enable_recovery_controls() override { note("recovery"); }
    void show_slot_tab(int) override { note("tab"); }
    void select_channel_tab(int) override { note("select"); }
    void show_data(int) override { note("data"); }
    void show_scan(const Scan& scan) override {
        note("scan");
        scans.push_back(scan);
    }
    void show_run_notice(const QString& text) override {
        note("notice");
        notices.push_back(text);
    }
    std::vector<QString> notices;
    void show_slot_reconnecting(int slot, bool reconnecting) override {
        note("reconnecting");
        reconnecting_calls.push_back({slot, reconnecting, scans.size()});
    }
    struct Reconnecting {
        int slot;
        bool on;
        std::size_t scans_before;  // scans shown by then
    };
    std::vector<Reconnecting> reconnecting_calls;

    void note(const char* call) {
        calls.emplace_back(call);
        off_thread += QThread::currentThread() != QCoreApplication::instance()->thread() ? 1 : 0;
    }
    std::vector<std::string> calls;
    std::vector<Scan> scans;
    int off_thread = 0;
};

class ThreadCheckingGraph final : public GraphOperations {
  public:
    void prepare_for_run() override { note(); }
    void reset_trace_origin(int) override { note(); }
    void take_scan(const Scan& scan) override {
        note();
        scans.push_back(scan.scan_number);
    }
    void refresh_graph() override { note(); }
    void clear_and_rebuild() override { note(); }
    void update_axis_labels() override { note(); }

    void note() {
        off_thread += QThread::currentThread() != QCoreApplication::instance()->thread() ? 1 : 0;
    }
    std::vector<double> scans;
    int off_thread = 0;
};

using testing::run_events_until;

const std::string kTen = "USB0::1::TEN::INSTR";
const std::string kTwenty = "USB0::2::TWENTY::INSTR";

// A bench whose run goes on a worker thread, against simulated meters on the real clock.
class WorkerBenchTest : public ::testing::Test {
  protected:
    WorkerBenchTest()
        : builtin_({ResourceEntry::simulated_instrument(kTen, "TM-610A", "TEN", 1),
                    ResourceEntry::simulated_instrument(kTwenty, "DM-3058E", "TWENTY", 2)},
                   clock_),
          visa_(builtin_, clock_),
          transport_(state_.instruments, visa_, clock_),
          folder_(dir_.path()),
          records_(folder_),
          bench_({state_, transport_, clock_, events_, dialogs_, records_}, RunThreading::Worker) {
        testing::application();
        QDir(dir_.path()).mkdir(QStringLiteral("db"));
        state_.apply_startup_defaults(clock_.now(), QLocale::c());
        bench_.observe(host_, view_, graph_);
        QObject::connect(&bench_, &Bench::run_finished, [this] { ++finished_; });
    }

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
            state_.scan.setups[slot].scan_interval = QStringLiteral("0.05");
        }
    }

    std::vector<RecordRow> stored_rows(const QString& name) {
        RecordDatabase database;
        EXPECT_TRUE(database.open(QDir(dir_.path()).filePath("db/" + name + ".mdb")).ok());
        return database.rows_after(0, 1000000).value();
    }

    QTemporaryDir dir_;
    SystemClock clock_;
    testing::ScriptedDialogs dialogs_;
    QtEventPump events_;
    ProgramState state_;
    BuiltinVisa builtin_;
    testing::LoggingVisa visa_;
    Transport transport_;
    FixedFolder folder_;
    RecordFiles records_;
    ThreadCheckingHost host_;
    ThreadCheckingGraph graph_;
    NoConnectionView view_;
    Bench bench_;
    int finished_ = 0;
};

// Discovery, binding with its read-back and the settings window's exchanges take place
// on a thread other than the window's, and the window's tables take what they found.
TEST_F(WorkerBenchTest, ConnectingAndTheSettingsWindowsExchangesGoOffTheWindowsThread) {
    ConnectionController& connection = bench_.connection();
    connection.discover();
    ASSERT_EQ(connection.listed_rows(), 2);
    connection.set_ticked(0, true);
    connection.set_ticked(1, true);
    connection.confirm();

    EXPECT_EQ(state_.instruments.connect_scan_device.size(), 2);
    EXPECT_EQ(state_.instruments.slot_table[1].channel_count, 20);
    EXPECT_EQ(state_.channels_per_scan[0], 10);  // read back: every channel measures
    EXPECT_EQ(state_.db_name[1], QStringLiteral("Record2"));
    const std::thread::id window = std::this_thread::get_id();
    for (const std::string& name : {kTen, kTwenty}) {
        ASSERT_FALSE(visa_.sent(name).empty()) << name;
        for (const testing::Sent& sent : visa_.sent(name)) {
            EXPECT_NE(sent.thread, window) << name << ": " << sent.message;
        }
    }

    std::thread::id where = window;
    bench_.exchange([&where] { where = std::this_thread::get_id(); });
    EXPECT_NE(where, window);
    EXPECT_FALSE(bench_.exchanging());
}

// Start returns at once; the window's thread gets every call, the scans in order, and
// its tables (scan numbers, scan rows) from those calls; Stop shows at once and the run
// ends after its exchange in flight with every fetched scan stored.
TEST_F(WorkerBenchTest, TheRunGoesOnAWorkerAndTheWindowGetsItsCallsInOrder) {
    bind({0, 1});

    bench_.start_run();
    EXPECT_TRUE(bench_.running());
    ASSERT_TRUE(run_events_until([this] { return host_.scans.size() >= 6; }));
    bench_.stop_run();
    ASSERT_FALSE(host_.calls.empty());
    EXPECT_EQ(host_.calls.back(), "idle") << "the controls show the stop at once";
    ASSERT_TRUE(run_events_until([this] { return finished_ == 1; }));
    EXPECT_FALSE(bench_.running());

    EXPECT_EQ(host_.off_thread, 0);
    EXPECT_EQ(graph_.off_thread, 0);
    EXPECT_EQ(dialogs_.texts(), std::vector<QString>{QStringLiteral("End of Job.")});
    for (int slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(slot);
        std::vector<const Scan*> shown;
        for (const Scan& scan : host_.scans) {
            if (scan.slot == slot) {
                shown.push_back(&scan);
            }
        }
        const std::vector<RecordRow> rows = stored_rows(QStringLiteral("Record%1").arg(slot + 1));
        ASSERT_EQ(rows.size(), shown.size()) << "every scan shown is stored, and no other";
        ASSERT_EQ(state_.value_grid[slot].size(), static_cast<int>(shown.size()));
        EXPECT_EQ(state_.scan_number[slot], static_cast<double>(shown.size()));
        for (std::size_t k = 0; k < shown.size(); ++k) {
            EXPECT_EQ(shown[k]->scan_number, static_cast<double>(k + 1));
            EXPECT_EQ(rows[k].num(), QString::number(k + 1));
            EXPECT_EQ(rows[k].time(), shown[k]->time_text);
            EXPECT_EQ(rows[k].channel(0), shown[k]->readings[0]);
            EXPECT_EQ(state_.value_grid[slot].at(static_cast<int>(k)).readings[0],
                      shown[k]->readings[0]);
        }
    }
}

// The run's preparation (record-file work at Start) runs on the run's thread, from the
// run's copy of the tables, before its first scan; what it reports reaches the window on
// the window's thread, before any scan; the next run does not repeat it unless it is set again.
TEST_F(WorkerBenchTest, TheRunsPreparationRunsOffTheWindowsThreadBeforeTheFirstScan) {
    bind({0});
    const std::thread::id window = std::this_thread::get_id();
    std::atomic<int> prepared{0};
    std::thread::id where = window;
    double scans_before = -1;
    QString record_name;
    bench_.set_run_preparation([&](const ProgramState& state) {
        ++prepared;
        where = std::this_thread::get_id();
        scans_before = state.scan_number[0];
        record_name = state.db_name[0];
        return QStringList{QStringLiteral("Record1 could not be noted."),
                           QStringLiteral("Second line.")};
    });

    for (int run = 0; run < 2; ++run) {
        bench_.start_run();
        ASSERT_TRUE(run_events_until(
            [this, run] { return host_.scans.size() >= static_cast<std::size_t>(3 * (run + 1)); }));
        bench_.stop_run();
        ASSERT_TRUE(run_events_until([this, run] { return finished_ == run + 1; }));
    }

    EXPECT_EQ(prepared.load(), 1);
    EXPECT_NE(where, window);
    EXPECT_EQ(scans_before, 0.0);
    EXPECT_EQ(record_name, QStringLiteral("Record1"));
    EXPECT_EQ(host_.off_thread, 0);
    EXPECT_EQ(host_.notices,
              std::vector<QString>{QStringLiteral("Record1 could not be noted.\nSecond line.")});
    const auto notice = std::find(host_.calls.begin(), host_.calls.end(), "notice");
    const auto first_scan = std::find(host_.calls.begin(), host_.calls.end(), "scan");
    EXPECT_LT(notice, first_scan);
}

// Closing the window mid-run: the run ends without a message, the record file holds
// every scan the run fetched (as many as the window was told of), and nothing reaches
// the window any more.
TEST_F(WorkerBenchTest, ClosingMidRunStoresEveryFetchedScanAndTellsNobody) {
    bind({0});
    bench_.start_run();
    ASSERT_TRUE(run_events_until([this] { return host_.scans.size() >= 3; }));

    bench_.abandon_run();
    EXPECT_FALSE(bench_.running());
    const std::size_t calls = host_.calls.size();
    QCoreApplication::processEvents();

    EXPECT_EQ(host_.calls.size(), calls) << "the window is going: nothing more is shown";
    EXPECT_TRUE(dialogs_.texts().empty());
    const std::vector<RecordRow> rows = stored_rows(QStringLiteral("Record1"));
    EXPECT_GE(rows.size(), 3u);
    EXPECT_EQ(static_cast<int>(rows.size()), state_.value_grid[0].size())
        << "each stored scan was also handed to the window's tables";
    EXPECT_FALSE(records_.is_open(0));
}

// A failure on the worker: the message goes to the window's thread, the "End of Job."
// after it, one box at a time, and the window is left with the recovery controls.
TEST_F(WorkerBenchTest, AnInstrumentFailureIsToldOnTheWindowsThreadInOrder) {
    bind({0});
    // The third reply to "fetch?" lacks a reading (the rewrite runs on the worker alone).
    visa_.misreply(
        "fetch?",
        [fetches = 0](const std::string& reply) mutable {
            return ++fetches < 3 ? reply : reply.substr(0, reply.rfind(',')) + "\n";
        },
        -1);
    int boxes_open = 0;
    int most_open = 0;
    dialogs_.on_message([&](const testing::ScriptedDialogs::Shown&) {
        ++boxes_open;
        most_open = std::max(most_open, boxes_open);
        QCoreApplication::processEvents();  // a modal box runs its own event loop
        --boxes_open;
    });

    bench_.start_run();
    ASSERT_TRUE(run_events_until([this] { return finished_ == 1; }));
    QCoreApplication::processEvents();

    EXPECT_EQ(host_.scans.size(), 2u);
    EXPECT_EQ(stored_rows(QStringLiteral("Record1")).size(), 2u);
    ASSERT_EQ(dialogs_.texts().size(), 2u);
    EXPECT_TRUE(dialogs_.texts()[0].startsWith(
        QStringLiteral("Timeout: The instrument TEN -- 10ch sent 9 readings")))
        << dialogs_.texts()[0].toStdString();
    EXPECT_EQ(dialogs_.texts()[1], QStringLiteral("End of Job."));
    EXPECT_EQ(most_open, 1) << "one message box at a time";
    EXPECT_EQ(host_.calls.back(), "recovery");
    EXPECT_EQ(host_.off_thread, 0);
}

// With Keep Logging, a meter that stops answering costs the other one nothing: its
// exchanges wait for their timeouts (3 s a poll, 1 s a reconnection try) on a thread of
// their own while the healthy meter keeps its interval.
TEST_F(WorkerBenchTest, WithKeepLoggingASilentMeterHoldsNobodyElseUp) {
    bind({0, 1});
    visa::SimulatedInstrument& silent = *builtin_.simulated(kTen);
    // The read-back at Start and a few scans are answered; then nothing more.
    silent.faults().silent_from_query = silent.query_count() + 40;
    bench_.set_keep_logging(true);
    bench_.start_run();
    ASSERT_TRUE(run_events_until([this] { return !host_.reconnecting_calls.empty(); }));
    QElapsedTimer after_loss;
    after_loss.start();
    // Long enough for the first reconnection tries to fail (1 s, then 2 s later).
    ASSERT_TRUE(run_events_until([&] { return after_loss.elapsed() >= 4000; }, 10000));
    bench_.stop_run();
    ASSERT_TRUE(run_events_until([this] { return finished_ == 1; }));

    std::vector<QDateTime> healthy;
    for (const Scan& scan : host_.scans) {
        if (scan.slot == 1) {
            healthy.push_back(scan.time);
        }
    }
    ASSERT_GE(healthy.size(), 10u);
    qint64 longest_ms = 0;
    for (std::size_t k = 1; k < healthy.size(); ++k) {
        longest_ms = std::max(longest_ms, healthy[k - 1].msecsTo(healthy[k]));
    }
    // A scan of the healthy meter takes about 0.6 s here (its interval, the scan, the
    // polls), more on a loaded machine; waiting for the silent meter's poll would have
    // made one gap of its 3 s timeout and the scan.
    EXPECT_LT(longest_ms, 2500) << "the healthy meter waited for the silent one";
    ASSERT_EQ(host_.reconnecting_calls.size(), 1u);
    EXPECT_EQ(host_.reconnecting_calls[0].slot, 0);
    EXPECT_EQ(dialogs_.texts(), std::vector<QString>{QStringLiteral("End of Job.")});
    EXPECT_EQ(stored_rows(QStringLiteral("Record2")).size(), healthy.size());
    EXPECT_EQ(host_.calls.back(), "recovery") << "still lost at the end: connect again";
}

// How the LAN meters are reached: raw SCPI over TCP, or the VXI-11 core channel.
enum class LanLink { Socket, Vxi11 };

std::ostream& operator<<(std::ostream& out, LanLink link) {
    return out << (link == LanLink::Socket ? "socket" : "VXI-11");
}

// One card-1 LAN meter behind the server of its link.
class LanMeter {
  public:
    LanMeter(LanLink link, const std::string& serial, Clock& clock) {
        if (link == LanLink::Socket) {
            socket_ = std::make_unique<testing::SocketMeterServer>("TM-610A", serial, 1, clock);
        } else {
            vxi11_ = std::make_unique<testing::Vxi11MeterServer>("TM-610A", serial, 1, clock);
        }
    }
    // Named as a vendor VISA names it, the port telling two meters apart.
    ResourceEntry resource_entry() const {
        if (socket_) {
            const std::string port = std::to_string(socket_->port());
            return socket_->resource_entry("TCPIP0::127.0.0.1::" + port + "::SOCKET");
        }
        const std::string board = std::to_string(vxi11_->port());
        return vxi11_->resource_entry("TCPIP" + board + "::127.0.0.1::inst0::INSTR");
    }
    void outage(std::chrono::milliseconds duration) {
        socket_ ? socket_->outage(duration) : vxi11_->outage(duration);
    }
    int connections_accepted() const {
        return socket_ ? socket_->connections_accepted() : vxi11_->connections_accepted();
    }

  private:
    std::unique_ptr<testing::SocketMeterServer> socket_;
    std::unique_ptr<testing::Vxi11MeterServer> vxi11_;
};

// Two LAN meters, over each kind of link; the first drops its link and refuses
// connections for 3 s mid-run.
class LanOutageTest : public ::testing::TestWithParam<LanLink> {
  protected:
    LanOutageTest()
        : failing_(GetParam(), "LANA", clock_),
          healthy_(GetParam(), "LANB", clock_),
          visa_({failing_.resource_entry(), healthy_.resource_entry()}, clock_),
          transport_(state_.instruments, visa_, clock_),
          folder_(dir_.path()),
          records_(folder_),
          bench_({state_, transport_, clock_, events_, dialogs_, records_}, RunThreading::Worker) {
        testing::application();
        QDir(dir_.path()).mkdir(QStringLiteral("db"));
        state_.apply_startup_defaults(clock_.now(), QLocale::c());
        bench_.observe(host_, view_, graph_);
        QObject::connect(&bench_, &Bench::run_finished, [this] { ++finished_; });
        discover_instruments(state_.instruments, transport_);
        bind_ticked_rows(state_.instruments, state_.instruments.found_count, RowTicks{true, true});
        state_.apply_binding_defaults(true, clock_.now(), QLocale::c());
        for (int slot = 0; slot < 2; ++slot) {
            meter_scan_func(state_.scan, state_.instruments, transport_, slot);
            state_.scan.setups[slot].scan_interval = QStringLiteral("0.2");
        }
    }

    std::size_t scans_of(int slot, std::size_t first = 0) const {
        std::size_t count = 0;
        for (std::size_t k = first; k < host_.scans.size(); ++k) {
            count += host_.scans[k].slot == slot ? 1 : 0;
        }
        return count;
    }

    RecordDatabase record(int slot) {
        RecordDatabase database;
        EXPECT_TRUE(
            database
                .open(QDir(dir_.path()).filePath(QStringLiteral("db/Record%1.mdb").arg(slot + 1)))
                .ok());
        return database;
    }

    // The stored rows are the scans the window was shown, in order, numbered 1, 2, ...
    void expect_rows_are_the_shown_scans(int slot) {
        SCOPED_TRACE(slot);
        std::vector<const Scan*> shown;
        for (const Scan& scan : host_.scans) {
            if (scan.slot == slot) {
                shown.push_back(&scan);
            }
        }
        const std::vector<RecordRow> rows = record(slot).rows_after(0, 100000).value();
        ASSERT_EQ(rows.size(), shown.size());
        for (std::size_t k = 0; k < rows.size(); ++k) {
            EXPECT_EQ(rows[k].num(), QString::number(k + 1));
            EXPECT_EQ(rows[k].channel(0), shown[k]->readings[0]);
            EXPECT_EQ(rows[k].channel(9), shown[k]->readings[9]);
        }
    }

    QTemporaryDir dir_;
    SystemClock clock_;
    LanMeter failing_;
    LanMeter healthy_;
    testing::ScriptedDialogs dialogs_;
    QtEventPump events_;
    ProgramState state_;
    BuiltinVisa visa_;
    Transport transport_;
    FixedFolder folder_;
    RecordFiles records_;
    ThreadCheckingHost host_;
    ThreadCheckingGraph graph_;
    NoConnectionView view_;
    Bench bench_;
    int finished_ = 0;
};

TEST_P(LanOutageTest, WithKeepLoggingTheOtherMeterGoesOnAndTheLostOneComesBack) {
    ASSERT_EQ(state_.instruments.found_count, 2);
    bench_.set_keep_logging(true);
    bench_.start_run();
    ASSERT_TRUE(run_events_until([this] { return scans_of(0) >= 3 && scans_of(1) >= 3; }));
    failing_.outage(std::chrono::milliseconds(3000));
    ASSERT_TRUE(run_events_until(
        [this] { return host_.reconnecting_calls.size() >= 2 && scans_of(0) >= 6; }));
    bench_.stop_run();
    ASSERT_TRUE(run_events_until([this] { return finished_ == 1; }));

    EXPECT_EQ(dialogs_.texts(), std::vector<QString>{QStringLiteral("End of Job.")});
    ASSERT_EQ(host_.reconnecting_calls.size(), 2u);
    const auto& lost = host_.reconnecting_calls[0];
    const auto& back = host_.reconnecting_calls[1];
    EXPECT_EQ(lost.slot, 0);
    EXPECT_TRUE(lost.on);
    EXPECT_EQ(back.slot, 0);
    EXPECT_FALSE(back.on);
    // The healthy meter went on storing while the other was away (about 3 s at 0.2 s).
    std::size_t healthy_during = 0;
    for (std::size_t k = lost.scans_before; k < back.scans_before; ++k) {
        healthy_during += host_.scans[k].slot == 1 ? 1 : 0;
    }
    EXPECT_GE(healthy_during, 3u);
    EXPECT_EQ(scans_of(0, lost.scans_before) - scans_of(0, back.scans_before), 0u)
        << "nothing of the lost meter while it was away";

    expect_rows_are_the_shown_scans(0);
    expect_rows_are_the_shown_scans(1);
    const auto events = record(0).run_events().value();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].second.startsWith(QStringLiteral("lost: ")))
        << events[0].second.toStdString();
    EXPECT_EQ(events[1].second, QStringLiteral("back"));
    EXPECT_TRUE(record(1).run_events().value().empty());
    EXPECT_GE(failing_.connections_accepted(), 2);
}

TEST_P(LanOutageTest, WithoutKeepLoggingTheRunEndsAndNothingAfterTheFailureIsStored) {
    bench_.start_run();
    ASSERT_TRUE(run_events_until([this] { return scans_of(0) >= 3; }));
    failing_.outage(std::chrono::milliseconds(3000));
    ASSERT_TRUE(run_events_until([this] { return finished_ == 1; }));
    QCoreApplication::processEvents();

    ASSERT_EQ(dialogs_.texts().size(), 2u);
    EXPECT_TRUE(dialogs_.texts()[0].startsWith(QStringLiteral("Timeout: The instrument LANA")))
        << dialogs_.texts()[0].toStdString();
    EXPECT_TRUE(dialogs_.texts()[0].contains(QStringLiteral("Connect to Instrument")));
    EXPECT_EQ(dialogs_.texts()[1], QStringLiteral("End of Job."));
    EXPECT_EQ(host_.calls.back(), "recovery");
    expect_rows_are_the_shown_scans(0);
    expect_rows_are_the_shown_scans(1);
    EXPECT_TRUE(host_.reconnecting_calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Links, LanOutageTest, ::testing::Values(LanLink::Socket, LanLink::Vxi11));

}  // namespace
}  // namespace quillon
