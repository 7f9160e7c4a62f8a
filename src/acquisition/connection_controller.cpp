/*
 * Carries out the connect window's commands (refresh, OK, close box, start-up binding and error
 * recovery) on ProgramState's instrument tables through a Transport, and shows the results through
 * a ConnectionView and Dialogs. Each public command goes through exchange. Without an offload,
 * exchange calls the matching _here method directly. With one, a second controller runs that
 * method over a settings copy, using a Recorded object that stores view and dialog calls instead
 * of showing them. Afterwards the copy, row count and ticks are taken back and the stored steps
 * are replayed. Discovery sets listed_rows_, ticks_ and bound_ticks_, and the binding commands
 * read them.
 */
#include "acquisition/connection_controller.h"

#include <QLocale>
#include <algorithm>
#include <vector>

#include "instrument/discovery.h"
#include "instrument/transport.h"
#include "instrument/visa_selection.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/telling_dialogs.h"
#include "scan/channel_readback.h"
#include "scan/setup_apply.h"

namespace quillon {

ConnectionController::ConnectionController(ProgramState& state, Transport& transport, Clock& clock,
                                           Dialogs& dialogs, ConnectionView& view)
    : state_(state), transport_(transport), clock_(clock), dialogs_(dialogs), view_(&view) {}

// Leaves view_ null, so set_view must come before any command, because every command reaches the
// view through it.
ConnectionController::ConnectionController(ProgramState& state, Transport& transport, Clock& clock,
                                           Dialogs& dialogs)
    : state_(state), transport_(transport), clock_(clock), dialogs_(dialogs) {}

void ConnectionController::discover_here() {
    InstrumentTables& tables = state_.instruments;
    close_discovery_handles(tables, transport_.visa());
    // Discovery writes the rows it lists into found[]; the bound slots keep their
    // descriptions (connect_scan_device) and find positions to be found again by.
    discover_instruments(tables, transport_);
    // USB instruments the VISA layer found but cannot serve as they are, each told once.
    if (const std::string usb = visa::device_problem_report(transport_.visa()); !usb.empty()) {
        dialogs_.message(QString::fromStdString(usb));
    }
    // found_count is clamped into 0..kMaxListedRows so that set_ticked and ticked_count stay
    // inside the tick array.
    listed_rows_ = std::clamp<int>(tables.found_count, 0, kMaxListedRows);
    bound_ticks_ = ticks_for_bound_instruments(tables, listed_rows_);
    // A new listing starts ticked exactly where instruments are bound now, and bound_ticks_ keeps
    // that set for cancel to restore.
    ticks_ = bound_ticks_;
}

// What a controller on the worker shows, kept to be shown on the calling thread.
class ConnectionController::Recorded final : public ConnectionView, public TellingDialogs {
  public:
    void unload_settings_window() override {
        keep([](ConnectionView& view, Dialogs&) { view.unload_settings_window(); });
    }
    void unload_binding_windows() override {
        keep([](ConnectionView& view, Dialogs&) { view.unload_binding_windows(); });
    }
    void select_channel_tab(int index) override {
        keep([index](ConnectionView& view, Dialogs&) { view.select_channel_tab(index); });
    }
    void show_bound_slot(int slot) override {
        keep([slot](ConnectionView& view, Dialogs&) { view.show_bound_slot(slot); });
    }
    void finish_bound_slots(int bound) override {
        keep([bound](ConnectionView& view, Dialogs&) { view.finish_bound_slots(bound); });
    }
    void show_nothing_bound() override {
        keep([](ConnectionView& view, Dialogs&) { view.show_nothing_bound(); });
    }
    void stop_run() override {
        keep([](ConnectionView& view, Dialogs&) { view.stop_run(); });
    }
    // Binding only tells (one OK button): the text waits for its turn.
    MessageAnswer message(const QString& text, const QString& title, MessageIcon icon,
                          MessageButtons buttons) override {
        keep([=](ConnectionView&, Dialogs& dialogs) {
            dialogs.message(text, title, icon, buttons);
        });
        // Answers Ok at once because the worker cannot wait for the operator. The text only
        // appears when show replays the steps.
        return MessageAnswer::Ok;
    }

    void show(ConnectionView& view, Dialogs& dialogs) const {
        // Replays in the order recorded, on the thread that called exchange.
        for (const auto& step : steps_) {
            step(view, dialogs);
        }
    }

