#pragma once

#include <QString>
#include <cstdio>

#include "logger/log_options.h"

namespace quillon {

class Clock;
class EventPump;
class StopSignals;

namespace visa {
class VisaLibrary;
}

// What a logging session runs on: the seams, the VISA library and the console.
struct LogEnvironment {
    Clock& clock;
    EventPump& events;  // the main thread's
    visa::VisaLibrary& visa;
    StopSignals& stop_signals;
    std::FILE* out;  // --list and --csv
    std::FILE* err;  // messages and progress
    bool err_is_terminal = false;
    QString program_folder;  // the record folder "db" is below it unless --db-folder names one
};

// quillon-log: lists the instruments, or binds the named ones, gives each its setup and
// record file and runs the bench (the same run on its worker thread as the window's)
// until the run ends as asked, an instrument fails, or SIGINT or SIGTERM stops it
// cleanly. Returns the exit status (log_options.h, StopSignals::exit_status).
int run_log_session(const LogOptions& options, const LogEnvironment& environment);

}  // namespace quillon
