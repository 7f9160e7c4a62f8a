#pragma once

#include <QString>
#include <array>
#include <optional>
#include <string>

#include "instrument/instrument_tables.h"
#include "scan/settings_model.h"
#include "scan/setup_file.h"

namespace quillon {

// What the program keeps of one instrument between bindings and restarts: its last
// applied setup (as a setup file's text), the record name it stored under and the
// colours of its channels.
struct RememberedInstrument {
    std::string setup_text;  // setup_file_text of the applied setup; empty when none
    QString record_name;     // empty when none was kept
    std::array<ColorValue, kMaxChannels> colors{};
    int color_count = 0;  // channels with a kept colour
};

// The instrument's name under which it is remembered: its model and serial number, so
// the same instrument is known again on any port; empty for a slot without one.
QString remembered_key(const InstrumentTables& instruments, int slot);

// The slot's card, channel count and model dialect, as its setup file has them.
SetupFileSlot setup_file_slot(const InstrumentTables& instruments, int slot);

// The remembered instruments in the program's settings file (INI, group "instruments").
class RememberedSetups {
  public:
    // Remembers nothing when `settings_file` is empty.
    explicit RememberedSetups(QString settings_file);

    // Keeps the slot's applied setup and colours under its instrument's key, and the
    // record name when it is one (not "0": a slot that stores nothing keeps the name
    // it had; nor empty: only the setup is kept).
    void remember(const InstrumentTables& instruments, const ScanTables& scan,
                  const QString& record_name, int slot) const;
    std::optional<RememberedInstrument> recall(const QString& key) const;
    // Every remembered instrument, window place and dialog folder goes.
    void forget_all() const;

  private:
    QString settings_file_;
};

// Gives a slot just bound and read back what its instrument had: the scan type, count,
// channel timer and interval, and per channel the transducer type, division, offset,
// shunt values and colour. What the read-back reported wins: each channel keeps the
// function the instrument reported, except that a current channel ("DCI"/"ACI") comes
// back where the instrument reports the voltage it measures across the shunt ("DCV"/
// "ACV"); a transducer type comes back only to a channel whose function is the one
// remembered. A kept setup that does not fit the slot's card now is passed over (false);
// the colours come back all the same.
bool restore_remembered(const RememberedInstrument& kept, SetupFileSlot slot, ScanSetup& setup,
                        std::array<ChannelSetting, kChannelTableSize>& channels);

// The record names of the bound slots after their instruments' kept names are given
// back: a kept name goes to its slot unless an earlier slot was given it; a slot left with
// its binding name that another slot now holds takes the first free "Record<n>". Slots
// that store nothing ("0") stay so. `kept[s]` empty: nothing kept for slot s.
void restore_record_names(std::array<QString, kSlotTableSize>& names,
                          const std::array<QString, kSlotTableSize>& kept, int bound);

}  // namespace quillon
