// Choosing the VGA colour that shows a solid colour.
#include "platform/gdi/vga_palette.h"

namespace platform {

// Finds the palette index for a colour by measuring it against the sixteen entries in turn.
// VgaColourOf first moves a COLORREF's red from the low byte to the high one, the order the
// palette uses, and then runs the same search.
std::uint8_t NearestVgaColour(std::uint32_t rgb) {
    std::uint8_t best = 0;
    long bestDistance = -1;
    for (int i = 0; i < kVgaColours; ++i) {
        long dr = static_cast<long>((rgb >> 16) & 0xFF) -
                  static_cast<long>((kVgaPalette[i] >> 16) & 0xFF);
        long dg =
            static_cast<long>((rgb >> 8) & 0xFF) - static_cast<long>((kVgaPalette[i] >> 8) & 0xFF);
        long db = static_cast<long>(rgb & 0xFF) - static_cast<long>(kVgaPalette[i] & 0xFF);
        long distance = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the lower index on a tie: 0x400000 is 4096 away from both
        // entry 0 and entry 1, and gives 0.
        if (bestDistance < 0 || distance < bestDistance) {
            best = static_cast<std::uint8_t>(i);
            bestDistance = distance;
        }
    }
    return best;
}

std::uint8_t VgaColourOf(COLORREF colour) {
    return NearestVgaColour((static_cast<std::uint32_t>(GetRValue(colour)) << 16) |
                            (static_cast<std::uint32_t>(GetGValue(colour)) << 8) |
                            GetBValue(colour));
}

}  // namespace platform
