// Text, edges, focus rectangles and icons on the screen surface.
#include "platform/gdi/drawing.h"

#include "platform/gdi/vga_palette.h"

namespace platform {

// Draws text, edge rings, focus dots and icons straight onto a ScreenSurface, keeping no state
// between calls. Measuring, wrapping and drawing text all go through ShowPrefixes, so they agree
// on which '&' disappears and takes no width. A lone '&' at the very end of a text has nothing to
// mark and is shown as it is.
ShownText ShowPrefixes(std::string_view text, bool prefix) {
    ShownText shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (prefix && text[i] == '&' && i + 1 < text.size()) {
            ++i;
            // The place is noted before the character is appended, so it counts in the shown text:
            // "Save &As" gives "Save As" with place 5.
            if (text[i] != '&') shown.underlined.push_back(shown.text.size());
        }
        shown.text.push_back(text[i]);
    }
    return shown;
}

int LineWidth(const BitmapFont& font, std::string_view text, bool prefix) {
    return font.textWidth(ShowPrefixes(text, prefix).text);
}

int DrawLine(ScreenSurface& screen, const BitmapFont& font, int x, int top, std::string_view text,
             std::uint8_t colour, bool prefix) {
    ShownText shown = ShowPrefixes(text, prefix);
    int baseline = top + font.ascent();
    int pen = x;
    for (std::size_t i = 0; i < shown.text.size(); ++i) {
        const Glyph& glyph = font.glyph(static_cast<unsigned char>(shown.text[i]));
        for (int gy = 0; gy < glyph.rows; ++gy) {
            for (int gx = 0; gx < glyph.width; ++gx) {
                if (glyph.ink(gx, gy))
                    screen.set(pen + glyph.left + gx, baseline - glyph.top + gy, colour);
            }
        }
        for (std::size_t u : shown.underlined) {
            // The mnemonic's line runs under its whole cell, one row below the baseline.
            if (u == i) screen.horizontal(pen, pen + glyph.advance - 1, baseline + 1, colour);
        }
        pen += glyph.advance;
    }
    return pen - x;
}

std::vector<std::string> WrapText(const BitmapFont& font, std::string_view text, int width,
                                  bool prefix) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t i = 0;
    // Reaching text.size() itself gives an empty text one pass with an empty word, and the check
    // after the loop then returns one empty line.
    while (i <= text.size()) {
        std::size_t end = text.find(' ', i);
        if (end == std::string_view::npos) end = text.size();
        std::string word(text.substr(i, end - i));
        std::string candidate = line.empty() ? word : line + " " + word;
        // A line breaks only when it already holds something, so a word that is too wide is kept
        // whole. The lines keep their '&' marks and must be drawn with the same prefix setting.
        if (!line.empty() && LineWidth(font, candidate, prefix) > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = candidate;
        }
        i = end + 1;
    }
    if (!line.empty() || lines.empty()) lines.push_back(line);
    return lines;
}

void EdgeRing(ScreenSurface& screen, const Box& box, std::uint8_t light, std::uint8_t dark) {
    if (box.empty()) return;
    screen.horizontal(box.left, box.right - 1, box.top, light);
    screen.vertical(box.left, box.top, box.bottom - 1, light);
    // The light lines stop one pixel short, which leaves the top right and bottom left corners to
    // the dark colour.
    screen.horizontal(box.left, box.right, box.bottom - 1, dark);
    screen.vertical(box.right - 1, box.top, box.bottom, dark);
}

void FrameRing(ScreenSurface& screen, const Box& box, std::uint8_t colour) {
    EdgeRing(screen, box, colour, colour);
}

void FocusRing(ScreenSurface& screen, const Box& box) {
    if (box.empty()) return;
    // Walked once around from the top left, so that the dots alternate along
    // the whole ring and no corner is inverted twice.
    int x = box.left, y = box.top, step = 0;
    auto dot = [&](int px, int py) {
        if (step++ % 2 == 0) screen.invert(px, py);
    };
    // Each side leaves its last corner to the next one. A box of 5 by 4 takes 4 + 3 + 4 + 3 = 14
    // steps, an even number, so the dots still alternate where the ring closes.
    for (; x < box.right - 1; ++x) dot(x, y);
    for (; y < box.bottom - 1; ++y) dot(x, y);
    for (; x > box.left; --x) dot(x, y);
    for (; y > box.top; --y) dot(x, y);
    if (box.width() == 1 || box.height() == 1) dot(x, y);
}

void DrawIconImage(ScreenSurface& screen, const IconImage& icon, int x, int y) {
    for (int iy = 0; iy < icon.height; ++iy) {
        for (int ix = 0; ix < icon.width; ++ix) {
            int sx = x + ix, sy = y + iy;
            if (!screen.clip().contains(sx, sy)) continue;
            std::uint32_t under = kVgaPalette[screen.at(sx, sy)];
            // The XOR works on RGB values, not palette indices. With the mask bit set, black
            // leaves the screen as it was and white inverts it; with it clear, the icon's colour
            // replaces it.
            std::uint32_t shown =
                ((icon.maskAt(ix, iy) ? under : 0u) ^ icon.colourAt(ix, iy)) & 0xFFFFFF;
            screen.set(sx, sy, NearestVgaColour(shown));
        }
    }
}

}  // namespace platform
