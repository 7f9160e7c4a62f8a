// Emblor's brand: the maker's texts and the logo "CPICON".
#include <algorithm>
#include <cmath>

#include "branding/brand.h"

namespace emblor {

namespace {

constexpr int kLogoSide = 32;
constexpr int kColours = 256;

// Palette layout: 0 transparent, 1..191 the badge, 192..254 the quill, 255 the rim.
constexpr int kBadgeFirst = 1;
constexpr int kBadgeLast = 191;
constexpr int kQuillFirst = 192;
constexpr int kQuillLast = 254;
constexpr int kRim = 255;

struct Rgb {
    double r, g, b;
};

std::uint32_t opaque(Rgb c) {
    const auto channel = [](double v) {
        return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 255.0)));
    };
    return 0xFF000000u | channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Fills palette entries first..last with a ramp from one colour to another.
void ramp(std::vector<std::uint32_t>& palette, int first, int last, Rgb from, Rgb to) {
    for (int i = first; i <= last; ++i) {
        palette[static_cast<std::size_t>(i)] =
            opaque(mix(from, to, static_cast<double>(i - first) / (last - first)));
    }
}

int ramp_index(int first, int last, double t) {
    return first + static_cast<int>(std::lround(std::clamp(t, 0.0, 1.0) * (last - first)));
}

}  // namespace

BrandTexts brand_texts() {
    return {
        u"Quillon Data Acquisition",
        u"Copyright \u00A9 2025 The Quillon developers",
        u"quillon.example.org",
        u"https://quillon.example.org/",
    };
}

// A round blue badge lit from the upper left, crossed by a gold quill whose nib points
// to the lower left; transparent outside the badge.
Logo brand_logo() {
    Logo logo;
    logo.width = kLogoSide;
    logo.height = kLogoSide;
    logo.palette.assign(kColours, 0x00000000u);
    ramp(logo.palette, kBadgeFirst, kBadgeLast, {16, 32, 92}, {120, 178, 255});
    ramp(logo.palette, kQuillFirst, kQuillLast, {255, 248, 225}, {196, 140, 24});
    logo.palette[kRim] = opaque({10, 18, 48});

    logo.pixels.assign(kLogoSide * kLogoSide, 0);
    constexpr double kCentre = kLogoSide / 2.0;
    constexpr double kRadius = kCentre - 0.5;
    // The quill runs from its nib (x0, y0) to its tip (x1, y1).
    constexpr double x0 = 8.0, y0 = 25.0, x1 = 25.0, y1 = 6.0;
    const double length = std::hypot(x1 - x0, y1 - y0);
    for (int y = 0; y < kLogoSide; ++y) {
        for (int x = 0; x < kLogoSide; ++x) {
            const double px = x + 0.5;
            const double py = y + 0.5;
            const double r = std::hypot(px - kCentre, py - kCentre);
            int index = 0;
            if (r <= kRadius - 1.3) {
                const double light = std::hypot(px - 11.0, py - 10.0);
                index = ramp_index(kBadgeFirst, kBadgeLast, 1.0 - light / 22.0);
            } else if (r <= kRadius) {
                index = kRim;
            }
            // Position along the quill (0 at the nib) and distance from its spine.
            const double along =
                ((px - x0) * (x1 - x0) + (py - y0) * (y1 - y0)) / (length * length);
            const double across = std::abs((px - x0) * (y1 - y0) - (py - y0) * (x1 - x0)) / length;
            if (index != 0 && along >= 0.0 && along <= 1.0) {
                const double half_width =
                    along < 0.2 ? 0.6 + along * 4.0 : 1.4 + 1.8 * std::sin((along - 0.2) * 3.9);
                if (across <= half_width) {
                    index = ramp_index(kQuillFirst, kQuillLast, 1.0 - along);
                }
            }
            logo.pixels[static_cast<std::size_t>(y * kLogoSide + x)] =
                static_cast<std::uint8_t>(index);
        }
    }
    return logo;
}

}  // namespace emblor
