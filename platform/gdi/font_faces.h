// Which bitmap font a logical font is drawn with.  Every face is the
// Helvetica of the 75-dpi X11 bitmap fonts (Debian's xfonts-75dpi), the
// nearest there is to MS Sans Serif and the System font: bold for a weight of
// 600 or more, in the pixel size nearest to the character height asked for.
// The System font itself is the bold face of 14 pixels, whose 16-pixel cell
// is the System font's on VGA.
#pragma once

#include <string>

#include "platform/gdi/bitmap_font.h"
#include "windows.h"

namespace platform {

struct FontFace {
    bool bold = false;
    int pixelSize = 12;
    bool operator==(const FontFace&) const = default;
};

// The face for a LOGFONT; a null font handle is the System font.
FontFace ChooseFace(const LOGFONT& font);
FontFace SystemFace();
// The file of a face in the font directory ("helvB12-ISO8859-1.pcf.gz").
std::string FaceFileName(const FontFace& face);

// The folder of the bitmap fonts: DESKWARD_FONT_DIR from the environment, or
// the one the build found.
std::string FontDirectory();

// The face's font, read once per process; nullptr when its file cannot be
// read, and FontProblem() then says why.
const BitmapFont* LoadFace(const FontFace& face);
std::string FontProblem(const FontFace& face);

}  // namespace platform
