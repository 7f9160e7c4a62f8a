#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instrument/visa_types.h"

namespace quillon {

namespace visa {
class VisaLibrary;
}

// "Search Network": VXI-11 instruments answer a portmapper's question for their core
// channel (program 0x0607AF version 1 over TCP). One such question goes by UDP to the
// broadcast address of every interface; whoever answers with a port is asked who it is.

inline constexpr std::uint16_t kPortmapperPort = 111;
// Replies are taken this long after the question went out, and no longer.
inline constexpr std::chrono::milliseconds kSearchWindow{1000};
// Each responder's "*IDN?" reply may take this long (they are asked side by side).
inline constexpr visa::ViUInt32 kSearchIdentifyTimeoutMs = 1000;

// Where a portmapper question goes: an IPv4 address and a UDP port.
struct SearchTarget {
    std::string address;  // dotted IPv4, e.g. "192.168.1.255"
    std::uint16_t port = kPortmapperPort;
};

// The broadcast address of every IPv4 interface that is up and has one, each once.
std::vector<SearchTarget> broadcast_targets();

// The portmapper question (GETPORT for the VXI-11 core channel over TCP) with its
// transaction id, as it goes into one datagram.
std::vector<std::uint8_t> vxi11_getport_call(std::uint32_t xid);
// The core channel's port from a datagram that answers the question with that xid: an
// accepted, successful reply of exactly the right length naming a port from 1 to
// 65535. Anything else is nothing.
std::optional<std::uint16_t> vxi11_getport_reply_port(const std::uint8_t* data, std::size_t size,
                                                      std::uint32_t xid);

// Sends the question once to every target and returns, when the window has passed, the
// address of every host that answered it within the window, each once in the order of
// their first answer. Nothing is written to standard error; no socket stays open.
std::vector<std::string> find_vxi11_responders(const std::vector<SearchTarget>& targets,
                                               std::chrono::milliseconds window);

// An instrument that answered the search.
struct NetworkInstrument {
    std::string address;     // IPv4 address it answered from
    QString identification;  // its "*IDN?" reply, cleaned; empty when it gave none
    QString model;           // second field of the identification
    QString serial;          // third field of the identification, trimmed

    // The VISA resource name that reaches it: "TCPIP0::<address>::inst0::INSTR".
    std::string resource_name() const;
    bool operator==(const NetworkInstrument&) const = default;
};

// The serial number field of an identification reply ("maker,model,serial,firmware"),
// trimmed; empty without three fields.
QString serial_from_identification(const QString& reply);

// Asks the instrument at `address` "*IDN?" through `visa`, by its VXI-11 resource name,
// waiting at most timeout_ms for the reply. The cleaned reply, or empty.
QString identify_lan_instrument(visa::VisaLibrary& visa, const std::string& address,
                                visa::ViUInt32 timeout_ms);

struct NetworkSearchOptions {
    // Where the question goes; by default every interface's broadcast address.
    std::optional<std::vector<SearchTarget>> targets;
    std::chrono::milliseconds window = kSearchWindow;
    visa::ViUInt32 identify_timeout_ms = kSearchIdentifyTimeoutMs;
};

// The search: the responders, then each one's identification (a few at a time), in the
// order they answered. A responder that does not identify itself is listed with its
// address alone.
std::vector<NetworkInstrument> search_network(const NetworkSearchOptions& options,
                                              visa::VisaLibrary& visa);
// The same through a built-in VISA layer of its own, whose VXI-11 kind opens the names.
std::vector<NetworkInstrument> search_network(const NetworkSearchOptions& options = {});

// The section of a resource file that serves the instrument at `address` by VXI-11,
// ending in a line end.
std::string vxi11_section_text(const std::string& address, std::string_view line_end = "\n");

// What adding network instruments to a resource file did.
struct ResourceFileAddition {
    std::vector<std::string> added;    // resource names written, in the order asked
    std::vector<std::string> present;  // resource names the file held already
    std::string error;                 // why the file was not written; empty when it was
};

// `text` (a resource file's text) with a VXI-11 section added at its end for each
// address whose resource name it does not hold yet (names compared as VISA does, without
// regard to case), in the file's own line ends; the rest of the text stays as it was.
std::string with_vxi11_sections(std::string_view text, const std::vector<std::string>& addresses,
                                ResourceFileAddition* result);

// Adds the sections to the resource file at `path`, creating it (and its folder) when it
// does not exist. The file is replaced whole once the new text is written, so a failure
// leaves it as it was; a file that is not text is left alone.
ResourceFileAddition add_vxi11_sections(const std::string& path,
                                        const std::vector<std::string>& addresses);

}  // namespace quillon
