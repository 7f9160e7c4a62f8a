#pragma once

#include <QStringList>
#include <functional>

#include "acquisition/program_state.h"
#include "instrument/binding.h"

namespace quillon {

class Clock;
class Dialogs;
class Transport;

// What binding needs the main window to show.
class ConnectionView {
  public:
    virtual ~ConnectionView() = default;
    // The settings window goes before a new binding.
    virtual void unload_settings_window() = 0;
    // The windows built for the instruments bound before (connect window, data table)
    // go before a recovery binds again.
    virtual void unload_binding_windows() = 0;
    virtual void select_channel_tab(int index) = 0;
    // A bound slot's tab: shown, captioned and filled from the tables.
    virtual void show_bound_slot(int slot) = 0;
    // After the bound slots: the other tabs hidden, run controls on, tab 0 selected.
    virtual void finish_bound_slots(int bound) = 0;
    // Nothing bound: the four "Device" tabs with empty grids, run controls off.
    virtual void show_nothing_bound() = 0;
    // A read-back failed: whatever runs stops.
    virtual void stop_run() = 0;
};

// Shows nothing: for tests and benchmarks that do not look at connecting.
class NoConnectionView final : public ConnectionView {
  public:
    void unload_settings_window() override {}
    void unload_binding_windows() override {}
    void select_channel_tab(int) override {}
    void show_bound_slot(int) override {}
    void finish_bound_slots(int) override {}
    void show_nothing_bound() override {}
    void stop_run() override {}
};

// Connecting instruments without a window: discovery's listing with the operator's
// ticks, binding with OK, the close box, the start-up binding and the recovery after an
// instrument error (CheckDev). The connect window is a view over the listing.
class ConnectionController {
  public:
    ConnectionController(ProgramState& state, Transport& transport, Clock& clock, Dialogs& dialogs,
                         ConnectionView& view);
    // The view is given later, before the first command (the bench is made before the
    // window that shows it).
    ConnectionController(ProgramState& state, Transport& transport, Clock& clock, Dialogs& dialogs);
    void set_view(ConnectionView& view) { view_ = &view; }
    // Where the instrument exchanges of each command go: given work, returns when it is
    // done. Without one they take place on the calling thread.
    using Offload = std::function<void(const std::function<void()>&)>;
    void set_offload(Offload offload) { offload_ = std::move(offload); }

    // "Refresh List": closes the previous discovery's handles, discovers again and
    // ticks the instruments that are bound now.
    void discover();
    int listed_rows() const { return listed_rows_; }
    const FoundInstrument& listed(int row) const;
    const RowTicks& ticks() const { return ticks_; }
    void set_ticked(int row, bool ticked);
    int ticked_count() const;

    // "OK": binds the ticked rows to slots in row order with every slot's settings
    // reset, and fills the bound slots' tabs from a read-back of their channels.
    void confirm();
    // The close box: no tick made in this visit counts. The bound instruments stay
    // bound, each pointed at the row that now carries it; when one of them has gone, the
    // ones still there are bound again as with OK.
    void cancel();
    // Start-up: discovers with nothing ticked, so nothing is bound.
    void startup_binding();
    // Recovery after an instrument error: discovers again and binds the instruments
    // that were bound and are still there, with record saving off.
    void CheckDev();

  private:
    class Recorded;
    // Runs one of the commands below. With an offload, a controller of its own does it
    // there, over a copy of the tables and with a view and dialogs that keep what it
    // shows; afterwards the tables here take the copy back and the view and the
    // operator are shown what it kept, in order.
    void exchange(void (ConnectionController::*command)());
    void discover_here();
    void confirm_here();
    void cancel_here();
    void startup_binding_here();
    void CheckDev_here();
    // Binds the given rows; returns the number of bound slots.
    int bind(const RowTicks& ticks, bool record_saving);
    // Reads back and shows every bound slot's channels.
    void show_bound_slots();

    ProgramState& state_;
    Transport& transport_;
    Clock& clock_;
    Dialogs& dialogs_;
    ConnectionView* view_ = nullptr;
    Offload offload_;
    int listed_rows_ = 0;
    RowTicks ticks_{};
    // The ticks of the instruments bound when this listing was made.
    RowTicks bound_ticks_{};
};

}  // namespace quillon
