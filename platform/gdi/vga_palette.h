// The 16 colours of a VGA display in the order of the display driver's
// colour indices: the dark colours, light grey, then dark grey and the bright
// colours.  Each index and its complement (index ^ 15) are opposite colours,
// which is what an inverting draw (the focus rectangle, the caret) shows.
#pragma once

#include <cstdint>

#include "windows.h"

namespace platform {

inline constexpr int kVgaColours = 16;
// 0xRRGGBB.
inline constexpr std::uint32_t kVgaPalette[kVgaColours] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

enum VgaColour : std::uint8_t {
    kVgaBlack = 0,
    kVgaMaroon,
    kVgaGreen,
    kVgaOlive,
    kVgaNavy,
    kVgaPurple,
    kVgaTeal,
    kVgaSilver,
    kVgaGrey,
    kVgaRed,
    kVgaLime,
    kVgaYellow,
    kVgaBlue,
    kVgaFuchsia,
    kVgaAqua,
    kVgaWhite,
};

// The colour of the 16 that a solid colour is shown in: the nearest by the
// sum of squared differences, the first of equals.  (Windows dithers brushes
// of other colours on this display; the stand-in shows the nearest pure one.)
std::uint8_t NearestVgaColour(std::uint32_t rgb);
// The same for a COLORREF (0x00BBGGRR).
std::uint8_t VgaColourOf(COLORREF colour);

}  // namespace platform
