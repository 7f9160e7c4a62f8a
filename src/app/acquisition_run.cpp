/*
 * Drives one acquisition run over the bound slots. start_run calls prepare, which resets the value
 * grids, requires at least one channel function, reads back each meter, opens the record files and
 * sends the scan counts. run_loop then repeats a start pass, a poll pass and a stop-time pass,
 * followed by a wait, until stop_requested is -1 or the run is abandoned. end_sequence closes the
 * files and reports the end. Each fetched reply goes through the slot's distributor, then to
 * store_scan (the record file) and append_table_row (the value grid); scan_hold, scan_number and
 * finished_count_ are shared across these passes.
 */
#include "app/acquisition_run.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/run_clock.h"
#include "instrument/transport.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/event_pump.h"
#include "records/record_files.h"
#include "scan/settings_model.h"

namespace quillon {

using namespace std::chrono_literals;

namespace {

// A reply longer than this many pieces of 1024 bytes is not collected further.
constexpr int kMostReplyPieces = 4096;

}  // namespace

AcquisitionRun::AcquisitionRun(ProgramState& state, Transport& transport, Clock& clock,
                               EventPump& events, Dialogs& dialogs, RecordFiles& records,
                               RunHost& host, GraphOperations& graph)
    : state_(state),
      transport_(transport),
      clock_(clock),
      events_(events),
      dialogs_(dialogs),
      records_(records),
      host_(host),
      graph_(graph) {}

int AcquisitionRun::bound() const {
    // Clamping keeps a negative or oversized found count from indexing past the slot arrays.
    return std::clamp<int>(state_.instruments.found_count, 0, kSlotCount);
}

bool AcquisitionRun::failed() const {
    // Reflects only the status of the latest transport exchange.
    return !visa::read_succeeded(state_.instruments.visa_status);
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
    // A call while a run is in progress returns at once.
    if (running_) {
        return;
    }
    running_ = true;
    abandoned_ = false;
    store_failed_ = false;
    // Abort skips end_sequence, so no "End of Job." message appears; EndOnly closes and reports
    // without scanning.
    switch (prepare()) {
        case Prepared::Run:
            run_loop();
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
        // Empties the bound slots' tables before show_data displays them.
        state_.value_grid[s].reset(state_.instruments.slot_table[s].channel_count);
    }

    bool any_active = false;
    for (int s = 0; s < n; ++s) {
        const int count = state_.instruments.slot_table[s].channel_count;
        slot_active_[s] = false;
        for (int c = 0; c < count; ++c) {
            // A slot is active when at least one of its channels has a function other than "NONE";
            // only active slots are sent a scan count below.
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
        host_.meter_scan_func(s);
        if (failed()) {
            stop_run();
            break;
        }
        host_.show_data(s);
        slots_[s].fetch_times.clear();
    }
    host_.select_channel_tab(0);
    for (int s = 0; s < kSlotCount; ++s) {
        // Every slot in the table is reset again here, unbound ones included.
        state_.value_grid[s].reset(state_.instruments.slot_table[s].channel_count);
    }
    // Cleared after any stop_run in the loop above, so the passes begin with no stop pending; a
    // failure calls stop_run again, which sets it back to -1.
    state_.instruments.stop_requested = 0;
    if (failed()) {
        // An instrument failed the read-back: no scan is started.
        stop_run();
        return Prepared::EndOnly;
    }

    if (!open_records()) {
        // open_records has already closed the files it opened, so end_sequence must not run.
        return Prepared::Abort;
    }

    for (int s = 0; s < n; ++s) {
        if (!slot_active_[s]) {
            continue;
        }
        SlotRun& run = slots_[s];
        const ScanSetup& setup = state_.scan.setups[s];
        const int per_scan = to_int16(state_.channels_per_scan[s]);
        // In count mode 0 the instrument takes count_value readings in one long scan. With count
        // "10" and 4 channels per scan, the target is 10 and the first scan ends at a count of 4.
        // Other modes count exactly one scan per start.
        if (setup.count_mode == 0) {
            transport_.send_command(QStringLiteral("rout:scan:count ") + setup.count_value, s);
            run.scan_target = to_int16(leading_number(setup.count_value));
            run.fetch_threshold = std::min(run.scan_target, per_scan);
        } else {
            transport_.send_command(
                QStringLiteral("rout:scan:count ") + QString::number(state_.channels_per_scan[s]),
                s);
            run.scan_target = per_scan;
            run.fetch_threshold = per_scan;
        }
    }
    for (int s = 0; s < n; ++s) {
        // Cleared for every bound slot, inactive ones included; each distributor also drops any
        // scan left unfinished by a previous run.
        slots_[s].slot_finished = 0;
        distributors_[s].reset();
    }
    finished_count_ = 0;
    return Prepared::Run;
}

bool AcquisitionRun::open_records() {
    const int n = bound();
    for (int s = 0; s < n; ++s) {
        graph_.reset_trace_origin(s);
        records_.create_record_file(s, state_.db_name[s]);
        // Zeroed so store_scan numbers the first stored scan 1.
        state_.scan_number[s] = 0;
        if (state_.db_name[s] == QStringLiteral("0")) {
            continue;
        }
        // Closes every slot below s, including slots named "0".
        if (!records_.record_file_exists(s) || !records_.open_record_file(s).isEmpty()) {
            // The files opened so far are let go; the window stays in its run state
            // until the operator presses Stop.
            for (int opened = 0; opened < s; ++opened) {
                records_.close_record_file(opened);
            }
            dialogs_.message(kDatabaseErrorMessage);
            return false;
        }
    }
    return true;
}

void AcquisitionRun::run_loop() {
    do {
        // Each pass that can yield is followed by an abandoned_ check, so an abandoned run sends
        // no further commands.
        start_pass();
        if (abandoned_) {
            return;
        }
        poll_pass();
        if (abandoned_) {
            return;
        }
        graph_.update_axis_labels();
        stop_time_pass();
        // Each slot adds to finished_count_ once, either by its count or by its stop time; when
        // all of them have, the run stops.
        if (finished_count_ == bound()) {
            state_.instruments.stop_requested = -1;
            stop_run();
        }
        wait_or_yield();
    } while (state_.instruments.stop_requested != -1 && !abandoned_);
}

void AcquisitionRun::start_pass() {
    const int n = bound();
    for (int s = 0; s < n; ++s) {
        const ScanSetup& setup = state_.scan.setups[s];
        SlotRun& run = slots_[s];

        // Start-time gate.
        if (setup.start_time_enabled == 1) {
            // The slot is held while its start time still lies ahead.
            state_.scan_hold[s] = setup.start_time > now() ? 1 : 0;
        } else {
            state_.scan_hold[s] = 0;
        }

        // Lets pending requests act between the gate and the start.
        events_.yield();
        if (abandoned_) {
            return;
        }

        // Interval gate: measured from the previous fetch, or from the previous start
        // with interval mode 1, for every slot with this slot's mode.
        if (setup.count_mode == 0) {
            // Count mode 0 has no interval gate, and its time texts carry no milliseconds.
            with_milliseconds_ = false;
        } else if (state_.scan_hold[s] != 1) {
            for (int l = 0; l < n; ++l) {
                const SlotRun& other = slots_[l];
                const double base =
                    setup.interval_mode != 0 ? other.scan_start_seconds : other.fetch_seconds;
                const double target = leading_number(state_.scan.setups[l].scan_interval) + base;
                with_milliseconds_ = setup.interval_mode != 0;
                // Target 86390 and clock 20 gives current 86420, which is not below the target, so
                // the hold clears; without the wrap, the slot would wait most of a day.
                const double current = wrap_midnight(seconds_now(), target);
                state_.scan_hold[l] = current < target ? 1 : 0;
            }
        }

        // Start.
        if (state_.scan_hold[s] != 1 && run.slot_finished == 0 && run.scan_running == 0) {
            transport_.send_command(QStringLiteral("rout:scan:") + setup.scan_type, s);
            run.scan_running = -1;
            run.scan_start_seconds = seconds_now();
            run.scan_start_text = time_text();
        }
    }
}

void AcquisitionRun::poll_pass() {
    const int n = bound();
    for (int s = 0; s < n; ++s) {
        // Only slots with a started scan are polled.
        if (slots_[s].scan_running != -1) {
            continue;
        }
        poll_slot(s);
        if (abandoned_) {
            return;
        }
        // The poll fetched and stored a scan, so the graph is redrawn.
        if (slots_[s].scan_running == 0) {
            events_.yield();
            if (abandoned_) {
                return;
            }
            graph_.refresh_graph();
        }
    }
}

void AcquisitionRun::stop_time_pass() {
    const int n = bound();
    for (int s = 0; s < n; ++s) {
        const ScanSetup& setup = state_.scan.setups[s];
        if (setup.stop_time_enabled != 1) {
            // Without a stop time the hold is cleared on every pass; start_pass sets it again
            // before it decides whether to start.
            state_.scan_hold[s] = 0;
            continue;
        }
        if (setup.stop_time < now()) {
            // The slot_finished guard keeps a slot from counting twice, whether it already
            // finished by count or on an earlier pass.
            if (slots_[s].slot_finished == 0) {
                state_.scan_hold[s] = 1;
                ++finished_count_;
                slots_[s].slot_finished = 1;
            }
        } else {
            state_.scan_hold[s] = 0;
        }
    }
}

void AcquisitionRun::wait_or_yield() {
    const int n = bound();
    // A running scan is polled on the next pass; each poll waits for the instrument.
    for (int s = 0; s < n; ++s) {
        if (slots_[s].scan_running == -1) {
            events_.yield();
            return;
        }
    }
    // With a stop pending, the loop must reach its condition without sleeping.
    if (state_.instruments.stop_requested == -1) {
        events_.yield();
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
        // Finished slots never shorten the wait.
        if (run.slot_finished != 0) {
            continue;
        }
        double opens_in = 0;  // seconds until this slot may start its next scan
        if (setup.start_time_enabled == 1 && setup.start_time > current) {
            opens_in = current.msecsTo(setup.start_time) / 1000.0;
        }
        if (setup.count_mode != 0) {
            const double base =
                setup.interval_mode != 0 ? run.scan_start_seconds : run.fetch_seconds;
            const double target = leading_number(setup.scan_interval) + base;
            // scan_interval "10", base 100.0 and clock 104.3 give 5.7 s until the next start.
            opens_in = std::max(opens_in, target - wrap_midnight(current_seconds, target));
        }
        if (setup.stop_time_enabled == 1 && setup.stop_time >= current) {
            // A stop time counts once the clock is past it.
            wait_seconds = std::min(wait_seconds, (current.msecsTo(setup.stop_time) + 1) / 1000.0);
        }
        // A slot that may start now makes the wait 0, and the loop yields instead of sleeping.
        wait_seconds = std::min(wait_seconds, opens_in);
    }
    if (wait_seconds <= 0) {
        events_.yield();
        return;
    }
    events_.wait_for_events(
        std::chrono::milliseconds(static_cast<long long>(std::ceil(wait_seconds * 1000.0))));
}

void AcquisitionRun::end_sequence() {
    graph_.update_axis_labels();
    for (int s = 0; s < bound(); ++s) {
        if (state_.db_name[s] != QStringLiteral("0")) {
            records_.close_record_file(s);
        }
    }
    // stop_run may run several times in one run, for example after a store failure and again here.
    stop_run();
    // An abandoned run ends without a message.
    if (abandoned_) {
        return;
    }
    // After an instrument failure the recovery controls come back on, and "End of Job." is still
    // shown.
    if (failed()) {
        state_.instruments.stop_requested = -1;
        host_.contral_disable();
        host_.enable_recovery_controls();
    }
    dialogs_.message(QStringLiteral("End of Job."));
}

void AcquisitionRun::stop_run() {
    graph_.clear_and_rebuild();
    state_.instruments.stop_requested = -1;
    events_.wake();  // a run waiting for its next start notices at once
    host_.contral_enable();
    host_.enter_idle_state();
}

void AcquisitionRun::abandon() {
    // The flag is set first, so every abandoned_ check after a yield returns and end_sequence
    // stays silent.
    abandoned_ = true;
    stop_run();
}

void AcquisitionRun::poll_slot(int s) {
    SlotRun& run = slots_[s];
    const ScanSetup& setup = state_.scan.setups[s];
    transport_.send_command(QStringLiteral("rout:scan:state?"), s);
    // The reply's leading number is how many readings the running scan has taken so far.
    const double state = leading_number(state_.instruments.last_response);

    if (setup.count_mode != 0) {
        // With one scan per start, the fetch happens only once the count equals a full scan's
        // readings.
        if (state != run.fetch_threshold) {
            return;
        }
        run.fetch_seconds = seconds_now();
        run.fetch_time_text = time_text();
        // Interval mode 1 rows carry the scan's start time; the other modes carry the fetch time.
        row_time_text_ = setup.interval_mode == 1 ? run.scan_start_text : run.fetch_time_text;
        run.fetch_times.append(row_time_text_);
        fetch_and_distribute(s);
        run.scan_running = 0;
        // Count mode 1 finishes once the stored scans reach count_value; other nonzero modes run
        // until a stop time or a stop.
        if (setup.count_mode == 1 && leading_number(setup.count_value) == state_.scan_number[s]) {
            ++run.slot_finished;
            ++finished_count_;
        }
        return;
    }

    // One long scan of N channel readings: a time text each time the count passes the
    // end of a scan, one fetch at the end.
    if (state >= run.fetch_threshold || state == run.scan_target) {
        run.fetch_threshold = to_int16(run.fetch_threshold + state_.channels_per_scan[s]);
        run.fetch_time_text = time_text();
        row_time_text_ = run.fetch_time_text;
        run.fetch_times.append(row_time_text_);
    }
    if (state != run.scan_target) {
        return;
    }
    run.fetch_seconds = seconds_now();
    fetch_and_distribute(s);
    // A count-mode-0 slot takes a single long scan per run, so its fetch finishes the slot.
    run.scan_running = 0;
    ++run.slot_finished;
    ++finished_count_;
}

void AcquisitionRun::fetch_and_distribute(int s) {
    SlotRun& run = slots_[s];
    transport_.send_command(QStringLiteral("fetch?"), s);
    // A reply longer than the reply buffer arrives in pieces; they are joined before the
    // readings are split, so no reading is cut in two.
    QString reply = state_.instruments.last_response;
    // Piece 1 is the fetch's own reply; further reads continue only while the status says the
    // reply buffer was filled.
    for (int piece = 1;
         piece < kMostReplyPieces && state_.instruments.visa_status == visa::VI_SUCCESS_MAX_CNT;
         ++piece) {
        transport_.read_reply(s);
        reply += state_.instruments.last_response;
    }
    // Line ends are dropped from the joined reply so none ends up inside a reading.
    reply.remove(QChar(u'\n'));

    const ChannelPlan plan = make_channel_plan(state_, s);
    // The count is passed only in count mode 0; other modes pass 0.
    const int count_value = state_.scan.setups[s].count_mode == 0
                                ? to_int16(leading_number(state_.scan.setups[s].count_value))
                                : 0;
    const std::vector<DistributedScan> scans =
        distributors_[s].distribute(reply, plan, count_value, run.fetch_times);
    for (const DistributedScan& scan : scans) {
        for (int c = 0; c < kMaxChannels; ++c) {
            // Each returned scan is stored and tabled in order, using the readings placed in
            // last_reading.
            state_.scan.channels[s][c].last_reading = scan.readings[c];
        }
        row_time_text_ = scan.time_text;
        store_scan(s);
        append_table_row(s);
        // Scans after an abandon are left unstored.
        if (abandoned_) {
            break;
        }
    }
    // A scan the reply left unfinished shows what it has so far.
    const auto& current = distributors_[s].current_readings();
    for (int c = 0; c < kMaxChannels; ++c) {
        state_.scan.channels[s][c].last_reading = current[c];
    }
    // Cleared so the next fetch's time texts start from nothing.
    run.fetch_times.clear();
}

void AcquisitionRun::store_scan(int s) {
    // Incremented before storing, so the run's first scan is number 1.
    state_.scan_number[s] += 1;
    const int count = state_.instruments.slot_table[s].channel_count;
    std::array<QString, kMaxChannels> readings;
    for (int c = 0; c < kMaxChannels; ++c) {
        ChannelSetting& channel = state_.scan.channels[s][c];
        // The converted current replaces last_reading, so the table row, the record file and the
        // channel display all show the current, not the shunt voltage.
        if (c < count && (channel.channel_function == QStringLiteral("DCI") ||
                          channel.channel_function == QStringLiteral("ACI"))) {
            channel.last_reading = convert_current(channel.last_reading, channel.shunt_ohms,
                                                   channel.current_offset, QLocale());
        }
        readings[c] = channel.last_reading;
        if (c < count) {
            host_.show_channel_value(s, c, channel.last_reading);
        }
    }
    if (state_.db_name[s] != QStringLiteral("0")) {
        const QString error =
            records_.append_scan(s, state_.scan_number[s], row_time_text_, readings);
        // Only the first failure in a run stops it and tells the operator; later failures pass
        // silently.
        if (!error.isEmpty() && !store_failed_) {
            // A scan that cannot be stored ends the run: the operator must know that
            // readings are no longer being kept.
            store_failed_ = true;
            stop_run();
            dialogs_.message(QStringLiteral("Scan %1 could not be stored in %2:\n%3\n\n"
                                            "The run has been stopped.")
                                 .arg(state_.scan_number[s])
                                 .arg(records_.db_path(s), error),
                             kProgramTitle, MessageIcon::Error);
        }
    }
    // Yields after every scan, so a long reply split into many scans still lets requests through.
    events_.yield();
}

void AcquisitionRun::append_table_row(int s) {
    if (state_.scan_number[s] == 1) {
        // Only the run's first scan sets the start time shown for the slot.
        host_.show_first_scan_time(s, row_time_text_);
    }
    ScanRow row;
    row.scan_number = state_.scan_number[s];
    row.time_text = row_time_text_;
    for (int c = 0; c < kMaxChannels; ++c) {
        row.readings[c] = state_.scan.channels[s][c].last_reading;
    }
    // At the grid's capacity the oldest row is dropped.
    state_.value_grid[s].append(row);
}

}  // namespace quillon
