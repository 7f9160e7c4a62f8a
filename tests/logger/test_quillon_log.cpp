// quillon-log as a user runs it: a process started here, logging LAN meters on loopback
// ports through the built-in VISA layer into a temporary record folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <csignal>
#include <set>

#include "instrument/card_info.h"
#include "logger/logger_fixture.h"
#include "scan/pending_setup.h"
#include "scan/setup_file.h"

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;

// The function-local statics make sure a single `QCoreApplication` exists for the whole test
// process, created on the first call. The argument storage must outlive it, so it is static too.
QCoreApplication& core_application() {
    static int argc = 1;
    static char name[] = "test_quillon_log";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

QStringList split_reply(const std::string& reply) {
    // Splits a meter's comma-separated fetch reply into one string per reading.
    return QString::fromStdString(reply).split(u',');
}

// The stored channel fields of a row that hold a reading, in channel order.
QStringList stored_readings(const RecordRow& row) {
    QStringList readings;
    for (int c = 0; c < kRecordChannelCount; ++c) {
        // Channel fields that are blank after trimming are skipped, so switched-off channels and
        // channels a meter lacks add nothing.
        if (!row.channel(c).trimmed().isEmpty()) {
            readings << row.channel(c);
        }
    }
    return readings;
}

// Every stored row holds, in order, the readings of one fetch reply of its meter (one scan
// per fetch while counting scans or running until stopped), nothing more and nothing lost.
void expect_rows_are_replies(const std::vector<RecordRow>& rows,
                             const std::vector<std::string>& replies) {
    // Checks the row count first: the loop below indexes `replies` by row.
    ASSERT_EQ(rows.size(), replies.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // Rows are numbered from 1 with no gaps, so row k holds "k+1".
        EXPECT_EQ(rows[k].num(), QString::number(k + 1));
        EXPECT_EQ(stored_readings(rows[k]), split_reply(replies[k])) << "scan " << k + 1;
    }
}

// The fields of one line --csv writes: every field quoted, none holding a quote.
QStringList csv_fields(QByteArray line) {
    // Strips the CR LF ending, however many of those characters there are, before the quote check.
    while (line.endsWith('\n') || line.endsWith('\r')) {
        line.chop(1);
    }
    QString text = QString::fromUtf8(line);
    EXPECT_TRUE(text.startsWith(u'"') && text.endsWith(u'"')) << line.toStdString();
    // Removes the outer quotes and splits on quote-comma-quote. This is correct only because no
    // field holds a quote itself. For example, "\"a\",\"b\"" gives a and b.
    return text.mid(1, text.size() - 2).split(QStringLiteral("\",\""));
}

class QuillonLog : public ::testing::Test {
  protected:
    // Creates the shared application before any test in this fixture needs it.
    void SetUp() override { core_application(); }
};

TEST_F(QuillonLog, CountedRunStoresExactlyTheMetersReadingsInTheOrderNamed) {
    RecordingMeter twenty("DM-3058E", "LX2001", 2);
    RecordingMeter ten("TM-620A", "LX1001", 1);
    LogProcess log({&twenty, &ten});
    // The 10-channel meter named first by serial, the other by resource: slots follow the
    // command line, not the resource file.
    const int status = log.run({"--scans", "4", "--quiet", "LX1001", twenty.resource()});
    ASSERT_EQ(status, 0) << log.err().toStdString();

    // Record1 and Record2 follow the order on the command line, so Record1 belongs to the meter
    // named first, which is `ten`.
    expect_rows_are_replies(log.rows(QStringLiteral("Record1")), ten.fetch_replies());
    expect_rows_are_replies(log.rows(QStringLiteral("Record2")), twenty.fetch_replies());
    ASSERT_EQ(ten.fetch_replies().size(), 4u);
    // The replies confirm each meter's width: 10 readings against 20.
    EXPECT_EQ(split_reply(ten.fetch_replies().front()).size(), 10);
    EXPECT_EQ(split_reply(twenty.fetch_replies().front()).size(), 20);
}

TEST_F(QuillonLog, CsvLinesAreTheStoredRows) {
    RecordingMeter meter("DM-3058E", "LX2001", 2);
    RecordingMeter other("TM-620A", "LX1001", 1);
    LogProcess log({&meter, &other});
    const int status = log.run(
        {"--scans", "3", "--csv", "--record", "Record5,NONE", "--quiet", "LX2001", "LX1001"});
    ASSERT_EQ(status, 0) << log.err().toStdString();

    QList<QByteArray> lines = log.out().split('\n');
    // A trailing empty piece after splitting on '\n' shows that the output ends with a newline.
    ASSERT_TRUE(lines.last().isEmpty());  // every line ended
    lines.removeLast();
    for (const QByteArray& line : lines) {
        EXPECT_TRUE(line.endsWith('\r')) << "CR LF line ends";
    }
    QStringList header{"Instrument", "Record", "NUM", "Time"};
    // Four fixed columns and Ch1 to Ch20 make 24 fields, the width of the widest card.
    for (int c = 1; c <= 20; ++c) {
        header << QStringLiteral("Ch%1").arg(c);
    }
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(csv_fields(lines.takeFirst()), header);

    const std::vector<RecordRow> rows = log.rows(QStringLiteral("Record5"));
    ASSERT_EQ(rows.size(), 3u);
    // With `--scans 3` there are 3 lines per meter, 6 in all. Only the meter given "Record5" has
    // stored rows. The one given "NONE" still appears in the CSV.
    ASSERT_EQ(lines.size(), 6);  // three scans of each meter, the unstored one's too
    int stored_lines = 0;
    int other_lines = 0;
    for (const QByteArray& line : lines) {
        const QStringList fields = csv_fields(line);
        ASSERT_EQ(fields.size(), 24) << line.toStdString();
        if (fields[0] == u"LX1001") {
            EXPECT_EQ(fields[1], QStringLiteral("NONE"));
            // The 10-channel meter's readings fill fields 4 to 13, matched in order against its
            // replies.
            EXPECT_EQ(fields.mid(4, 10), split_reply(other.fetch_replies()[other_lines]));
            ++other_lines;
            continue;
        }
        ASSERT_EQ(fields[0], QStringLiteral("LX2001"));
        EXPECT_EQ(fields[1], QStringLiteral("Record5"));
        // Stored lines are matched to record rows in order, so the CSV and the record file must
        // agree scan by scan.
        const RecordRow& row = rows[static_cast<std::size_t>(stored_lines++)];
        EXPECT_EQ(fields[2], row.num());
        for (int c = 0; c < 20; ++c) {
            EXPECT_EQ(fields[4 + c], row.channel(c)) << "Ch" << c + 1;
        }
        // The scan's time with milliseconds and offset, as its row holds it, in the
        // stored second.
        EXPECT_EQ(fields[3], row.time_ms);
        const QDateTime csv_time = QDateTime::fromString(fields[3], Qt::ISODateWithMs);
        const QDateTime stored =
            QDateTime::fromString(row.time(), QStringLiteral("yyyy/MM/dd HH:mm:ss"));
        ASSERT_TRUE(csv_time.isValid()) << fields[3].toStdString();
        ASSERT_TRUE(stored.isValid()) << row.time().toStdString();
        EXPECT_TRUE(fields[3].contains(u'.'));
        EXPECT_GE(stored.msecsTo(csv_time), 0);
        EXPECT_LT(stored.msecsTo(csv_time), 1000);
    }
    EXPECT_EQ(stored_lines, 3);
    EXPECT_EQ(other_lines, 3);
}

struct SignalCase {
    const char* name;
    int first;
    int second;  // during the clean stop: must not cut it short
    int exit_status;
};

class QuillonLogSignals : public QuillonLog, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(QuillonLogSignals, StopStoresEveryFetchedScan) {
    RecordingMeter meter("DM-3058E", "LX2001", 2);
    LogProcess log({&meter});
    // With no end condition the process runs until a signal stops it. `start` does not wait for it
    // to exit.
    log.start({"--csv", "LX2001"});  // no end condition: until stopped
    // Waits until 3 scans have been fetched, so the stop comes in the middle of logging.
    ASSERT_TRUE(meter.wait_for_fetches(3, 60s));
    ASSERT_EQ(::kill(static_cast<pid_t>(log.pid()), GetParam().first), 0);
    // Gives the first signal's stop time to begin before the second signal arrives.
    std::this_thread::sleep_for(20ms);
    ::kill(static_cast<pid_t>(log.pid()), GetParam().second);
    ASSERT_EQ(log.finish(), GetParam().exit_status) << log.err().toStdString();

    // Every scan that left the meter is in the record file, each once.
    expect_rows_are_replies(log.rows(QStringLiteral("Record1")), meter.fetch_replies());
    EXPECT_GE(meter.fetch_replies().size(), 3u);
    EXPECT_TRUE(log.err().contains(QStringLiteral("Stopping: storing the scans already fetched")));
    // One CSV line per fetched scan plus the header line.
    EXPECT_EQ(log.out().count('\n'), static_cast<qsizetype>(meter.fetch_replies().size() + 1));
}

INSTANTIATE_TEST_SUITE_P(QuillonLog, QuillonLogSignals,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT, SIGINT, 130},
                                           SignalCase{"Terminate", SIGTERM, SIGINT, 143}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                             return std::string(info.param.name);
                         });

