#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// What a branding library carries. The component machinery (emblor_component.cpp) is
// the same in every such library; each library adds one file defining these two
// functions, so exchanging the library exchanges the maker's texts and logo.
namespace emblor {

struct BrandTexts {
    std::u16string_view name;           // the maker's and the program's display name
    std::u16string_view rights_notice;  // year and holder
    std::u16string_view web_address;    // as shown: the host name
    std::u16string_view web_link;       // the full link that is opened
};

// A picture of up to 256 colours: palette entries 0xAARRGGBB, one index per pixel, rows
// from the top.
struct Logo {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> palette;
    std::vector<std::uint8_t> pixels;
};

BrandTexts brand_texts();
Logo brand_logo();

}  // namespace emblor
