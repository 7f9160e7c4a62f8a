#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "records/record_database.h"
#include "shipping/shipped_reading.h"

struct sqlite3;

namespace quillon {

struct ProgramState;

// What measured a record file's scans from one scan number on: the instrument and, per
// measuring channel (1 .. 20), its function and unit. A run notes it in the record file
// (table SCAN_SOURCES) when it starts, so the file itself says which instrument wrote
// which rows, also after a restart with other instruments bound.
struct ScanSource {
    struct Channel {
        int channel = 1;
        QString function;
        QString unit;
        friend bool operator==(const Channel&, const Channel&) = default;
    };
    qint64 from_num = 1;
    QString model;
    QString serial;
    std::vector<Channel> channels;
};

// Notes in the record file at path that its scans from the next number on come from
// source (its from_num is ignored: the next number is the count of numbered rows plus
// one, the number a run gives its first scan). Nothing is added when the newest entry
// says the same. The text of a failure, empty on success.
QString note_scan_source(const QString& path, const ScanSource& source);

// At the start of a run: notes the bound instrument and its measuring channels in the
// record file of every bound slot that stores, creating a missing file as the run
// would. The texts of the failures, naming each file.
QStringList note_run_sources(const ProgramState& state, const QString& db_folder);

// One stored scan as read for shipping.
struct StoredScan {
    qint64 num = 0;
    std::optional<qint64> run;
    QString time_ms;  // TimeMs, null in files without it
    QString time_text;
    std::array<QString, kRecordChannelCount> readings;
};

// A stored scan as the record file holds it, for the time of one visit: texts in UTF-8,
// a null data pointer for a missing value.
struct StoredScanView {
    qint64 num = 0;
    std::optional<qint64> run;
    std::string_view time_ms;
    std::string_view time_text;
    std::array<std::string_view, kRecordChannelCount> readings;
};

// The readings of one stored scan, one per channel that the scan's source measures or
// that holds a reading; model, serial, function and unit from the source in force at
// the scan's number (empty when the file notes none).
std::vector<ShippedReading> readings_of_scan(const QString& record,
                                             const std::vector<ScanSource>& sources,
                                             const StoredScan& scan);

// The COPY text of a record file's scans: for each scan the lines append_copy_line writes
// for the readings of readings_of_scan, written straight from the file's texts.
class ScanCopyText {
  public:
    ScanCopyText(const QString& bench, const QString& record,
                 const std::vector<ScanSource>& sources);

    // Appends the lines of one scan to out.
    void append(QByteArray& out, const StoredScanView& scan);
    // The newest time of the readings appended since the last call (ISO 8601, UTC), or
    // empty; forgotten then.
    QString take_newest();

  private:
    struct Source {
        qint64 from_num = 1;
        QByteArray head;  // bench, serial, model, record, each with its tab
        // Per channel (1 .. 20): whether the source measures it, and the function and
        // unit between their tabs.
        std::array<bool, kRecordChannelCount + 1> measured{};
        std::array<QByteArray, kRecordChannelCount + 1> setting;
    };
    std::vector<Source> sources_;
    Source none_;
    // The last scan time read, which neighbouring scans often share.
    QByteArray time_key_;
    QByteArray time_;
    QByteArray newest_;
};

// One record file opened for shipping on a connection of its own that never writes.
// Open it for one pass and close it again: a connection left open would keep the record
// browser from deleting the file.
class RecordSource {
  public:
    RecordSource() = default;
    ~RecordSource();
    RecordSource(const RecordSource&) = delete;
    RecordSource& operator=(const RecordSource&) = delete;

    // The text of a failure (naming the file), empty on success.
    QString open(const QString& path);
    void close();

    // The number of the newest scan; 0 for a file without numbered scans.
    DbResult<qint64> last_num();
    // Up to max_scans scans numbered above after_num, in row order.
    DbResult<std::vector<StoredScan>> scans_after(qint64 after_num, int max_scans);
    // The same, each handed to visit as the file holds it, until visit returns false;
    // the number of scans visited.
    using Visit = std::function<bool(const StoredScanView&)>;
    DbResult<int> visit_scans_after(qint64 after_num, int max_scans, const Visit& visit);
    // The file's SCAN_SOURCES, oldest first; none for a file without the table.
    DbResult<std::vector<ScanSource>> sources();

  private:
    QString fail(const QString& what) const;
    bool has_column(const char* table, const char* column);

    sqlite3* db_ = nullptr;
    QString path_;
    bool has_time_ms_ = false;
    bool has_run_ = false;
};

}  // namespace quillon