// A setup file for the 20-channel card whose channels 3 and 7 are switched off.
std::string setup_for_twenty_channels() {
    // A table in which all 20 channels measure "DCV" serves as the applied state the pending setup
    // starts from.
    std::array<ChannelSetting, kChannelTableSize> applied{};
    for (int c = 0; c < 20; ++c) {
        applied[c].channel_function = QStringLiteral("DCV");
    }
    InstrumentSlot slot;
    // Card type 2 is the 20-channel card used by the meters built with 2 in these tests.
    slot.slot_card_type = 2;
    slot.channel_count = 20;
    PendingSetup pending;
    reset_pending_setup(pending, applied, slot, QDateTime::currentDateTime());
    // Indexes 2 and 6 are channels 3 and 7, since channel numbers start at 1.
    for (int c : {2, 6}) {
        pending.channels[c].enabled = 0;
        pending.channels[c].function = QStringLiteral("NONE");
    }
    // The file is written for card type 2 with 20 channels, so a card of another type must refuse
    // it.
    return setup_file_text(pending, applied, SetupFileSlot{2, 20, Dialect::Parenthesised});
}

bool is_discovery(const std::string& line) {
    // These three queries are the only lines expected from discovery. Any other line means setup
    // or logging started.
    return line == "*IDN?" || line == "rout:state?" || line == "cal:sec:serial?";
}

