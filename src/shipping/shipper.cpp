/*
 * Keeps a central database up to date with the scans stored in a folder of local record files, and
 * turns the shipping state into one status-bar line. A Shipper runs one background thread: run
 * connects, reads from the server how far each record is shipped, then calls pass repeatedly, and
 * pass calls send_batch for each file that has scans beyond its mark. All shipping state (state_,
 * shipped_, batch_, the database link) is touched only on that thread; stop_, mutex_ and wake_ are
 * shared with the destructor so it can end a wait or a statement at once. On any connection or
 * sending failure the link is dropped and the next try waits longer each time, up to a limit.
 */
#include "shipping/shipper.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <optional>

#include "records/record_folder.h"
#include "shipping/record_source.h"

namespace quillon {

namespace {

// What an operator can do about a failed connection, from libpq's reason.
QString remedy(const QString& reason) {
    // The checks run in this order, so a reason that mentions both a password and the central
    // tables gets the password advice.
    if (reason.contains(QLatin1String("password")) ||
        reason.contains(QLatin1String("authentication"))) {
        return QStringLiteral(
            "Check the password for this user in ~/.pgpass or PGPASSWORD, and "
            "the user in the connection string.");
    }
    // Matched against the wording of this program's own problem text, not a libpq message.
    if (reason.contains(QLatin1String("central tables"))) {
        return QStringLiteral(
            "Ask the database's administrator for the right to create tables, "
            "or to create them once.");
    }
    // Any other reason, including an empty one, gets the general network advice.
    return QStringLiteral(
        "Check the connection string under Connect/Tool > Central Database… "
        "and the network.");
}

// How much COPY text is made before it goes to the server: small enough that the server
// starts early, large enough that each piece costs little.
constexpr qsizetype kCopyPieceBytes = 64 * 1024;

// Shows a stored UTC time in local wall-clock form; text that does not parse as ISO 8601 with
// milliseconds is returned unchanged rather than dropped.
QString local_time(const QString& utc) {
    const QDateTime time = QDateTime::fromString(utc, Qt::ISODateWithMs);
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                          : utc;
}

}  // namespace

// Builds the line piece by piece: the link part, then the backlog, then the last error and the
// file problem when they are set, each joined with ". ".
QString shipping_status_text(const ShippingState& state) {
    QString text = QStringLiteral("Central database %1: ").arg(state.server);
    switch (state.link) {
        case ShippingState::Link::Connecting:
            text += QStringLiteral("connecting");
            break;
        case ShippingState::Link::Connected:
            // An empty shipped_up_to means the server holds no scan of this bench yet.
            text += state.shipped_up_to.isEmpty()
                        ? QStringLiteral("connected, nothing shipped yet")
                        : QStringLiteral("shipped up to %1").arg(local_time(state.shipped_up_to));
            break;
        case ShippingState::Link::Waiting:
            // The retry seconds come from fail, already rounded up to whole seconds.
            text += QStringLiteral("not reachable, next try in %1 s").arg(state.retry_seconds);
            if (!state.shipped_up_to.isEmpty()) {
                text += QStringLiteral(", shipped up to %1").arg(local_time(state.shipped_up_to));
            }
            break;
    }
    // The plural is chosen by count: 1 gives "behind by 1 scan", 3 gives "behind by 3 scans".
    text += state.behind_scans == 0 ? QStringLiteral(", no scan waiting")
                                    : QStringLiteral(", behind by %1 scan%2")
                                          .arg(state.behind_scans)
                                          .arg(state.behind_scans == 1 ? "" : "s");
    if (!state.last_error.isEmpty()) {
        text += QStringLiteral(". Last error: %1").arg(state.last_error);
    }
    if (!state.file_problem.isEmpty()) {
        text += QStringLiteral(". %1").arg(state.file_problem);
    }
    return text;
}

// With first 1000 and max 60000 the waits are 1000, 2000, 4000, 8000, 16000, 32000, then 60000:
// once the previous wait is at least half the maximum, the maximum is returned, which also keeps
// the doubling from overflowing.
int next_retry_ms(int previous_ms, int first_ms, int max_ms) {
    if (previous_ms <= 0) {
        // A zero or negative previous wait means no failure yet, so the series starts again at
        // first_ms.
        return std::min(first_ms, max_ms);
    }
    return previous_ms >= max_ms / 2 ? max_ms : previous_ms * 2;
}

// Checks the connection in steps and returns the first finding, so a failure at one step hides the
// ones after it; the connect call is passed false here, while the shipper passes true.
QString test_central_database(const QString& connection, const QString& bench) {
    if (const QString problem = connection_text_problem(connection); !problem.isEmpty()) {
        return problem;
    }
    const QString server = describe_server(connection);
    CentralDatabase database;
    if (const QString problem = database.connect(connection, false); !problem.isEmpty()) {
        return QStringLiteral("The central database %1 cannot be reached: %2. %3")
            .arg(server, problem, remedy(problem));
    }
    QString text = QStringLiteral("Connected to %1 (%2).").arg(server, database.server_version());
    const DbResult<int> version = database.schema_version();
    if (!version) {
        return text + QStringLiteral(" Its tables could not be read: %1.").arg(version.error());
    }
    // A schema version of 0 is read as "no readings table yet".
    if (version.value() == 0) {
        return text + QStringLiteral(" It has no readings table yet; \"Use\" creates it.");
    }
    // A newer schema than kCentralSchemaVersion is reported and the readings are not counted.
    if (version.value() > kCentralSchemaVersion) {
        return text + QStringLiteral(
                          " Its tables are of version %1, newer than this program's %2: "
                          "update Quillon on this bench.")
                          .arg(version.value())
                          .arg(kCentralSchemaVersion);
    }
    const DbResult<qint64> count = database.reading_count(bench);
    if (!count) {
        return text + QStringLiteral(" Its readings could not be counted: %1.").arg(count.error());
    }
    return text +
           QStringLiteral(" It holds %1 readings of bench \"%2\".").arg(count.value()).arg(bench);
}

// thread_ is the last member, so every other member, and state_.server, is ready before run starts
// on the new thread.
Shipper::Shipper(Options options, Listener listener)
    : options_(std::move(options)), listener_(std::move(listener)) {
    state_.server = describe_server(options_.connection);
    thread_ = std::thread([this] { run(); });
}

// stop_ is set under mutex_ so a thread between checking the wait predicate and sleeping cannot
// miss the notification.
Shipper::~Shipper() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // Cancelling breaks off a statement in flight, so join does not have to wait for a slow or
    // unreachable server.
    database_.cancel();
    thread_.join();
}