  private:
    template <typename Step>
    void keep(Step step) {
        // Every step captures its arguments by value, so replay does not depend on the worker
        // controller that recorded it.
        steps_.emplace_back(std::move(step));
    }
    std::vector<std::function<void(ConnectionView&, Dialogs&)>> steps_;
};

void ConnectionController::discover() {
    exchange(&ConnectionController::discover_here);
}

void ConnectionController::confirm() {
    exchange(&ConnectionController::confirm_here);
}

void ConnectionController::cancel() {
    exchange(&ConnectionController::cancel_here);
}

void ConnectionController::startup_binding() {
    exchange(&ConnectionController::startup_binding_here);
}

void ConnectionController::CheckDev() {
    exchange(&ConnectionController::CheckDev_here);
}

void ConnectionController::exchange(void (ConnectionController::*command)()) {
    if (!offload_) {
        (this->*command)();
        return;
    }
    // The worker gets its own settings copy and a transport over copy.instruments, so the
    // offloaded command changes nothing in state_ while the window thread keeps running.
    ProgramState copy;
    copy.copy_settings_from(state_);
    Transport transport = transport_.over(copy.instruments);
    Recorded recorded;
    // recorded serves as both the view and the dialogs, so every call the command makes is stored
    // in one sequence.
    ConnectionController worker(copy, transport, clock_, recorded, recorded);
    worker.listed_rows_ = listed_rows_;
    worker.ticks_ = ticks_;
    worker.bound_ticks_ = bound_ticks_;
    // worker, copy and recorded are locals taken by reference, so the offload has to return only
    // once the work has finished.
    offload_([&worker, command] { (worker.*command)(); });
    // The tables are taken back before the replay, so the view's show_bound_slot calls read the
    // new bindings.
    state_.copy_settings_from(copy);
    listed_rows_ = worker.listed_rows_;
    ticks_ = worker.ticks_;
    bound_ticks_ = worker.bound_ticks_;
    recorded.show(*view_, dialogs_);
}

const FoundInstrument& ConnectionController::listed(int row) const {
    // Any row is clamped into found[], so a row out of range reads the first or last entry.
    return state_.instruments
        .found[static_cast<std::size_t>(std::clamp(row, 0, kMaxFoundRows - 1))];
}

void ConnectionController::set_ticked(int row, bool ticked) {
    if (row >= 0 && row < listed_rows_) {
        ticks_[static_cast<std::size_t>(row)] = ticked;
    }
}

int ConnectionController::ticked_count() const {
    // Only ticks inside the current listing count.
    return static_cast<int>(std::count(ticks_.begin(), ticks_.begin() + listed_rows_, true));
}

int ConnectionController::bind(const RowTicks& ticks, bool record_saving) {
    view_->unload_settings_window();
    const int bound = bind_ticked_rows(state_.instruments, listed_rows_, ticks);
    view_->select_channel_tab(0);
    // Runs after bind_ticked_rows and resets every slot's record name, scan setup, scan number and
    // channel scaling.
    state_.apply_binding_defaults(record_saving, clock_.now(), QLocale());
    return bound;
}

void ConnectionController::confirm_here() {
    if (bind(ticks_, true) == 0) {
        view_->show_nothing_bound();
        return;
    }
    show_bound_slots();
}

void ConnectionController::cancel_here() {
    ticks_ = bound_ticks_;
    // When every bound instrument is still there, the bindings and slot settings stay as they were
    // and only the ticks return to their earlier state.
    if (rebind_same_instruments(state_.instruments, listed_rows_)) {
        return;
    }
    // A bound instrument has gone: the others are bound again, as OK would with the
    // ticks they had when the window opened.
    confirm_here();
}

void ConnectionController::startup_binding_here() {
    discover_here();
    confirm_here();
}

void ConnectionController::CheckDev_here() {
    view_->unload_binding_windows();
    view_->unload_settings_window();
    discover_here();
    // Record saving stays off until the operator binds again.
    const int bound = bind(ticks_, false);
    if (bound == 0) {
        // When nothing could be bound, confirm_here binds the same ticks a second time, now with
        // record saving on, and shows the empty tabs if that also binds nothing.
        confirm_here();
        return;
    }
    show_bound_slots();
}

void ConnectionController::show_bound_slots() {
    // The slots shown are the first found_count slots, clamped into 0..kSlotCount.
    const int bound = std::clamp<int>(state_.instruments.found_count, 0, kSlotCount);
    for (int slot = 0; slot < bound; ++slot) {
        const visa::ViStatus status =
            meter_scan_func(state_.scan, state_.instruments, transport_, slot);
        // A failed read-back stops any run and tells the operator. The slot's channel count and
        // tab are still filled, and the loop goes on to the next slot.
        if (!visa::read_succeeded(status)) {
            view_->stop_run();
            dialogs_.message(binding_readback_message(state_.instruments, slot, status));
        }
        state_.channels_per_scan[slot] =
            count_measuring_channels(state_.scan, state_.instruments, slot);
        view_->show_bound_slot(slot);
    }
    view_->finish_bound_slots(bound);
}

}  // namespace quillon
