#pragma once

#include "instrument/instrument_tables.h"
#include "instrument/visa_library.h"

namespace quillon {

class Transport;

// The resources discovery asks for: every USB and GPIB instrument, and LAN instruments
// by either usual name ("TCPIP0::host::inst0::INSTR", "TCPIP0::host::5025::SOCKET").
inline constexpr const char* kFindExpression = "(USB|GPIB)?*INSTR|TCPIP?*INSTR|TCPIP?*SOCKET";
// Identification replies must come quickly; afterwards every session gets the
// timeout for normal traffic.
inline constexpr visa::ViUInt32 kIdentifyTimeoutMs = 100;
inline constexpr visa::ViUInt32 kTrafficTimeoutMs = 30000;

// Closes the previous discovery's find list, resource manager and the sessions in
// entries 0 to 3 (closing the resource manager ends every session opened through it).
void close_discovery_handles(InstrumentTables& tables, visa::VisaLibrary& visa);

// Finds every USB, GPIB and LAN resource, opens a session on each, asks it for its
// identity, card and serial number, and lists the instruments that carry a
// supported card (at most four rows stay listed), the questions going through the
// transport. A meter found under two resources (the same model and serial number, as
// on USB and on the LAN) is one row: the USB or GPIB resource, as that link needs no
// network, else the first found. Failures end it early with what was found so far;
// nothing is reported.
void discover_instruments(InstrumentTables& tables, Transport& transport);

// The model field of an identification reply ("maker,model,serial,firmware"):
// the text between the first comma and the next one; empty without two commas.
QString model_from_identification(const QString& reply);

// The text that lists an instrument: serial number and card description.
QString describe_instrument(const QString& serial, int card_type);

}  // namespace quillon