bool Shipper::wait(int ms) {
    std::unique_lock lock(mutex_);
    // The predicate makes a stop set before the wait begins end the wait at once.
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
    return !stop_;
}

void Shipper::publish() {
    // Only changed states reach the listener; published_once_ makes sure the very first state goes
    // out even when it equals a default-constructed one.
    if (published_once_ && state_ == published_) {
        return;
    }
    published_ = state_;
    published_once_ = true;
    if (listener_) {
        listener_(state_);
    }
}

void Shipper::fail(const QString& reason, int retry_ms) {
    database_.disconnect();
    state_.link = ShippingState::Link::Waiting;
    // Rounds up to whole seconds, so 1500 ms shows as 2 s and 1 ms as 1 s, never 0 while a retry
    // is pending.
    state_.retry_seconds = (retry_ms + 999) / 1000;
    state_.last_error =
        QStringLiteral(
            "%1 (%2). Readings stay in the local record files and are sent when the "
            "server answers. %3")
            .arg(reason, QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")),
                 remedy(reason));
}

bool Shipper::connect() {
    state_.link = ShippingState::Link::Connecting;
    publish();
    // The stop flag is handed to the connection attempt, and run checks it after a failure, so a
    // stop during connecting is not reported as an outage.
    if (const QString problem = database_.connect(options_.connection, true, &stop_);
        !problem.isEmpty()) {
        state_.last_error = problem;
        return false;
    }
    const auto shipped = database_.shipped_numbers(options_.bench);
    if (!shipped) {
        state_.last_error = shipped.error();
        return false;
    }
    // The server's marks replace the local map, so each new connection starts from what the server
    // really holds, not from what this thread last sent.
    shipped_ = shipped.value();
    state_.shipped_up_to.clear();
    for (const auto& [record, mark] : shipped_) {
        // Takes the greatest mark time by string comparison, which orders timestamps correctly
        // only while they all share one ISO 8601 format.
        state_.shipped_up_to = std::max(state_.shipped_up_to, mark.time);
    }
    state_.link = ShippingState::Link::Connected;
    state_.retry_seconds = 0;
    state_.last_error.clear();
    return true;
}

