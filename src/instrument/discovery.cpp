#include "instrument/discovery.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "instrument/card_info.h"
#include "instrument/transport.h"
#include "platform/ini_file.h"
#include "platform/number_text.h"

namespace quillon {

using namespace visa;

namespace {

// Asks a resource that is not bound yet: the bytes exactly as given (the identification
// query goes without a line feed), and the characters that came back whatever the status
// says (a timeout may still have brought some).
QString ask(Transport& transport, ViSession session, const char* bytes) {
    return transport.exchange_unbound(session, QByteArrayView(bytes)).text;
}

// The resource name in a descriptor buffer VISA filled: up to its first NUL, and never
// past the buffer, since a faulty library may fill it without one.
std::string descriptor_text(const std::array<char, VI_FIND_BUFLEN>& desc) {
    const auto end = std::find(desc.begin(), desc.end(), '\0');
    return std::string(desc.begin(), end);
}

// A LAN resource: VISA names them TCPIP[board]::...
bool is_lan_resource(const std::string& name) {
    constexpr std::string_view kLan = "TCPIP";
    return name.size() >= kLan.size() && equal_ignoring_case(name.substr(0, kLan.size()), kLan);
}

// The listed row of the same meter (model and serial number) reached by another
// resource, or -1. A meter without a serial number cannot be told apart and is no twin.
int listed_twin(const InstrumentTables& tables, const FoundInstrument& row) {
    if (row.found_serial.isEmpty()) {
        return -1;
    }
    for (int k = 0; k < tables.found_count; ++k) {
        if (tables.found[k].found_model == row.found_model &&
            tables.found[k].found_serial == row.found_serial) {
            return k;
        }
    }
    return -1;
}

}  // namespace

void close_discovery_handles(InstrumentTables& tables, VisaLibrary& visa) {
    // Closing handles that are gone already fails harmlessly.
    (void)visa.viClose(tables.find_list);
    tables.find_list = VI_NULL;
    (void)visa.viClose(tables.default_rm);
    tables.default_rm = VI_NULL;
    for (int i = 0; i < kMaxListedRows; ++i) {
        (void)visa.viClose(tables.instr_sessions[i]);
        tables.instr_sessions[i] = VI_NULL;
    }
}

QString model_from_identification(const QString& reply) {
    const qsizetype first = reply.indexOf(QChar(u','));
    if (first < 0) {
        return {};
    }
    // The search for the closing comma starts one character after the opening one.
    const qsizetype second = reply.indexOf(QChar(u','), first + 2);
    if (second < 0) {
        return {};
    }
    return reply.mid(first + 1, second - first - 1);
}

QString describe_instrument(const QString& serial, int card_type) {
    const QString channels = QString::number(card_info(card_type).channel_count);
    QString description;
    switch (card_type) {
        case 1:
        case 2:
            description = serial + " -- " + channels + "ch";
            break;
        case 3:
            description = serial + " -- " + " TC-Scanner Card " + " -- " + channels + "ch";
            break;
        case 4:
            description = serial + " -- " + "SSR Card" + " -- " + channels + "ch";
            break;
        case 5:
            description = serial + " -- " + "10 ch + 10 relay -- 20ch";
            break;
        default:
            break;
    }
    description.remove(QChar(u'\n'));
    return description;
}

void discover_instruments(InstrumentTables& tables, Transport& transport) {
    VisaLibrary& visa = transport.visa();
    tables.found_count = 0;
    tables.find_count = 0;

    if (visa.viOpenDefaultRM(&tables.default_rm) < VI_SUCCESS) {
        return;
    }

    std::array<char, VI_FIND_BUFLEN> desc{};
    ViUInt32 count = 0;
    if (visa.viFindRsrc(tables.default_rm, kFindExpression, &tables.find_list, &count,
                        desc.data()) < VI_SUCCESS) {
        (void)visa.viClose(tables.default_rm);
        tables.default_rm = VI_NULL;
        return;
    }
    // Resources beyond the session table's capacity are left alone.
    tables.find_count = static_cast<std::int32_t>(std::min<ViUInt32>(count, kMaxSessions));
    tables.rsrc_desc = descriptor_text(desc);

    for (int i = 0; i < tables.find_count; ++i) {
        ViSession& session = tables.instr_sessions[i];
        tables.resource_names[i] = tables.rsrc_desc;
        // A resource that cannot be opened or asked gives no identity and is passed over.
        (void)visa.viOpen(tables.default_rm, tables.rsrc_desc.c_str(), 0, 0, &session);
        (void)visa.viSetAttribute(session, VI_ATTR_TMO_VALUE, kIdentifyTimeoutMs);

        // Once the discovery table is full, further resources are opened but not asked.
        if (tables.found_count < kMaxFoundRows) {
            const QString identity = ask(transport, session, "*IDN?");
            if (!identity.isEmpty()) {
                FoundInstrument& row = tables.found[tables.found_count];
                row.found_model = model_from_identification(identity);

                const std::int16_t code =
                    to_int16(leading_number(ask(transport, session, "rout:state?\n")));
                row.found_card_type = code;
                if (code >= 1 && code <= 5) {
                    row.found_banks = (code == 1 || code == 3 || code == 4) ? 1 : 2;
                    row.found_session_index = static_cast<std::int16_t>(i);
                    row.channel_count = static_cast<std::int16_t>(row.found_banks * 10);
                    const QString serial = ask(transport, session, "cal:sec:serial?\n");
                    row.found_description = describe_instrument(serial, code);
                    row.found_serial = serial.trimmed();
                    // A meter on USB and on the LAN is one row: its direct link, which
                    // no network outage or address change can cut, else the first found.
                    const int twin = listed_twin(tables, row);
                    if (twin < 0) {
                        ++tables.found_count;
                    } else if (is_lan_resource(
                                   tables.resource_names[tables.found[twin].found_session_index]) &&
                               !is_lan_resource(tables.rsrc_desc)) {
                        tables.found[twin] = row;
                    }
                }
            }
        }

        (void)visa.viSetAttribute(session, VI_ATTR_TMO_VALUE, kTrafficTimeoutMs);
        desc.fill('\0');
        // The end of the list leaves the buffer empty.
        (void)visa.viFindNext(tables.find_list, desc.data());
        tables.rsrc_desc = descriptor_text(desc);
    }

    if (tables.found_count > kMaxListedRows) {
        tables.found_count = kMaxListedRows;
    }
}

}  // namespace quillon
