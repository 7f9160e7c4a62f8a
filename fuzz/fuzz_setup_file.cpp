// libFuzzer target: the setup-file reader on any bytes, for every card. A file that
// loads must load into a pending copy through the grid's function handling, save, and
// load again with the same numbers; a file that does not load must say why.
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "scan/channel_grid_rules.h"
#include "scan/setup_file.h"

namespace {

using quillon::SetupFileCheck;
using quillon::SetupFileSlot;

// Checks one card description against the input; each broken rule ends the process with abort,
// which libFuzzer reports as a crash.
void check_slot(std::string_view bytes, SetupFileSlot slot) {
    const SetupFileCheck check = quillon::check_setup_text(bytes, slot);
    if (!check.loaded()) {
        // A rejected file passes only if its message, built for the name fuzz.ini, is not empty.
        if (check.message(QStringLiteral("fuzz.ini")).isEmpty()) {
            std::abort();
        }
        return;
    }

    quillon::PendingSetup pending;
    std::array<quillon::ChannelSetting, quillon::kChannelTableSize> applied{};
    quillon::GridBoxes boxes{};
    // Loads the parsed setup into fresh pending and applied tables, passing each channel's
    // function through choose_function with this slot's card type and channel count, so the saved
    // text reflects that handling rather than the raw parse.
    quillon::load_setup(pending, applied, check.setup, [&](int channel, const QString& function) {
        quillon::choose_function(pending, boxes, slot.card_type, slot.channel_count, channel,
                                 function, true);
    });

    const std::string saved = quillon::setup_file_text(pending, applied, slot);
    // The saved text must parse again for the same slot.
    const SetupFileCheck again = quillon::check_setup_text(saved, slot);
    if (!again.loaded()) {
        std::abort();
    }
    const quillon::LoadedSetup& first = check.setup;
    const quillon::LoadedSetup& second = again.setup;
    // Only the scan-wide settings are compared here; channel functions are not compared.
    if (first.count_mode != second.count_mode || first.timer_mode != second.timer_mode ||
        first.interval_mode != second.interval_mode || first.count_value != second.count_value ||
        first.scan_type != second.scan_type) {
        std::abort();
    }
    // Only the slot's first channel_count channels (10 or 20) are compared, and only their shunt
    // ohms and current offset.
    for (int c = 0; c < slot.channel_count; ++c) {
        if (first.channels[c].shunt_ohms != second.channels[c].shunt_ohms ||
            first.channels[c].current_offset != second.channels[c].current_offset) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    constexpr quillon::Dialect kParen = quillon::Dialect::Parenthesised;
    // Card types 1 to 5 with 10 or 20 channels; type 3 is tried in both dialects.
    constexpr SetupFileSlot kSlots[] = {{1, 10, kParen}, {2, 20, kParen},
                                        {3, 10, kParen}, {3, 10, quillon::Dialect::Bare},
                                        {4, 10, kParen}, {5, 20, kParen}};
    for (const SetupFileSlot& slot : kSlots) {
        check_slot(bytes, slot);
    }
    return 0;
}
