#pragma once

#include <string>

#include "instrument/visa_library.h"

namespace quillon::testing {

// What a USB meter with a thermocouple card (serial DM3R1234) answers to the questions
// discovery asks, whole and ended by a line feed; nothing to anything else.
inline std::string usb_meter_reply(const std::string& message) {
    if (message == "*IDN?") {
        return "RIGOL TECHNOLOGIES,DM3058E,DM3R1234,00.01.14\n";
    }
    if (message == "rout:state?\n") {
        return "3\n";
    }
    if (message == "cal:sec:serial?\n") {
        return "DM3R1234\n";
    }
    return {};
}

// Writes a message to a session and reads the reply (at most 256 bytes) as text; the
// read's status goes to *status. Header-only: the umockdev test links no test library.
inline std::string visa_query(visa::VisaLibrary& visa, visa::ViSession session,
                              const std::string& message, visa::ViStatus* status) {
    visa::ViUInt32 written = 0;
    const visa::ViStatus sent =
        visa.viWrite(session, reinterpret_cast<const visa::ViByte*>(message.data()),
                     static_cast<visa::ViUInt32>(message.size()), &written);
    if (sent != visa::VI_SUCCESS) {
        *status = sent;
        return {};
    }
    visa::ViByte buffer[256] = {};
    visa::ViUInt32 received = 0;
    *status = visa.viRead(session, buffer, sizeof buffer, &received);
    return std::string(reinterpret_cast<const char*>(buffer), received);
}

}  // namespace quillon::testing
