// Decoding of .ico files: the directory, the chosen image's BITMAPINFOHEADER,
// palette, colour bits (bottom-up rows padded to 4 bytes) and AND mask.
#include "platform/gdi/icon_image.h"

namespace platform {

namespace {

// Turns the bytes of an icon file into an IconImage, or into nothing when a check fails.
// DecodeIcon picks one directory entry and hands its offset and length to DecodeImage, which
// checks the header and the extent of the data before it reads any pixel. Numbers are put together
// byte by byte, low byte first, so neither alignment nor the host's byte order matters. The
// readers check no bounds; their callers must do so first.
std::uint32_t Read16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint32_t Read32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::optional<IconImage> DecodeImage(const unsigned char* data, std::size_t size,
                                     std::size_t offset, std::size_t length) {
    // The offset is compared first because size - offset would wrap around if it were larger. The
    // 40 bytes cover every header field read below.
    if (offset > size || length > size - offset || length < 40) return std::nullopt;
    const unsigned char* image = data + offset;
    std::uint32_t headerSize = Read32(image);
    std::int32_t width = static_cast<std::int32_t>(Read32(image + 4));
    std::int32_t doubleHeight = static_cast<std::int32_t>(Read32(image + 8));
    std::uint32_t bitCount = Read16(image + 14);
    std::uint32_t compression = Read32(image + 16);
    std::uint32_t colorsUsed = Read32(image + 32);
    if (headerSize < 40 || headerSize > length || compression != 0) return std::nullopt;
    if (width <= 0 || width > 256 || doubleHeight <= 0 || doubleHeight > 512) return std::nullopt;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8) return std::nullopt;
    // The header counts the colour rows and the mask rows together, so a 32-pixel icon states 64.
    int height = doubleHeight / 2;
    // Zero colours used means a full palette, 16 entries at 4 bits.
    std::uint32_t paletteSize = colorsUsed ? colorsUsed : (1u << bitCount);
    if (paletteSize > (1u << bitCount)) return std::nullopt;
    std::size_t paletteOffset = headerSize;
    std::size_t colorOffset = paletteOffset + paletteSize * 4;
    std::size_t colorStride = ((static_cast<std::size_t>(width) * bitCount + 31) / 32) * 4;
    std::size_t maskOffset = colorOffset + colorStride * static_cast<std::size_t>(height);
    std::size_t maskStride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
    // Palette, colours and mask follow one another, so this one check covers all three. For 32 x
    // 32 at 4 bits with a 40-byte header and full palette: 40 + 64 + 16 * 32 = 616 for the mask,
    // plus 4 * 32 = 744 bytes.
    if (maskOffset + maskStride * static_cast<std::size_t>(height) > length) return std::nullopt;

    IconImage icon;
    icon.width = width;
    icon.height = height;
    std::size_t count = static_cast<std::size_t>(width * height);
    icon.pixels.resize(count);
    icon.colours.resize(count);
    icon.mask.resize(count);
    for (int y = 0; y < height; ++y) {
        // Rows are stored from the bottom up.
        const unsigned char* row =
            image + colorOffset + colorStride * static_cast<std::size_t>(height - 1 - y);
        const unsigned char* mask =
            image + maskOffset + maskStride * static_cast<std::size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            std::size_t at = static_cast<std::size_t>(y * width + x);
            std::uint32_t index = 0;
            std::size_t bit = static_cast<std::size_t>(x) * bitCount;
            unsigned char byte = row[bit / 8];
            if (bitCount == 8)
                index = byte;
            else if (bitCount == 4)
                index = (x % 2 == 0) ? (byte >> 4) : (byte & 0x0F);
            else
                index = (byte >> (7 - x % 8)) & 1;
            // A palette may be shorter than the bit depth allows; an index past its end takes
            // entry 0 instead of reading colour bits as a palette entry.
            if (index >= paletteSize) index = 0;
            const unsigned char* quad = image + paletteOffset + index * 4;  // blue, green, red, 0
            icon.colours[at] =
                static_cast<std::uint32_t>((quad[2] << 16) | (quad[1] << 8) | quad[0]);
            icon.mask[at] = (mask[x / 8] & (0x80 >> (x % 8))) ? 1 : 0;
            icon.pixels[at] = icon.mask[at] ? -1 : static_cast<std::int32_t>(icon.colours[at]);
        }
    }
    return icon;
}

}  // namespace

std::optional<IconImage> DecodeIcon(const unsigned char* data, std::size_t size) {
    if (data == nullptr || size < 6 || Read16(data) != 0 || Read16(data + 2) != 1)
        return std::nullopt;
    std::size_t count = Read16(data + 4);
    // The directory is a 6-byte header and 16 bytes for each entry.
    if (count == 0 || 6 + count * 16 > size) return std::nullopt;
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* entry = data + 6 + i * 16;
        // A size byte of 0 stands for 256, which does not fit in a byte.
        int w = entry[0] ? entry[0] : 256;
        int h = entry[1] ? entry[1] : 256;
        // The first match wins; without one, chosen stays at the first entry.
        if (w == 32 && h == 32 && Read16(entry + 6) == 4) {
            chosen = i;
            break;
        }
    }
    const unsigned char* entry = data + 6 + chosen * 16;
    return DecodeImage(data, size, Read32(entry + 12), Read32(entry + 8));
}

}  // namespace platform
