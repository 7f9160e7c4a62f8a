#include "instrument/transport.h"

#include <QStringList>
#include <array>

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "scan/settings_model.h"

namespace quillon {

using namespace visa;

namespace {

constexpr std::chrono::milliseconds kQueryWait{50};

// VISA text is single-byte; the program's strings are converted as Latin-1 so every
// byte survives the round trip.
QString from_bytes(const ViByte* data, ViUInt32 count) {
    return QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
}

}  // namespace

Transport::Transport(InstrumentTables& tables, VisaLibrary& visa, Clock& clock, Dialogs& dialogs)
    : tables_(tables), visa_(visa), clock_(clock), dialogs_(dialogs) {}

ViSession Transport::session_of(int slot) const {
    if (slot < 0 || slot >= kSlotTableSize) {
        return VI_NULL;
    }
    const int row = tables_.slot_table[slot].slot_found_index;
    if (row < 0 || row >= kMaxFoundRows) {
        return VI_NULL;
    }
    const int position = tables_.found[row].found_session_index;
    if (position < 0 || position >= kMaxSessions) {
        return VI_NULL;
    }
    return tables_.instr_sessions[position];
}

void Transport::send_command(const QString& text, int slot) {
    const QByteArray bytes = (text + QChar(u'\n')).toLatin1();
    ViUInt32 written = 0;
    tables_.visa_status =
        visa_.viWrite(session_of(slot), reinterpret_cast<const ViByte*>(bytes.constData()),
                      static_cast<ViUInt32>(bytes.size()), &written);
    tables_.ret_count = written;
    if (!text.contains(QChar(u'?'))) {
        return;
    }
    tables_.last_response.clear();
    clock_.wait(kQueryWait);
    read_into_response(slot);
    if (!read_succeeded(tables_.visa_status)) {
        report_failed_read(QStringLiteral("Timeout"));
    }
    // Only blanks are trimmed at the ends: tabs and carriage returns are kept, as
    // the instrument sent them, and then every line feed goes.
    QString reply = trim_blanks(tables_.last_response);
    reply.remove(QChar(u'\n'));
    // Blanks that end up last once the line feeds are gone are padding to every
    // reader of the reply, so they are not kept either.
    while (reply.endsWith(QChar(u' '))) {
        reply.chop(1);
    }
    tables_.last_response = reply;
}

void Transport::read_reply(int slot) {
    tables_.last_response.clear();
    read_into_response(slot);
    if (!read_succeeded(tables_.visa_status)) {
        report_failed_read(QStringLiteral("Timeout "));
    }
}

void Transport::read_into_response(int slot) {
    std::array<ViByte, kReplyCapacity> buffer{};
    ViUInt32 received = 0;
    tables_.visa_status = visa_.viRead(session_of(slot), buffer.data(), kReplyCapacity, &received);
    if (received > kReplyCapacity) {
        received = kReplyCapacity;
    }
    tables_.ret_count = received;
    tables_.last_response = from_bytes(buffer.data(), received);
}

void Transport::report_failed_read(const QString& message) {
    // The run stops before the operator sees the message, so no further command
    // goes to an instrument that has stopped answering.
    if (stop_run_) {
        stop_run_();
    }
    tables_.stop_requested = -1;
    dialogs_.message(message);
}

bool is_known_model_name(const QString& model) {
    static const std::array<QString, 5> known = {
        QStringLiteral("TM-620A"), QStringLiteral("TM-610A"), QStringLiteral("RV-880_1"),
        QStringLiteral("RV-880"), QStringLiteral("LX4400")};
    for (const QString& name : known) {
        if (model == name) {
            return true;
        }
    }
    return false;
}

bool Transport::is_known_model(int slot) const {
    if (slot < 0 || slot >= kSlotTableSize) {
        return false;
    }
    const int row = tables_.slot_table[slot].slot_found_index;
    if (row < 0 || row >= kMaxFoundRows) {
        return false;
    }
    return is_known_model_name(tables_.found[row].found_model);
}

void Transport::close_instruments() {
    for (int i = 0; i < tables_.find_count && i < kMaxSessions; ++i) {
        tables_.visa_status = visa_.viClose(tables_.instr_sessions[i]);
        tables_.instr_sessions[i] = VI_NULL;
    }
    tables_.visa_status = visa_.viClose(tables_.find_list);
    tables_.find_list = VI_NULL;
    tables_.visa_status = visa_.viClose(tables_.default_rm);
    tables_.default_rm = VI_NULL;
}

}  // namespace quillon