TEST_F(QuillonLog, SetupFileIsAppliedBeforeTheRun) {
    RecordingMeter meter("TM-610A", "LX2001", 2);
    LogProcess log({&meter});
    log.write_file(QStringLiteral("dm.ini"),
                   QByteArray::fromStdString(setup_for_twenty_channels()));
    const int status = log.run({"--scans", "2", "--quiet", "LX2001=" + log.path("dm.ini")});
    ASSERT_EQ(status, 0) << log.err().toStdString();

    const std::vector<RecordRow> rows = log.rows(QStringLiteral("Record1"));
    expect_rows_are_replies(rows, meter.fetch_replies());
    ASSERT_EQ(rows.size(), 2u);
    // The switched-off channels took no reading; the others did.
    EXPECT_TRUE(rows[0].channel(2).trimmed().isEmpty());
    EXPECT_TRUE(rows[0].channel(6).trimmed().isEmpty());
    EXPECT_FALSE(rows[0].channel(3).trimmed().isEmpty());
    // 20 channels minus the 2 switched off leaves 18 readings in each reply.
    EXPECT_EQ(split_reply(meter.fetch_replies().front()).size(), 18);
}

TEST_F(QuillonLog, BadSetupFileExitsTwoNamingTheEntryAndSendsNoSetup) {
    RecordingMeter meter("TM-610A", "LX2001", 2);
    LogProcess log({&meter});
    std::string text = setup_for_twenty_channels();
    const std::string good = "ScanType=SCAN";
    ASSERT_NE(text.find(good), std::string::npos);
    // Only the scan type is made invalid, so the refusal must come from that one entry.
    text.replace(text.find(good), good.size(), "ScanType=SWEEP");
    log.write_file(QStringLiteral("bad.ini"), QByteArray::fromStdString(text));

    EXPECT_EQ(log.run({"LX2001=" + log.path("bad.ini")}), 2);
    EXPECT_TRUE(log.err().contains(QStringLiteral("ScanType"))) << log.err().toStdString();
    EXPECT_TRUE(log.err().contains(QStringLiteral("SWEEP"))) << log.err().toStdString();
    const std::vector<std::string> lines = meter.received_lines();
    // The meter must still have been discovered. The loop below then shows that nothing beyond
    // discovery was sent.
    EXPECT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        EXPECT_TRUE(is_discovery(line)) << "sent after discovery: " << line;
    }
    // A refused setup file stores no rows.
    EXPECT_TRUE(log.rows(QStringLiteral("Record1")).empty());
}

