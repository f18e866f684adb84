// Logical fonts: CreateFontIndirect, DeleteObject and their metrics.
#include "platform/gdi/fonts.h"

#include <cstdlib>
#include <map>

#include "platform/core/session.h"
#include "platform/gdi/font_faces.h"

namespace platform {

namespace {

struct FontState {
    std::map<HFONT, LOGFONT> fonts;
    HFONT next = 0x2000;
};

FontState& State() { return Session::current().state<FontState>(); }

// Without the font files: MS Sans Serif at 8 points on VGA has a character
// height of 11 pixels, a cell of 13 and an average width of 6; other sizes
// scale from there.
constexpr int kSystemWidth = 8;
constexpr int kSystemHeight = 16;

int WidthForCharHeight(int charHeight) { return (charHeight * 6 + 5) / 11; }
int CellForCharHeight(int charHeight) { return (charHeight * 13 + 5) / 11; }
int CharHeightForPoints(int points) { return (points * 96 + 36) / 72; }

// The character height of a LOGFONT: a negative lfHeight is the character
// height, a positive one the cell height, 0 the default size (8 points).
int CharHeight(const LOGFONT& font) {
    if (font.lfHeight < 0) return -font.lfHeight;
    if (font.lfHeight > 0) return (font.lfHeight * 11 + 6) / 13;
    return CharHeightForPoints(8);
}

}  // namespace

int LiveFontCount() { return static_cast<int>(State().fonts.size()); }

const LOGFONT* FontDescription(HFONT font) {
    auto& fonts = State().fonts;
    auto it = fonts.find(font);
    return it == fonts.end() ? nullptr : &it->second;
}

const BitmapFont* FontBitmap(HFONT font) {
    const LOGFONT* description = FontDescription(font);
    return LoadFace(description ? ChooseFace(*description) : SystemFace());
}

int FontAverageWidth(HFONT font) {
    const LOGFONT* description = FontDescription(font);
    if (description != nullptr && description->lfWidth != 0) return std::abs(description->lfWidth);
    if (const BitmapFont* bitmap = FontBitmap(font)) return bitmap->averageWidth();
    if (description == nullptr) return kSystemWidth;
    int width = WidthForCharHeight(CharHeight(*description));
    return width > 0 ? width : 1;
}

int FontHeight(HFONT font) {
    if (const BitmapFont* bitmap = FontBitmap(font)) return bitmap->height();
    const LOGFONT* description = FontDescription(font);
    if (description == nullptr) return kSystemHeight;
    int height = CellForCharHeight(CharHeight(*description));
    return height > 0 ? height : 1;
}

}  // namespace platform

HFONT WINAPI CreateFontIndirect(const LOGFONT FAR* logFont) {
    if (logFont == nullptr) return 0;
    auto& state = platform::State();
    if (state.next == 0xFFFF) return 0;  // out of GDI handles
    HFONT font = state.next++;
    LOGFONT copy = *logFont;
    copy.lfFaceName[LF_FACESIZE - 1] = '\0';  // a face name is at most 31 characters
    state.fonts.emplace(font, copy);
    return font;
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
    return platform::State().fonts.erase(object) ? TRUE : FALSE;
}
