/*
 * Keeps one record file per slot for a run and turns the run's requests into calls on its
 * RecordDatabase. create_record_file sets a slot's path. open_record_file opens the file, takes
 * the run lock, tidies and counts the rows and switches to the short lock wait; begin_run,
 * append_scan and append_event then write through it, and close_record_file stores what is left
 * and releases the file and lock. Scans go into the slot's held queue first and store_held_scans
 * writes them in order, so a scan that meets another connection's lock waits there instead of
 * stalling the run.
 */
#include "records/record_files.h"

#include <QFileInfo>

#include "platform/number_text.h"
#include "platform/program_folder.h"

namespace quillon {

namespace {

// The text every operation returns for a slot index outside the slot table.
QString no_such_slot(int slot) {
    return QStringLiteral("There is no slot %1").arg(slot);
}

}  // namespace

QString RecordFiles::create_record_file(int slot, const QString& db_name) {
    if (!valid_slot(slot)) {
        return no_such_slot(slot);
    }
    // The record name "0" stores nothing: success, and the slot's path is left as it was.
    if (db_name == QLatin1String("0")) {
        return {};
    }
    SlotFile& file = slots_[slot];
    if (!is_allowed_record_name(db_name)) {
        // With the path cleared, record_file_exists reports false and open_record_file refuses the
        // slot, so a refused name can never reach an earlier file.
        file.path.clear();
        return QStringLiteral("\"%1\" cannot be used as a record name").arg(db_name);
    }
    file.path = record_file_path(folder_.db_folder(), db_name);
    const QFileInfo info(file.path);
    // Something already at the path, even a link that points nowhere, is not created over;
    // open_record_file later checks it and refuses a link.
    if (info.exists() || info.isSymLink()) {
        return {};
    }
    // An empty error text means the new file was created.
    return RecordDatabase::create(file.path).error();
}

bool RecordFiles::record_file_exists(int slot) const {
    return valid_slot(slot) && !slots_[slot].path.isEmpty() && QFileInfo::exists(slots_[slot].path);
}

QString RecordFiles::open_record_file(int slot) {
    if (!valid_slot(slot)) {
        return no_such_slot(slot);
    }
    SlotFile& file = slots_[slot];
    // Reset before any step can fail, so a slot that fails to open reports base count 0 and next
    // scan number 1.
    file.base_count = 0;
    if (file.path.isEmpty()) {
        return QStringLiteral("Slot %1 has no record file").arg(slot);
    }
    if (DbStatus opened = file.database.open(file.path); !opened) {
        return opened.error();
    }
    // Before anything is tidied: the file may be another run's.
    if (const QString refused = file.run_lock.acquire(file.path); !refused.isEmpty()) {
        (void)file.database.close();
        return refused;
    }
    // The count after tidying becomes the base count: rows numbered 1..5 plus one without a number
    // give 5, and the next scan is 6.
    const DbResult<std::int64_t> count = file.database.tidy_and_count();
    // Each failure after open closes the file and releases the lock, so the slot is left closed
    // but keeps its path.
    if (!count) {
        (void)file.database.close();
        file.run_lock.release();
        return count.error();
    }
    if (DbStatus added = file.database.add_run_fields(); !added) {
        (void)file.database.close();
        file.run_lock.release();
        return added.error();
    }
    file.base_count = count.value();
    file.run.clear();
    file.held.clear();
    // Set only after tidying, which may wait the full kBusyTimeoutMs; from here on an append waits
    // at most 20 ms before its scan is held.
    file.database.set_busy_timeout(kRunBusyTimeoutMs);
    return {};
}

double RecordFiles::next_scan_number(int slot) const {
    // E.g. a base count of 5 gives 6; a slot never opened gives 1.
    return db_base_count(slot) + 1;
}

QString RecordFiles::begin_run(int slot, const QDateTime& start, const QString& setup_text) {
    if (!valid_slot(slot)) {
        return no_such_slot(slot);
    }
    SlotFile& file = slots_[slot];
    if (!file.database.is_open()) {
        return QStringLiteral("The record file of slot %1 is not open").arg(slot);
    }
    // Noted before the run's short wait for the lock applies: the run has not started.
    file.database.set_busy_timeout(RecordDatabase::kBusyTimeoutMs);
    const DbResult<std::int64_t> run = file.database.begin_run(time_ms_text(start), setup_text);
    // The short wait is restored whether or not the run line was written.
    file.database.set_busy_timeout(kRunBusyTimeoutMs);
    if (!run) {
        return run.error();
    }
    // Kept as decimal text, stamped into Run of every scan appended after this.
    file.run = QString::number(run.value());
    return {};
}

void RecordFiles::end_run(int slot, const QDateTime& end) {
    // Without a begun run there is no RUNS line to finish, so nothing is done.
    if (!valid_slot(slot) || !slots_[slot].database.is_open() || slots_[slot].run.isEmpty()) {
        return;
    }
    SlotFile& file = slots_[slot];
    file.database.set_busy_timeout(RecordDatabase::kBusyTimeoutMs);
    (void)file.database.end_run(file.run.toLongLong(), time_ms_text(end));
    file.database.set_busy_timeout(kRunBusyTimeoutMs);
}

QString RecordFiles::append_scan(int slot, double scan_number, const QString& time_text,
                                 const std::array<QString, kRecordChannelCount>& readings,
                                 const QDateTime& time) {
    if (!valid_slot(slot)) {
        return no_such_slot(slot);
    }
    SlotFile& file = slots_[slot];
    if (!file.database.is_open()) {
        return QStringLiteral("The record file of slot %1 is not open").arg(slot);
    }
    // Queued behind any scans still held, so the file receives scans in the order they came; a
    // default time gives a null TimeMs, stored as NULL.
    file.held.push_back(
        {whole_number_text(scan_number), time_text, readings, time_ms_text(time), file.run});
    // Tries the whole queue, older held scans first, then this one.
    return store_held_scans(slot);
}

QString RecordFiles::append_event(int slot, const QString& time_text, const QString& event) {
    if (!valid_slot(slot)) {
        return no_such_slot(slot);
    }
    SlotFile& file = slots_[slot];
    if (!file.database.is_open()) {
        return QStringLiteral("The record file of slot %1 is not open").arg(slot);
    }
    // An event that meets another program's lock is passed over rather than holding the
    // run up: the scans are what must not be lost.
    const DbStatus noted = file.database.append_event(time_text, event);
    // A locked event is dropped and reported as success; any other failure is returned.
    return noted.is_locked() ? QString() : noted.error();
}

int RecordFiles::held_scans(int slot) const {
    return valid_slot(slot) ? static_cast<int>(slots_[slot].held.size()) : 0;
}

QString RecordFiles::store_held_scans(int slot) {
    if (!valid_slot(slot)) {
        return no_such_slot(slot);
    }
    SlotFile& file = slots_[slot];
    // Stops at the first scan that fails: on a lock it returns empty with that scan and the rest
    // still held, on another failure it returns the error with them held too.
    while (!file.held.empty()) {
        const HeldScan& scan = file.held.front();
        const DbStatus stored =
            file.database.append(scan.num, scan.time_text, scan.readings, scan.time_ms, scan.run);
        if (stored.is_locked()) {
            return {};  // still locked: the scans wait, in order
        }
        if (!stored) {
            return stored.error();
        }
        // Removed only once committed, so a failed scan is tried again on the next call.
        file.held.pop_front();
    }
    return {};
}

QString RecordFiles::close_record_file(int slot) {
    if (!valid_slot(slot)) {
        return {};
    }
    SlotFile& file = slots_[slot];
    QString problem;
    if (file.database.is_open() && !file.held.empty()) {
        // At close the full wait applies, since the run no longer needs to keep pace.
        file.database.set_busy_timeout(RecordDatabase::kBusyTimeoutMs);
        problem = store_held_scans(slot);
        // store_held_scans returns empty on a lock even when scans remain, so the lock is named
        // here.
        if (problem.isEmpty() && !file.held.empty()) {
            problem = QStringLiteral("another program kept the record file locked");
        }
        if (!file.held.empty()) {
            // E.g. "3 scans (from NUM 41) could not be stored: another program kept the record
            // file locked".
            problem = QStringLiteral("%1 scans (from NUM %2) could not be stored: %3")
                          .arg(file.held.size())
                          .arg(file.held.front().num, problem);
        }
    }
    // Scans that could not be stored are dropped once reported.
    file.held.clear();
    file.run.clear();
    (void)file.database.close();  // nothing to do about a failed close
    // The lock is released after the file is closed.
    file.run_lock.release();
    return problem;
}

bool RecordFiles::is_open(int slot) const {
    return valid_slot(slot) && slots_[slot].database.is_open();
}

double RecordFiles::db_base_count(int slot) const {
    return valid_slot(slot) ? static_cast<double>(slots_[slot].base_count) : 0.0;
}

QString RecordFiles::db_path(int slot) const {
    return valid_slot(slot) ? slots_[slot].path : QString();
}

}  // namespace quillon
