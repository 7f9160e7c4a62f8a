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
    return meter(slot).session();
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
    reply = read(session);
    if (form == ReplyForm::Cleaned) {
        reply.text = clean_reply(reply.text);
    }
    return reply;
}

Reply Transport::read_reply(int slot) {
    const BusLock exchange = hold_bus(slot);
    const ViSession session = session_of(slot);
    if (session == VI_NULL) {
        Reply reply;
        reply.status = VI_ERROR_INV_OBJECT;
        return reply;
    }
    return read(session);
}

Reply Transport::exchange_unbound(ViSession session, QByteArrayView bytes) {
    // Until it answers, a resource may be any slot's instrument: the question waits until
    // no slot is in a conversation and keeps every slot out until its reply is read. The
    // locks are taken in slot order, as nothing holds one slot's while taking another's.
    std::array<BusLock, kSlotTableSize> whole_bus;
    for (int slot = 0; slot < kSlotTableSize; ++slot) {
        whole_bus[static_cast<std::size_t>(slot)] = hold_bus(slot);
    }
    ViUInt32 written = 0;
    const ViStatus write_status =
        visa_.viWrite(session, reinterpret_cast<const ViByte*>(bytes.data()),
                      static_cast<ViUInt32>(bytes.size()), &written);
    // A failed write still reads: whatever the resource has to say is kept.
    Reply reply = read(session);
    if (write_status < VI_SUCCESS) {
        reply.status = write_status;
    }
    return reply;
}

Reply Transport::read(ViSession session) {
    std::array<ViByte, kReplyCapacity> buffer{};
    Reply reply;
    ViUInt32 received = 0;
    reply.status = visa_.viRead(session, buffer.data(), kReplyCapacity, &received);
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
