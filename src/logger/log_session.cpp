/*
 * Runs one headless logging session. It builds the program state, transport, record files, console
 * host and bench, then either lists what discovery finds or walks the command line's instruments
 * through a fixed sequence before starting the run: match, setup-file check, record naming,
 * record-file probe, bind, setup of the slots that have a setup file, and end conditions. Each
 * step can return an exit status that ends the session at once. During the run, a Qt event loop
 * handles one-second progress ticks, stop signals and optional shipping to a central database
 * until the bench reports the run finished.
 */
#include "logger/log_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocale>
#include <QThread>
#include <QTimeZone>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "acquisition/bench.h"
#include "acquisition/program_state.h"
#include "instrument/card_info.h"
#include "instrument/transport.h"
#include "logger/console_host.h"
#include "logger/console_report.h"
#include "logger/stop_signals.h"
#include "platform/clock.h"
#include "platform/program_folder.h"
#include "records/record_files.h"
#include "records/record_naming.h"
#include "scan/channel_grid_rules.h"
#include "scan/channel_readback.h"
#include "scan/pending_setup.h"
#include "scan/setup_apply.h"
#include "scan/setup_file.h"
#include "scan/setup_readback.h"
#include "shipping/record_source.h"
#include "shipping/shipper.h"

namespace quillon {

namespace {

// The program's folder, with the record folder the command line chose.
class LogFolder final : public ProgramFolder {
  public:
    // Only the record folder is overridden; an empty db path falls back to the base class's
    // default folder.
    LogFolder(QString program, QString db) : program_(std::move(program)), db_(std::move(db)) {}
    QString path() const override { return program_; }
    QString db_folder() const override { return db_.isEmpty() ? ProgramFolder::db_folder() : db_; }

  private:
    QString program_;
    QString db_;
};

// Text for the card column of --list; a card type not in the switch prints its number.
QString card_text(int card_type) {
    switch (card_type) {
        case 1:
            return QStringLiteral("10-channel card");
        case 2:
            return QStringLiteral("20-channel card");
        case 3:
            return QStringLiteral("thermocouple card, 10 channels");
        case 4:
            return QStringLiteral("solid-state relay card, 10 channels");
        case kRelayCardType:
            return QStringLiteral("10 channels and 10 relays");
        default:
            return QStringLiteral("card %1").arg(card_type);
    }
}

QString resource_of(const InstrumentTables& tables, const FoundInstrument& found) {
    // found_session_index selects the resource name; an index outside 0..kMaxSessions-1 yields an
    // empty name, which matches no instrument argument, since parsing refuses empty ones.
    const int position = found.found_session_index;
    if (position < 0 || position >= kMaxSessions) {
        return {};
    }
    return QString::fromStdString(tables.resource_names[static_cast<std::size_t>(position)]);
}

// One instrument of the command line, matched to discovery's listing.
struct BoundTarget {
    LogTarget target;
    FoundInstrument found;
    // Set only for a target whose setup file loaded; apply_setup runs only for targets that have
    // one.
    std::optional<LoadedSetup> setup;
    QString db_name;  // "0": nothing stored
};

class Session {
  public:
    // Members are built in declaration order, so report_, state_ and folder_ exist before host_,
    // transport_ and records_ use them, and bench_ comes last. Progress is none with --quiet, in
    // place on a terminal, and per minute otherwise.
    Session(const LogOptions& options, const LogEnvironment& environment)
        : options_(options),
          env_(environment),
          report_(environment.err, options.quiet ? ConsoleReport::Progress::None
                                   : environment.err_is_terminal
                                       ? ConsoleReport::Progress::InPlace
                                       : ConsoleReport::Progress::PerMinute),
          transport_(state_.instruments, environment.visa, environment.clock),
          folder_(environment.program_folder, options.db_folder),
          records_(folder_),
          host_(report_, csv_settings()),
          bench_(Bench::Parts{state_, transport_, environment.clock, environment.events, host_,
                              records_},
                 RunThreading::Worker) {
        state_.apply_startup_defaults(env_.clock.now(), QLocale());
        bench_.observe(host_, host_, graph_);
    }

    int run();

  private:
    ConsoleHost::Csv csv_settings();
    // Sends the failure through report_, which clears any status line first, and returns the
    // status for run to pass on.
    int fail(int status, const QString& text) {
        report_.message(QStringLiteral("quillon-log: ") + text);
        return status;
    }
    int list();
    std::optional<int> match_targets();
    std::optional<int> check_setup_files();
    std::optional<int> choose_record_names();
    std::optional<int> check_record_files();
    std::optional<int> bind();
    std::optional<int> apply_setup(int slot);
    void apply_end_conditions();
    int run_bench();
    QString who(int slot) const {
        return QStringLiteral("%1 (%2)").arg(targets_[slot].target.instrument,
                                             targets_[slot].found.found_description);
    }

