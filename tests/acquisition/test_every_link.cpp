// Connecting, the settings window's read-back and Set, and a run go the same way over
// every link the built-in VISA layer serves: a simulated meter, a raw LAN socket, a LAN
// meter over VXI-11 and a USB meter behind the kernel's usbtmc driver, each with the same
// simulated meter answering behind it.

#include <gtest/gtest.h>

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition/bench.h"
#include "acquisition/connection_controller.h"
#include "acquisition/program_state.h"
#include "acquisition/run_interfaces.h"
#include "instrument/binding.h"
#include "instrument/builtin_visa.h"
#include "instrument/discovery.h"
#include "instrument/simulated_instrument.h"
#include "instrument/transport.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "records/record_database.h"
#include "records/record_files.h"
#include "scan/channel_grid_rules.h"
#include "scan/channel_readback.h"
#include "scan/pending_setup.h"
#include "scan/settings_model.h"
#include "scan/setup_apply.h"
#include "scan/setup_readback.h"
#include "support/event_wait.h"
#include "support/fake_sysfs.h"
#include "support/fixed_folder.h"
#include "support/meter_reply.h"
#include "support/qt_application.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_usbtmc.h"
#include "support/socket_meter_server.h"
#include "support/vxi11_meter_server.h"

namespace quillon {
namespace {

using visa::BuiltinVisa;
using visa::ResourceEntry;
using visa::SimulatedInstrument;

enum class Link { Simulated, Socket, Vxi11, Usb };

std::ostream& operator<<(std::ostream& out, Link link) {
    switch (link) {
        case Link::Simulated:
            return out << "Simulated";
        case Link::Socket:
            return out << "Socket";
        case Link::Vxi11:
            return out << "Vxi11";
        case Link::Usb:
            return out << "Usb";
    }
    return out;
}

constexpr const char* kModel = "TM-610A";
constexpr const char* kSerial = "DM3R1234";
constexpr int kCard = 1;  // ten channels

// A simulated meter that answers every message written to it at once, for the USB
// link's scripted driver: the whole reply, as the driver hands it over in transfers.
class MeterBehindUsb {
  public:
    explicit MeterBehindUsb(Clock& clock) : meter_({kModel, kSerial, kCard}, clock) {}

    std::string reply(const std::string& message) {
        const std::lock_guard<std::mutex> held(mutex_);
        return testing::whole_reply(meter_, message).value_or(std::string());
    }

    template <typename Use>
    auto with_meter(Use&& use) {
        const std::lock_guard<std::mutex> held(mutex_);
        return use(meter_);
    }

  private:
    std::mutex mutex_;
    SimulatedInstrument meter_;
};

// The window and graph a bench reports to; only the scans matter here.
class ScanHost final : public RunHost {
  public:
    void contral_enable() override {}
    void contral_disable() override {}
    void enter_run_state() override {}
    void enter_idle_state() override {}
    void enable_recovery_controls() override {}
    void show_slot_tab(int) override {}
    void select_channel_tab(int) override {}
    void show_data(int) override {}
    void show_scan(const Scan& scan) override { scans.push_back(scan); }
    void show_run_notice(const QString&) override {}
    std::vector<Scan> scans;
};

// One meter over the link under test, served by the built-in layer, driven by a bench
// whose run goes on a worker thread on the real clock.
class EveryLinkTest : public ::testing::TestWithParam<Link> {
  protected:
    EveryLinkTest() : sysfs_(dir_.filePath(QStringLiteral("sys")).toStdString()) {
        testing::application();
        QDir(dir_.path()).mkdir(QStringLiteral("db"));
        builtin_ = make_visa();
        transport_ = std::make_unique<Transport>(state_.instruments, *builtin_, clock_);
        bench_ = std::make_unique<Bench>(
            Bench::Parts{state_, *transport_, clock_, events_, dialogs_, records_},
            RunThreading::Worker);
        state_.apply_startup_defaults(clock_.now(), QLocale::c());
        bench_->observe(host_, view_, graph_);
        QObject::connect(bench_.get(), &Bench::run_finished, [this] { ++finished_; });
    }

    ~EveryLinkTest() override {
        bench_.reset();
        transport_.reset();
        builtin_.reset();
    }

