/*
 * Keeps each bound instrument's applied setup, channel colours and record name in an INI settings
 * file, under a key made from its model and serial number. remember turns the slot's applied setup
 * into setup-file text through pending_from_applied. recall reads the group back into a
 * RememberedInstrument. restore_remembered checks that text against the slot and writes it into
 * the slot's setup and channel tables. restore_record_names then settles the names so that no two
 * bound slots share one.
 */
#include "scan/remembered_setup.h"

#include <QDateTime>
#include <QSettings>
#include <QStringList>
#include <algorithm>

#include "instrument/bound_meter.h"
#include "instrument/card_info.h"
#include "platform/number_text.h"
#include "scan/decimal_text.h"
#include "scan/pending_setup.h"

namespace quillon {

namespace {

// Every remembered instrument has its own subgroup under this prefix, and forget_all removes the
// whole "instruments" group.
const QString kGroup = QStringLiteral("instruments/");

// Settings keys take letters and digits; anything else in a model or serial number
// becomes "_".
QString key_text(const QString& text) {
    QString key;
    // Trimming first means surrounding spaces add no underscores. Every other character that is
    // not a letter or digit, including the "/" that QSettings reads as a group separator, becomes
    // "_".
    for (const QChar ch : text.trimmed()) {
        key += ch.isLetterOrNumber() ? ch : QChar(u'_');
    }
    return key;
}

const FoundInstrument* found_of(const InstrumentTables& instruments, int slot) {
    if (slot < 0 || slot >= kSlotTableSize) {
        return nullptr;
    }
    const int row = instruments.slot_table[slot].slot_found_index;
    // A slot whose found index is negative or past the found table has no instrument, so it gets
    // no key.
    return row >= 0 && row < kMaxFoundRows ? &instruments.found[row] : nullptr;
}

// The function a channel keeps: the instrument's, or the remembered current function
// where the instrument reports the voltage it measures for it.
bool same_channel(const QString& kept, const QString& reported) {
    return kept == reported || (kept == u"DCI" && reported == u"DCV") ||
           (kept == u"ACI" && reported == u"ACV");
}

}  // namespace

SetupFileSlot setup_file_slot(const InstrumentTables& instruments, int slot) {
    return setup_file_slot(BoundMeter::of_slot(instruments, slot));
}

QString remembered_key(const InstrumentTables& instruments, int slot) {
    const FoundInstrument* found = found_of(instruments, slot);
    // An invalid slot or a blank serial gives the empty key, which remember and recall both treat
    // as nothing to do.
    if (found == nullptr || found->found_serial.trimmed().isEmpty()) {
        return {};
    }
    // Model and serial are joined by "-": model "XM 20" with serial "AB/7" gives "XM_20-AB_7".
    return key_text(found->found_model) + QChar(u'-') + key_text(found->found_serial);
}

RememberedSetups::RememberedSetups(QString settings_file)
    : settings_file_(std::move(settings_file)) {}

void RememberedSetups::remember(const InstrumentTables& instruments, const ScanTables& scan,
                                const QString& record_name, int slot) const {
    const QString key = remembered_key(instruments, slot);
    if (settings_file_.isEmpty() || key.isEmpty()) {
        return;
    }
    const SetupFileSlot facts = setup_file_slot(instruments, slot);
    // QDateTime() is passed as now, so a start or stop time that is not enabled is stored as a
    // null QDateTime.
    const PendingSetup applied = pending_from_applied(scan.setups[slot], scan.channels[slot],
                                                      instruments.slot_table[slot], QDateTime());
    QSettings settings(settings_file_, QSettings::IniFormat);
    settings.beginGroup(kGroup + key);
    settings.setValue(QStringLiteral("setup"), QByteArray::fromStdString(setup_file_text(
                                                   applied, scan.channels[slot], facts)));
    // One decimal colour value per channel, up to the slot's channel count, joined with commas.
    QStringList colors;
    for (int c = 0; c < facts.channel_count; ++c) {
        colors << QString::number(scan.channels[slot][c].channel_color);
    }
    settings.setValue(QStringLiteral("colors"), colors.join(QChar(u',')));
    // A name of "0", or an empty name, writes nothing, so an earlier kept record name stays in the
    // file.
    if (record_name != u"0" && !record_name.isEmpty()) {
        settings.setValue(QStringLiteral("record"), record_name);
    }
}

std::optional<RememberedInstrument> RememberedSetups::recall(const QString& key) const {
    if (settings_file_.isEmpty() || key.isEmpty()) {
        return std::nullopt;
    }
    QSettings settings(settings_file_, QSettings::IniFormat);
    settings.beginGroup(kGroup + key);
    // A group with no keys means the instrument was never remembered. A group with only some keys
    // still yields a RememberedInstrument, with the missing fields empty.
    if (settings.childKeys().isEmpty()) {
        return std::nullopt;
    }
    RememberedInstrument kept;
    kept.setup_text = settings.value(QStringLiteral("setup")).toByteArray().toStdString();
    kept.record_name = settings.value(QStringLiteral("record")).toString();
    const QStringList colors =
        settings.value(QStringLiteral("colors")).toString().split(QChar(u','), Qt::SkipEmptyParts);
    for (const QString& text : colors) {
        bool number = false;
        const uint value = text.toUInt(&number);
        // Reading stops at the first entry that is not an unsigned number, is above 24 bits, or
        // would go past the colour array.
        if (!number || value > 0xFFFFFFu || kept.color_count >= kMaxChannels) {
            break;  // a spoilt list keeps the colours before the fault
        }
        kept.colors[kept.color_count++] = value;
    }
    return kept;
}

void RememberedSetups::forget_all() const {
    if (settings_file_.isEmpty()) {
        return;
    }
    QSettings settings(settings_file_, QSettings::IniFormat);
    for (const char* group : {"instruments", "windows", "dialogs"}) {
        settings.remove(QString::fromLatin1(group));
    }
}

bool restore_remembered(const RememberedInstrument& kept, SetupFileSlot slot, ScanSetup& setup,
                        std::array<ChannelSetting, kChannelTableSize>& channels) {
    // The clamp keeps an out-of-range channel count from indexing past kMaxChannels in both loops.
    const int count = std::clamp(slot.channel_count, 0, kMaxChannels);
    // Colours come back before the setup is checked, so they return even when the text is empty or
    // rejected. A kept list shorter than the slot leaves the later channels' colours as they were.
    for (int c = 0; c < std::min(kept.color_count, count); ++c) {
        channels[c].channel_color = kept.colors[c];
    }
    if (kept.setup_text.empty()) {
        return false;
    }
    const SetupFileCheck check = check_setup_text(kept.setup_text, slot);
    // A text that check_setup_text does not load leaves the setup and channels, apart from the
    // colours, as they were.
    if (!check.loaded()) {
        return false;
    }
    const LoadedSetup& loaded = check.setup;
    load_scan_fields(setup, loaded);
    for (int c = 0; c < count; ++c) {
        const LoadedChannel& from = loaded.channels[c];
        ChannelSetting& to = channels[c];
        // A kept "DCI" over a reported "DCV" restores the current function. Any other mismatch
        // keeps the reported function and its transducer type, though the scaling below is still
        // restored.
        if (same_channel(from.function, to.channel_function)) {
            to.channel_function = from.function;
            if (!from.temp_type.isEmpty()) {
                to.temp_type = from.temp_type;
            }
        }
        // As Set stores them.
        to.division = decimal_text(parse_si_value(from.division_text + from.division_prefix));
        to.offset = from.offset_text;
        to.shunt_ohms = from.shunt_ohms;
        to.current_offset = from.current_offset;
    }
    return true;
}

void restore_record_names(std::array<QString, kSlotTableSize>& names,
                          const std::array<QString, kSlotTableSize>& kept, int bound) {
    bound = std::clamp(bound, 0, kSlotTableSize);
    std::array<bool, kSlotTableSize> given{};
    // First pass: kept names go out in slot order, and `given` marks the slots that now hold a
    // kept name.
    for (int s = 0; s < bound; ++s) {
        if (names[s] == u"0" || kept[s].isEmpty()) {
            continue;
        }
        // A kept name beats a binding name; of two slots keeping one name, the first.
        bool taken = false;
        // Only an earlier slot given the same kept name blocks it. An earlier slot that merely
        // holds it as a binding name does not, and that slot is renamed in the second pass.
        for (int t = 0; t < s; ++t) {
            taken = taken || (given[t] && names[t] == kept[s]);
        }
        if (!taken) {
            names[s] = kept[s];
            given[s] = true;
        }
    }
    auto held_elsewhere = [&](const QString& name, int slot) {
        for (int t = 0; t < bound; ++t) {
            if (t != slot && names[t] == name) {
                return true;
            }
        }
        return false;
    };
    for (int s = 0; s < bound; ++s) {
        // Second pass: only slots still on a binding name that another slot holds are renamed; a
        // kept name is never moved.
        if (given[s] || names[s] == u"0" || !held_elsewhere(names[s], s)) {
            continue;
        }
        // Counts up from Record1 to the first name no other bound slot holds. If slot 0 has
        // binding name "Record1" and slot 1 kept "Record1", slot 1 keeps it and slot 0 takes
        // "Record2" when that name is free.
        for (int n = 1;; ++n) {
            const QString name = QStringLiteral("Record%1").arg(n);
            if (!held_elsewhere(name, s)) {
                names[s] = name;
                break;
            }
        }
    }
}

}  // namespace quillon
