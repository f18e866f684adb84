// A bitmap font read through FreeType from a font file of the host (the X11
// bitmap fonts of a Debian font package): the glyph of each character of the
// ANSI set, its advance, and the metrics that Windows takes from a font.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Glyph {
    bool present = false;
    int advance = 0;  // pixels from this character's origin to the next one's
    int left = 0;     // the bitmap's first column, from the origin
    int top = 0;      // the bitmap's first row, above the baseline
    int width = 0;
    int rows = 0;
    std::vector<std::uint8_t> bits;  // rows x width, 1 where the glyph has ink
    bool ink(int x, int y) const { return bits[static_cast<std::size_t>(y * width + x)] != 0; }
};

class BitmapFont {
  public:
    // Reads the font's first bitmap strike; throws std::runtime_error naming
    // the file when it cannot be read or holds no bitmap strike.
    static std::unique_ptr<BitmapFont> Load(const std::string& path);

    int ascent() const { return ascent_; }
    int descent() const { return descent_; }
    // Windows's character cell height (tmHeight): ascent and descent.
    int height() const { return ascent_ + descent_; }
    // The average character width as Windows works it out for a dialog's
    // font: the extent of the 52 letters A-Z and a-z, (extent / 26 + 1) / 2.
    int averageWidth() const;
    // The glyph a character is drawn with: its own, or the font's default
    // character when the font has none for it.
    const Glyph& glyph(unsigned char ch) const;
    int textWidth(std::string_view text) const;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    int ascent_ = 0;
    int descent_ = 0;
    std::array<Glyph, 256> glyphs_{};
    Glyph fallback_{};
};

}  // namespace platform
