// What GDI draws on the screen surface for USER's windows: text in a bitmap
// font (with the underlined mnemonic of an '&' prefix), word-wrapped lines,
// the edges of the 3-D look, the dotted focus rectangle and icons.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/bitmap_font.h"
#include "platform/gdi/icon_image.h"
#include "platform/gdi/screen_surface.h"

namespace platform {

// A text as it is shown: with prefix handling, "&x" shows x underlined and
// "&&" one ampersand.  underlined holds the places of the underlined characters.
struct ShownText {
    std::string text;
    std::vector<std::size_t> underlined;
};
ShownText ShowPrefixes(std::string_view text, bool prefix);

// The width of a line as it is shown.
int LineWidth(const BitmapFont& font, std::string_view text, bool prefix);
// Draws one line with the top of its cell at top; returns its width.  Only
// the glyphs' ink is drawn (the background is the caller's).
int DrawLine(ScreenSurface& screen, const BitmapFont& font, int x, int top, std::string_view text,
             std::uint8_t colour, bool prefix);
// The lines of a text broken between words so that each fits the width (a
// word wider than that stands alone on its line), as DrawText's word break.
std::vector<std::string> WrapText(const BitmapFont& font, std::string_view text, int width,
                                  bool prefix);

// One ring of pixels just inside a box: light on the top and left, dark on
// the bottom and right (a raised edge; swapped, a sunken one).
void EdgeRing(ScreenSurface& screen, const Box& box, std::uint8_t light, std::uint8_t dark);
void FrameRing(ScreenSurface& screen, const Box& box, std::uint8_t colour);
// The dotted focus rectangle: every other pixel of the ring inverted.
void FocusRing(ScreenSurface& screen, const Box& box);
// The icon with its top left at x, y: each pixel (screen AND mask) XOR colour.
void DrawIconImage(ScreenSurface& screen, const IconImage& icon, int x, int y);

}  // namespace platform
