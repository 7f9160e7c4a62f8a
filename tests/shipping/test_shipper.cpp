#include "shipping/shipper.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocale>
#include <QTemporaryDir>
#include <QThread>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "acquisition/bench.h"
#include "acquisition/connection_controller.h"
#include "acquisition/program_state.h"
#include "instrument/binding.h"
#include "instrument/builtin_visa.h"
#include "instrument/discovery.h"
#include "instrument/transport.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "records/record_database.h"
#include "records/record_files.h"
#include "records/record_fixture.h"
#include "scan/channel_readback.h"
#include "shipping/record_source.h"
#include "support/event_wait.h"
#include "support/fixed_folder.h"
#include "support/postgres_server.h"
#include "support/qt_application.h"
#include "support/scoped_environment.h"
#include "support/scripted_dialogs.h"

namespace quillon {
namespace {

using testing::PostgresServer;

// A shipper's catching up may take longer than the usual wait.
bool run_events_until(const std::function<bool()>& done, int timeout_ms = 60000) {
    return testing::run_events_until(done, timeout_ms);
}

// The states a shipper reported, as a window would keep them.
class StateLog {
  public:
    Shipper::Listener listener() {
        return [this](const ShippingState& state) {
            const std::lock_guard lock(mutex_);
            states_.push_back(state);
        };
    }
    ShippingState last() {
        const std::lock_guard lock(mutex_);
        return states_.empty() ? ShippingState{} : states_.back();
    }
    bool any(const std::function<bool(const ShippingState&)>& test) {
        const std::lock_guard lock(mutex_);
        return std::any_of(states_.begin(), states_.end(), test);
    }

  private:
    std::mutex mutex_;
    std::vector<ShippingState> states_;
};

class CountingHost final : public RunHost {
  public:
    void contral_enable() override {}
    void contral_disable() override {}
    void enter_run_state() override {}
    void enter_idle_state() override {}
    void enable_recovery_controls() override {}
    void show_slot_tab(int) override {}
    void select_channel_tab(int) override {}
    void show_data(int) override {}
    void show_scan(const Scan& scan) override { ++scans[scan.slot]; }
    void show_run_notice(const QString&) override {}
    int total() const { return scans[0] + scans[1]; }
    std::array<int, kSlotTableSize> scans{};
};

// One reading as both sides hold it: record, number, channel, then serial, text and
// value (as text, so that a missing value and a wrong one both show).
using ReadingKey = std::tuple<QString, qint64, int>;
struct ReadingData {
    QString serial;
    QString text;
    QString value;
    friend bool operator==(const ReadingData&, const ReadingData&) = default;
};
using Readings = std::map<ReadingKey, ReadingData>;

void PrintTo(const Readings& readings, std::ostream* out) {
    *out << readings.size() << " readings";
}

// The two meters' record files and their serials.
const std::map<QString, QString> kRecords{{QStringLiteral("Record1"), QStringLiteral("TEN")},
                                          {QStringLiteral("Record2"), QStringLiteral("TWENTY")}};

class ShipperTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (PostgresServer::binaries_folder().isEmpty()) {
            return;
        }
        server_ = new PostgresServer();
        start_problem_ = new QString(server_->start());
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
        delete start_problem_;
        start_problem_ = nullptr;
    }

