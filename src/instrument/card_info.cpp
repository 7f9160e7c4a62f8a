#include "instrument/card_info.h"

namespace quillon {

CardInfo card_info(int card_type) {
    switch (card_type) {
        case 1:
        case 3:
        case 4:
            return {10, 5, 5};
        case 2:
            return {20, 10, 10};
        case 5:
            // Ten measuring channels (1-5 pair with 6-10) and ten relays.
            return {20, 10, 5};
        default:
            return {};
    }
}

bool is_relay_channel(int card_type, int channel) {
    return card_type == kRelayCardType && channel >= 10;
}

}  // namespace quillon
