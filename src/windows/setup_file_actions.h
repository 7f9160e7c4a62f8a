#pragma once

#include <QString>
#include <functional>

#include "instrument/instrument_tables.h"
#include "scan/settings_model.h"

namespace quillon {

class ChannelGridModel;
class Dialogs;

// The settings window's pieces that "Save Record" and "Load Record" work with, for the
// slot the window shows.
struct SetupFileWindow {
    Dialogs& dialogs;
    const InstrumentTables& instruments;
    ScanTables& scan;  // the slot's shunt values are saved from and loaded into here
    int slot;
    PendingSetup& pending;   // the slot's working copy
    ChannelGridModel& grid;  // showing that slot
    // Sets or clears the window's loading flag (the grid's with it).
    std::function<void(bool loading)> set_loading;
    // Shows the slot's pending values in the controls and the grid, without asking the
    // instrument.
    std::function<void()> show_values;
    // "Set" for the slot (applies it and hides the window); false when it was not
    // applied (refused, or an instrument failed and the recovery closes the window).
    std::function<bool()> apply;
    // Shows the window again.
    std::function<void()> show_window;
    // The window was closed while a dialog was open: the action ends there.
    std::function<bool()> closing;
};

// Filter of both file dialogs: "ini" files, "*.ini".
QString setup_file_filter();
// The name the save dialog starts with: the instrument's description, with characters
// that cannot stand in a file name (path separators, control characters) made "_".
QString suggested_setup_file_name(const QString& description);
// The chosen path, with ".ini" added when the name has no extension.
QString with_ini_extension(const QString& path);

// The question after a setup file was loaded into the settings window: the file, the
// instrument (its description), and what Yes and No do.
QString load_confirmation_question(const QString& file, const QString& description);

// "Save Record": asks for a file (preset to the slot's description), asks before
// replacing one that the added ".ini" made the target, and writes the slot's setup; a
// file that could not be written is reported with the reason. Cancel does nothing.
void save_setup_record(const SetupFileWindow& window);

// "Load Record": asks for a file and checks all of it for the slot's card. A file for
// another card, or with an entry missing or unusable, is reported and nothing loads.
// Otherwise, with the loading flag held, the values go into the pending copy (functions
// through the grid's function handling, so no shunt window opens), the shunt values into
// the applied settings at once, and the window shows them; then the operator is asked
// whether to apply them: Yes runs "Set" and, when it applied them, shows the window
// again; No leaves them pending.
void load_setup_record(const SetupFileWindow& window);

}  // namespace quillon