void Shipper::run() {
    int retry_ms = 0;
    // Each turn either waits after a failure or ships and then sleeps poll_ms; a stop ends any
    // wait early and the loop checks stop_ before the next turn.
    while (!stop_) {
        if (!database_.connected()) {
            if (const QString problem = connection_text_problem(options_.connection);
                !problem.isEmpty()) {
                // A string that cannot work never will: say so, and try nothing.
                state_.link = ShippingState::Link::Waiting;
                state_.last_error = problem;
                state_.retry_seconds = 0;
                (void)pass(false);
                publish();
                // An unusable connection string is re-checked only every max_retry_ms, since
                // trying it sooner cannot help.
                wait(options_.max_retry_ms);
                continue;
            }
            if (!connect()) {
                if (stop_) {
                    break;
                }
                // retry_ms grows only across consecutive failures and is reset to 0 after a
                // successful pass.
                retry_ms = next_retry_ms(retry_ms, options_.first_retry_ms, options_.max_retry_ms);
                fail(QStringLiteral("The central database %1 cannot be reached: %2")
                         .arg(state_.server, state_.last_error.isEmpty()
                                                 ? QStringLiteral("no answer")
                                                 : state_.last_error),
                     retry_ms);
                (void)pass(false);
                publish();
                wait(retry_ms);
                continue;
            }
        }
        // Reached with a live connection: either connect succeeded above or the connection from an
        // earlier turn is still up.
        if (!pass(true)) {
            if (stop_) {
                break;
            }
            retry_ms = next_retry_ms(retry_ms, options_.first_retry_ms, options_.max_retry_ms);
            fail(QStringLiteral("Sending to the central database %1 failed: %2")
                     .arg(state_.server, state_.last_error),
                 retry_ms);
            (void)pass(false);
            publish();
            wait(retry_ms);
            continue;
        }
        retry_ms = 0;
        publish();
        wait(options_.poll_ms);
    }
}

