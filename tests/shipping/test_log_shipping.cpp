#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSysInfo>
#include <QTemporaryDir>

#include "logger/log_options.h"
#include "records/record_database.h"
#include "support/postgres_server.h"

namespace quillon {
namespace {

using testing::PostgresServer;

ParsedOptions parse(QStringList arguments) {
    arguments.prepend(QStringLiteral("quillon-log"));
    return parse_log_options(arguments);
}

TEST(LogShippingOptions, DatabaseAndBenchAreTakenAndCheckedLikeTheWindowsOnes) {
    const ParsedOptions named =
        parse({QStringLiteral("--database"), QStringLiteral("postgresql://logger@db.lab/m"),
               QStringLiteral("--bench"), QStringLiteral("line-3"), QStringLiteral("SN1")});
    ASSERT_FALSE(named.finished) << named.text.toStdString();
    EXPECT_EQ(named.options.database, QStringLiteral("postgresql://logger@db.lab/m"));
    EXPECT_EQ(named.options.bench, QStringLiteral("line-3"));

    const ParsedOptions host =
        parse({QStringLiteral("--database"), QStringLiteral("host=db.lab"), QStringLiteral("SN1")});
    EXPECT_EQ(host.options.bench, QSysInfo::machineHostName()) << "the host name by default";
    EXPECT_TRUE(parse({QStringLiteral("SN1")}).options.database.isEmpty());

    struct Refused {
        QStringList arguments;
        const char* says;
    };
    for (const Refused& refused : {
             Refused{{"--database", "postgresql://logger:pw@db.lab/m", "SN1"}, "~/.pgpass"},
             Refused{{"--database", "host=db.lab port", "SN1"}, "cannot be read"},
             Refused{{"--database", " ", "SN1"}, "names no server"},
             Refused{{"--bench", "line-3", "SN1"}, "give --database too"},
             Refused{{"--database", "host=a", "--bench", "", "SN1"}, "names no bench"},
         }) {
        const ParsedOptions parsed = parse(refused.arguments);
        EXPECT_TRUE(parsed.finished) << refused.arguments.join(u' ').toStdString();
        EXPECT_EQ(parsed.exit_status, kExitUsage) << refused.arguments.join(u' ').toStdString();
        EXPECT_NE(parsed.text.indexOf(QLatin1String(refused.says)), -1)
            << parsed.text.toStdString();
    }
}

// quillon-log with --database: the scans it stores reach the server, value for value.
TEST(LogShipping, TheScansQuillonLogStoresReachTheServer) {
    if (PostgresServer::binaries_folder().isEmpty()) {
        GTEST_SKIP() << "PostgreSQL is not installed (initdb and pg_ctl under "
                        "/usr/lib/postgresql/*/bin): apt-get install postgresql";
    }
    PostgresServer server;
    ASSERT_EQ(server.start(), QString());
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("db")));
    const QString resources = dir.filePath(QStringLiteral("resources.ini"));
    {
        QFile file(resources);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            "[USB0::0x1AB1::0x0C94::SIM2001::INSTR]\nkind = simulated\nmodel = DM-3058E\n"
            "serial = SIM2001\ncard = 2\n");
    }
    QProcess log;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUILLON_VISA_LIBRARY"), QStringLiteral("builtin"));
    environment.insert(QStringLiteral("QUILLON_VISA_RESOURCES"), resources);
    environment.insert(QStringLiteral("HOME"), dir.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
    log.setProcessEnvironment(environment);
    log.start(QStringLiteral(QUILLON_LOG_PATH),
              {QStringLiteral("--quiet"), QStringLiteral("--scans"), QStringLiteral("4"),
               QStringLiteral("--db-folder"), dir.filePath(QStringLiteral("db")),
               QStringLiteral("--database"), server.connection(), QStringLiteral("--bench"),
               QStringLiteral("log-bench"), QStringLiteral("SIM2001")});
    ASSERT_TRUE(log.waitForFinished(120000));
    const QString said = QString::fromUtf8(log.readAllStandardError());
    ASSERT_EQ(log.exitCode(), kExitDone) << said.toStdString();
    EXPECT_NE(said.indexOf(QLatin1String("no scan waiting")), -1) << said.toStdString();

    RecordDatabase file;
    ASSERT_TRUE(file.open(dir.filePath(QStringLiteral("db/Record1.mdb"))).ok());
    const DbResult<std::vector<RecordRow>> rows = file.rows_after(0, 1000);
    ASSERT_EQ(rows.value().size(), 4u);
    QStringList local;
    for (const RecordRow& row : rows.value()) {
        for (int channel = 0; channel < kRecordChannelCount; ++channel) {
            if (!row.channel(channel).trimmed().isEmpty()) {
                local << QStringLiteral("%1|%2|%3|%4")
                             .arg(row.num())
                             .arg(channel + 1)
                             .arg(row.channel(channel))
                             .arg(QString::number(row.channel(channel).toDouble(), 'g', 17));
            }
        }
    }
    const QString shipped = server.query(QStringLiteral(
        "SELECT num, channel, text, value FROM readings WHERE bench = 'log-bench' AND serial = "
        "'SIM2001' AND record = 'Record1' ORDER BY num, channel"));
    QStringList on_server;
    for (const QString& line : shipped.split(u'\n', Qt::SkipEmptyParts)) {
        QStringList fields = line.split(u'|');
        ASSERT_EQ(fields.size(), 4) << line.toStdString();
        fields[3] = QString::number(fields[3].toDouble(), 'g', 17);
        on_server << fields.join(u'|');
    }
    ASSERT_FALSE(local.isEmpty());
    EXPECT_EQ(on_server, local);
}

}  // namespace
}  // namespace quillon
