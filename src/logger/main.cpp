/*
 * Entry point of quillon-log. It blocks the stop signals, creates the Qt application and
 * StopSignals, and parses the command line. A parse that already finished prints its text and
 * exits with its status. Otherwise it builds the system clock, the Qt event pump and the selected
 * VISA library into a LogEnvironment and returns whatever run_log_session returns.
 */
#include <unistd.h>
#include <QCoreApplication>
#include <cstdio>
#include <iostream>

#include "instrument/visa_selection.h"
#include "logger/log_options.h"
#include "logger/log_session.h"
#include "logger/stop_signals.h"
#include "platform/clock.h"
#include "platform/event_pump.h"

int main(int argc, char* argv[]) {
    // Before any thread starts, so every thread leaves SIGINT and SIGTERM to the main one.
    quillon::block_stop_signals();
    QCoreApplication application(argc, argv);
    // Made after the application object, as StopSignals requires, so its notifier reports signals
    // through this thread's events.
    quillon::StopSignals stop_signals;
    QCoreApplication::setApplicationName(QStringLiteral("quillon-log"));

    const quillon::ParsedOptions parsed = quillon::parse_log_options(QCoreApplication::arguments());
    // A finished parse ends the program here. Text with kExitDone goes to standard output and
    // anything else to standard error, and a newline is added only when the text lacks one.
    if (parsed.finished) {
        (parsed.exit_status == quillon::kExitDone ? std::cout : std::cerr)
            << parsed.text.toStdString() << (parsed.text.endsWith(u'\n') ? "" : "\n");
        return parsed.exit_status;
    }

    quillon::SystemClock clock;
    quillon::QtEventPump events;
    // A VISA library that cannot be loaded is told; discovery then finds nothing.
    auto visa = quillon::visa::select_visa_library(
        quillon::visa::VisaEnvironment::from_process(), clock, [](const std::string& reason) {
            std::cerr << "quillon-log: the VISA library could not be loaded: " << reason
                      << "\nNo instrument can be reached; set QUILLON_VISA_LIBRARY to a "
                         "library that loads, or to builtin.\n";
        });
    // An empty report means there is nothing to tell; otherwise it goes to standard error before
    // the session starts.
    const std::string problems = quillon::visa::resource_problem_report(*visa);
    if (!problems.empty()) {
        std::cerr << problems << '\n';
    }
    // err_is_terminal is true only when isatty reports standard error as a terminal.
    const quillon::LogEnvironment environment{clock,
                                              events,
                                              *visa,
                                              stop_signals,
                                              stdout,
                                              stderr,
                                              ::isatty(STDERR_FILENO) == 1,
                                              QCoreApplication::applicationDirPath()};
    return quillon::run_log_session(parsed.options, environment);
}
