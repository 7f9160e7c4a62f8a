#pragma once

#include <QString>
#include <string>

#include "instrument/instrument_tables.h"
#include "instrument/visa_types.h"

namespace quillon {

// How a model writes the instrument-specific parts of its commands. Parenthesised
// models write channel lists as "(@3)", set a 4-wire RTD's type with its own command
// and know the TRTD, FTH and THER transducers and the B and C thermocouples; the others
// write "@3" and know none of these.
enum class Dialect { Bare, Parenthesised };

// The dialect of a model name as the identification reply gives it (exact, case and
// blanks count).
Dialect model_dialect(const QString& model);

// What one slot's bound instrument is: its session and resource name, model and serial,
// card and command dialect, taken from the instrument tables once. A slot that is not
// bound gives an empty meter: no model, no card, no session, the bare dialect.
class BoundMeter {
  public:
    BoundMeter() = default;
    // The instrument of a listed discovery row, as it will be once bound: its card and
    // dialect, no session yet.
    static BoundMeter of_row(const FoundInstrument& row);
    // The instrument bound to `slot`: the slot's discovery row, with the card as binding
    // recorded it in the slot table.
    static BoundMeter of_slot(const InstrumentTables& tables, int slot);

    // No instrument: the slot is not bound.
    bool empty() const { return empty_; }
    // The session commands go to; VI_NULL when there is none (nothing may be sent).
    visa::ViSession session() const { return session_; }
    const std::string& resource_name() const { return resource_name_; }
    const QString& model() const { return model_; }
    const QString& serial() const { return serial_; }
    // Serial number and card, as the connect window lists the instrument.
    const QString& description() const { return description_; }
    int card_type() const { return card_type_; }
    int channel_count() const { return channel_count_; }
    int banks() const { return banks_; }
    Dialect dialect() const { return dialect_; }

    // The channel list naming channel `number` (1-based): "(@3)" or "@3".
    QString channel_list(int number) const;
    // Whether the meter measures temperature through this transducer ("RTD", "FRTD",
    // "TCOUPL", "TRTD", "FTH", "THER").
    bool has_transducer(const QString& transducer) const;
    // The header of the command that sets a transducer's type, before its type and
    // channel list; empty for a transducer the meter does not have.
    QString type_command_header(const QString& transducer) const;

  private:
    bool empty_ = true;
    visa::ViSession session_ = visa::VI_NULL;
    std::string resource_name_;
    QString model_;
    QString serial_;
    QString description_;
    int card_type_ = 0;
    int channel_count_ = 0;
    int banks_ = 0;
    Dialect dialect_ = Dialect::Bare;
};

}  // namespace quillon
