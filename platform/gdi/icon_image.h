// The image of an icon resource (the bytes of a .ico file): a 32 x 32 picture
// in 16 colours with its AND mask, as GDI draws it on the screen and the
// terminal frontend shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

struct IconImage {
    int width = 0;
    int height = 0;
    // Row-major from the top; 0xRRGGBB, or -1 where the AND mask makes the
    // pixel transparent.
    std::vector<std::int32_t> pixels;
    // The two parts of each pixel as the file holds them: the colour (the XOR
    // image, 0xRRGGBB) and the AND mask bit.  Drawn, a pixel becomes
    // (screen AND mask) XOR colour.
    std::vector<std::uint32_t> colours;
    std::vector<std::uint8_t> mask;
    std::int32_t at(int x, int y) const { return pixels[Index(x, y)]; }
    std::uint32_t colourAt(int x, int y) const { return colours[Index(x, y)]; }
    bool maskAt(int x, int y) const { return mask[Index(x, y)] != 0; }

  private:
    std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y * width + x); }
};

// Decodes the 32 x 32 image of 4 bits per pixel (or, failing that, the first
// uncompressed image of 1, 4 or 8 bits per pixel); nothing for a damaged file.
std::optional<IconImage> DecodeIcon(const unsigned char* data, std::size_t size);

}  // namespace platform