TEST_F(QuillonLog, SetupFileOfAnotherCardExitsTwo) {
    RecordingMeter meter("TM-620A", "LX1001", 1);
    LogProcess log({&meter});
    log.write_file(QStringLiteral("dm.ini"),
                   QByteArray::fromStdString(setup_for_twenty_channels()));
    EXPECT_EQ(log.run({"LX1001=" + log.path("dm.ini")}), 2);
    for (const std::string& line : meter.received_lines()) {
        EXPECT_TRUE(is_discovery(line)) << "sent after discovery: " << line;
    }
}

TEST_F(QuillonLog, RefusedRecordNameExitsTwoBeforeAnySetup) {
    RecordingMeter meter("DM-3058E", "LX2001", 2);
    LogProcess log({&meter});
    EXPECT_EQ(log.run({"--record", "Furnace", "LX2001"}), 2);
    EXPECT_TRUE(log.err().contains(QStringLiteral("\"Furnace\""))) << log.err().toStdString();
    for (const std::string& line : meter.received_lines()) {
        EXPECT_TRUE(is_discovery(line)) << "sent after discovery: " << line;
    }
}

TEST_F(QuillonLog, SecondRunOnTheSameRecordIsRefusedUntilTheFirstEnds) {
    RecordingMeter first_meter("DM-3058E", "LX2001", 2);
    RecordingMeter second_meter("TM-620A", "LX1001", 1);
    LogProcess first({&first_meter, &second_meter});
    LogProcess second({&first_meter, &second_meter});
    // Both processes use one record folder, so the second run meets the first run's open Record1.
    second.share_db_folder(first);
    first.start({"--quiet", "LX2001"});
    ASSERT_TRUE(first_meter.wait_for_fetches(1, 60s));
    // Record View reads the file while the run stores into it.
    std::vector<RecordRow> while_running;
    // Polls every 20 ms, for about 10 s at most, until the first stored row can be read while the
    // first run goes on.
    for (int tries = 0; tries < 500 && while_running.empty(); ++tries) {
        std::this_thread::sleep_for(20ms);
        while_running = first.rows(QStringLiteral("Record1"));
    }
    ASSERT_FALSE(while_running.empty());
    EXPECT_EQ(stored_readings(while_running.front()),
              split_reply(first_meter.fetch_replies().front()));

    // While the first run stores into Record1, the second is refused with status 2 after discovery
    // only.
    EXPECT_EQ(second.run({"--scans", "1", "LX1001"}), 2);
    EXPECT_TRUE(second.err().contains(QStringLiteral("another run is storing into it")))
        << second.err().toStdString();
    for (const std::string& line : second_meter.received_lines()) {
        EXPECT_TRUE(is_discovery(line)) << "sent after discovery: " << line;
    }

    ::kill(static_cast<pid_t>(first.pid()), SIGINT);
    // SIGINT ends the first run with status 130, which frees the record for the second run.
    ASSERT_EQ(first.finish(), 130) << first.err().toStdString();
    const std::size_t stored = first_meter.fetch_replies().size();
    ASSERT_EQ(second.run({"--scans", "1", "--quiet", "LX1001"}), 0) << second.err().toStdString();
    // The second run continues the file's numbering after the first run's scans.
    const std::vector<RecordRow> rows = first.rows(QStringLiteral("Record1"));
    // One more row than the first run fetched, numbered right after them.
    ASSERT_EQ(rows.size(), stored + 1);
    EXPECT_EQ(rows.back().num(), QString::number(stored + 1));
    EXPECT_EQ(stored_readings(rows.back()), split_reply(second_meter.fetch_replies().back()));
}

struct FailureCase {
    const char* name;
    bool keep_going;
    int exit_status;
};

class QuillonLogFailure : public QuillonLog, public ::testing::WithParamInterface<FailureCase> {};

