#include "logger/console_host.h"

#include <QByteArray>
#include <QDateTime>

#include "logger/console_report.h"
#include "records/csv_text.h"
#include "records/record_database.h"

namespace quillon {

namespace {

// The run's last word when it has ended and closed its record files.
const QString kEndOfJob = QStringLiteral("End of Job.");

}  // namespace

QStringList csv_header_fields() {
    QStringList fields{QStringLiteral("Instrument"), QStringLiteral("Record"),
                       QStringLiteral("NUM"), QStringLiteral("Time")};
    for (int c = 1; c <= kMaxChannels; ++c) {
        fields << QStringLiteral("Ch%1").arg(c);
    }
    return fields;
}

QStringList csv_scan_fields(const QString& instrument, const QString& record, const QString& num,
                            const QString& time,
                            const std::array<QString, kMaxChannels>& readings) {
    QStringList fields{instrument, record, num, time};
    for (const QString& reading : readings) {
        fields << reading;
    }
    return fields;
}

QString iso_time_with_ms(const QDateTime& time) {
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

void ConsoleHost::write_csv(const QStringList& fields) {
    if (csv_.out == nullptr) {
        return;
    }
    QByteArray line;
    append_csv_line(line, fields);
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), csv_.out);
    // Flushed per line: a reader at the other end of a pipe sees each scan at once.
    std::fflush(csv_.out);
}

void ConsoleHost::name_slot(int slot, const QString& instrument, const QString& record) {
    if (slot >= 0 && slot < kSlotCount) {
        csv_.instruments[slot] = instrument;
        csv_.records[slot] = record;
    }
}

void ConsoleHost::write_csv_header() {
    write_csv(csv_header_fields());
}

void ConsoleHost::enable_recovery_controls() {
    // The run ended with an instrument out of it (failed, or still being reconnected).
    failed_ = true;
}

void ConsoleHost::show_scan(const Scan& scan) {
    report_.scan_stored(scan.slot, scan.time_text);
    if (csv_.out == nullptr || scan.slot < 0 || scan.slot >= kSlotCount) {
        return;
    }
    write_csv(csv_scan_fields(
        csv_.instruments[scan.slot], csv_.records[scan.slot], csv_.num(scan.slot, scan.scan_number),
        // the scan's own time, as its record row holds it
        scan.time.isValid() ? time_ms_text(scan.time) : csv_.time(), scan.readings));
}

void ConsoleHost::show_run_notice(const QString& text) {
    report_.message(text);
}

void ConsoleHost::show_slot_reconnecting(int slot, bool reconnecting) {
    report_.set_activity(slot, reconnecting ? SlotActivity::Reconnecting : SlotActivity::Logging);
}

MessageAnswer ConsoleHost::message(const QString& text, const QString&, MessageIcon icon,
                                   MessageButtons) {
    if (text == kEndOfJob) {
        end_of_job_ = true;
    } else {
        if (icon == MessageIcon::Error) {
            failed_ = true;
        }
        report_.message(text);
    }
    return MessageAnswer::Ok;
}

}  // namespace quillon