    void SetUp() override {
        if (server_ == nullptr) {
            GTEST_SKIP() << "PostgreSQL is not installed (initdb and pg_ctl under "
                            "/usr/lib/postgresql/*/bin): apt-get install postgresql";
        }
        ASSERT_EQ(*start_problem_, QString());
        testing::application();
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("db")));
        bench_name_ =
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    Shipper::Options options() const {
        Shipper::Options options;
        options.connection = server_->connection();
        options.bench = bench_name_;
        options.db_folder = db_folder();
        options.poll_ms = 50;
        options.batch_scans = 7;  // many batches from few scans
        return options;
    }

    QString db_folder() const { return dir_.filePath(QStringLiteral("db")); }

    // What the server holds of this test's bench.
    Readings server_readings() const {
        const QString rows = server_->query(
            QStringLiteral("SELECT record, num, channel, serial, text, coalesce(value::text, "
                           "'null') FROM readings WHERE bench = '%1' ORDER BY 1, 2, 3")
                .arg(bench_name_));
        EXPECT_FALSE(rows.startsWith(QLatin1String("ERROR"))) << rows.toStdString();
        Readings readings;
        for (const QString& line : rows.split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList f = line.split(u'|');
            if (f.size() != 6) {
                ADD_FAILURE() << "unexpected row " << line.toStdString();
                continue;
            }
            readings[{f[0], f[1].toLongLong(), f[2].toInt()}] = {f[3], f[4], f[5]};
        }
        return readings;
    }

    qint64 server_count() const {
        return server_
            ->query(
                QStringLiteral("SELECT count(*) FROM readings WHERE bench = '%1'").arg(bench_name_))
            .toLongLong();
    }

    // What the record files hold: every non-blank channel reading, with the value the
    // server must give for it (written as PostgreSQL writes a double).
    Readings local_readings(const std::map<QString, QString>& serial_of_record) const {
        Readings readings;
        for (const auto& [record, serial] : serial_of_record) {
            RecordDatabase file;
            EXPECT_TRUE(
                file.open(QDir(db_folder()).filePath(record + QStringLiteral(".mdb"))).ok());
            const DbResult<std::vector<RecordRow>> rows = file.rows_after(0, 10000000);
            for (const RecordRow& row : rows.value()) {
                for (int channel = 0; channel < kRecordChannelCount; ++channel) {
                    const QString& text = row.channel(channel);
                    if (text.trimmed().isEmpty()) {
                        continue;
                    }
                    bool ok = false;
                    const double value = text.toDouble(&ok);
                    readings[{record, row.num().toLongLong(), channel + 1}] = {
                        serial, text,
                        ok ? QString::number(value, 'g', 17) : QStringLiteral("null")};
                }
            }
        }
        return readings;
    }

    // Server values come back in PostgreSQL's shortest form; compare them as numbers.
    static Readings same_numbers(Readings readings) {
        for (auto& [key, data] : readings) {
            if (data.value != QLatin1String("null")) {
                data.value = QString::number(data.value.toDouble(), 'g', 17);
            }
        }
        return readings;
    }

    // Waits until the server holds as many readings of this bench as the two meters'
    // record files, then compares them reading for reading.
    void expect_server_holds_local_files() const {
        const Readings local = local_readings(kRecords);
        ASSERT_GT(local.size(), 0u);
        ASSERT_TRUE(run_events_until([&] {
            return server_count() == static_cast<qint64>(local.size());
        })) << "server "
            << server_count() << " of " << local.size();
        EXPECT_EQ(same_numbers(server_readings()), local);
    }

    static PostgresServer* server_;
    static QString* start_problem_;
    QTemporaryDir dir_;
    QString bench_name_;
};

PostgresServer* ShipperTest::server_ = nullptr;
QString* ShipperTest::start_problem_ = nullptr;

// Two simulated meters run on the bench's worker thread, as the window runs them.
class TwoMeterRun {
  public:
    explicit TwoMeterRun(const QString& program_folder)
        : builtin_({visa::ResourceEntry::simulated_instrument("USB0::1::TEN::INSTR", "TM-610A",
                                                              "TEN", 1),
                    visa::ResourceEntry::simulated_instrument("USB0::2::TWENTY::INSTR", "DM-3058E",
                                                              "TWENTY", 2)},
                   clock_),
          transport_(state_.instruments, builtin_, clock_),
          folder_(program_folder),
          records_(folder_),
          bench_({state_, transport_, clock_, events_, dialogs_, records_}, RunThreading::Worker) {
        state_.apply_startup_defaults(clock_.now(), QLocale::c());
        bench_.observe(host_, view_, graph_);
        QObject::connect(&bench_, &Bench::run_finished, [this] { finished_ = true; });
        discover_instruments(state_.instruments, transport_);
        bind_ticked_rows(state_.instruments, state_.instruments.found_count, RowTicks{true, true});
        state_.apply_binding_defaults(true, clock_.now(), QLocale::c());
        for (int slot = 0; slot < 2; ++slot) {
            meter_scan_func(state_.scan, state_.instruments, transport_, slot);
            state_.scan.setups[slot].scan_interval = QStringLiteral("0.05");
        }
    }
    ~TwoMeterRun() { bench_.abandon_run(); }

    // Start as the main window does it: the instruments noted in their record files,
    // then the run.
    void start() {
        EXPECT_TRUE(note_run_sources(state_, folder_.db_folder()).isEmpty());
        bench_.start_run();
    }
    bool stop() {
        bench_.stop_run();
        return run_events_until([this] { return finished_; });
    }
    CountingHost& host() { return host_; }

