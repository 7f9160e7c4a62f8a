/*
 * Builds a read-only picture of one instrument, either from a discovery row before binding or from
 * a bound slot of the instrument tables, and answers the model-specific questions that command
 * building needs. of_slot starts from of_row on the slot's discovery row. It then replaces the
 * card and channel count with what the slot table recorded, and adds the session and resource name
 * only when the slot has a find position and the row has a usable session index. The dialect is
 * fixed once from the model name, and channel_list, has_transducer and type_command_header all
 * branch on it.
 */
#include "instrument/bound_meter.h"

#include <QStringList>
#include <algorithm>
#include <array>

namespace quillon {

Dialect model_dialect(const QString& model) {
    // Matching is exact, so a model name with different case, trailing blanks or another suffix
    // falls to the bare dialect; that is why RV-880_1 and RV-880 each need their own entry.
    static const std::array<QString, 5> parenthesised = {
        QStringLiteral("TM-620A"), QStringLiteral("TM-610A"), QStringLiteral("RV-880_1"),
        QStringLiteral("RV-880"), QStringLiteral("LX4400")};
    return std::find(parenthesised.begin(), parenthesised.end(), model) != parenthesised.end()
               ? Dialect::Parenthesised
               : Dialect::Bare;
}

BoundMeter BoundMeter::of_row(const FoundInstrument& row) {
    BoundMeter meter;
    meter.empty_ = false;
    meter.model_ = row.found_model;
    meter.serial_ = row.found_serial;
    meter.description_ = row.found_description;
    meter.card_type_ = row.found_card_type;
    // Clamping keeps the count within 0 to kMaxChannels whatever the row holds, e.g. -3 becomes 0
    // and a count above the limit becomes kMaxChannels.
    meter.channel_count_ = std::clamp<int>(row.channel_count, 0, kMaxChannels);
    meter.banks_ = row.found_banks;
    meter.dialect_ = model_dialect(row.found_model);
    return meter;
}

BoundMeter BoundMeter::of_slot(const InstrumentTables& tables, int slot) {
    // Binding leaves found_count at the number of bound slots, each on its own row.
    if (slot < 0 || slot >= kSlotCount || slot >= tables.found_count) {
        // Out-of-range or unbound slots give the default meter, which reports empty(), carries
        // VI_NULL as its session and uses the bare dialect.
        return {};
    }
    const InstrumentSlot& bound = tables.slot_table[slot];
    const int row = bound.slot_found_index;
    // The row index comes from the slot table itself, so it is bounds-checked before it indexes
    // found; -1 or any index past kMaxFoundRows gives an empty meter.
    if (row < 0 || row >= kMaxFoundRows) {
        return {};
    }
    BoundMeter meter = of_row(tables.found[row]);
    // Card and channel count are overwritten after of_row because the slot table holds what
    // binding recorded, which takes precedence over the discovery row; the slot's count is clamped
    // the same way.
    meter.card_type_ = bound.slot_card_type;
    meter.channel_count_ = std::clamp<int>(bound.channel_count, 0, kMaxChannels);
    // A slot without a find position has no session: nothing reaches an instrument.
    const int position = tables.found[row].found_session_index;
    // The position is bounds-checked against kMaxSessions before it indexes the session and name
    // arrays; otherwise session stays VI_NULL and the resource name stays empty.
    if (bound.find_position >= 0 && position >= 0 && position < kMaxSessions) {
        meter.session_ = tables.instr_sessions[position];
        meter.resource_name_ = tables.resource_names[position];
    }
    return meter;
}

QString BoundMeter::channel_list(int number) const {
    // Example: number 3 gives "(@3)" for a parenthesised model and "@3" otherwise; the number is
    // inserted as given, without a range check.
    return dialect_ == Dialect::Parenthesised ? QStringLiteral("(@%1)").arg(number)
                                              : QStringLiteral("@%1").arg(number);
}

bool BoundMeter::has_transducer(const QString& transducer) const {
    static const QStringList everywhere = {QStringLiteral("RTD"), QStringLiteral("FRTD"),
                                           QStringLiteral("TCOUPL")};
    static const QStringList parenthesised = {QStringLiteral("TRTD"), QStringLiteral("FTH"),
                                              QStringLiteral("THER")};
    // RTD, FRTD and TCOUPL are accepted in both dialects; TRTD, FTH and THER only in the
    // parenthesised one; any other string, including one in different case, gives false.
    return everywhere.contains(transducer) ||
           (dialect_ == Dialect::Parenthesised && parenthesised.contains(transducer));
}

QString BoundMeter::type_command_header(const QString& transducer) const {
    // Checking availability first means a bare model asked for TRTD gets an empty header rather
    // than a command it does not know.
    if (!has_transducer(transducer)) {
        return {};
    }
    if (transducer == u"TCOUPL") {
        return QStringLiteral("SENSe:TCOuple:TYPE");
    }
    if (transducer == u"FRTD" && dialect_ == Dialect::Bare) {
        // Bare-list models set a 4-wire RTD's type with the RTD command.
        return QStringLiteral("SENSe:TEMP:RTD:TYPE");
    }
    // FTH and THER go under the TRAN node, e.g. FTH gives SENSe:TEMP:TRAN:FTH:TYPE; RTD, TRTD and
    // a parenthesised FRTD fall through to SENSe:TEMP:<name>:TYPE.
    if (transducer == u"FTH" || transducer == u"THER") {
        return QStringLiteral("SENSe:TEMP:TRAN:%1:TYPE").arg(transducer);
    }
    return QStringLiteral("SENSe:TEMP:%1:TYPE").arg(transducer);
}

}  // namespace quillon
