#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "instrument/simulated_instrument.h"

namespace quillon::testing {

// What a simulated meter answers to one message, all of it (it holds at most its reply
// to this message), as a server or driver in front of it hands the reply on; nothing
// when the meter dropped the link. The caller keeps others off the meter meanwhile.
inline std::optional<std::string> whole_reply(visa::SimulatedInstrument& meter,
                                              const std::string& message) {
    if (meter.write(message) == visa::VI_ERROR_CONN_LOST) {
        return std::nullopt;
    }
    std::string reply;
    std::array<visa::ViByte, 4096> buffer{};
    while (true) {
        visa::ViUInt32 count = 0;
        const visa::ViStatus status =
            meter.read(buffer.data(), buffer.size(), &count, std::chrono::milliseconds{0});
        reply.append(reinterpret_cast<const char*>(buffer.data()), count);
        if (status == visa::VI_ERROR_CONN_LOST) {
            return std::nullopt;
        }
        if (status != visa::VI_SUCCESS_MAX_CNT) {
            return reply;
        }
    }
}

}  // namespace quillon::testing
