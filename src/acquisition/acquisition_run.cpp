#include "acquisition/acquisition_run.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "acquisition/run_clock.h"
#include "instrument/discovery.h"
#include "instrument/transport.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/event_pump.h"
#include "scan/channel_readback.h"
#include "scan/decimal_text.h"
#include "scan/number_boxes.h"
#include "scan/pending_setup.h"
#include "scan/settings_model.h"
#include "scan/setup_apply.h"
#include "scan/setup_file.h"

namespace quillon {

using namespace std::chrono_literals;

namespace {

// Longest text one reading of a fetch reply can take ("-1.234567890E+00," is 17
// characters); a reply is allowed four times what the slot's scans can hold, and at
// least 4 KiB, before it counts as an instrument that has lost its way.
constexpr qsizetype kMostBytesPerReading = 24;
constexpr qsizetype kReplyMargin = 4;
constexpr qsizetype kLeastReplyLimit = 4096;
// The pieces of one reply must arrive within this time.
constexpr std::chrono::seconds kLongestReply{60};

}  // namespace

QString record_file_problem(const QString& record_name, const QString& path,
                            const QString& problem) {
    const QString where = path.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(path);
    return QStringLiteral(
               "The record file \"%1\"%2 cannot be used: %3\n\n"
               "Nothing was started. Choose another record name in Data Save, or "
               "move the file away, then press Start again.")
        .arg(record_name, where, problem);
}

AcquisitionRun::AcquisitionRun(ProgramState& state, Transport& transport, Clock& clock,
                               EventPump& events, Dialogs& dialogs, RecordStore& records,
                               RunHost& host, GraphOperations& graph)
    : state_(state),
      transport_(transport),
      clock_(clock),
      events_(events),
      dialogs_(dialogs),
      records_(records),
      host_(host),
      graph_(graph),
      exchanges_([this] { events_.wake(); }) {}

int AcquisitionRun::bound() const {
    return std::clamp<int>(state_.instruments.found_count, 0, kSlotCount);
}

bool AcquisitionRun::failed() const {
    // Judged by the run's own exchanges; an instrument still out of the run at its end
    // needs connecting again as much as one that ended it.
    if (instrument_failed_) {
        return true;
    }
    for (int s = 0; s < bound(); ++s) {
        if (slots_[s].lost) {
            return true;
        }
    }
    return false;
}

QString AcquisitionRun::describe_slot(int slot) const {
    const QString description = state_.instruments.connect_scan_device.value(slot);
    return description.isEmpty() ? QStringLiteral("The instrument of slot %1").arg(slot)
                                 : QStringLiteral("The instrument %1").arg(description);
}

void AcquisitionRun::instrument_failed(int slot, const QString& what) {
    if (keep_going_ && in_loop_ && !abandoned_) {
        lose_slot(slot, what);
        return;
    }
    instrument_failed_ = true;
    stop_run();
    stopping_ = true;
    dialogs_.message(
        QStringLiteral("Timeout: %1 %2.\n\nThe run has ended; nothing of that reply was stored. "
                       "Check the instrument's cable or LAN connection and that it is "
                       "switched on, then use Connect to Instrument.")
            .arg(describe_slot(slot), what));
}

void AcquisitionRun::exchange_failed(int slot, const QString& command, const Reply& reply) {
    const QString what = reply.status == visa::VI_ERROR_TMO
                             ? QStringLiteral("did not answer \"%1\"").arg(command)
                             : QStringLiteral("failed on \"%1\" (VISA status %2)")
                                   .arg(command)
                                   .arg(static_cast<long>(reply.status));
    instrument_failed(slot, what);
}

QDateTime AcquisitionRun::now() const {
    return clock_.now();
}

double AcquisitionRun::seconds_now() const {
    return seconds_of_day(clock_.now());
}

QString AcquisitionRun::time_text() const {
    return timestamp_text(clock_.now(), with_milliseconds_, QLocale());
}

void AcquisitionRun::start_run() {
    if (running_) {
        return;
    }
    running_ = true;
    abandoned_ = false;
    request_ = kNoRequest;
    store_failed_ = false;
    instrument_failed_ = false;
    exchanges_.reset_cancel();
    // With one instrument there is nobody to hold up: its exchanges stay on the run's
    // thread, which saves two thread switches an exchange.
    exchanges_.set_slot_threads(slot_threads_ && bound() > 1);
    switch (prepare()) {
        case Prepared::Run:
            in_loop_ = true;
            run_loop();
            // Exchanges still going end with their reply; what they fetched is stored.
            exchanges_.cancel();
            exchanges_.finish();
            in_loop_ = false;
            end_sequence();
            break;
        case Prepared::EndOnly:
            end_sequence();
            break;
        case Prepared::Abort:
            break;
    }
    running_ = false;
}

AcquisitionRun::Prepared AcquisitionRun::prepare() {
    const int n = bound();
    graph_.prepare_for_run();
    host_.enter_run_state();
    for (int s = 0; s < n; ++s) {
        state_.value_grid[s].reset(state_.instruments.slot_table[s].channel_count);
    }

    bool any_active = false;
    for (int s = 0; s < n; ++s) {
        const int count = state_.instruments.slot_table[s].channel_count;
        slot_active_[s] = false;
        for (int c = 0; c < count; ++c) {
            if (state_.scan.channels[s][c].channel_function != QStringLiteral("NONE")) {
                slot_active_[s] = true;
            }
        }
        any_active = any_active || slot_active_[s];
    }
    if (!any_active) {
        dialogs_.message(QStringLiteral("No scan function"));
        stop_run();
        return Prepared::Abort;
    }

    for (int s = 0; s < n; ++s) {
        host_.show_slot_tab(s);
        state_.scan_hold[s] = 0;
        slots_[s].scan_running = 0;
        slots_[s].lost = false;
        const visa::ViStatus status =
            meter_scan_func(state_.scan, state_.instruments, transport_, s);
        if (!visa::read_succeeded(status)) {
            instrument_failed(s, QStringLiteral("did not answer while its channels were read "
                                                "back"));
            break;
        }
        state_.channels_per_scan[s] = count_measuring_channels(state_.scan, state_.instruments, s);
        host_.show_data(s);
        slots_[s].fetch_times.clear();
        slots_[s].fetch_moments.clear();
    }
    host_.select_channel_tab(0);
    for (int s = 0; s < kSlotCount; ++s) {
        state_.value_grid[s].reset(state_.instruments.slot_table[s].channel_count);
    }
    stopping_ = false;
    if (failed()) {
        // An instrument failed the read-back: no scan is started.
        stop_run();
        return Prepared::EndOnly;
    }

    if (!open_records()) {
        return Prepared::Abort;
    }
    if (keep_going_) {
        for (int s = 0; s < n; ++s) {
            set_exchange_timeout(s, kKeepGoingTimeoutMs);
        }
    }

    for (int s = 0; s < n; ++s) {
        if (slot_active_[s]) {
            send_scan_count(s);
        }
    }
    for (int s = 0; s < n; ++s) {
        slots_[s].slot_finished = 0;
    }
    return Prepared::Run;
}

AcquisitionRun::ScanCount AcquisitionRun::scan_count(int s) const {
    const ScanSetup& setup = state_.scan.setups[s];
    const int per_scan = to_int16(state_.channels_per_scan[s]);
    ScanCount count;
    if (setup.count_mode == 0) {
        // Held to the count box's range: the count is a 16-bit number for the run and
        // a count beyond it would wrap to another one.
        const QString held = clamp_count_text(setup.count_value, kChannelCountLimit);
        count.command = QStringLiteral("rout:scan:count ") + held;
        count.scan_target = to_int16(leading_number(held));
        count.fetch_threshold = std::min(count.scan_target, per_scan);
    } else {
        count.command =
            QStringLiteral("rout:scan:count ") + QString::number(state_.channels_per_scan[s]);
        count.scan_target = per_scan;
        count.fetch_threshold = per_scan;
    }
    return count;
}

bool AcquisitionRun::send_scan_count(int s) {
    const ScanCount count = scan_count(s);
    const Reply sent = transport_.send_command(count.command, s);
    slots_[s].scan_target = count.scan_target;
    slots_[s].fetch_threshold = count.fetch_threshold;
    return sent.ok();
}

QString AcquisitionRun::applied_setup_text(int s) const {
    const InstrumentSlot& bound = state_.instruments.slot_table[s];
    const SetupFileSlot facts = setup_file_slot(BoundMeter::of_slot(state_.instruments, s));
    const std::array<ChannelSetting, kChannelTableSize>& channels = state_.scan.channels[s];
    return QString::fromStdString(setup_file_text(
        pending_from_applied(state_.scan.setups[s], channels, bound, now()), channels, facts));
}

bool AcquisitionRun::open_records() {
    const int n = bound();
    for (int s = 0; s < n; ++s) {
        graph_.reset_trace_origin(s);
        QString problem = records_.create_record_file(s, state_.db_name[s]);
        state_.scan_number[s] = 0;
        slots_[s].first_number = 1;
        if (state_.db_name[s] == QStringLiteral("0")) {
            continue;
        }
        if (problem.isEmpty() && !records_.record_file_exists(s)) {
            problem = QStringLiteral("the file is missing");
        }
        if (problem.isEmpty()) {
            problem = records_.open_record_file(s);
        }
        if (problem.isEmpty()) {
            problem = records_.begin_run(s, now(), applied_setup_text(s));
        }
        if (problem.isEmpty()) {
            // The run's scans number on from the file's, so the data table, the graph and
            // the file show one number for a scan.
            slots_[s].first_number = records_.next_scan_number(s);
            state_.scan_number[s] = slots_[s].first_number - 1;
        }
        if (!problem.isEmpty()) {
            // The files opened so far are let go; the window stays in its run state
            // until the operator presses Stop.
            for (int opened = 0; opened <= s; ++opened) {
                records_.end_run(opened, now());
            }
            for (int opened = 0; opened <= s; ++opened) {
                records_.close_record_file(opened);
            }
            dialogs_.message(record_file_problem(state_.db_name[s], records_.db_path(s), problem),
                             kProgramTitle, MessageIcon::Error);
            return false;
        }
    }
    return true;
}

void AcquisitionRun::run_loop() {
    do {
        start_pass();
        if (abandoned_) {
            return;
        }
        poll_pass();
        if (abandoned_) {
            return;
        }
        store_held_pass();
        graph_.update_axis_labels();
        stop_time_pass();
        reconnect_pass();
        if (all_finished()) {
            stopping_ = true;
            stop_run();
        }
        wait_or_yield();
    } while (!stopping_ && !abandoned_);
}

void AcquisitionRun::start_pass() {
    const int n = bound();
    for (int s = 0; s < n; ++s) {
        const ScanSetup& setup = state_.scan.setups[s];
        SlotRun& run = slots_[s];
        if (run.lost) {
            continue;  // reconnect_pass brings it back
        }

        // Start-time gate.
        if (setup.start_time_enabled == 1) {
            state_.scan_hold[s] = setup.start_time > now() ? 1 : 0;
        } else {
            state_.scan_hold[s] = 0;
        }

        yield();
        if (abandoned_) {
            return;
        }

        // Interval gate: measured from the previous fetch, or from the previous start
        // with interval mode 1, for every slot with this slot's mode.
        if (setup.count_mode == 0) {
            with_milliseconds_ = false;
        } else if (state_.scan_hold[s] != 1) {
            for (int l = 0; l < n; ++l) {
                const SlotRun& other = slots_[l];
                const double base =
                    setup.interval_mode != 0 ? other.scan_start_seconds : other.fetch_seconds;
                const double target = decimal_value(state_.scan.setups[l].scan_interval) + base;
                with_milliseconds_ = setup.interval_mode != 0;
                const double current = wrap_midnight(seconds_now(), target);
                state_.scan_hold[l] = current < target ? 1 : 0;
            }
        }

        // Start.
        if (state_.scan_hold[s] != 1 && run.slot_finished == 0 && run.scan_running == 0 &&
            may_exchange(s)) {
            start_scan(s);
        }
    }
}

bool AcquisitionRun::may_exchange(int s) const {
    if (!exchanges_.slot_threads()) {
        return true;
    }
    // A slot's outcome may have ended the run in this pass: no new exchange starts then.
    return !exchanges_.busy(s) && !stopping_ && !abandoned_;
}

void AcquisitionRun::start_scan(int s) {
    const QString command = QStringLiteral("rout:scan:") + state_.scan.setups[s].scan_type;
    exchanges_.run(s, [this, s, command] {
        // A start that did not arrive shows in the polls that follow.
        (void)transport_.send_command(command, s);
        const QDateTime started = now();
        return SlotExchanges::Outcome([this, s, started] {
            SlotRun& run = slots_[s];
            run.scan_running = -1;
            run.scan_start_seconds = seconds_of_day(started);
            run.scan_start_time = started;
            run.scan_start_text = timestamp_text(started, with_milliseconds_, QLocale());
        });
    });
}

void AcquisitionRun::poll_pass() {
    exchanges_.take_done();
    const int n = bound();
    for (int s = 0; s < n && !abandoned_; ++s) {
        if (slots_[s].scan_running == -1 && may_exchange(s)) {
            poll_slot(s);
        }
    }
}

void AcquisitionRun::stop_time_pass() {
    const int n = bound();
    for (int s = 0; s < n; ++s) {
        const ScanSetup& setup = state_.scan.setups[s];
        if (setup.stop_time_enabled != 1) {
            state_.scan_hold[s] = 0;
            continue;
        }
        if (setup.stop_time < now()) {
            if (slots_[s].slot_finished == 0) {
                state_.scan_hold[s] = 1;
                finish_slot(s);
            }
        } else {
            state_.scan_hold[s] = 0;
        }
    }
}

void AcquisitionRun::wait_or_yield() {
    const int n = bound();
    // A running scan is polled on the next pass; each poll waits for the instrument.
    // A slot whose exchange is still going wakes the run when it is done.
    for (int s = 0; s < n; ++s) {
        if (slots_[s].scan_running == -1 && !exchanges_.busy(s)) {
            yield();
            return;
        }
    }
    if (stopping_) {
        yield();
        return;
    }
    // Every slot waits: sleep until the earliest moment a gate can open or a stop time
    // can pass, or until the operator does something.
    const QDateTime current = now();
    const double current_seconds = seconds_of_day(current);
    double wait_seconds = std::chrono::duration<double>(kLongestWait).count();
    for (int s = 0; s < n; ++s) {
        const ScanSetup& setup = state_.scan.setups[s];
        const SlotRun& run = slots_[s];
        if (run.slot_finished != 0 || exchanges_.busy(s)) {
            continue;
        }
        if (run.lost) {
            const auto until = run.next_try - clock_.monotonic();
            wait_seconds = std::min(wait_seconds, std::chrono::duration<double>(until).count());
            continue;
        }
        double opens_in = 0;  // seconds until this slot may start its next scan
        if (setup.start_time_enabled == 1 && setup.start_time > current) {
            opens_in = current.msecsTo(setup.start_time) / 1000.0;
        }
        if (setup.count_mode != 0) {
            const double base =
                setup.interval_mode != 0 ? run.scan_start_seconds : run.fetch_seconds;
            const double target = decimal_value(setup.scan_interval) + base;
            opens_in = std::max(opens_in, target - wrap_midnight(current_seconds, target));
        }
        if (setup.stop_time_enabled == 1 && setup.stop_time >= current) {
            // A stop time counts once the clock is past it.
            wait_seconds = std::min(wait_seconds, (current.msecsTo(setup.stop_time) + 1) / 1000.0);
        }
        wait_seconds = std::min(wait_seconds, opens_in);
    }
    if (wait_seconds <= 0) {
        yield();
        return;
    }
    events_.wait_for_events(
        std::chrono::milliseconds(static_cast<long long>(std::ceil(wait_seconds * 1000.0))));
    take_requests();
}

void AcquisitionRun::set_exchange_timeout(int s, visa::ViUInt32 milliseconds) {
    const InstrumentTables& tables = state_.instruments;
    const int row = tables.slot_table[s].slot_found_index;
    if (row < 0 || row >= kMaxFoundRows) {
        return;
    }
    const int position = tables.found[row].found_session_index;
    if (position < 0 || position >= kMaxSessions) {
        return;
    }
    const Transport::BusLock exchange = transport_.hold_bus(s);
    (void)transport_.visa().viSetAttribute(tables.instr_sessions[position], visa::VI_ATTR_TMO_VALUE,
                                           milliseconds);
}

void AcquisitionRun::end_sequence() {
    if (keep_going_ && !abandoned_) {
        for (int s = 0; s < bound(); ++s) {
            set_exchange_timeout(s, kTrafficTimeoutMs);
        }
    }
    graph_.update_axis_labels();
    QStringList unstored;
    for (int s = 0; s < bound(); ++s) {
        if (state_.db_name[s] != QStringLiteral("0")) {
            records_.end_run(s, now());
            const QString problem = records_.close_record_file(s);
            if (!problem.isEmpty()) {
                unstored << QStringLiteral("%1: %2").arg(records_.db_path(s), problem);
            }
        }
        lock_reported_[s] = false;
    }
    stop_run();
    if (!unstored.isEmpty() && !abandoned_) {
        dialogs_.message(QStringLiteral("Not every scan of this run could be stored.\n\n%1\n\n"
                                        "Close the program that holds the record file before "
                                        "the next run.")
                             .arg(unstored.join(u'\n')),
                         kProgramTitle, MessageIcon::Error);
    }
    if (abandoned_) {
        return;
    }
    if (failed()) {
        stopping_ = true;
        host_.contral_disable();
        host_.enable_recovery_controls();
    }
    dialogs_.message(QStringLiteral("End of Job."));
}

void AcquisitionRun::stop_run() {
    graph_.clear_and_rebuild();
    stopping_ = true;
    exchanges_.cancel();
    events_.wake();  // a run waiting for its next start notices at once
    host_.contral_enable();
    host_.enter_idle_state();
}

void AcquisitionRun::abandon() {
    abandoned_ = true;
    stop_run();
}

void AcquisitionRun::request_stop() {
    int none = kNoRequest;
    request_.compare_exchange_strong(none, kStopRequest);
    events_.wake();
}

void AcquisitionRun::request_abandon() {
    request_ = kAbandonRequest;
    events_.wake();
}

void AcquisitionRun::yield() {
    events_.yield();
    take_requests();
}

void AcquisitionRun::take_requests() {
    switch (request_.exchange(kNoRequest)) {
        case kStopRequest:
            if (!stopping_) {
                stop_run();
            }
            break;
        case kAbandonRequest:
            abandon();
            break;
        default:
            break;
    }
}

void AcquisitionRun::note_event(int s, const QString& event) {
    if (state_.db_name[s] != QStringLiteral("0")) {
        // A run event that cannot be written is no reason to stop storing scans; a
        // failing record file shows itself at the next scan.
        (void)records_.append_event(s, time_text(), event);
    }
}

void AcquisitionRun::lose_slot(int s, const QString& what) {
    SlotRun& run = slots_[s];
    if (run.lost) {
        return;
    }
    run.lost = true;
    run.scan_running = 0;
    run.fetch_times.clear();
    run.retry_delay = kFirstRetry;
    run.next_try = clock_.monotonic() + run.retry_delay;
    note_event(s, QStringLiteral("lost: ") + what);
    host_.show_slot_reconnecting(s, true);
}

void AcquisitionRun::reconnect_pass() {
    for (int s = 0; s < bound() && !abandoned_; ++s) {
        const SlotRun& run = slots_[s];
        if (!run.lost || run.slot_finished != 0 || !may_exchange(s) ||
            clock_.monotonic() < run.next_try) {
            continue;
        }
        reconnect(s);
    }
}

// Opens the slot's resource again and takes the instrument back only when it is the one
// that was bound (same model and serial): it may have lost its setup (switched off, say),
// so the setup is sent again and the scan count with it.
void AcquisitionRun::reconnect(int s) {
    InstrumentTables& tables = state_.instruments;
    const int row = tables.slot_table[s].slot_found_index;
    const int position =
        row >= 0 && row < kMaxFoundRows ? tables.found[row].found_session_index : -1;
    // The job works on what it is given: the setup to send again, and a copy of the scan
    // tables for the sending to work on (the run's own stay as they were at Start).
    PendingSetup pending = pending_from_applied(state_.scan.setups[s], state_.scan.channels[s],
                                                tables.slot_table[s], now());
    ScanTables scan = state_.scan;
    const ScanCount count = scan_count(s);
    exchanges_.run(s, [this, s, row, position, pending, scan, count]() mutable {
        const bool back = position >= 0 && position < kMaxSessions &&
                          reconnect_exchanges(s, row, position, pending, scan, count);
        return SlotExchanges::Outcome([this, s, back, count] {
            SlotRun& run = slots_[s];
            if (back) {
                run.scan_running = 0;
                run.scan_target = count.scan_target;
                run.fetch_threshold = count.fetch_threshold;
                run.lost = false;
                note_event(s, QStringLiteral("back"));
                host_.show_slot_reconnecting(s, false);
                graph_.mark_gap(s);
            } else {
                run.retry_delay = std::min(run.retry_delay * 2, kLongestRetry);
                run.next_try = clock_.monotonic() + run.retry_delay;
            }
            yield();
        });
    });
}

bool AcquisitionRun::reconnect_exchanges(int s, int row, int position, PendingSetup& pending,
                                         ScanTables& scan, const ScanCount& count) {
    InstrumentTables& tables = state_.instruments;
    const FoundInstrument& found = tables.found[row];
    visa::VisaLibrary& visa = transport_.visa();
    {
        // Only this slot's session changes: no other slot's traffic reads it.
        const Transport::BusLock exchange = transport_.hold_bus(s);
        (void)visa.viClose(tables.instr_sessions[position]);  // the old link is gone anyway
        tables.instr_sessions[position] = visa::VI_NULL;
        visa::ViSession session = visa::VI_NULL;
        const visa::ViStatus opened =
            visa.viOpen(tables.default_rm, tables.resource_names[position].c_str(), 0, 0, &session);
        if (opened < visa::VI_SUCCESS) {
            return false;
        }
        tables.instr_sessions[position] = session;
        // Asking who is there must not hold the other instruments up for a whole
        // traffic timeout each try: a meter that is back answers at once.
        (void)visa.viSetAttribute(session, visa::VI_ATTR_TMO_VALUE, kReconnectTimeoutMs);
    }
    const Reply identity = transport_.send_command(QStringLiteral("*IDN?"), s);
    const Reply serial = transport_.send_command(QStringLiteral("cal:sec:serial?"), s);
    if (!identity.ok() || !serial.ok() ||
        model_from_identification(identity.text) != found.found_model ||
        serial.text.trimmed() != found.found_serial) {
        return false;
    }
    set_exchange_timeout(s, kKeepGoingTimeoutMs);
    const CountBoxTexts boxes{pending.count_value, pending.count_value};
    const ApplyResult applied =
        apply_scan_setup(pending, boxes, scan, tables, transport_, s, now());
    if (applied.instrument_failed()) {
        return false;
    }
    return transport_.send_command(count.command, s).ok();
}

void AcquisitionRun::finish_slot(int s) {
    // A slot finishes once, whichever gate (count reached, stop time) comes first.
    slots_[s].slot_finished = 1;
}

bool AcquisitionRun::all_finished() const {
    for (int s = 0; s < bound(); ++s) {
        if (slots_[s].slot_finished == 0) {
            return false;
        }
    }
    return true;
}

// What one poll's exchanges gave, for the run's thread to act on.
struct AcquisitionRun::PollOutcome {
    Reply state;  // the reply to "rout:scan:state?"
    QDateTime polled_at;
    bool fetch_tried = false;  // the state said the scan is complete
    bool fetched = false;      // and its whole reply is in `readings`
    QString readings;
    QDateTime fetched_at;
    Reply fetch_failure;     // the fetch's failed exchange, when it failed
    QString fault;           // the instrument sent more than its scans can hold
    bool cancelled = false;  // the run ended while a long reply was coming
};

void AcquisitionRun::poll_slot(int s) {
    const SlotRun& run = slots_[s];
    // The count at which the scan is complete and its readings are fetched.
    const double fetch_at =
        state_.scan.setups[s].count_mode != 0 ? run.fetch_threshold : run.scan_target;
    const qsizetype limit = fetch_reply_limit(s);
    exchanges_.run(s, [this, s, fetch_at, limit] {
        const PollOutcome polled = poll_exchanges(s, fetch_at, limit);
        return SlotExchanges::Outcome([this, s, polled] { take_poll(s, polled); });
    });
}

AcquisitionRun::PollOutcome AcquisitionRun::poll_exchanges(int s, double fetch_at,
                                                           qsizetype reply_limit) {
    PollOutcome polled;
    polled.state = transport_.send_command(QStringLiteral("rout:scan:state?"), s);
    polled.polled_at = now();
    if (!polled.state.ok() || !starts_with_number(polled.state.text) ||
        leading_number(polled.state.text) != fetch_at) {
        return polled;
    }
    polled.fetch_tried = true;
    read_fetch_reply(s, reply_limit, polled);
    // The scan's time is when its readings have arrived.
    polled.fetched_at = now();
    return polled;
}

void AcquisitionRun::take_poll(int s, const PollOutcome& polled) {
    settle_poll(s, polled);
    if (!abandoned_ && slots_[s].scan_running == 0) {
        yield();
        if (!abandoned_) {
            graph_.refresh_graph();
        }
    }
}

void AcquisitionRun::settle_poll(int s, const PollOutcome& polled) {
    SlotRun& run = slots_[s];
    const ScanSetup& setup = state_.scan.setups[s];
    if (polled.cancelled) {
        return;
    }
    if (!polled.state.ok()) {
        exchange_failed(s, QStringLiteral("rout:scan:state?"), polled.state);
        return;
    }
    const QString& reply = polled.state.text;
    if (!starts_with_number(reply)) {
        // An empty or stray line where the count belongs: the instrument is out of step,
        // and polling on would wait for a scan that is never fetched.
        instrument_failed(s, QStringLiteral("answered \"rout:scan:state?\" with \"%1\" instead "
                                            "of a reading count")
                                 .arg(reply.left(40)));
        return;
    }
    const double state = leading_number(reply);
    const auto fetch_failed = [&] {
        if (!polled.fault.isEmpty()) {
            instrument_failed(s, polled.fault);
            return true;
        }
        if (!polled.fetched) {
            exchange_failed(s, QStringLiteral("fetch?"), polled.fetch_failure);
            return true;
        }
        return false;
    };

    if (setup.count_mode != 0) {
        if (!polled.fetch_tried || fetch_failed()) {
            return;
        }
        const QDateTime& fetched = polled.fetched_at;
        run.fetch_seconds = seconds_of_day(fetched);
        run.fetch_time_text = timestamp_text(fetched, with_milliseconds_, QLocale());
        run.fetch_times.append(setup.interval_mode == 1 ? run.scan_start_text
                                                        : run.fetch_time_text);
        run.fetch_moments.append(setup.interval_mode == 1 ? run.scan_start_time : fetched);
        distribute(s, polled.readings);
        run.scan_running = 0;
        if (setup.count_mode == 1 &&
            leading_number(setup.count_value) == state_.scan_number[s] - run.first_number + 1) {
            finish_slot(s);
        }
        return;
    }

    // One long scan of N channel readings: a time text each time the count passes the
    // end of a scan, one fetch at the end.
    if (state >= run.fetch_threshold || state == run.scan_target) {
        run.fetch_threshold = to_int16(run.fetch_threshold + state_.channels_per_scan[s]);
        const QDateTime& crossed = polled.polled_at;
        run.fetch_time_text = timestamp_text(crossed, with_milliseconds_, QLocale());
        run.fetch_times.append(run.fetch_time_text);
        run.fetch_moments.append(crossed);
    }
    if (!polled.fetch_tried || fetch_failed()) {
        return;
    }
    run.fetch_seconds = seconds_of_day(polled.fetched_at);
    distribute(s, polled.readings);
    run.scan_running = 0;
    finish_slot(s);
}

qsizetype AcquisitionRun::fetch_reply_limit(int s) const {
    // What the instrument can have measured since the last fetch: the slot's scan
    // count of readings, or the N channel readings of a count-mode-0 scan.
    const ScanSetup& setup = state_.scan.setups[s];
    const qsizetype readings =
        std::max<qsizetype>(1, setup.count_mode == 0 ? to_int16(leading_number(setup.count_value))
                                                     : to_int16(state_.channels_per_scan[s]));
    return std::max(kLeastReplyLimit, readings * kMostBytesPerReading * kReplyMargin);
}

bool AcquisitionRun::go_on_reading() {
    if (exchanges_.slot_threads()) {
        return !exchanges_.cancelled();
    }
    yield();  // Stop stays usable while a long reply arrives
    return !abandoned_ && !stopping_;
}

void AcquisitionRun::read_fetch_reply(int s, qsizetype reply_limit, PollOutcome& polled) {
    const QString too_much =
        QStringLiteral("sent more in reply to \"fetch?\" than its scans can hold");
    const Transport::BusLock conversation = transport_.hold_bus(s);
    Reply piece = transport_.send_command(QStringLiteral("fetch?"), s, Transport::ReplyForm::Raw);
    if (!piece.ok()) {
        polled.fetch_failure = piece;
        return;
    }
    const QDateTime deadline = now().addSecs(kLongestReply.count());

    // A reply longer than the reply buffer arrives in pieces; they are joined before the
    // readings are split, so no reading is cut in two.
    QString joined = piece.text;
    while (piece.more()) {
        if (joined.size() > reply_limit || now() > deadline) {
            // An instrument that keeps sending has lost step with the program: nothing
            // of it is stored. Its unread output is dropped before the next command.
            polled.fault = too_much;
            return;
        }
        if (!go_on_reading()) {
            polled.cancelled = true;
            return;
        }
        piece = transport_.read_reply(s);
        if (!piece.ok()) {
            polled.fetch_failure = piece;
            return;
        }
        joined += piece.text;
    }
    if (joined.size() > reply_limit) {
        polled.fault = too_much;
        return;
    }
    polled.readings = joined;
    polled.fetched = true;
}

void AcquisitionRun::distribute(int s, const QString& reply) {
    SlotRun& run = slots_[s];
    const ChannelPlan plan = make_channel_plan(state_.scan, state_.instruments, s);
    const int count_value = state_.scan.setups[s].count_mode == 0
                                ? to_int16(leading_number(state_.scan.setups[s].count_value))
                                : 0;
    const Distribution distribution = distribute_reply(reply, plan, count_value, run.fetch_times);
    run.fetch_times.clear();
    // The k-th scan took the k-th time text; its time with milliseconds is the k-th moment.
    const QList<QDateTime> moments = std::exchange(run.fetch_moments, {});
    if (!distribution.fault.isEmpty()) {
        // Readings out of step with the channels are worse than none: nothing of the
        // reply is stored.
        instrument_failed(s, distribution.fault + QStringLiteral(" in reply to \"fetch?\""));
        return;
    }
    const std::vector<DistributedScan>& scans = distribution.scans;
    const int count = state_.instruments.slot_table[s].channel_count;
    for (std::size_t k = 0; k < scans.size(); ++k) {
        const DistributedScan& distributed = scans[k];
        Scan scan;
        scan.slot = s;
        scan.time_text = distributed.time_text;
        scan.time = moments.value(qsizetype(k));
        scan.readings = distributed.readings;
        for (int c = 0; c < kMaxChannels; ++c) {
            ChannelSetting& channel = state_.scan.channels[s][c];
            if (c < count && (channel.channel_function == QStringLiteral("DCI") ||
                              channel.channel_function == QStringLiteral("ACI"))) {
                scan.readings[c] =
                    convert_current(scan.readings[c], channel.shunt_ohms, channel.current_offset);
            }
            scan.values[c] = leading_number(scan.readings[c]);
        }
        state_.scan_number[s] += 1;
        scan.scan_number = state_.scan_number[s];
        scan.run_scans = scan.scan_number - run.first_number + 1;
        store_scan(scan);
        if (abandoned_) {
            break;
        }
    }
}

void AcquisitionRun::store_scan(const Scan& scan) {
    const int s = scan.slot;
    host_.show_scan(scan);
    ScanRow row;
    row.scan_number = scan.scan_number;
    row.time_text = scan.time_text;
    row.readings = scan.readings;
    state_.value_grid[s].append(row);
    graph_.take_scan(scan);
    if (state_.db_name[s] != QStringLiteral("0")) {
        store_failed(
            s, records_.append_scan(s, scan.scan_number, scan.time_text, scan.readings, scan.time));
    }
    yield();
}

void AcquisitionRun::store_failed(int s, const QString& error) {
    if (!error.isEmpty()) {
        if (!store_failed_) {
            // A scan that cannot be stored ends the run: the operator must know that
            // readings are no longer being kept.
            store_failed_ = true;
            stop_run();
            dialogs_.message(QStringLiteral("A scan could not be stored in %1:\n%2\n\n"
                                            "The run has been stopped. Check the disk and the "
                                            "folder's permissions, then start again.")
                                 .arg(records_.db_path(s), error),
                             kProgramTitle, MessageIcon::Error);
        }
        return;
    }
    const int held = records_.held_scans(s);
    if (held > 0 && !lock_reported_[s]) {
        // Reported once while the lock lasts; the run goes on and the scans wait.
        lock_reported_[s] = true;
        host_.show_run_notice(
            QStringLiteral("%1 is locked by another program; its scans are kept and stored "
                           "as soon as it is free. Close the program that holds it (an SQLite "
                           "tool, for example).")
                .arg(records_.db_path(s)));
    } else if (held == 0 && lock_reported_[s]) {
        lock_reported_[s] = false;
        host_.show_run_notice(QStringLiteral("%1 is free again; every held scan is stored.")
                                  .arg(records_.db_path(s)));
    }
}

void AcquisitionRun::store_held_pass() {
    for (int s = 0; s < bound() && !store_failed_; ++s) {
        if (state_.db_name[s] != QStringLiteral("0") && records_.held_scans(s) > 0) {
            store_failed(s, records_.store_held_scans(s));
        }
    }
}

}  // namespace quillon
