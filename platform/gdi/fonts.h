// GDI's fonts as the stand-in keeps them: each font made by CreateFontIndirect
// is tracked until DeleteObject, so a test can see a font that was never
// deleted, and its metrics are what the dialog manager and the edit control
// measure with.
#pragma once

#include "platform/gdi/bitmap_font.h"
#include "windows.h"

namespace platform {

// Fonts made and not yet deleted in this session.
int LiveFontCount();
// The LOGFONT a live font was made from, or nullptr.
const LOGFONT* FontDescription(HFONT font);

// The bitmap font that a font is drawn with (font_faces.h); the null handle
// is the System font.  nullptr when the font files cannot be read.
const BitmapFont* FontBitmap(HFONT font);

// Metrics of a font on the VGA display: the average character width as
// Windows works it out for dialog units, and the cell height, both of the
// bitmap font it is drawn with.  Where the font files cannot be read, they
// are those of MS Sans Serif (6 x 13 at 8 points) and of the System font
// (8 x 16) on VGA.
int FontAverageWidth(HFONT font);
int FontHeight(HFONT font);

}  // namespace platform
