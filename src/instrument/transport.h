#pragma once

#include <QString>
#include <functional>

#include "instrument/instrument_tables.h"
#include "instrument/visa_library.h"

namespace quillon {

class Clock;
class Dialogs;

// Command transport: writes SCPI commands to a slot's instrument and reads replies
// into InstrumentTables::last_response. A failed read stops a running acquisition
// (through the stop handler the acquisition run installs), sets stop_requested and
// tells the operator "Timeout".
class Transport {
  public:
    Transport(InstrumentTables& tables, visa::VisaLibrary& visa, Clock& clock, Dialogs& dialogs);

    // Called on a failed read before anything else: the acquisition run's stop_run.
    void set_stop_handler(std::function<void()> stop_run) { stop_run_ = std::move(stop_run); }

    // Sends text and a line feed; when text contains "?", waits 50 ms and reads the
    // reply, trimmed of blanks and stripped of line feeds (carriage returns stay).
    void send_command(const QString& text, int slot);
    // Reads the next piece of a long reply, untrimmed, with no wait.
    void read_reply(int slot);
    // The model of the slot's instrument is one whose channel lists carry parentheses.
    bool is_known_model(int slot) const;
    // Closes every instrument session, the find list and the resource manager.
    void close_instruments();

    // The session of a slot: through the slot's discovery row to its find position.
    visa::ViSession session_of(int slot) const;

    visa::VisaLibrary& visa() { return visa_; }

  private:
    void read_into_response(int slot);
    void report_failed_read(const QString& message);

    InstrumentTables& tables_;
    visa::VisaLibrary& visa_;
    Clock& clock_;
    Dialogs& dialogs_;
    std::function<void()> stop_run_;
};

// Model names that use the parenthesised channel-list dialect.
bool is_known_model_name(const QString& model);

}  // namespace quillon
