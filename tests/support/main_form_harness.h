#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <initializer_list>
#include <memory>
#include <vector>

#include "acquisition/program_state.h"
#include "instrument/builtin_visa.h"
#include "instrument/transport.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/program_folder.h"
#include "support/fixed_folder.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_event_pump.h"
#include "support/virtual_clock.h"
#include "windows/main_form.h"

namespace quillon::testing {

// The main window over simulated meters, as tests of whole-window behaviour need it:
// a virtual clock that the run's waits advance, scripted dialogs and event pump, and
// the program folder (with its "db" folder) in a temporary directory. Test fixtures
// derive from it and reach the members directly.
class MainFormHarness {
  protected:
    // settings_file: the program's settings file; none (nothing remembered) when empty.
    explicit MainFormHarness(std::vector<visa::ResourceEntry> resources,
                             QString settings_file = QString());
    ~MainFormHarness();

    // Opens the connect window from its menu item, ticks exactly these listed rows and
    // presses OK.
    void bind_rows(std::initializer_list<int> rows);

    // The control with this objectName (a test failure when there is none).
    template <typename T>
    T* find(const char* name) {
        T* found = form_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    bool enabled(const char* name);
    // The program ends and starts again over the same meters and settings file.
    void restart();

    QTemporaryDir dir_;
    VirtualClock clock_;
    ScriptedDialogs dialogs_;
    ScriptedEventPump events_;
    ProgramState state_;
    visa::BuiltinVisa visa_;
    Transport transport_;
    FixedFolder folder_;
    std::unique_ptr<BenchAssembly> assembly_;
    std::unique_ptr<MainForm> form_;

  private:
    void make_form();
    QString settings_file_;
};

}  // namespace quillon::testing