    std::unique_ptr<BuiltinVisa> make_visa() {
        switch (GetParam()) {
            case Link::Simulated:
                return std::make_unique<BuiltinVisa>(
                    std::vector<ResourceEntry>{ResourceEntry::simulated_instrument(
                        "USB0::0x1AB1::0x0C94::DM3R1234::INSTR", kModel, kSerial, kCard)},
                    clock_, visa::UsbtmcSource{});
            case Link::Socket:
                socket_ =
                    std::make_unique<testing::SocketMeterServer>(kModel, kSerial, kCard, clock_);
                return std::make_unique<BuiltinVisa>(
                    std::vector<ResourceEntry>{socket_->resource_entry(
                        "TCPIP0::127.0.0.1::" + std::to_string(socket_->port()) + "::SOCKET")},
                    clock_, visa::UsbtmcSource{});
            case Link::Vxi11:
                vxi11_ =
                    std::make_unique<testing::Vxi11MeterServer>(kModel, kSerial, kCard, clock_);
                return std::make_unique<BuiltinVisa>(
                    std::vector<ResourceEntry>{
                        vxi11_->resource_entry("TCPIP0::127.0.0.1::inst0::INSTR")},
                    clock_, visa::UsbtmcSource{});
            case Link::Usb: {
                usb_meter_ = std::make_unique<MeterBehindUsb>(clock_);
                usb_io_ = std::make_unique<testing::ScriptedUsbtmc>(
                    [meter = usb_meter_.get()](const std::string& message) {
                        return meter->reply(message);
                    });
                const std::string dev = dir_.filePath(QStringLiteral("dev")).toStdString();
                usb_io_->node = dev + "/usbtmc0";
                sysfs_.add_usbtmc({"1-1", "1ab1", "0c94", std::string(kSerial)}, 0, 0);
                return std::make_unique<BuiltinVisa>(
                    std::vector<ResourceEntry>{}, clock_,
                    visa::UsbtmcSource{visa::UsbtmcPaths{sysfs_.root(), dev}, usb_io_.get()});
            }
        }
        return nullptr;
    }

    // What the meter behind the link has been told.
    template <typename Use>
    auto with_meter(Use&& use) {
        switch (GetParam()) {
            case Link::Simulated:
                return use(*builtin_->simulated(builtin_->resources().front().name));
            case Link::Socket:
                return socket_->with_meter(use);
            case Link::Vxi11:
                return vxi11_->with_meter(use);
            case Link::Usb:
                break;
        }
        return usb_meter_->with_meter(use);
    }

    // Discovery and binding of row 0 with its read-back, on the bench's exchange thread.
    void connect_meter() {
        bench_->exchange([this] {
            discover_instruments(state_.instruments, *transport_);
            if (state_.instruments.found_count > 0) {
                RowTicks ticks{};
                ticks[0] = true;
                bind_ticked_rows(state_.instruments, state_.instruments.found_count, ticks);
                state_.apply_binding_defaults(true, clock_.now(), QLocale::c());
                readback_status_ = meter_scan_func(state_.scan, state_.instruments, *transport_, 0);
            }
        });
    }

    // The settings window's read-back of slot 0 into `pending` and the grid boxes.
    SetupReadback read_back(PendingSetup& pending, GridBoxes& boxes) {
        SetupReadback back;
        bench_->exchange([&] {
            back = read_channel_setup(state_.scan, pending, state_.instruments, *transport_, 0);
        });
        const Dialect dialect = transport_->meter(0).dialect();
        for (int c = 0; c < state_.instruments.slot_table[0].channel_count; ++c) {
            boxes[c].function_text = back.channels[c].function_text;
            boxes[c].function_enabled = back.channels[c].function_enabled;
            preselect_types(boxes[c], back.channels[c].type_index, dialect);
        }
        return back;
    }

    std::vector<RecordRow> stored_rows() {
        RecordDatabase database;
        EXPECT_TRUE(
            database.open(QDir(dir_.path()).filePath(QStringLiteral("db/Record1.mdb"))).ok());
        return database.rows_after(0, 100000).value();
    }