  private:
    SystemClock clock_;
    testing::ScriptedDialogs dialogs_;
    QtEventPump events_;
    ProgramState state_;
    visa::BuiltinVisa builtin_;
    Transport transport_;
    FixedFolder folder_;
    RecordFiles records_;
    CountingHost host_;
    NoGraph graph_;
    NoConnectionView view_;
    Bench bench_;
    bool finished_ = false;
};

// Every reading of a run of two meters reaches the server, value for value, with the
// meter's serial, and the central tables are made as documented.
TEST_F(ShipperTest, ARunOfTwoMetersShipsEveryReadingAsStoredLocally) {
    StateLog log;
    auto shipper = std::make_unique<Shipper>(options(), log.listener());
    {
        TwoMeterRun run(dir_.path());
        run.start();
        ASSERT_TRUE(run_events_until(
            [&run] { return run.host().scans[0] >= 6 && run.host().scans[1] >= 6; }));
        ASSERT_TRUE(run.stop());
    }
    ASSERT_GT(local_readings(kRecords).size(), 12u * 10u) << "six scans of 10 and 20 channels";
    expect_server_holds_local_files();
    ASSERT_TRUE(run_events_until([&log] { return log.last().behind_scans == 0; }));
    const ShippingState state = log.last();
    EXPECT_EQ(state.link, ShippingState::Link::Connected);
    EXPECT_FALSE(state.shipped_up_to.isEmpty());
    EXPECT_EQ(state.last_error, QString());
    shipper.reset();

    // The rows carry function, unit and a time; the key, the index and the view exist.
    EXPECT_EQ(server_->query(
                  QStringLiteral(
                      "SELECT DISTINCT model, function, unit FROM readings WHERE bench = '%1' AND "
                      "record = 'Record2' AND channel = 1")
                      .arg(bench_name_)),
              QStringLiteral("DM-3058E|DCV|V"));
    EXPECT_EQ(server_->query(QStringLiteral("SELECT count(*) FROM readings WHERE bench = '%1' AND "
                                            "(time IS NULL OR time < now() - interval '1 hour')")
                                 .arg(bench_name_)),
              QStringLiteral("0"));
    EXPECT_EQ(server_->query(QStringLiteral(
                  "SELECT string_agg(a.attname, ',' ORDER BY k.n) FROM pg_index i "
                  "CROSS JOIN LATERAL unnest(i.indkey) WITH ORDINALITY AS k(attnum, n) "
                  "JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum "
                  "WHERE i.indrelid = 'readings'::regclass AND i.indisprimary")),
              QStringLiteral("bench,serial,record,num,channel"));
    EXPECT_EQ(server_->query(QStringLiteral(
                  "SELECT indexdef LIKE '%(\"time\")%' OR indexdef LIKE '%(time)%' FROM pg_indexes "
                  "WHERE tablename = 'readings' AND indexname = 'readings_time'")),
              QStringLiteral("t"));
    EXPECT_EQ(server_->query(QStringLiteral("SELECT max(version) FROM schema_version")),
              QStringLiteral("1"));
    const Readings shipped = server_readings();
    const auto first = shipped.find({QStringLiteral("Record2"), 3, 2});
    ASSERT_NE(first, shipped.end());
    EXPECT_EQ(server_->query(QStringLiteral("SELECT ch2 FROM scans WHERE bench = '%1' AND record = "
                                            "'Record2' AND num = 3")
                                 .arg(bench_name_)),
              first->second.value)
        << "the wide view has one row per scan";
}

