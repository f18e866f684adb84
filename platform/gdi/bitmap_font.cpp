// Reading a bitmap font through FreeType: every character of the ANSI set is
// rendered once, in monochrome, at the font's own strike, and kept.
#include "platform/gdi/bitmap_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <stdexcept>

namespace platform {

namespace {

// Turns a font file into a table of glyphs with one byte a pixel, and measures text from it. Load
// does all the FreeType work and copies what it needs, so the finished font holds no FreeType
// handle. Later lookups go through glyph(), which puts the fallback in place of an absent
// character, so measured widths agree with the glyphs handed out.
struct Library {
    FT_Library handle = nullptr;
    Library() {
        if (FT_Init_FreeType(&handle) != 0) throw std::runtime_error("FreeType cannot be started");
    }
    ~Library() { FT_Done_FreeType(handle); }
};

struct Face {
    FT_Face handle = nullptr;
    ~Face() {
        if (handle) FT_Done_Face(handle);
    }
};

// A glyph that fails to load comes back with present false, which later selects the fallback.
Glyph RenderGlyph(FT_Face face, FT_UInt index) {
    Glyph glyph;
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO) !=
        0) {
        return glyph;
    }
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph.present = true;
    // FreeType counts advances in 64ths of a pixel: 512 >> 6 is 8 pixels.
    glyph.advance = static_cast<int>(slot->advance.x >> 6);
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = static_cast<int>(bitmap.width);
    glyph.rows = static_cast<int>(bitmap.rows);
    glyph.bits.assign(static_cast<std::size_t>(glyph.width * glyph.rows), 0);
    for (int y = 0; y < glyph.rows; ++y) {
        // Rows lie pitch bytes apart, which may be more than the pixels need.
        const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
        for (int x = 0; x < glyph.width; ++x) {
            // Monochrome rows hold eight pixels a byte, leftmost in the top bit: x = 10 tests byte
            // 1 with 0x80 >> 2, which is 0x20.
            bool on = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                          ? (row[x / 8] & (0x80 >> (x % 8))) != 0
                          : row[x] >= 128;
            glyph.bits[static_cast<std::size_t>(y * glyph.width + x)] = on ? 1 : 0;
        }
    }
    return glyph;
}

}  // namespace

std::unique_ptr<BitmapFont> BitmapFont::Load(const std::string& path) {
    Library library;
    // Declared after the library so that it is destroyed first; a face must be released before its
    // library.
    Face face;
    if (FT_New_Face(library.handle, path.c_str(), 0, &face.handle) != 0) {
        throw std::runtime_error("the font file '" + path + "' cannot be read");
    }
    if (face.handle->num_fixed_sizes < 1 || FT_Select_Size(face.handle, 0) != 0) {
        throw std::runtime_error("the font file '" + path + "' holds no bitmap font");
    }
    auto font = std::make_unique<BitmapFont>();
    font->path_ = path;
    font->ascent_ = static_cast<int>(face.handle->size->metrics.ascender >> 6);
    // FreeType gives the descender as negative below the baseline: -192 >> 6 is -3, kept as 3.
    font->descent_ = static_cast<int>(-(face.handle->size->metrics.descender >> 6));
    // The characters 0x20 to 0xFF of the ANSI set, which for the printable part
    // are the Latin-1 characters of the same codes.
    for (int ch = 0x20; ch < 0x100; ++ch) {
        if (ch >= 0x7F && ch < 0xA0) continue;
        FT_UInt index = FT_Get_Char_Index(face.handle, static_cast<FT_ULong>(ch));
        // Index 0 means the font lacks the character; its entry stays absent.
        if (index != 0)
            font->glyphs_[static_cast<std::size_t>(ch)] = RenderGlyph(face.handle, index);
    }
    // The font's default character (glyph 0) stands in for the missing ones.
    font->fallback_ = RenderGlyph(face.handle, 0);
    if (!font->fallback_.present) font->fallback_ = font->glyphs_[' '];
    if (!font->glyphs_['A'].present || font->height() <= 0) {
        throw std::runtime_error("the font file '" + path + "' holds no usable characters");
    }
    return font;
}

const Glyph& BitmapFont::glyph(unsigned char ch) const {
    const Glyph& own = glyphs_[ch];
    return own.present ? own : fallback_;
}

int BitmapFont::textWidth(std::string_view text) const {
    int width = 0;
    // The cast keeps characters from 0x80 up from becoming negative indices where char is signed.
    for (char c : text) width += glyph(static_cast<unsigned char>(c)).advance;
    return width;
}

int BitmapFont::averageWidth() const {
    int extent = textWidth("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Dividing by 26 gives twice the average, so adding 1 before halving rounds it: an extent of
    // 338 gives 13, then 14 / 2 = 7.
    return (extent / 26 + 1) / 2;
}

}  // namespace platform
