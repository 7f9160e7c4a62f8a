#pragma once

namespace quillon {

// What a scanner card type means for the channel layout.
struct CardInfo {
    int channel_count = 0;   // 10 or 20
    int bank_size = 0;       // channel_count / 2
    int partner_offset = 0;  // distance from a 4-wire channel to its second pair
};
// Card types 1 to 5; any other code gives a CardInfo of zeros.
CardInfo card_info(int card_type);
// The card with 10 measuring channels and 10 relays; its channels 11-20 are relays,
// closed or open, never measured.
constexpr int kRelayCardType = 5;
bool is_relay_channel(int card_type, int channel);

}  // namespace quillon