    QTemporaryDir dir_;
    SystemClock clock_;
    testing::FakeSysfs sysfs_;
    std::unique_ptr<testing::SocketMeterServer> socket_;
    std::unique_ptr<testing::Vxi11MeterServer> vxi11_;
    std::unique_ptr<MeterBehindUsb> usb_meter_;
    std::unique_ptr<testing::ScriptedUsbtmc> usb_io_;
    std::unique_ptr<BuiltinVisa> builtin_;
    testing::ScriptedDialogs dialogs_;
    QtEventPump events_;
    ProgramState state_;
    std::unique_ptr<Transport> transport_;
    FixedFolder folder_{dir_.path()};
    RecordFiles records_{folder_};
    ScanHost host_;
    NoGraph graph_;
    NoConnectionView view_;
    std::unique_ptr<Bench> bench_;
    visa::ViStatus readback_status_ = visa::VI_ERROR_RSRC_NFOUND;
    int finished_ = 0;
};

TEST_P(EveryLinkTest, ConnectReadBackSetAndRunGoTheSameWay) {
    // Connecting lists the meter by its own answers and binds it with its read-back.
    connect_meter();
    InstrumentTables& tables = state_.instruments;
    ASSERT_EQ(tables.found_count, 1);
    EXPECT_EQ(tables.found[0].found_model, QString::fromLatin1(kModel));
    EXPECT_EQ(tables.found[0].found_card_type, kCard);
    EXPECT_EQ(readback_status_, visa::VI_SUCCESS);
    const int channels = tables.slot_table[0].channel_count;
    ASSERT_EQ(channels, 10);

    // The settings window: read back, then channel 2 on AC volts and channels 4 to 10
    // off, and Set.
    PendingSetup pending;
    GridBoxes boxes{};
    reset_pending_setup(pending, state_.scan.channels[0], tables.slot_table[0], clock_.now());
    ASSERT_TRUE(read_back(pending, boxes).ok());
    compute_pair_locks(pending, channels);
    choose_function(pending, boxes, kCard, channels, 1, QStringLiteral("ACV"), false);
    for (int c = 3; c < channels; ++c) {
        set_channel_enabled(pending, boxes, kCard, c, false);
    }
    ApplyResult applied;
    bench_->exchange([&] {
        applied = apply_scan_setup(pending, {}, state_.scan, tables, *transport_, 0, clock_.now());
    });
    ASSERT_TRUE(applied.applied) << applied.failed_command.toStdString();
    // A LAN server hands what it hears to the meter on a thread of its own: once a later
    // query is answered, every command of Set has been taken.
    bench_->exchange([&] { transport_->send_command(QStringLiteral("rout:state?"), 0); });
    with_meter([](SimulatedInstrument& meter) {
        EXPECT_EQ(meter.channel_function(2), "\"VOLT:AC\"");
        EXPECT_EQ(meter.scan_list(), (std::vector<int>{1, 2, 3}));
        return 0;
    });

    // A fresh read-back shows what Set sent.
    PendingSetup again;
    GridBoxes again_boxes{};
    reset_pending_setup(again, state_.scan.channels[0], tables.slot_table[0], clock_.now());
    const SetupReadback back = read_back(again, again_boxes);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.channels[1].function_text, QStringLiteral("ACV"));
    EXPECT_EQ(back.channels[4].function_text, QStringLiteral("NONE"));

    // A run stores every scan it shows, three channels each.
    state_.scan.setups[0].scan_interval = QStringLiteral("0.05");
    bench_->start_run();
    ASSERT_TRUE(testing::run_events_until([this] { return host_.scans.size() >= 3; }));
    bench_->stop_run();
    ASSERT_TRUE(testing::run_events_until([this] { return finished_ == 1; }));
    const std::vector<RecordRow> rows = stored_rows();
    ASSERT_EQ(rows.size(), host_.scans.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(rows[k].num(), QString::number(k + 1));
        for (int c = 0; c < 3; ++c) {
            EXPECT_FALSE(host_.scans[k].readings[c].isEmpty()) << c;
            EXPECT_EQ(rows[k].channel(c), host_.scans[k].readings[c]) << c;
        }
    }
    EXPECT_EQ(dialogs_.texts(), std::vector<QString>{QStringLiteral("End of Job.")});
}

INSTANTIATE_TEST_SUITE_P(Links, EveryLinkTest,
                         ::testing::Values(Link::Simulated, Link::Socket, Link::Vxi11, Link::Usb),
                         [](const ::testing::TestParamInfo<Link>& info) {
                             std::ostringstream name;
                             name << info.param;
                             return name.str();
                         });

}  // namespace
}  // namespace quillon