    const LogOptions& options_;
    const LogEnvironment& env_;
    ConsoleReport report_;
    ProgramState state_;
    Transport transport_;
    LogFolder folder_;
    RecordFiles records_;
    ConsoleHost host_;
    NoGraph graph_;
    Bench bench_;
    std::vector<BoundTarget> targets_;
};

ConsoleHost::Csv Session::csv_settings() {
    ConsoleHost::Csv csv;
    // Without --csv, the Csv keeps a null out, which the host reads as no CSV.
    if (!options_.csv) {
        return csv;
    }
    csv.out = env_.out;
    // The run numbers a storing slot's scans as its record file does.
    csv.num = [](int /*slot*/, double scan_number) {
        return QString::number(static_cast<qint64>(scan_number));
    };
    // Each call reads the session clock, so the time is that of the handover to the host.
    csv.time = [this] { return iso_time_with_ms(env_.clock.now()); };
    return csv;
}

// Writes one tab-separated line per listed row to standard output, flushed before any message; an
// empty listing still exits with kExitDone after a hint on standard error.
int Session::list() {
    ConnectionController& connection = bench_.connection();
    connection.discover();
    QByteArray text;
    for (int row = 0; row < connection.listed_rows(); ++row) {
        const FoundInstrument& found = connection.listed(row);
        text += QStringLiteral("%1\t%2\t%3\t%4\n")
                    .arg(resource_of(state_.instruments, found), found.found_model,
                         found.found_serial, card_text(found.found_card_type))
                    .toUtf8();
    }
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), env_.out);
    std::fflush(env_.out);
    if (connection.listed_rows() == 0) {
        report_.message(QStringLiteral(
            "quillon-log: no instrument with a supported scanner card answered. Check that the "
            "instruments are on and connected, and QUILLON_VISA_LIBRARY and "
            "QUILLON_VISA_RESOURCES."));
    }
    return kExitDone;
}

std::optional<int> Session::match_targets() {
    ConnectionController& connection = bench_.connection();
    connection.discover();
    InstrumentTables& tables = state_.instruments;
    const int listed = connection.listed_rows();
    std::vector<FoundInstrument> rows;
    for (const LogTarget& target : options_.targets) {
        int match = -1;
        // Takes the first listed row whose resource name or serial equals the argument exactly.
        for (int row = 0; row < listed && match < 0; ++row) {
            const FoundInstrument& found = tables.found[static_cast<std::size_t>(row)];
            if (resource_of(tables, found) == target.instrument ||
                found.found_serial == target.instrument) {
                match = row;
            }
        }
        if (match < 0) {
            // Lists every found resource and serial so the operator can correct the name, or
            // "none" when discovery found nothing.
            QStringList present;
            for (int row = 0; row < listed; ++row) {
                const FoundInstrument& found = tables.found[static_cast<std::size_t>(row)];
                present << QStringLiteral("%1 (serial %2)")
                               .arg(resource_of(tables, found), found.found_serial);
            }
            return fail(kExitFailed,
                        QStringLiteral("the instrument \"%1\" did not answer discovery as a meter "
                                       "with a supported scanner card. Found: %2. Check that it "
                                       "is on and connected, or name one that quillon-log --list "
                                       "shows.")
                            .arg(target.instrument,
                                 present.isEmpty() ? QStringLiteral("none") : present.join(u", ")));
        }
        const FoundInstrument& found = tables.found[static_cast<std::size_t>(match)];
        // Two arguments that resolve to one resource, e.g. a resource name and that meter's
        // serial, are a usage error.
        for (const BoundTarget& earlier : targets_) {
            if (resource_of(tables, earlier.found) == resource_of(tables, found)) {
                return fail(kExitUsage, QStringLiteral("\"%1\" and \"%2\" are the same instrument")
                                            .arg(earlier.target.instrument, target.instrument));
            }
        }
        targets_.push_back({target, found, std::nullopt, QString()});
    }
    // Binding takes the ticked rows in row order: the listing is put in the order the
    // command line named the instruments, the others after them, and the first rows ticked.
    int next = 0;
    // Each pass moves the target's row to position next with a one-element rotate, keeping the
    // other rows in their order; e.g. rows A,B,C with targets C then A become C,A,B. Rows are
    // matched by session index because earlier rotates may have moved them.
    for (const BoundTarget& bound : targets_) {
        auto from =
            std::find_if(tables.found.begin() + next, tables.found.begin() + listed,
                         [&](const FoundInstrument& row) {
                             return row.found_session_index == bound.found.found_session_index;
                         });
        std::rotate(tables.found.begin() + next, from, from + 1);
        ++next;
    }
    // Ticks exactly the first targets_.size() rows, which after the reordering are the targets in
    // command-line order.
    for (int row = 0; row < listed; ++row) {
        connection.set_ticked(row, row < static_cast<int>(targets_.size()));
    }
    return std::nullopt;
}

