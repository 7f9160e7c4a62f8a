#pragma once

#include <QByteArrayView>
#include <QString>
#include <array>
#include <mutex>

#include "instrument/bound_meter.h"
#include "instrument/instrument_tables.h"
#include "instrument/visa_library.h"

namespace quillon {

class Clock;

// What one exchange with an instrument gave: the reply text and the VISA status.
struct Reply {
    QString text;
    visa::ViStatus status = visa::VI_SUCCESS;
    visa::ViUInt32 count = 0;  // bytes moved

    bool ok() const { return visa::read_succeeded(status); }
    // The reply filled the buffer: more of it waits to be read.
    bool more() const { return status == visa::VI_SUCCESS_MAX_CNT; }
};

// Command transport: writes SCPI commands to a slot's instrument and returns what came
// back. It reports nothing itself: each caller decides what a failure means (the run
// stops and tells the operator "Timeout"; discovery passes over the instrument). The
// status travels in the Reply alone.
class Transport {
  public:
    Transport(InstrumentTables& tables, visa::VisaLibrary& visa, Clock& clock);

    // Sends text and a line feed; when text contains "?", waits 50 ms and reads the
    // reply, cleaned by clean_reply unless the caller checks its line ends itself (Raw).
    // A command that is no query returns the write's status and no text.
    enum class ReplyForm { Cleaned, Raw };
    Reply send_command(const QString& text, int slot, ReplyForm form = ReplyForm::Cleaned);
    // Reads the next piece of a long reply, as it arrived, with no wait.
    Reply read_reply(int slot);
    // Writes exactly `bytes` to a session that is not bound to a slot yet (discovery
    // asking a resource who it is) and reads once, with no wait, holding every slot's
    // lock. The text is what came, also when the read timed out; the status is the
    // write's failure, else the read's.
    Reply exchange_unbound(visa::ViSession session, QByteArrayView bytes);
    // The instrument bound to the slot, as the tables say now.
    BoundMeter meter(int slot) const { return BoundMeter::of_slot(tables_, slot); }
    // Closes every instrument session, the find list and the resource manager.
    void close_instruments();

    // The session of a slot: through the slot's discovery row to its find position.
    // A slot that is not bound has none.
    visa::ViSession session_of(int slot) const;

    visa::VisaLibrary& visa() { return visa_; }
    // A transport like this one (library, clock, bus) over other tables: a worker's copy
    // of them, so the worker never shares a table with the window's thread.
    Transport over(InstrumentTables& tables) const {
        Transport other(tables, visa_, clock_);
        other.locks_ = locks_;
        return other;
    }

    // Transports on different threads that reach the same instruments share one lock
    // per slot: each exchange (a command and its reply) holds its slot's, and hold_bus
    // keeps it for a longer conversation (the pieces of a long reply), so no other
    // thread's command to that instrument lands in between. Slots have a lock each, so
    // an instrument that is silent until its timeout holds up its own traffic only.
    using SlotLocks = std::array<std::recursive_mutex, kSlotTableSize>;
    using BusLock = std::unique_lock<std::recursive_mutex>;
    void share_bus(SlotLocks* locks) { locks_ = locks; }
    BusLock hold_bus(int slot) {
        return locks_ != nullptr && slot >= 0 && slot < kSlotTableSize
                   ? BusLock((*locks_)[static_cast<std::size_t>(slot)])
                   : BusLock();
    }

  private:
    Reply read(visa::ViSession session);

    InstrumentTables& tables_;
    visa::VisaLibrary& visa_;
    Clock& clock_;
    SlotLocks* locks_ = nullptr;
};

// A query's reply as every reader takes it: line feeds are terminators and go, with a
// carriage return directly before one; blanks at either end go; tabs stay.
QString clean_reply(const QString& raw);

}  // namespace quillon
