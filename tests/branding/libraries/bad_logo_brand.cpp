// A brand whose logo names a colour its palette does not have: a library handing out
// a picture that cannot be drawn.
#include "branding/brand.h"

namespace emblor {

BrandTexts brand_texts() {
    return {u"Bad Logo", u"none", u"bad.example.net", u"https://bad.example.net/"};
}

Logo brand_logo() {
    constexpr int kSide = 32;
    Logo logo;
    logo.width = kSide;
    logo.height = kSide;
    logo.palette.assign(16, 0xFF000000u);
    logo.pixels.assign(kSide * kSide, 0);
    logo.pixels[kSide * kSide - 1] = 200;
    return logo;
}

}  // namespace emblor
