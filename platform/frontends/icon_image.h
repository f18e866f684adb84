// The image of an icon resource (the bytes of a .ico file) as the terminal
// frontend draws it: a 32 x 32 picture in 16 colours with its AND mask.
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
    std::int32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// Decodes the 32 x 32 image of 4 bits per pixel (or, failing that, the first
// uncompressed image of 1, 4 or 8 bits per pixel); nothing for a damaged file.
std::optional<IconImage> DecodeIcon(const unsigned char* data, std::size_t size);

}  // namespace platform
