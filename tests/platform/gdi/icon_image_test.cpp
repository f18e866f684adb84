// Decoding the product's icon and refusing damaged icon files.
#include "platform/gdi/icon_image.h"

#include <gtest/gtest.h>

#include <vector>

extern const unsigned char ProgramIconData[];
extern const unsigned ProgramIconSize;

namespace {

TEST(IconImage, ProductIconIs32By32WithItsMask) {
    auto icon = platform::DecodeIcon(ProgramIconData, ProgramIconSize);
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->width, 32);
    EXPECT_EQ(icon->height, 32);
    int transparent = 0, coloured = 0;
    for (auto p : icon->pixels) (p < 0 ? transparent : coloured)++;
    EXPECT_GT(coloured, 0);
    EXPECT_EQ(transparent + coloured, 32 * 32);
}

// A 2 x 2 icon of 4 bits: top row red and transparent, bottom row blue, white.
std::vector<unsigned char> SmallIcon() {
    std::vector<unsigned char> d = {0, 0, 1,  0, 1, 0,  // directory, one image
                                    2, 2, 16, 0, 1, 0, 4, 0, 0, 0, 0, 0, 22, 0, 0, 0};
    std::vector<unsigned char> header(40, 0);
    header[0] = 40;
    header[4] = 2;   // width
    header[8] = 4;   // height of colours and mask
    header[12] = 1;  // planes
    header[14] = 4;  // bits per pixel
    d.insert(d.end(), header.begin(), header.end());
    for (int i = 0; i < 16; ++i) {
        unsigned char quad[4] = {0, 0, 0, 0};
        if (i == 1) quad[2] = 0xFF;                      // red
        if (i == 2) quad[0] = 0xFF;                      // blue
        if (i == 3) quad[0] = quad[1] = quad[2] = 0xFF;  // white
        d.insert(d.end(), quad, quad + 4);
    }
    // Colour rows, bottom first, 4 bytes each: (blue, white), then (red, 0).
    unsigned char colours[8] = {0x23, 0, 0, 0, 0x10, 0, 0, 0};
    d.insert(d.end(), colours, colours + 8);
    // Mask rows, bottom first: nothing, then the second pixel of the top row.
    unsigned char mask[8] = {0, 0, 0, 0, 0x40, 0, 0, 0};
    d.insert(d.end(), mask, mask + 8);
    std::uint32_t length = static_cast<std::uint32_t>(d.size() - 22);
    d[14] = static_cast<unsigned char>(length);
    d[15] = static_cast<unsigned char>(length >> 8);
    return d;
}

TEST(IconImage, RowsBottomUpPaletteAndMask) {
    auto data = SmallIcon();
    auto icon = platform::DecodeIcon(data.data(), data.size());
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->at(0, 0), 0xFF0000);
    EXPECT_EQ(icon->at(1, 0), -1);
    EXPECT_EQ(icon->at(0, 1), 0x0000FF);
    EXPECT_EQ(icon->at(1, 1), 0xFFFFFF);
}

TEST(IconImage, DamagedFilesAreRefused) {
    auto data = SmallIcon();
    for (std::size_t cut = 0; cut < data.size(); ++cut) {
        EXPECT_FALSE(platform::DecodeIcon(data.data(), cut).has_value()) << "cut at " << cut;
    }
    auto wrongType = data;
    wrongType[2] = 2;  // a cursor file
    EXPECT_FALSE(platform::DecodeIcon(wrongType.data(), wrongType.size()).has_value());
    auto compressed = data;
    compressed[22 + 16] = 1;
    EXPECT_FALSE(platform::DecodeIcon(compressed.data(), compressed.size()).has_value());
    EXPECT_FALSE(platform::DecodeIcon(nullptr, 0).has_value());
}

}  // namespace
