/*
 * Turns the quillon-log command line into ParsedOptions. Help and version return finished text
 * with status 0. Any bad argument returns finished text with kExitUsage, prefixed with the program
 * name and followed by a pointer to --help. The checks run in a fixed order and the first failure
 * wins: repeated single-value options, the --list case, the positional INSTRUMENT[=SETUP]
 * arguments, then --record, --db-folder, --database with --bench, --scans, --duration and --until.
 */
#include "logger/log_options.h"

#include <QCommandLineParser>
#include <QSysInfo>
#include <cmath>
#include <limits>

#include "instrument/instrument_tables.h"
#include "shipping/central_database.h"

#ifndef QUILLON_VERSION
// Used when the build defines no version, so --version still prints a line.
#define QUILLON_VERSION "0"
#endif

namespace quillon {

namespace {

const QString kSeeHelp = QStringLiteral("\nRun quillon-log --help for the options.");

// Every usage error takes this shape: marked finished so nothing runs, the message prefixed with
// the program name and followed by kSeeHelp, and exit status kExitUsage.
ParsedOptions usage_error(const QString& text) {
    ParsedOptions parsed;
    parsed.finished = true;
    parsed.text = QStringLiteral("quillon-log: ") + text + kSeeHelp;
    parsed.exit_status = kExitUsage;
    return parsed;
}

// Tries the form with seconds first, then the one without; "7:05" fails H:mm:ss and parses as
// 07:05:00, while text such as "7" fails both and gives nullopt.
std::optional<QTime> clock_time(const QString& text) {
    for (const QString& format : {QStringLiteral("H:mm:ss"), QStringLiteral("H:mm")}) {
        const QTime time = QTime::fromString(text, format);
        if (time.isValid()) {
            return time;
        }
    }
    return std::nullopt;
}

}  // namespace

ParsedOptions parse_log_options(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "  quillon-log --list\n"
        "  quillon-log [options] INSTRUMENT[=SETUP] [INSTRUMENT[=SETUP] ...]\n\n"
        "Logs scans of up to four bench multimeters with scanner cards into Quillon's record "
        "files, without the window.\n\n"
        "INSTRUMENT is a VISA resource name or the serial number --list shows; SETUP a setup "
        "file saved by Quillon's settings window (without one, the instrument's own setup is "
        "read back). The instruments are found through QUILLON_VISA_LIBRARY and "
        "QUILLON_VISA_RESOURCES, as by Quillon.\n\n"
        "Exit status: 0 the run ended as asked; 1 an instrument or a record file failed; "
        "2 a bad argument or setup file (nothing was sent to an instrument); 130 after "
        "SIGINT, 143 after SIGTERM (every scan fetched before it is stored)."));
    // Makes single-dash words such as -help read as long options instead of a cluster of
    // one-letter flags.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and exits."));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Shows the version and exits."));
    const QCommandLineOption list(QStringLiteral("list"),
                                  QStringLiteral("Lists the instruments discovery finds, one a "
                                                 "line: resource, model, serial, card."));
    const QCommandLineOption record(
        QStringLiteral("record"),
        QStringLiteral("Record name per instrument, in order (default Record1, Record2, ...); "
                       "NONE stores nothing for that instrument."),
        QStringLiteral("NAME[,NAME...]"));
    const QCommandLineOption db_folder(
        QStringLiteral("db-folder"),
        QStringLiteral("Folder of the record files (default: Quillon's, db beside the program)."),
        QStringLiteral("DIR"));
    const QCommandLineOption scans(QStringLiteral("scans"),
                                   QStringLiteral("Ends after N stored scans of each instrument."),
                                   QStringLiteral("N"));
    const QCommandLineOption duration(QStringLiteral("duration"),
                                      QStringLiteral("Ends after this many seconds."),
                                      QStringLiteral("SECONDS"));
    const QCommandLineOption until(QStringLiteral("until"),
                                   QStringLiteral("Ends at this time of day (the next time the "
                                                  "clock shows it)."),
                                   QStringLiteral("HH:MM[:SS]"));
    const QCommandLineOption keep_going(
        QStringLiteral("keep-going"),
        QStringLiteral("Keep Logging When an Instrument Fails: a failed instrument is "
                       "reconnected while the others go on."));
    const QCommandLineOption csv(QStringLiteral("csv"),
                                 QStringLiteral("Writes each stored scan as a CSV line to standard "
                                                "output, header first."));
    const QCommandLineOption quiet(QStringLiteral("quiet"),
                                   QStringLiteral("No progress on standard error."));
    const QCommandLineOption database(
        QStringLiteral("database"),
        QStringLiteral("Also ships every stored scan to this central PostgreSQL database, a libpq "
                       "connection string without a password (libpq takes it from ~/.pgpass or "
                       "PGPASSWORD)."),
        QStringLiteral("URI"));
    const QCommandLineOption bench(
        QStringLiteral("bench"),
        QStringLiteral("This bench's name in the central database (default: the host name)."),
        QStringLiteral("NAME"));
    parser.addOptions({help, version, list, record, db_folder, scans, duration, until, keep_going,
                       csv, quiet, database, bench});
    parser.addPositionalArgument(QStringLiteral("INSTRUMENT[=SETUP]"),
                                 QStringLiteral("Up to four instruments, bound in this order."));

    // Unknown options and options missing their values end here, with the parser's own error text.
    if (!parser.parse(arguments)) {
        return usage_error(parser.errorText());
    }
    // Help and version are checked before every other check on the values, so they work even
    // beside invalid ones.
    if (parser.isSet(help)) {
        ParsedOptions parsed;
        parsed.finished = true;
        parsed.text = parser.helpText();
        return parsed;
    }
    if (parser.isSet(version)) {
        ParsedOptions parsed;
        parsed.finished = true;
        parsed.text = QStringLiteral("quillon-log " QUILLON_VERSION "\n");
        return parsed;
    }

    ParsedOptions parsed;
    LogOptions& options = parsed.options;
    options.list = parser.isSet(list);
    options.keep_going = parser.isSet(keep_going);
    options.csv = parser.isSet(csv);
    options.quiet = parser.isSet(quiet);
    // Two values of one option would leave it unclear which one holds.
    for (const QCommandLineOption* single :
         {&record, &db_folder, &scans, &duration, &until, &database, &bench}) {
        // The parser keeps every occurrence of an option; e.g. --scans 5 --scans 9 is refused here
        // rather than quietly taking one of the two values.
        if (parser.values(*single).size() > 1) {
            return usage_error(
                QStringLiteral("--%1 is given more than once").arg(single->names().constFirst()));
        }
    }

    const QStringList positional = parser.positionalArguments();
    // With --list nothing is logged, so positional instruments are refused, and the remaining
    // options are returned without further checks.
    if (options.list) {
        if (!positional.isEmpty()) {
            return usage_error(QStringLiteral("--list takes no instrument, but \"%1\" was given")
                                   .arg(positional.constFirst()));
        }
        return parsed;
    }
    if (positional.isEmpty()) {
        return usage_error(
            QStringLiteral("name at least one instrument (quillon-log --list shows them)"));
    }
    if (positional.size() > kSlotCount) {
        return usage_error(QStringLiteral("at most %1 instruments can be logged, but %2 were given")
                               .arg(kSlotCount)
                               .arg(positional.size()));
    }
    for (const QString& argument : positional) {
        // Splits at the first "=", so a setup path may itself contain "="; "DM1=a=b" names
        // instrument DM1 and the file "a=b".
        const qsizetype equals = argument.indexOf(u'=');
        LogTarget target;
        target.instrument = equals < 0 ? argument : argument.left(equals);
        if (equals >= 0) {
            target.setup_file = argument.mid(equals + 1);
            if (target.setup_file.isEmpty()) {
                return usage_error(
                    QStringLiteral("\"%1\" names no setup file after \"=\"").arg(argument));
            }
        }
        if (target.instrument.isEmpty()) {
            return usage_error(QStringLiteral("\"%1\" names no instrument").arg(argument));
        }
        // Duplicates are caught by exact text only; one meter named once by resource and once by
        // serial passes here, and the session refuses it after discovery.
        for (const LogTarget& earlier : options.targets) {
            if (earlier.instrument == target.instrument) {
                return usage_error(
                    QStringLiteral("the instrument \"%1\" is given twice").arg(target.instrument));
            }
        }
        options.targets.push_back(target);
    }

    if (parser.isSet(record)) {
        // Split on commas without trimming; fewer names than instruments is allowed, and the rest
        // take defaults later, e.g. --record A,B with three instruments gives A, B and Record3.
        options.records = parser.value(record).split(u',');
        if (options.records.size() > positional.size()) {
            return usage_error(QStringLiteral("--record names %1 records for %2 instruments")
                                   .arg(options.records.size())
                                   .arg(positional.size()));
        }
    }
    if (parser.isSet(db_folder)) {
        options.db_folder = parser.value(db_folder);
        if (options.db_folder.isEmpty()) {
            return usage_error(QStringLiteral("--db-folder names no folder"));
        }
    }
    if (parser.isSet(database)) {
        // Trimmed first, so a value of only spaces counts as naming no server; any other value is
        // refused when connection_text_problem returns a non-empty problem.
        options.database = parser.value(database).trimmed();
        const QString problem = options.database.isEmpty()
                                    ? QStringLiteral("it names no server")
                                    : connection_text_problem(options.database);
        if (!problem.isEmpty()) {
            return usage_error(QStringLiteral("--database: %1").arg(problem));
        }
        // The bench name is only read with --database; without --bench the host name fills it, and
        // an empty result from either source is refused.
        options.bench =
            parser.isSet(bench) ? parser.value(bench).trimmed() : QSysInfo::machineHostName();
        if (options.bench.isEmpty()) {
            return usage_error(QStringLiteral("--bench names no bench"));
        }
    } else if (parser.isSet(bench)) {
        return usage_error(QStringLiteral(
            "--bench names this bench in the central database: give --database too"));
    }
    if (parser.isSet(scans)) {
        bool ok = false;
        // toInt fails on fractions and out-of-range text, so "2.5" is refused along with "0" and
        // negatives.
        const int n = parser.value(scans).toInt(&ok);
        if (!ok || n < 1) {
            return usage_error(QStringLiteral("--scans \"%1\" is not a whole number from 1 up")
                                   .arg(parser.value(scans)));
        }
        // The scan limit holds only together with --keep-going; without it any positive int is
        // taken.
        if (options.keep_going && n > kKeepGoingScanLimit) {
            return usage_error(
                QStringLiteral("--scans %1 with --keep-going: a reconnected instrument counts at "
                               "most %2 scans; use --duration or --until for longer runs")
                    .arg(n)
                    .arg(kKeepGoingScanLimit));
        }
        options.scans = n;
    }
    if (parser.isSet(duration)) {
        bool ok = false;
        const double seconds = parser.value(duration).toDouble(&ok);
        // Up to ten years: far beyond any run, well within a date's range.
        constexpr double kLongest = 10.0 * 366 * 24 * 3600;
        // isfinite is needed because a NaN would pass both comparisons; kLongest works out to
        // 316224000 seconds.
        if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > kLongest) {
            return usage_error(
                QStringLiteral("--duration \"%1\" is not a number of seconds above 0")
                    .arg(parser.value(duration)));
        }
        options.duration_seconds = seconds;
    }
    if (parser.isSet(until)) {
        // clock_time leaves the optional empty when the text fails to parse, which the check below
        // tests.
        options.until = clock_time(parser.value(until));
        if (!options.until) {
            return usage_error(
                QStringLiteral("--until \"%1\" is not a time of day HH:MM or HH:MM:SS")
                    .arg(parser.value(until)));
        }
    }
    return parsed;
}

}  // namespace quillon