// The meter's link drops at its third fetch: the run ends with exit 1 and the window's
// message, or with --keep-going the meter is reconnected and the run counts its scans on.
TEST_P(QuillonLogFailure, DroppedLinkEndsTheRunOrIsReconnected) {
    RecordingMeter meter("DM-3058E", "LX2001", 2);
    // The third fetch fails, so without `--keep-going` only the first two replies exist.
    meter.drop_link_at_fetch(3);
    LogProcess log({&meter});
    QStringList arguments{"--scans", "4", "--quiet", "LX2001"};
    if (GetParam().keep_going) {
        arguments.prepend("--keep-going");
    }
    ASSERT_EQ(log.run(arguments), GetParam().exit_status) << log.err().toStdString();

    // What was fetched is stored either way, each scan once.
    expect_rows_are_replies(log.rows(QStringLiteral("Record1")), meter.fetch_replies());
    if (GetParam().keep_going) {
        // With `--keep-going` the meter is reconnected and the count still reaches 4 scans.
        EXPECT_EQ(meter.fetch_replies().size(), 4u);
        RecordDatabase database;
        ASSERT_TRUE(database.open(QDir(log.db_folder()).filePath(QStringLiteral("Record1.mdb"))));
        const auto events = database.run_events();
        ASSERT_TRUE(events.ok());
        // Exactly two run events are recorded: the loss, whose text starts with "lost: ", then
        // "back".
        ASSERT_EQ(events.value().size(), 2u);
        EXPECT_TRUE(events.value()[0].second.startsWith(QStringLiteral("lost: ")));
        EXPECT_EQ(events.value()[1].second, QStringLiteral("back"));
    } else {
        EXPECT_EQ(meter.fetch_replies().size(), 2u);
        // The error names the timeout, the instrument and the quoted command that failed.
        EXPECT_TRUE(log.err().contains(QStringLiteral("Timeout: ")));
        EXPECT_TRUE(log.err().contains(QStringLiteral("LX2001"))) << "names the instrument";
        EXPECT_TRUE(log.err().contains(QStringLiteral("\"fetch?\"")));
    }
}

INSTANTIATE_TEST_SUITE_P(QuillonLog, QuillonLogFailure,
                         ::testing::Values(FailureCase{"EndsTheRun", false, 1},
                                           FailureCase{"KeepGoing", true, 0}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(QuillonLog, MissingInstrumentExitsOneNamingIt) {
    RecordingMeter meter("DM-3058E", "LX2001", 2);
    LogProcess log({&meter});
    // An instrument that is not found ends the run with status 1, and the message lists the serial
    // that was found.
    EXPECT_EQ(log.run({"--scans", "1", "NOSUCH9"}), 1);
    EXPECT_TRUE(log.err().contains(QStringLiteral("\"NOSUCH9\""))) << log.err().toStdString();
    EXPECT_TRUE(log.err().contains(QStringLiteral("LX2001"))) << "names what was found";
}

TEST_F(QuillonLog, ListShowsEachInstrumentOnALine) {
    RecordingMeter twenty("DM-3058E", "LX2001", 2);
    RecordingMeter relays("RV-880", "LX5001", kRelayCardType);
    LogProcess log({&twenty, &relays});
    ASSERT_EQ(log.run({"--list"}), 0) << log.err().toStdString();
    QList<QByteArray> lines = log.out().split('\n');
    ASSERT_TRUE(lines.last().isEmpty());
    lines.removeLast();
    ASSERT_EQ(lines.size(), 2);
    // Each line is tab-separated: resource, model, serial and a description of the card. A relay
    // card is described by its channels and relays.
    EXPECT_EQ(lines[0], twenty.resource().toUtf8() + "\tDM-3058E\tLX2001\t20-channel card");
    EXPECT_EQ(lines[1], relays.resource().toUtf8() + "\tRV-880\tLX5001\t10 channels and 10 relays");
}

TEST_F(QuillonLog, HelpVersionAndBadArguments) {
    LogProcess log({});
    EXPECT_EQ(log.run({"--help"}), 0);
    EXPECT_TRUE(log.out().contains("--keep-going"));
    EXPECT_EQ(log.run({"--version"}), 0);
    EXPECT_TRUE(log.out().startsWith("quillon-log "));
    // A bad argument gives status 2 and writes nothing to standard output.
    EXPECT_EQ(log.run({"--scans", "many", "SIM1"}), 2);
    EXPECT_TRUE(log.err().contains(QStringLiteral("--scans"))) << log.err().toStdString();
    EXPECT_TRUE(log.out().isEmpty());
}

}  // namespace
}  // namespace quillon::testing
