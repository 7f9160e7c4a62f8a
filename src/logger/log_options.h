#pragma once

#include <QString>
#include <QStringList>
#include <QTime>
#include <optional>
#include <vector>

namespace quillon {

// One INSTRUMENT[=SETUP] argument.
struct LogTarget {
    QString instrument;  // a VISA resource name or a serial number
    QString setup_file;  // empty: the instrument's own setup, read back
};

// What the command line of quillon-log asks for.
struct LogOptions {
    bool list = false;
    std::vector<LogTarget> targets;  // bound to slots in this order
    QStringList records;             // per target, in order; the rest take the defaults
    QString db_folder;               // empty: the program's record folder
    std::optional<int> scans;
    std::optional<double> duration_seconds;
    std::optional<QTime> until;
    bool keep_going = false;
    bool csv = false;
    bool quiet = false;
    QString database;  // the central database's libpq connection string; empty: none
    QString bench;     // this bench's name there

    // Some end condition overrides the setup files' count modes.
    bool overrides_end() const { return scans || duration_seconds || until; }
};

// The outcome of reading the command line: the options, or text to print and the exit
// status to give (help and version on standard output with 0; a bad argument on
// standard error with 2, naming it).
struct ParsedOptions {
    LogOptions options;
    bool finished = false;  // nothing to run: print `text` and exit with `exit_status`
    QString text;
    int exit_status = 0;
};

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// With the reconnection of --keep-going, a slot gets its setup sent again, which holds
// an "After N Scan" count to the settings window's box (1000); longer counted runs take
// --duration or --until there.
inline constexpr int kKeepGoingScanLimit = 1000;

// arguments: the whole command line, program name first.
ParsedOptions parse_log_options(const QStringList& arguments);

}  // namespace quillon
