// The drawing primitives: clipping, edges, the focus rectangle's dots, the
// icon's AND and XOR parts, mnemonics and word breaks.
#include "platform/gdi/drawing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/font_faces.h"
#include "platform/gdi/vga_palette.h"

namespace {

using platform::Box;
using platform::ScreenSurface;

std::string Row(const ScreenSurface& s, int y) {
    std::string row;
    for (int x = 0; x < s.width(); ++x) row += "0123456789ABCDEF"[s.at(x, y)];
    return row;
}

TEST(Drawing, SurfaceSizeAndClipping) {
    EXPECT_THROW(ScreenSurface(0, 10), std::runtime_error);
    EXPECT_THROW(ScreenSurface(10, ScreenSurface::kMaxSide + 1), std::runtime_error);
    ScreenSurface s(6, 3);
    s.fill({-5, -5, 50, 50}, 7);  // clipped to the surface
    s.setClip({1, 0, 3, 2});
    s.fill(s.bounds(), 1);
    s.set(5, 2, 2);  // outside the clip: nothing
    s.invert(1, 1);
    EXPECT_EQ(Row(s, 0), "711777");
    EXPECT_EQ(Row(s, 1), "7E1777");
    EXPECT_EQ(Row(s, 2), "777777");
}

TEST(Drawing, EdgesAndTheDottedFocusRing) {
    ScreenSurface s(5, 4);
    platform::EdgeRing(s, s.bounds(), 15, 8);
    EXPECT_EQ(Row(s, 0), "FFFF8");
    EXPECT_EQ(Row(s, 1), "F0008");
    EXPECT_EQ(Row(s, 3), "88888");
    ScreenSurface f(5, 4);
    platform::FocusRing(f, f.bounds());
    // Every other pixel once around from the top left; inverted black is white.
    EXPECT_EQ(Row(f, 0), "F0F0F");
    EXPECT_EQ(Row(f, 1), "00000");
    EXPECT_EQ(Row(f, 2), "F000F");
    EXPECT_EQ(Row(f, 3), "0F0F0");
}

TEST(Drawing, AnIconIsItsMaskAndThenItsColours) {
    platform::IconImage icon;
    icon.width = 4;
    icon.height = 1;
    // Opaque red; transparent (mask set, colour black); opaque black; mask set
    // with white, which inverts what lies beneath.
    icon.colours = {0xFF0000, 0x000000, 0x000000, 0xFFFFFF};
    icon.mask = {0, 1, 0, 1};
    ScreenSurface s(6, 1);
    s.fill(s.bounds(), platform::kVgaNavy);
    platform::DrawIconImage(s, icon, 1, 0);
    EXPECT_EQ(s.at(0, 0), platform::kVgaNavy);
    EXPECT_EQ(s.at(1, 0), platform::kVgaRed);
    EXPECT_EQ(s.at(2, 0), platform::kVgaNavy);
    EXPECT_EQ(s.at(3, 0), platform::kVgaBlack);
    EXPECT_EQ(s.at(4, 0), platform::NearestVgaColour(0x000080 ^ 0xFFFFFF));
    EXPECT_EQ(s.at(5, 0), platform::kVgaNavy);
}

TEST(Drawing, MnemonicsAndWordBreaks) {
    auto shown = platform::ShowPrefixes("E&xit && &Go", true);
    EXPECT_EQ(shown.text, "Exit & Go");
    EXPECT_EQ(shown.underlined, (std::vector<std::size_t>{1, 7}));
    EXPECT_EQ(platform::ShowPrefixes("E&xit", false).text, "E&xit");

    const platform::BitmapFont* font = platform::LoadFace({false, 12});
    ASSERT_NE(font, nullptr);
    std::string hint = "Type your password, then press Continue.";
    int width = font->textWidth("Type your password, then");
    auto lines = platform::WrapText(*font, hint, width, false);
    EXPECT_EQ(lines, (std::vector<std::string>{"Type your password, then", "press Continue."}));
    lines = platform::WrapText(*font, hint, width - 1, false);
    EXPECT_EQ(lines.front(), "Type your password,");
    EXPECT_EQ(platform::WrapText(*font, "Unbreakable", 3, false),
              (std::vector<std::string>{"Unbreakable"}));

    // The underline of a mnemonic runs one row below the baseline.
    ScreenSurface s(40, font->height() + 2);
    int drawn = platform::DrawLine(s, *font, 0, 0, "&C", 15, true);
    EXPECT_EQ(drawn, font->glyph('C').advance);
    EXPECT_EQ(s.at(0, font->ascent() + 1), 15);
    EXPECT_EQ(s.at(drawn, font->ascent() + 1), 0);
}

}  // namespace