std::optional<int> Session::check_setup_files() {
    for (BoundTarget& bound : targets_) {
        if (bound.target.setup_file.isEmpty()) {
            continue;
        }
        // Each file is checked against the slot kind its matched meter gives; the first file that
        // fails to load ends the session with kExitUsage.
        const SetupFileSlot slot = setup_file_slot(BoundMeter::of_row(bound.found));
        const SetupFileCheck check = check_setup_file(bound.target.setup_file, slot);
        if (!check.loaded()) {
            return fail(kExitUsage,
                        QStringLiteral("the setup file for %1 was not loaded; nothing was sent "
                                       "to any instrument.\n%2")
                            .arg(bound.target.instrument,
                                 check.message(QDir::toNativeSeparators(bound.target.setup_file))));
        }
        bound.setup = check.setup;
    }
    return std::nullopt;
}

std::optional<int> Session::choose_record_names() {
    std::array<QString, kSlotTableSize> names{};
    QStringList devices;
    for (std::size_t s = 0; s < targets_.size(); ++s) {
        // Default names go by position: Record1, Record2, and so on. Each name is then checked
        // with the full lists of names and devices.
        names[s] = options_.records.value(static_cast<qsizetype>(s),
                                          QStringLiteral("Record%1").arg(s + 1));
        devices << targets_[s].found.found_description;
    }
    for (std::size_t s = 0; s < targets_.size(); ++s) {
        const RecordNameCheck check =
            choose_record_name(names[s], static_cast<int>(s), names, devices);
        switch (check.choice) {
            case RecordChoice::Store:
                targets_[s].db_name = names[s];
                break;
            case RecordChoice::NoStoring:
                // "0" marks the slot as storing nothing; the record probe skips it and the CSV
                // shows NONE.
                targets_[s].db_name = QStringLiteral("0");
                break;
            case RecordChoice::Refused:
                return fail(kExitUsage, QStringLiteral("--record: ") + check.message);
        }
    }
    return std::nullopt;
}

std::optional<int> Session::check_record_files() {
    // The folder is made first so the record files can be created in it.
    QDir().mkpath(folder_.db_folder());
    // Each file is made when missing and opened as the run will open it, so a file that
    // cannot be used is named before any instrument is set up.
    RecordFiles probe(folder_);
    for (std::size_t s = 0; s < targets_.size(); ++s) {
        const QString& name = targets_[s].db_name;
        if (name == QStringLiteral("0")) {
            continue;
        }
        const int slot = static_cast<int>(s);
        QString problem = probe.create_record_file(slot, name);
        if (problem.isEmpty() && !probe.record_file_exists(slot)) {
            problem = QStringLiteral("the file is missing");
        }
        if (problem.isEmpty()) {
            problem = probe.open_record_file(slot);
        }
        // Closed even after a failure; a close problem is reported only when nothing failed before
        // it.
        const QString closed = probe.close_record_file(slot);
        if (problem.isEmpty()) {
            problem = closed;
        }
        if (!problem.isEmpty()) {
            return fail(kExitUsage,
                        QStringLiteral("--record %1: the record file %2 cannot be used: %3\n"
                                       "Nothing was sent to any instrument. Choose another record "
                                       "name with --record, or move the file away.")
                            .arg(name, QDir::toNativeSeparators(probe.db_path(slot)), problem));
        }
    }
    return std::nullopt;
}

std::optional<int> Session::bind() {
    bench_.connection().confirm();
    // host_.failed() is set through stop_run; that, or fewer instruments found than targeted, ends
    // the session before any record name is assigned.
    if (host_.failed() || state_.instruments.found_count != static_cast<int>(targets_.size())) {
        return fail(kExitFailed,
                    QStringLiteral("the instruments did not answer while their channels were "
                                   "read back. Check their cables or LAN connections and that "
                                   "they are switched on, then run quillon-log again."));
    }
    for (std::size_t s = 0; s < targets_.size(); ++s) {
        // Record names are assigned in slot order, which matches the order of the ticked rows.
        state_.db_name[s] = targets_[s].db_name;
    }
    return std::nullopt;
}