// A file of many scans goes in full batches, each sent in many pieces while the file is
// read: every reading arrives, value for value.
TEST_F(ShipperTest, AFileOfManyScansArrivesValueForValue) {
    const QString path = QDir(db_folder()).filePath(QStringLiteral("Record1.mdb"));
    ASSERT_TRUE(RecordDatabase::create(path).ok());
    ScanSource source{0, QStringLiteral("DM-3058E"), kRecords.at(QStringLiteral("Record1")), {}};
    for (int channel = 1; channel <= kRecordChannelCount; ++channel) {
        source.channels.push_back({channel, QStringLiteral("DCV"), QStringLiteral("V")});
    }
    ASSERT_EQ(note_scan_source(path, source), QString());
    {
        testing::RawDb raw(path);
        std::string sql = "BEGIN;";
        for (int num = 1; num <= 1500; ++num) {
            sql += "INSERT INTO DATA (NUM, Time, Ch1";
            for (int channel = 2; channel <= kRecordChannelCount; ++channel) {
                sql += ", Ch" + std::to_string(channel);
            }
            sql += ") VALUES ('" + std::to_string(num) + "', '2026/12/17 05:21:07'";
            for (int channel = 1; channel <= kRecordChannelCount; ++channel) {
                sql += channel == 20 && num % 50 == 0
                           ? std::string(", 'OVLD'")
                           : ", '" + std::string(num % 2 == 0 ? "-" : "+") +
                                 std::to_string(1 + (num * 7 + channel) % 9) + "." +
                                 std::to_string(100000 + num) + "E-0" +
                                 std::to_string(channel % 4) + "'";
            }
            sql += ");";
        }
        ASSERT_EQ(raw.exec(sql + "COMMIT;"), "");
    }
    Shipper::Options shipping = options();
    shipping.batch_scans = Shipper::Options{}.batch_scans;
    StateLog log;
    Shipper shipper(shipping, log.listener());
    const Readings local = local_readings({*kRecords.find(QStringLiteral("Record1"))});
    ASSERT_EQ(local.size(), 1500u * 20u);
    ASSERT_TRUE(run_events_until([&] { return server_count() == 1500 * 20; }))
        << "server " << server_count();
    EXPECT_EQ(same_numbers(server_readings()), local);
    ASSERT_TRUE(run_events_until([&log] { return log.last().behind_scans == 0; }));
}

// The server goes away for 10 s in the middle of a run: the run goes on storing, the
// shipper says it cannot reach the server, and once the server is back it catches up
// with nothing missing or doubled.
TEST_F(ShipperTest, AServerOutageMidRunNeitherHoldsTheRunNorLosesAReading) {
    StateLog log;
    Shipper::Options shipping = options();
    shipping.max_retry_ms = 2000;
    Shipper shipper(shipping, log.listener());
    TwoMeterRun run(dir_.path());
    run.start();
    ASSERT_TRUE(run_events_until([&] { return server_count() > 0; }));

    ASSERT_EQ(server_->stop(), QString());
    const int before = run.host().total();
    QElapsedTimer outage;
    outage.start();
    ASSERT_TRUE(run_events_until([&] { return outage.elapsed() >= 10000; }, 20000));
    const int during = run.host().total() - before;
    EXPECT_GE(during, 10) << "scans stored while the server was down";
    EXPECT_EQ(log.last().link, ShippingState::Link::Waiting);
    EXPECT_GT(log.last().behind_scans, 0);
    EXPECT_NE(log.last().last_error.indexOf(QLatin1String("cannot be reached")), -1)
        << log.last().last_error.toStdString();
    ASSERT_EQ(server_->restart(), QString());

    ASSERT_TRUE(run_events_until([&] { return run.host().total() >= before + during + 6; }));
    ASSERT_TRUE(run.stop());
    expect_server_holds_local_files();
    ASSERT_TRUE(run_events_until([&log] {
        return log.last().link == ShippingState::Link::Connected && log.last().behind_scans == 0 &&
               log.last().last_error.isEmpty();
    }));
}

// The program ends abruptly while shipping (the shipper is torn down with a batch in
// flight, as a kill leaves the server's transaction unfinished) and starts again on the
// same files: it goes on from the server's readings, with nothing missing or doubled.
TEST_F(ShipperTest, AfterAnAbruptEndANewShipperCatchesUpWithoutDoubles) {
    TwoMeterRun run(dir_.path());
    run.start();
    ASSERT_TRUE(run_events_until([&run] { return run.host().total() >= 8; }));
    for (int cut = 0; cut < 4; ++cut) {
        StateLog log;
        {
            Shipper shipper(options(), log.listener());
            const qint64 had = server_count();
            ASSERT_TRUE(run_events_until([&] { return server_count() > had; }));
        }
        ASSERT_TRUE(
            run_events_until([&run, cut] { return run.host().total() >= 8 + 4 * (cut + 1); }));
    }
    ASSERT_TRUE(run.stop());
    StateLog log;
    Shipper again(options(), log.listener());
    expect_server_holds_local_files();
}

