#pragma once

#include <QString>

#include "acquisition/bench.h"

namespace quillon {

class Clock;
class Dialogs;
class EventPump;
class ProgramFolder;
class Transport;
struct ProgramState;

// What the windows need from the rest of the program: the shared tables, the
// transport and the platform seams. The application (or a test) owns them all.
struct AppServices {
    ProgramState& state;
    Transport& transport;
    Clock& clock;
    Dialogs& dialogs;
    EventPump& events;
    ProgramFolder& folder;
    // The program runs on a worker thread; tests that step a run with a virtual clock
    // run it inline.
    RunThreading run_threading = RunThreading::Inline;
    // The file of the choices the program remembers across restarts; none when empty.
    QString settings_file = QString();
};

}  // namespace quillon