std::optional<int> Session::apply_setup(int s) {
    const LoadedSetup& loaded = *targets_[static_cast<std::size_t>(s)].setup;
    InstrumentTables& tables = state_.instruments;
    const InstrumentSlot& bound = tables.slot_table[s];
    // As the settings window loads a file: from what the slot does, with its channels read
    // back, the file's values loaded (functions as the grid takes them while loading),
    // then Set.
    PendingSetup pending = pending_from_applied(state_.scan.setups[s], state_.scan.channels[s],
                                                bound, env_.clock.now());
    const SetupReadback readback = read_channel_setup(state_.scan, pending, tables, transport_, s);
    // A read-back failure stops the session before anything from the file is loaded, and the
    // message gives the VISA status.
    if (!readback.ok()) {
        return fail(kExitFailed,
                    QStringLiteral("%1 did not answer while its channels were read back (VISA "
                                   "status %2). Check its cable or LAN connection and that it is "
                                   "switched on, then run quillon-log again.")
                        .arg(who(s))
                        .arg(static_cast<long>(readback.status)));
    }
    // The boxes exist only for choose_function, whose result is discarded; each loaded channel's
    // function goes through it as the grid would take it.
    GridBoxes boxes{};
    load_setup(pending, state_.scan.channels[s], loaded, [&](int channel, const QString& function) {
        (void)choose_function(pending, boxes, bound.slot_card_type, bound.channel_count, channel,
                              function, true);
    });
    const ApplyResult applied =
        apply_scan_setup(pending, CountBoxTexts{pending.count_value, pending.count_value},
                         state_.scan, tables, transport_, s, env_.clock.now());
    if (applied.instrument_failed()) {
        return fail(kExitFailed, set_failed_message(tables, s, applied));
    }
    if (!applied.applied) {
        return fail(
            kExitFailed,
            QStringLiteral("the setup of %1 was not applied: %2").arg(who(s), applied.message));
    }
    // The number of measuring channels per scan is recounted from the setup just applied.
    state_.channels_per_scan[s] = count_measuring_channels(state_.scan, tables, s);
    return std::nullopt;
}

// The loaded count modes are overridden only when --scans, --duration or --until is given. With
// both --duration and --until the earlier stop wins: started at 23:50 with --until 00:10 and
// --duration 3600, the stop is 00:10 of the next day, not 00:50.
void Session::apply_end_conditions() {
    if (!options_.overrides_end()) {
        return;
    }
    const QDateTime now = env_.clock.now();
    std::optional<QDateTime> stop;
    if (options_.duration_seconds) {
        stop = now.addMSecs(static_cast<qint64>(*options_.duration_seconds * 1000.0));
    }
    if (options_.until) {
        QDateTime at(now.date(), *options_.until, now.timeZone());
        // A time of day already reached today, or equal to now, means the same time tomorrow.
        if (at <= now) {
            at = at.addDays(1);
        }
        stop = stop ? std::min(*stop, at) : at;
    }
    for (std::size_t s = 0; s < targets_.size(); ++s) {
        ScanSetup& setup = state_.scan.setups[s];
        // --scans sets a counted end with its number; otherwise each slot takes the mode the code
        // marks as until stopped.
        if (options_.scans) {
            setup.count_mode = 1;
            setup.count_value = QString::number(*options_.scans);
        } else {
            // Until stopped, by the stop time below.
            setup.count_mode = 2;
            setup.count_value = QString::number(state_.instruments.slot_table[s].channel_count);
        }
        // Every slot gets the same stop time, or none when only --scans was given.
        setup.stop_time_enabled = stop ? 1 : 0;
        if (stop) {
            setup.stop_time = *stop;
        }
    }
}

