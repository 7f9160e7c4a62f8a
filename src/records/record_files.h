#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <deque>

#include "acquisition/run_interfaces.h"
#include "instrument/instrument_tables.h"
#include "records/record_database.h"
#include "records/record_run_lock.h"

namespace quillon {

class ProgramFolder;

// The run's record files, one per slot: the path, the open database and the number
// of rows the file held when the run opened it. A slot whose record name is "0"
// stores nothing and has no file. Operations that can fail return the text of the
// failure, empty on success.
class RecordFiles final : public RecordStore {
  public:
    explicit RecordFiles(const ProgramFolder& folder) : folder_(folder) {}

    // Sets the slot's path from the record name and creates the file when it is
    // missing. Does nothing for the record name "0". A refused record name (one that
    // is not a plain file name) or a missing folder "db" leaves no file and an empty
    // or unchanged path; the returned text says why.
    QString create_record_file(int slot, const QString& db_name) override;
    // Whether anything exists at the slot's path (false for an empty path).
    bool record_file_exists(int slot) const override;
    // Opens the slot's file for the run, removes rows without a number, renumbers the
    // rest and keeps their number as the slot's base count; a file made before the
    // fields TimeMs and Run gets them. A file that is not a record database is refused
    // with a text saying what is wrong.
    QString open_record_file(int slot) override;
    // Base count + 1.
    double next_scan_number(int slot) const override;
    // A new line in the file's table RUNS; the slot's scans carry its number in Run.
    QString begin_run(int slot, const QDateTime& start, const QString& setup_text) override;
    // Notes the end in RUNS, waiting for another program's lock as a record window does;
    // a failure only leaves the end blank.
    void end_run(int slot, const QDateTime& end) override;
    // Stores one scan: NUM = scan_number as a whole decimal number, TimeMs = time,
    // Run = the run begun; committed to disk when this returns, or held while another
    // connection keeps the write lock for longer than kRunBusyTimeoutMs (the run must not
    // stall on it).
    QString append_scan(int slot, double scan_number, const QString& time_text,
                        const std::array<QString, kRecordChannelCount>& readings,
                        const QDateTime& time = QDateTime()) override;
    int held_scans(int slot) const override;
    QString append_event(int slot, const QString& time_text, const QString& event) override;
    QString store_held_scans(int slot) override;
    // Stores the held scans, waiting up to RecordDatabase::kBusyTimeoutMs for the lock,
    // and closes the slot's file (harmless for a slot never opened).
    QString close_record_file(int slot) override;

    static constexpr int kRunBusyTimeoutMs = 20;

    bool is_open(int slot) const;
    double db_base_count(int slot) const;
    QString db_path(int slot) const override;

  private:
    struct HeldScan {
        QString num;
        QString time_text;
        std::array<QString, kRecordChannelCount> readings;
        QString time_ms;
        QString run;
    };
    struct SlotFile {
        QString path;
        RecordDatabase database;
        RecordRunLock run_lock;  // held while the file is open for the run
        std::int64_t base_count = 0;
        QString run;                // the number of the run begun, as Run holds it
        std::deque<HeldScan> held;  // scans waiting for another program's lock, oldest first
    };

    static bool valid_slot(int slot) { return slot >= 0 && slot < kSlotTableSize; }

    const ProgramFolder& folder_;
    std::array<SlotFile, kSlotTableSize> slots_{};
};

}  // namespace quillon
