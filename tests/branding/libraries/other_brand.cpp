// Another maker's brand, for the tests that exchange the branding library: markup and
// an ampersand that must be shown as typed, a character outside the 16-bit range, and
// a 24 x 24 two-colour checkerboard logo of 4-pixel squares (red at the top left).
#include "branding/brand.h"

namespace emblor {

BrandTexts brand_texts() {
    return {
        u"Other & Sons <b>Instruments</b> \U0001F58B",
        u"\u00A9 1999 Other & Sons",
        u"other.example.net",
        u"https://other.example.net/about?lang=en&x=1",
    };
}

Logo brand_logo() {
    constexpr int kSide = 24;
    Logo logo;
    logo.width = kSide;
    logo.height = kSide;
    logo.palette = {0xFFFF0000u, 0xFF00FF00u};
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            logo.pixels.push_back(static_cast<std::uint8_t>((x / 4 + y / 4) % 2));
        }
    }
    return logo;
}

}  // namespace emblor
