#include "acquisition/connection_controller.h"

#include <QLocale>
#include <algorithm>

#include "instrument/discovery.h"
#include "instrument/transport.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "scan/channel_readback.h"

namespace quillon {

ConnectionController::ConnectionController(ProgramState& state, Transport& transport, Clock& clock,
                                           Dialogs& dialogs, ConnectionView& view)
    : state_(state), transport_(transport), clock_(clock), dialogs_(dialogs), view_(&view) {}

ConnectionController::ConnectionController(ProgramState& state, Transport& transport, Clock& clock,
                                           Dialogs& dialogs)
    : state_(state), transport_(transport), clock_(clock), dialogs_(dialogs) {}

void ConnectionController::discover() {
    InstrumentTables& tables = state_.instruments;
    close_discovery_handles(tables, transport_.visa());
    // Discovery writes the rows it lists into found[]; the bound slots keep their
    // descriptions (connect_scan_device) and find positions to be found again by.
    discover_instruments(tables, transport_.visa());
    listed_rows_ = std::clamp<int>(tables.found_count, 0, kMaxListedRows);
    bound_ticks_ = ticks_for_bound_instruments(tables, listed_rows_);
    ticks_ = bound_ticks_;
}

const FoundInstrument& ConnectionController::listed(int row) const {
    return state_.instruments
        .found[static_cast<std::size_t>(std::clamp(row, 0, kMaxFoundRows - 1))];
}

void ConnectionController::set_ticked(int row, bool ticked) {
    if (row >= 0 && row < listed_rows_) {
        ticks_[static_cast<std::size_t>(row)] = ticked;
    }
}

int ConnectionController::ticked_count() const {
    return static_cast<int>(std::count(ticks_.begin(), ticks_.begin() + listed_rows_, true));
}

int ConnectionController::bind(const RowTicks& ticks, bool record_saving) {
    view_->unload_settings_window();
    const int bound = bind_ticked_rows(state_.instruments, listed_rows_, ticks);
    view_->select_channel_tab(0);
    state_.apply_binding_defaults(record_saving, clock_.now(), QLocale());
    return bound;
}

void ConnectionController::confirm() {
    if (bind(ticks_, true) == 0) {
        view_->show_nothing_bound();
        return;
    }
    show_bound_slots();
}

void ConnectionController::cancel() {
    ticks_ = bound_ticks_;
    if (rebind_same_instruments(state_.instruments, listed_rows_)) {
        return;
    }
    // A bound instrument has gone: the others are bound again, as OK would with the
    // ticks they had when the window opened.
    confirm();
}

void ConnectionController::startup_binding() {
    discover();
    confirm();
}

void ConnectionController::CheckDev() {
    view_->unload_binding_windows();
    view_->unload_settings_window();
    discover();
    // Record saving stays off until the operator binds again.
    const int bound = bind(ticks_, false);
    if (bound == 0) {
        confirm();
        return;
    }
    show_bound_slots();
}

void ConnectionController::show_bound_slots() {
    const int bound = std::clamp<int>(state_.instruments.found_count, 0, kSlotCount);
    for (int slot = 0; slot < bound; ++slot) {
        const visa::ViStatus status =
            meter_scan_func(state_.scan, state_.instruments, transport_, slot);
        if (!visa::read_succeeded(status)) {
            view_->stop_run();
            dialogs_.message(QStringLiteral("Timeout"));
        }
        state_.channels_per_scan[slot] =
            count_measuring_channels(state_.scan, state_.instruments, slot);
        view_->show_bound_slot(slot);
    }
    view_->finish_bound_slots(bound);
}

}  // namespace quillon
