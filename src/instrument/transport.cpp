#include "instrument/transport.h"

#include <array>

#include "platform/clock.h"
#include "platform/number_text.h"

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

Transport::Transport(InstrumentTables& tables, VisaLibrary& visa, Clock& clock)
    : tables_(tables), visa_(visa), clock_(clock) {}

ViSession Transport::session_of(int slot) const {
    // Only a bound slot has a session: one that binding gave a find position.
    if (slot < 0 || slot >= kSlotCount || slot >= tables_.found_count ||
        tables_.slot_table[slot].find_position < 0) {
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

Reply Transport::send_command(const QString& text, int slot, ReplyForm form) {
    const BusLock exchange = hold_bus(slot);
    Reply reply;
    const ViSession session = session_of(slot);
    if (session == VI_NULL) {
        // An unbound slot has no instrument: nothing goes out.
        reply.status = VI_ERROR_INV_OBJECT;
        return reply;
    }
    const QByteArray bytes = (text + QChar(u'\n')).toLatin1();
    ViUInt32 written = 0;
    reply.status = visa_.viWrite(session, reinterpret_cast<const ViByte*>(bytes.constData()),
                                 static_cast<ViUInt32>(bytes.size()), &written);
    reply.count = written;
    if (!text.contains(QChar(u'?'))) {
        return reply;
    }
    clock_.wait(kQueryWait);
    reply = read(slot);
    if (form == ReplyForm::Cleaned) {
        reply.text = clean_reply(reply.text);
    }
    return reply;
}

Reply Transport::read_reply(int slot) {
    const BusLock exchange = hold_bus(slot);
    if (session_of(slot) == VI_NULL) {
        Reply reply;
        reply.status = VI_ERROR_INV_OBJECT;
        return reply;
    }
    return read(slot);
}

Reply Transport::read(int slot) {
    std::array<ViByte, kReplyCapacity> buffer{};
    Reply reply;
    ViUInt32 received = 0;
    reply.status = visa_.viRead(session_of(slot), buffer.data(), kReplyCapacity, &received);
    reply.count = std::min<ViUInt32>(received, kReplyCapacity);
    reply.text = from_bytes(buffer.data(), reply.count);
    return reply;
}

QString clean_reply(const QString& raw) {
    if (!raw.contains(QChar(u'\n'))) {
        return trim_blanks(raw);
    }
    QString reply = raw;
    reply.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));  // CR LF ends a line as LF does
    reply.remove(QChar(u'\n'));
    // Blanks that stood before a terminator are padding too once it is gone.
    return trim_blanks(reply);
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
        (void)visa_.viClose(tables_.instr_sessions[i]);
        tables_.instr_sessions[i] = VI_NULL;
    }
    (void)visa_.viClose(tables_.find_list);
    tables_.find_list = VI_NULL;
    (void)visa_.viClose(tables_.default_rm);
    tables_.default_rm = VI_NULL;
}

}  // namespace quillon