// behind is summed over all files; when send is false no batch is sent, so it equals the whole
// unshipped backlog.
bool Shipper::pass(bool send) {
    qint64 behind = 0;
    QStringList file_problems;
    bool server_ok = true;
    const QStringList names = list_record_files(options_.db_folder);
    for (const QString& file_name : names) {
        if (stop_) {
            break;
        }
        // Drops the last four characters, the ".mdb" ending; the rest is the record's key in
        // shipped_ and on the server.
        const QString record = file_name.chopped(4);  // without ".mdb"
        const QString path = QDir(options_.db_folder).filePath(file_name);
        RecordSource source;
        if (const QString problem = source.open(path); !problem.isEmpty()) {
            file_problems << problem;
            continue;
        }
        const DbResult<qint64> last = source.last_num();
        if (!last) {
            file_problems << last.error();
            continue;
        }
        // A record the server has never seen gets a default mark inserted here, and that mark is
        // advanced in place as batches succeed.
        CentralDatabase::Shipped& mark = shipped_[record];
        // Fewer scans in the file than the server holds means the numbers no longer match, so the
        // file is skipped rather than sending scans under numbers the server already has.
        if (last.value() < mark.num) {
            file_problems << QStringLiteral(
                                 "The record file %1 holds %2 scans, but the server holds scans "
                                 "up to %3 of it from bench \"%4\": the file was replaced or "
                                 "renumbered, and its scans up to %3 are not sent again. Give "
                                 "the new scans another record name.")
                                 .arg(QDir::toNativeSeparators(path))
                                 .arg(last.value())
                                 .arg(mark.num)
                                 .arg(options_.bench);
            continue;
        }
        // The copy text is made only once a file has something to send, and is then reused for
        // every batch of that file.
        std::optional<ScanCopyText> copy_text;
        // One batch per turn until the file is caught up; a server failure ends this file and,
        // through server_ok, every file after it, while a file problem ends only this file.
        while (send && server_ok && !stop_ && mark.num < last.value()) {
            if (!copy_text) {
                const DbResult<std::vector<ScanSource>> noted = source.sources();
                if (!noted) {
                    file_problems << noted.error();
                    break;
                }
                copy_text.emplace(options_.bench, record, noted.value());
            }
            const Batch batch = send_batch(source, *copy_text, mark.num);
            if (!batch.file_problem.isEmpty()) {
                file_problems << batch.file_problem;
                break;
            }
            if (!batch.server_problem.isEmpty()) {
                state_.last_error = batch.server_problem;
                server_ok = false;
                break;
            }
            // A batch that moved nothing would repeat forever, so the loop stops.
            if (batch.end_num <= mark.num) {
                break;  // stopped, or no scan above the mark after all
            }
            mark.num = batch.end_num;
            state_.shipped_up_to = std::max(state_.shipped_up_to, batch.newest);
            state_.last_error.clear();
            // Published during a long file so the status line moves batch by batch; for example,
            // earlier files behind 5 and this file at 2000 of 2500 shows 505.
            state_.behind_scans = behind + (last.value() - mark.num);
            publish();
        }
        // A file left unfinished adds its remainder; for example, last 2500 and mark 2000 add 500.
        behind += std::max<qint64>(0, last.value() - mark.num);
    }
    state_.behind_scans = behind;
    // Every file's problem is kept, joined into one text with spaces.
    state_.file_problem = file_problems.join(QLatin1Char(' '));
    return server_ok;
}

Shipper::Batch Shipper::send_batch(RecordSource& source, ScanCopyText& copy_text,
                                   qint64 after_num) {
    // The COPY is opened at the first scan and fed while the file is read, so that the
    // server stores one piece while the next is made.
    Batch batch;
    // end_num starts at after_num, so a batch that sends nothing reports no progress.
    batch.end_num = after_num;
    batch_.resize(0);
    qsizetype sent = 0;
    bool copying = false;
    const DbResult<int> scans =
        source.visit_scans_after(after_num, options_.batch_scans, [&](const StoredScanView& scan) {
            if (stop_) {
                return false;
            }
            // The COPY opens only when there is a first scan, so an empty batch starts no
            // transaction on the server.
            if (!copying) {
                batch.server_problem = database_.begin_copy();
                if (!batch.server_problem.isEmpty()) {
                    return false;
                }
                copying = true;
            }
            copy_text.append(batch_, scan);
            batch.end_num = scan.num;
            // sent is the offset already handed to the server; each time 64 KiB or more has built
            // up past it, that part goes out.
            if (batch_.size() - sent >= kCopyPieceBytes) {
                database_.put_copy(batch_.constData() + sent, batch_.size() - sent);
                sent = batch_.size();
            }
            return true;
        });
    // On a read error or a stop, an open COPY is aborted with a reason, so none of the batch is
    // kept on the server.
    if (!scans || stop_) {
        if (copying) {
            database_.abort_copy(stop_ ? "shipping was stopped"
                                       : "the record file could not be read");
        }
        batch.file_problem = scans ? QString() : scans.error();
        batch.end_num = after_num;
    } else if (copying) {
        // The unsent tail is sent before the COPY is ended, and end_copy receives the whole batch
        // text.
        database_.put_copy(batch_.constData() + sent, batch_.size() - sent);
        batch.server_problem = database_.end_copy(batch_);
    }
    batch.newest = copy_text.take_newest();
    // A server failure also resets end_num, so pass does not move the mark past scans the server
    // may not have stored.
    if (!batch.server_problem.isEmpty()) {
        batch.end_num = after_num;
    }
    return batch;
}

}  // namespace quillon