int Session::run_bench() {
    QStringList names;
    // Names go to the host and the report before the header and the run, so the first CSV and
    // status lines carry them.
    for (std::size_t s = 0; s < targets_.size(); ++s) {
        const BoundTarget& bound = targets_[s];
        names << bound.target.instrument;
        host_.name_slot(
            static_cast<int>(s), bound.target.instrument,
            bound.db_name == QStringLiteral("0") ? QStringLiteral("NONE") : bound.db_name);
    }
    report_.set_instruments(names);
    bench_.set_keep_logging(options_.keep_going);
    if (options_.csv) {
        host_.write_csv_header();
    }

    QEventLoop loop;
    int signal_status = 0;
    // The first signal records its exit status, marks all slots as stopping and asks the bench to
    // stop; a later signal only repeats the message.
    QObject::connect(&env_.stop_signals, &StopSignals::received, &loop, [&](int signal_number) {
        report_.message(QStringLiteral("Stopping: storing the scans already fetched…"));
        if (signal_status != 0) {
            return;  // the clean stop goes on
        }
        signal_status = StopSignals::exit_status(signal_number);
        report_.set_all(SlotActivity::Stopping);
        bench_.stop_run();
    });
    // The loop ends only when the bench reports run_finished, so a signal does not end it on its
    // own.
    QObject::connect(&bench_, &Bench::run_finished, &loop, &QEventLoop::quit);
    QTimer ticker;
    ticker.setInterval(1000);
    // Ticks read the monotonic clock, so a change of wall time does not skew the elapsed time or
    // the per-minute spacing.
    QObject::connect(&ticker, &QTimer::timeout, &loop,
                     [&] { report_.tick(env_.clock.monotonic()); });
    report_.run_started(env_.clock.monotonic());
    ticker.start();
    // As the window does at Start: each record file says which instrument wrote its scans.
    for (const QString& problem : note_run_sources(state_, folder_.db_folder())) {
        report_.message(QStringLiteral("quillon-log: ") + problem);
    }
    // The central database, told on standard error when its link or its last error changes.
    ShippingState shipped;
    std::unique_ptr<Shipper> shipper;
    if (!options_.database.isEmpty()) {
        Shipper::Options shipping;
        shipping.connection = options_.database;
        shipping.bench = options_.bench;
        shipping.db_folder = folder_.db_folder();
        shipper = std::make_unique<Shipper>(
            shipping, [this, &loop, &shipped](const ShippingState& state) {
                QMetaObject::invokeMethod(
                    &loop,
                    [this, &shipped, state] {
                        if (state.link != shipped.link || state.last_error != shipped.last_error) {
                            report_.message(shipping_status_text(state));
                        }
                        shipped = state;
                    },
                    Qt::QueuedConnection);
            });
    }
    bench_.start_run();
    loop.exec();
    if (shipper) {
        // The last scans go too when the server answers: a look at the files after the
        // run's end, then up to 10 s; what is left goes with the next run.
        QElapsedTimer waited;
        waited.start();
        // Waits at least 1 s, then for up to 10 s while the link is connected and scans are
        // behind; e.g. when disconnected it stops at 1 s, and when connected it stops once
        // behind_scans reaches 0 or at 10 s.
        while (waited.elapsed() < 1000 ||
               (waited.elapsed() < 10000 &&
                (shipped.link == ShippingState::Link::Connected && shipped.behind_scans > 0))) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(20);
        }
        // The shipper is destroyed before the last events are processed and the final shipping
        // status is printed.
        shipper.reset();
        QCoreApplication::processEvents();
        report_.message(shipping_status_text(shipped));
    }
    ticker.stop();
    report_.set_all(SlotActivity::Ended);
    report_.finish(env_.clock.monotonic());
    // A failure, or an end without End of Job, gives kExitFailed even after a signal; otherwise
    // the result is the signal's status, or kExitDone.
    if (!host_.ended_as_asked()) {
        return kExitFailed;
    }
    return signal_status != 0 ? signal_status : kExitDone;
}

int Session::run() {
    if (options_.list) {
        return list();
    }
    // Each step returns an exit status to end the session, or nullopt to go on; binding needs the
    // targets already matched, checked and named.
    for (const auto& step :
         {&Session::match_targets, &Session::check_setup_files, &Session::choose_record_names,
          &Session::check_record_files, &Session::bind}) {
        if (const std::optional<int> status = (this->*step)()) {
            return *status;
        }
    }
    for (std::size_t s = 0; s < targets_.size(); ++s) {
        // Only slots given a setup file are set here; the others keep the instrument's own setup.
        if (targets_[s].setup) {
            if (const std::optional<int> status = apply_setup(static_cast<int>(s))) {
                return *status;
            }
        }
    }
    apply_end_conditions();
    // A signal while the instruments were being set up: no run starts.
    if (const std::optional<int> signal_number = env_.stop_signals.take()) {
        report_.message(QStringLiteral("Stopped before the run started; nothing was stored."));
        return StopSignals::exit_status(*signal_number);
    }
    return run_bench();
}

}  // namespace

// The Session lives only for this call, and its members hold references to options and
// environment, so both must outlive it.
int run_log_session(const LogOptions& options, const LogEnvironment& environment) {
    Session session(options, environment);
    return session.run();
}

}  // namespace quillon
