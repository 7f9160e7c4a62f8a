#pragma once

#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "instrument/instrument_tables.h"
#include "scan/settings_model.h"

namespace quillon {

// Scan setup files: one slot's working copy (PendingSetup) with the slot's shunt values,
// as INI-style text in a fixed order of sections and keys:
//   [Scaner Card] ScanerCard, [Channel Count] ChannelCount, [Scan Type] ScanType,
//   [Scan Count] scanCount_Status, ScanCount, [Scan Interval] ChannelInterval,
//   ChannelTime, ScanInterval, ScanTime, [Enable Channel] EnableChannel(n),
//   [Function] Function(n), [DCI_ACI] Ohm(n), Current(n) per channel,
//   [TEMP Type/ TCO Type] TEMP_TCO(n) (thermocouple card only),
//   [Division] Division(n), Unit(n) per channel, [Offset] Offset(n)
// with n the channel index from 0. Lines end in CR LF, there are no blank lines and no
// blanks around "=", and the text is UTF-8. Times, time flags and colours are not kept.

// The slot a file is written from or loaded into.
struct SetupFileSlot {
    int card_type = 0;                // 1 to 5
    int channel_count = 0;            // 10 or 20
    Dialect dialect = Dialect::Bare;  // which function and type lists apply
};
// The slot a meter's files are written from or loaded into.
SetupFileSlot setup_file_slot(const BoundMeter& meter);

// The file's text. Whole numbers are plain decimals, the shunt values the shortest
// decimal text that reads back as the same double, with "."; texts as they stand (a line
// break inside one would end the entry early and is written as a blank).
std::string setup_file_text(const PendingSetup& pending,
                            const std::array<ChannelSetting, kChannelTableSize>& applied,
                            SetupFileSlot slot);

// Writes the text in one go: the file appears complete or, on failure, stays as it was.
// The reason when it could not be written.
std::optional<QString> write_setup_file(const QString& file, const std::string& text);

// One channel of a file that passed every check.
struct LoadedChannel {
    int enabled = 1;
    QString function;
    double shunt_ohms = 1.0;
    double current_offset = 0.0;
    QString temp_type;  // only for the thermocouple card
    QString division_text;
    QString division_prefix;
    QString offset_text;
};

// Everything a file that passed every check loads.
struct LoadedSetup {
    QString scan_type;
    int count_mode = 2;
    QString count_value;
    int timer_mode = 0;
    QString timer_value;  // seconds, "." as the decimal point
    int interval_mode = 0;
    QString scan_interval;  // seconds, "." as the decimal point
    bool has_temp_types = false;
    int channel_count = 0;
    std::array<LoadedChannel, kMaxChannels> channels{};
};

// The outcome of reading a setup file for a slot. The whole file is checked before
// anything is loaded, so a file either loads completely or not at all.
struct SetupFileCheck {
    enum class Outcome {
        Loaded,
        // The card type is not the slot's (or is missing) or the channel count differs.
        WrongCard,
        // An entry the load needs is missing or holds a value the settings window does
        // not allow; `entry` names it, e.g. "[DCI_ACI] Ohm(3)".
        BadEntry,
    };
    Outcome outcome = Outcome::WrongCard;
    LoadedSetup setup;  // when Loaded
    // When BadEntry: the entry, whether it is missing, else the value it holds and what
    // it may hold ("a whole number from 1 to 2000", "one of: SCAN, STEP").
    QString entry;
    bool entry_missing = false;
    QString value;
    QString allowed;
    // When WrongCard: the file's card type and channel count as written (empty when
    // missing) and the slot's card, for the message.
    QString file_card;
    QString file_channels;
    SetupFileSlot slot;

    bool loaded() const { return outcome == Outcome::Loaded; }
    // The message for the operator when nothing was loaded from `file` (as the operator
    // chose it); empty when Loaded.
    QString message(const QString& file) const;
};

// What a card type is called in messages ("the 20-channel scanner card (type 2)");
// `card` as a setup file writes it, which may be anything.
QString card_name(const QString& card);

// Checks a file's text for the slot, every entry exactly as the settings window allows
// it. The card type must be the slot's, written as a whole number; the channel count a
// number equal to the slot's. Number entries must be there and in their box's range
// (number_boxes.h): scanCount_Status 0-2, ChannelInterval, ScanInterval and
// EnableChannel(n) 0 or 1, ScanCount a whole number the count mode's box allows (1-2000
// "After N Channel", 1-1000 "After N Scan", either for "By Pressing Stop Button"),
// ChannelTime and ScanTime seconds from 0 to 3600 in whole milliseconds, Ohm(n) above 0,
// Current(n) any; decimals read with "." or ",". Texts with a list must be in it:
// ScanType "SCAN" or "STEP"; Function(n) the channel's drop-down for the card and model
// (channel_function_list, "DCI"/"ACI" among them where it measures); TEMP_TCO(n) the
// type list of the channel's function, or for other functions "None" or any type of the
// model; Unit(n) a division prefix. Division(n) and Offset(n) are texts as typed; a
// missing one is empty.
SetupFileCheck check_setup_text(std::string_view bytes, SetupFileSlot slot);
// The same for a file; one that cannot be read has no card type (WrongCard).
SetupFileCheck check_setup_file(const QString& file, SetupFileSlot slot);

// The scan type, count mode and value, channel timer and scan interval of a checked
// setup.
void load_scan_fields(ScanSetup& target, const LoadedSetup& setup);

// Loads a checked setup into the slot's pending copy in this order: scan type, count
// mode and value, channel timer, scan interval, the enabled flags; each channel's
// function through `choose_function` (the grid's function handling, run while loading)
// and then each 4-wire function once more, so that the partners it holds stay held (a
// partner's own "NONE" frees its box), then compute_pair_locks; the shunt values straight into the
// slot's applied channel settings (in force at once); the transducer types (thermocouple card
// only); division texts and prefixes; offsets.
void load_setup(PendingSetup& pending, std::array<ChannelSetting, kChannelTableSize>& applied,
                const LoadedSetup& setup,
                const std::function<void(int channel, const QString& function)>& choose_function);

}  // namespace quillon