// A wrong password and a host that does not answer: a message that says so and what to
// do, retried later; storing goes on regardless.
TEST_F(ShipperTest, AWrongPasswordOrNoServerIsToldAndStoringGoesOn) {
    struct Case {
        QString connection;
        const char* expected;
    };
    const Case cases[] = {
        {server_->wrong_password_connection(), "password authentication failed"},
        // A loopback port nobody listens on.
        {QStringLiteral("host=127.0.0.1 port=1 user=quillon dbname=postgres connect_timeout=2"),
         "Connection refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connection.toStdString());
        StateLog log;
        Shipper::Options shipping = options();
        shipping.connection = c.connection;
        Shipper shipper(shipping, log.listener());
        TwoMeterRun run(dir_.path());
        run.start();
        ASSERT_TRUE(run_events_until([&run] { return run.host().total() >= 6; }));
        ASSERT_TRUE(run.stop());
        ASSERT_TRUE(run_events_until([&log] {
            return log.last().link == ShippingState::Link::Waiting && log.last().behind_scans > 0;
        }));
        const QString error = log.last().last_error;
        EXPECT_NE(error.indexOf(QLatin1String(c.expected)), -1) << error.toStdString();
        EXPECT_NE(error.indexOf(QLatin1String("stay in the local record files")), -1)
            << error.toStdString();
        EXPECT_NE(error.indexOf(c.expected[0] == 'p' ? QLatin1String("~/.pgpass")
                                                     : QLatin1String("Central Database")),
                  -1)
            << error.toStdString();
        EXPECT_GE(run.host().total(), 6);
        EXPECT_EQ(server_count(), 0);
        const QString status = shipping_status_text(log.last());
        EXPECT_NE(status.indexOf(QLatin1String("behind by")), -1) << status.toStdString();
    }
}

// A password in the connection string is refused before anything is sent, pointing to
// where libpq takes it from; no connection is tried.
TEST_F(ShipperTest, APasswordInTheConnectionStringIsRefused) {
    for (const QString& text :
         {QStringLiteral("postgresql://logger:secret@db.lab/measurements"),
          QStringLiteral("host=db.lab user=logger password=secret dbname=measurements")}) {
        const QString problem = connection_text_problem(text);
        EXPECT_NE(problem.indexOf(QLatin1String("~/.pgpass")), -1) << problem.toStdString();
        EXPECT_NE(problem.indexOf(QLatin1String("PGPASSWORD")), -1) << problem.toStdString();
        EXPECT_EQ(describe_server(text).indexOf(QLatin1String("secret")), -1);
        EXPECT_EQ(test_central_database(text, bench_name_), problem);
    }
    EXPECT_EQ(connection_text_problem(QStringLiteral("postgresql://logger@db.lab/measurements")),
              QString());
    EXPECT_EQ(describe_server(QStringLiteral("postgresql://logger@db.lab:5433/measurements")),
              QStringLiteral("logger@db.lab:5433/measurements"));
    EXPECT_NE(connection_text_problem(QStringLiteral("host=db.lab port"))
                  .indexOf(QLatin1String("cannot be read")),
              -1);
}

// Texts a record file from elsewhere may hold reach the server as they are: the COPY
// text escapes are right; a batch sent again is stored once, and what is new in it kept.
TEST_F(ShipperTest, AnyTextArrivesAsItIsAndABatchSentAgainKeepsOnlyWhatIsNew) {
    CentralDatabase database;
    ASSERT_EQ(database.connect(server_->connection(), true), QString());
    ShippedReading reading;
    reading.serial = QStringLiteral("S\\1");
    reading.record = QStringLiteral("Tab\there");
    reading.num = 1;
    reading.channel = 1;
    reading.text = QStringLiteral("a\\N\tb\nc\rd°|e");
    QByteArray copy_text;
    append_copy_line(copy_text, bench_name_, reading);
    ASSERT_EQ(database.send(copy_text), QString());
    ASSERT_EQ(database.send(copy_text), QString());
    EXPECT_EQ(server_->query(QStringLiteral("SELECT count(*), max(serial) = E'S\\\\1', "
                                            "max(record) = E'Tab\\there', "
                                            "max(text) = E'a\\\\N\\tb\\nc\\rd°|e', "
                                            "bool_and(value IS NULL AND time IS NULL) "
                                            "FROM readings WHERE bench = '%1'")
                                 .arg(bench_name_)),
              QStringLiteral("1|t|t|t|t"));
    // A batch of one reading there already and one new: the new one is kept.
    reading.num = 2;
    append_copy_line(copy_text, bench_name_, reading);
    ASSERT_EQ(database.send(copy_text), QString());
    EXPECT_EQ(server_count(), 2);
    const auto shipped = database.shipped_numbers(bench_name_);
    ASSERT_TRUE(shipped.ok());
    EXPECT_EQ(shipped.value().at(QStringLiteral("Tab\there")).num, 2);
}

// A batch streamed in pieces (cut anywhere, not only between lines) is one batch:
// readings there already, met in its first piece, make it go again whole, keeping what is
// new; a batch broken off keeps nothing, and the connection goes on.
TEST_F(ShipperTest, AStreamedBatchIsStoredWholeOnceOrNotAtAll) {
    CentralDatabase database;
    ASSERT_EQ(database.connect(server_->connection(), true), QString());
    auto lines = [this](int first, int last) {
        QByteArray text;
        for (int num = first; num <= last; ++num) {
            ShippedReading reading;
            reading.serial = QStringLiteral("S");
            reading.record = QStringLiteral("R");
            reading.num = num;
            reading.value = num;
            reading.text = QString::number(num);
            append_copy_line(text, bench_name_, reading);
        }
        return text;
    };
    ASSERT_EQ(database.send(lines(1, 10)), QString());
    const QByteArray batch = lines(1, 3000);
    ASSERT_EQ(database.begin_copy(), QString());
    for (qsizetype at = 0; at < batch.size(); at += 4001) {
        database.put_copy(batch.constData() + at, std::min<qsizetype>(4001, batch.size() - at));
    }
    ASSERT_EQ(database.end_copy(batch), QString());
    const QString sum =
        QStringLiteral("SELECT count(*), sum(value) FROM readings WHERE bench = '%1'")
            .arg(bench_name_);
    EXPECT_EQ(server_->query(sum), QStringLiteral("3000|4501500"));

    const QByteArray more = lines(3001, 3100);
    ASSERT_EQ(database.begin_copy(), QString());
    database.put_copy(more.constData(), more.size());
    database.abort_copy("the record file could not be read");
    EXPECT_EQ(server_count(), 3000) << "nothing of a batch broken off";
    ASSERT_EQ(database.send(more), QString());
    EXPECT_EQ(server_->query(sum), QStringLiteral("3100|4806550"));
}

// The status line says where the link stands, how far shipping got (in local time), how
// many scans wait and what went wrong, never nothing.
TEST(ShippingStatusText, SaysTheLinkTheBacklogAndTheLastError) {
    auto zone = std::make_unique<testing::ScopedEnvironment>("TZ", "QLT-02:00");
    ::tzset();
    ShippingState state;
    state.server = QStringLiteral("logger@db.lab/measurements");
    EXPECT_EQ(shipping_status_text(state),
              QStringLiteral("Central database logger@db.lab/measurements: connecting, no scan "
                             "waiting"));
    state.link = ShippingState::Link::Waiting;
    state.retry_seconds = 8;
    state.shipped_up_to = QStringLiteral("2026-12-17T03:21:07.042Z");
    state.behind_scans = 1;
    state.last_error = QStringLiteral("Connection refused");
    state.file_problem = QStringLiteral("Record9.mdb cannot be opened.");
    EXPECT_EQ(shipping_status_text(state),
              QStringLiteral("Central database logger@db.lab/measurements: not reachable, next try "
                             "in 8 s, shipped up to 2026-12-17 05:21:07, behind by 1 scan. Last "
                             "error: Connection refused. Record9.mdb cannot be opened."));
    state.link = ShippingState::Link::Connected;
    state.behind_scans = 120;
    state.last_error.clear();
    state.file_problem.clear();
    EXPECT_EQ(shipping_status_text(state),
              QStringLiteral("Central database logger@db.lab/measurements: shipped up to "
                             "2026-12-17 05:21:07, behind by 120 scans"));
    zone.reset();
    ::tzset();
}

TEST(NextRetry, DoublesFromTheFirstWaitUpToTheLongest) {
    std::vector<int> waits;
    int wait = 0;
    for (int k = 0; k < 9; ++k) {
        wait = next_retry_ms(wait, 1000, 60000);
        waits.push_back(wait);
    }
    EXPECT_EQ(waits, (std::vector<int>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
}

}  // namespace
}  // namespace quillon
